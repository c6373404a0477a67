# The workbench's C entry points, the same in the page, in their native
# tests (web/CMakeLists.txt) and in the fuzz target of the page's skin
# reading (fuzz/CMakeLists.txt).
set(workbench_entry_sources
  ${CMAKE_CURRENT_LIST_DIR}/workbench_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workbench_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workbench_make.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workbench_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workbench_skin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workbench_text.cpp
)
