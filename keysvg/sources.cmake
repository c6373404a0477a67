# keysvg's library sources, for the program (keysvg/CMakeLists.txt) and the
# browser workbench (web/CMakeLists.txt), which compiles the same files.
set(keysvg_library_sources
  ${CMAKE_CURRENT_LIST_DIR}/format_real.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/labels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
)
