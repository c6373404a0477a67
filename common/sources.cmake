# What more than one program shares, for the library (common/CMakeLists.txt)
# and the browser workbench (web/CMakeLists.txt), which compiles what reads
# and restores Palm databases and bitmaps in memory: no files (zlib is
# built into the page from its own sources).
set(common_page_sources
  ${CMAKE_CURRENT_LIST_DIR}/envelope_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handheld_charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/large_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palm_bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palm_database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_envelope.cpp
)
# The safe file replacement has one source file per system.
if(WIN32)
  set(file_replacement_source ${CMAKE_CURRENT_LIST_DIR}/file_replacement_win32.cpp)
else()
  set(file_replacement_source ${CMAKE_CURRENT_LIST_DIR}/file_replacement_posix.cpp)
endif()
set(common_file_sources
  ${CMAKE_CURRENT_LIST_DIR}/file_replacement.cpp
  ${file_replacement_source}
)
set(common_library_sources ${common_page_sources} ${common_file_sources})
