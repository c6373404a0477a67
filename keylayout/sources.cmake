# keylayout's library sources, for the program (keylayout/CMakeLists.txt)
# and the browser workbench (web/CMakeLists.txt), which compiles the
# checker and the key editor, with the browser's XML parser for its markup
# check.
set(keylayout_check_sources
  ${CMAKE_CURRENT_LIST_DIR}/check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/findings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/markup_cost.cpp
)
# The key editor, and the grid writing of print it shares.
set(keylayout_edit_sources
  ${CMAKE_CURRENT_LIST_DIR}/key_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print.cpp
)
set(keylayout_library_sources
  ${keylayout_check_sources}
  ${keylayout_edit_sources}
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
)
