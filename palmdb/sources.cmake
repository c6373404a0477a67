# palmdb's library sources, for the program (palmdb/CMakeLists.txt) and the
# browser workbench (web/CMakeLists.txt), which compiles the listing and
# the skin's picture layout alone.
set(palmdb_page_sources
  ${CMAKE_CURRENT_LIST_DIR}/listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skin_layout.cpp
)
set(palmdb_library_sources
  ${palmdb_page_sources}
  ${CMAKE_CURRENT_LIST_DIR}/bmpcheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_file.cpp
)
