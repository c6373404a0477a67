# What more than one program shares, for the library (common/CMakeLists.txt)
# and the browser workbench (web/CMakeLists.txt), which compiles what reads
# Palm databases and bitmaps in memory: no zlib, no files.
set(common_page_sources
  ${CMAKE_CURRENT_LIST_DIR}/envelope_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handheld_charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/large_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palm_bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palm_database.cpp
)
# The safe file replacement has one source file per system.
if(WIN32)
  set(file_replacement_source ${CMAKE_CURRENT_LIST_DIR}/file_replacement_win32.cpp)
else()
  set(file_replacement_source ${CMAKE_CURRENT_LIST_DIR}/file_replacement_posix.cpp)
endif()
set(common_library_sources
  ${common_page_sources}
  ${CMAKE_CURRENT_LIST_DIR}/file_replacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_envelope.cpp
  ${file_replacement_source}
)
