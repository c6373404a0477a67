// Helpers shared by the palmdb tests: palmdb run in this process, and what
// its runs are held against.
#ifndef PALMKEYS_PALMDB_TEST_UTIL_H
#define PALMKEYS_PALMDB_TEST_UTIL_H

#include <string>
#include <vector>

#include "common/handheld_charset.h"
#include "tests/support/files.h"

// The databases written by other tools (see testdata/).
const std::string PalmdbTestData = PALMKEYS_SOURCE_DIR "/palmdb/testdata/";

// What a palmdb run gave: its exit status and all it wrote on each stream.
struct Outcome {
  int status;
  std::string out;
  std::string errors;
};

// palmdb with the arguments (program name excluded), through runPalmdb,
// for a terminal of that encoding.
Outcome runPalmdbWith(const std::vector<std::string>& arguments, TerminalEncoding terminal = TerminalAscii);

// The bytes of value.
Bytes text(const std::string& value);

// palmdb png's file for bitmap, made in this process; a bitmap it refuses
// fails the test.
Bytes pngOf(const Bytes& bitmap);

#endif
