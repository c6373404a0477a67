# palmkeys_program(NAME
#   SOURCES ...          the program's library, NAME_lib, beside main.cpp
#   LIBRARIES ...        what the library links
#   TESTS ...            test sources: NAME_tests, run by CTest
#   POSIX_TESTS ...      test sources that start processes the POSIX way
#   TEST_LIBRARIES ...   what the tests link besides the library
#   TEST_PROGRAMS ...    further programs the tests start
#   [OUTPUT_NAME name])  the installed program's name
#
# Every test knows where the programs (PALMKEYS_BIN_DIR), the sources
# (PALMKEYS_SOURCE_DIR) and the build (PALMKEYS_BUILD_DIR) are.
function(palmkeys_program name)
  cmake_parse_arguments(P "" "OUTPUT_NAME"
    "SOURCES;LIBRARIES;TESTS;POSIX_TESTS;TEST_LIBRARIES;TEST_PROGRAMS" ${ARGN})
  add_library(${name}_lib STATIC ${P_SOURCES})
  target_link_libraries(${name}_lib PUBLIC ${P_LIBRARIES})
  add_executable(${name} main.cpp)
  target_link_libraries(${name} ${name}_lib)
  if(P_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${P_OUTPUT_NAME})
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(tests ${P_TESTS})
  if(NOT WIN32)
    list(APPEND tests ${P_POSIX_TESTS})
  endif()
  if(PALMKEYS_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests ${name}_lib ${P_TEST_LIBRARIES} GTest::gtest_main)
    if(NOT WIN32)
      target_link_libraries(${name}_tests test_support)
    endif()
    palmkeys_test_paths(${name}_tests)
    add_dependencies(${name}_tests ${name} ${P_TEST_PROGRAMS})
    add_test(NAME ${name}_tests COMMAND ${name}_tests)
  endif()
endfunction()

function(palmkeys_test_paths target)
  target_compile_definitions(${target} PRIVATE
    PALMKEYS_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    PALMKEYS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PALMKEYS_BUILD_DIR="${PROJECT_BINARY_DIR}"
    CMAKE_COMMAND_PATH="${CMAKE_COMMAND}")
endfunction()
