# keylayout's library sources, for the program (keylayout/CMakeLists.txt)
# and the browser workbench (web/CMakeLists.txt), which compiles the
# checker alone, with the browser's XML parser for its markup check.
set(keylayout_check_sources
  ${CMAKE_CURRENT_LIST_DIR}/check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/findings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/markup_cost.cpp
)
set(keylayout_library_sources
  ${keylayout_check_sources}
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
)
