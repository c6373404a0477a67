// Hostile layout files: one line of 10 MiB, and a directory where a file
// is expected. keysvg reads them like any other and writes its picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keysvg/test_util.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"

namespace {

// The built program with these arguments, its output kept and its peak
// memory measured.
FinishedProgram runKeysvg(const std::vector<std::string>& arguments) {
  ProgramOptions options;
  options.captureOutput = true;
  options.peakPath = testing::TempDir() + "hostile-peak.txt";
  return runProgram(KEYSVG_BINARY, arguments, options);
}

const size_t TenMiB = size_t{10} << 20;

// n characters made of text repeated.
std::string repeated(const std::string& text, size_t n) {
  std::string out;
  out.reserve(n);
  while (out.size() < n) out += text;
  out.resize(n);
  return out;
}

// A single line of 10 MiB is read in pieces of 255 or 32,767 characters,
// each a line of its own: in a keyword position, as a grid row, and as
// relabel entries (whose texts are kept until the end, so they take at
// most what the file holds). Each run ends quickly with a picture.
TEST(HostileLayoutFile, OneLineOfTenMiB) {
  const std::string plain = runWithArguments({});
  const std::string turned = runWithArguments({"r"});
  struct Case {
    const char* why;
    std::string contents;
    bool unchanged;  // the picture is the built-in one
  } cases[] = {
      {"no keyword at all", repeated("x", TenMiB), true},
      {"keywords glued together", repeated("LABELS:", TenMiB), true},
      {"a grid row", "LABELS:\n" + repeated("ab", TenMiB) + "\n", false},
      {"relabel entries", "RELABEL:\n" + repeated("a:", TenMiB), false},
      {"reformat entries without an end", "REFORMAT:\n" + repeated("b:x", TenMiB), false},
      {"no line end at all, between two skips", "LANDSCAPE:\n" + repeated("PORTRAIT:", TenMiB), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = writeTempFile("hostile-layout.txt", c.contents);
    for (bool turn : {false, true}) {
      std::vector<std::string> arguments = {"g:" + path};
      if (turn) arguments.insert(arguments.begin(), "r");
      const double started = monotonicSeconds();
      FinishedProgram result = runKeysvg(arguments);
      EXPECT_EQ(result.status, 0);
      EXPECT_LT(monotonicSeconds() - started, 20.0);
      // The file's size and a margin for the program itself.
      EXPECT_GT(result.peakResidentKiB, 0);
      EXPECT_LT(result.peakResidentKiB, static_cast<long>(TenMiB / 1024) + 100 * 1024);
      EXPECT_EQ(result.output.rfind("<?xml", 0), 0u);
      EXPECT_EQ(result.output.substr(result.output.size() - 9), "\n</svg>\n\n");
      if (c.unchanged) {
        EXPECT_TRUE(result.output == (turn ? turned : plain));
      }
    }
    remove(path.c_str());
  }
}

// A directory opens but reads as nothing: the picture is the one without
// the argument.
TEST(HostileLayoutFile, DirectoryAsLayoutFile) {
  for (const std::string& directory : {testing::TempDir(), std::string("/")}) {
    FinishedProgram result = runKeysvg({"c", "g:" + directory, "g:" + directory + "."});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output == runWithArguments({"c"})) << directory;
  }
}

}  // namespace
