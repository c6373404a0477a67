# palmdb's library sources, for the program (palmdb/CMakeLists.txt) and the
# browser workbench (web/CMakeLists.txt), which compiles the listing, the
# skin's picture layout, the map bitmap and the packer (with what the
# packer's command line needs to link: its files are never opened there).
set(palmdb_page_sources
  ${CMAKE_CURRENT_LIST_DIR}/listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skin_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_file.cpp
)
set(palmdb_library_sources
  ${palmdb_page_sources}
  ${CMAKE_CURRENT_LIST_DIR}/bmpcheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
)
