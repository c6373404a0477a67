# palettize's library sources, for the program (palettize/CMakeLists.txt)
# and the browser workbench (web/CMakeLists.txt), which compiles the
# conversion alone (the portable search: no x86 vector units there).
set(palettize_page_sources
  ${CMAKE_CURRENT_LIST_DIR}/quantize.cpp
)
set(palettize_library_sources
  ${palettize_page_sources}
  ${CMAKE_CURRENT_LIST_DIR}/bmp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quantize_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quantize_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
)
