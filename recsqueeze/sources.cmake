# recsqueeze's sources, for the program (recsqueeze/CMakeLists.txt) and the
# browser workbench (web/CMakeLists.txt), which compresses a skin it made
# in memory: the rules and every record processed in memory (reference).
set(recsqueeze_page_sources
  ${CMAKE_CURRENT_LIST_DIR}/rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reference.cpp
)
set(recsqueeze_library_sources
  ${CMAKE_CURRENT_LIST_DIR}/rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/squeeze.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
)
set(recsqueeze_reference_sources ${CMAKE_CURRENT_LIST_DIR}/reference.cpp)
