// Hostile layout files: one line of 10 MiB, and a directory where a file
// is expected. keysvg reads them like any other and writes its picture.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keysvg/test_util.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

struct Finished {
  int status;           // exit status, or -1
  std::string output;   // all of standard output
  long peakResidentKiB;
  double seconds;
};

// A process's own peak memory: the program is started by GNU time, so
// that its peak is not that of the test process it was forked from (a
// forked child's peak starts at its parent's, exec or not). time writes
// the peak in KiB to the file named after -o and exits with the program's
// status.
const char TimeProgram[] = "/usr/bin/time";

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The built program with these arguments, its output going to a file.
Finished runProgram(const std::vector<std::string>& arguments) {
  const std::string outputPath = testing::TempDir() + "hostile-output.svg";
  const std::string peakPath = testing::TempDir() + "hostile-peak.txt";
  double started = now();
  pid_t child = fork();
  if (child == 0) {
    if (!freopen(outputPath.c_str(), "wb", stdout)) _exit(126);
    std::vector<const char*> argv = {TimeProgram, "-f", "%M", "-o", peakPath.c_str(), KEYSVG_BINARY};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Finished result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", -1, now() - started};
  FILE* peak = fopen(peakPath.c_str(), "r");
  if (peak) {
    if (fscanf(peak, "%ld", &result.peakResidentKiB) != 1) result.peakResidentKiB = -1;
    fclose(peak);
  }
  remove(peakPath.c_str());
  result.output = readText(outputPath);
  remove(outputPath.c_str());
  return result;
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
      Finished result = runProgram(arguments);
      EXPECT_EQ(result.status, 0);
      EXPECT_LT(result.seconds, 20.0);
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
    Finished result = runProgram({"c", "g:" + directory, "g:" + directory + "."});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output == runWithArguments({"c"})) << directory;
  }
}

}  // namespace
