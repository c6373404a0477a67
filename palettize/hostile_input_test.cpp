// Hostile input: a BMP that claims far more pixels than it holds, and runs
// killed while they write. Every run must end quickly with its normal
// result or its error, and the output path must never hold a damaged file.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/process.h"
#include "common/byte_order.h"
#include "palettize/test_util.h"

namespace {

class HostileInput : public testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { removeTree(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

Rgb whitePixel(int, int) { return {0xFF, 0xFF, 0xFF}; }

// A rendered keyboard in miniature: bands of a few colours with black
// lines between them.
Rgb bandPixel(int x, int y) {
  if (x % 40 == 0 || y % 30 == 0) return {0, 0, 0};
  int band = (x / 40 + y / 30) % 5;
  return {static_cast<uint8_t>(40 * band), static_cast<uint8_t>(255 - 30 * band), 0x99};
}

// 65,535 × 65,535 pixels are 12.9 GB of rows and 4.3 GB of indices. The
// buffers are asked for before the rows are read, so whether the run ends
// in the allocation or in the read depends on the machine; either way it
// ends at once, and only what the file really holds is ever touched. (The
// address sanitizer itself touches shadow memory for such an allocation,
// an eighth of its size, so its builds are not held to the memory bound.)
TEST_F(HostileInput, PictureClaiming65535By65535Pixels) {
  Bytes headerOnly = makeBmp(0, 0, whitePixel);
  writeU32LE(&headerOnly[18], 65535);
  writeU32LE(&headerOnly[22], 65535);
  Bytes someRows = makeBmp(65535, 3, whitePixel);  // 590,000 bytes of pixels
  writeU32LE(&someRows[22], 65535);
  const std::string allocating = "Fatal error: Error allocating 12884705280 bytes..\n";
  const std::string reading = "Fatal error: Error reading 1 x 12884705280 bytes..\n";
  for (const Bytes& input : {headerOnly, someRows}) {
    writeFile(path("in.bmp"), input);
    writeFile(path("out.bin"), {1, 2, 3});
    double started = monotonicSeconds();
    ProgramOptions options;
    options.folder = dir;
    options.peakPath = dir + ".peak";
    FinishedProgram result = runProgram(PALETTIZE_BINARY, {"-f", "in.bmp", "out.bin"}, options);
    // The sanitizer writes the shadow of the whole claimed allocation, which
    // takes a minute on a loaded machine: only plain builds are timed.
    if (!PALETTIZE_SANITIZED) {
      EXPECT_LT(monotonicSeconds() - started, 20.0);
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.errors == allocating || result.errors == reading) << result.errors;
    EXPECT_GT(result.peakResidentKiB, 0);
    if (!PALETTIZE_SANITIZED) {
      EXPECT_LT(result.peakResidentKiB, 50 * 1024);
    }
    EXPECT_EQ(readFile(path("out.bin")), (Bytes{1, 2, 3}));
  }
  EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"in.bmp", "out.bin"}));
}

// The run is killed at many moments, from its start to after its end,
// while it converts and writes a picture of tens of megabytes. The file at
// the output path is always either exactly the old one or exactly the
// complete new one. A run killed after it created its temporary file
// leaves that file behind (".palettize-" and six characters); it is
// removed between the runs.
TEST_F(HostileInput, KilledRunLeavesTheOldOrTheNewFile) {
  // 3600 × 2600 pixels: 28 MB read, 9.4 MB written; smaller under the
  // sanitizers, whose conversion is several times slower.
  const uint16_t width = PALETTIZE_SANITIZED ? 1800 : 3600;
  const uint16_t height = PALETTIZE_SANITIZED ? 1300 : 2600;
  writeFile(path("in.bmp"), makeBmp(width, height, bandPixel));
  ProgramOptions inDir;
  inDir.folder = dir;
  const std::vector<std::string> arguments = {"-f", "in.bmp", "out.bin"};

  // The old output: a smaller picture's. The new one and how long a run
  // takes come from an uninterrupted run.
  writeFile(path("small.bmp"), makeBmp(300, 200, bandPixel));
  ASSERT_EQ(runProgram(PALETTIZE_BINARY, {"small.bmp", "out.bin"}, inDir).status, 0);
  const Bytes old = readFile(path("out.bin"));
  remove(path("small.bmp").c_str());
  double started = monotonicSeconds();
  ASSERT_EQ(runProgram(PALETTIZE_BINARY, arguments, inDir).status, 0);
  const double seconds = monotonicSeconds() - started;
  const Bytes expected = readFile(path("out.bin"));
  ASSERT_EQ(expected.size(), 24u + static_cast<size_t>(width) * height);

  // From the very start on, a little later each time, until two runs in a
  // row were let finish: the kills fall before, during and after the
  // writing and the renaming, however fast the machine is.
  const double step = seconds / 12;
  int sawOld = 0, sawNew = 0, finishedInARow = 0, leftTemporary = 0;
  for (int k = 0; k < 40 && finishedInARow < 2; ++k) {
    SCOPED_TRACE(k);
    writeFile(path("out.bin"), old);
    const StartedProgram child = startProgram(PALETTIZE_BINARY, arguments, inDir);
    useconds_t delay = static_cast<useconds_t>(step * k * 1e6);
    if (delay > 0) usleep(delay);
    kill(child.pid, SIGKILL);
    FinishedProgram result = finishProgram(child);
    finishedInARow = result.status == 0 ? finishedInARow + 1 : 0;
    EXPECT_TRUE(result.status == 200 + SIGKILL || result.status == 0) << result.status;
    Bytes current = readFile(path("out.bin"));
    if (current == old) {
      ++sawOld;
    } else {
      EXPECT_EQ(current.size(), expected.size());
      EXPECT_TRUE(current == expected) << "the output is neither the old nor the new file";
      ++sawNew;
    }
    for (const std::string& name : listDirectory(dir)) {
      if (name == "in.bmp" || name == "out.bin") continue;
      EXPECT_EQ(name.compare(0, 11, ".palettize-"), 0) << name;
      ++leftTemporary;
      remove(path(name).c_str());
    }
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
  RecordProperty("runs_leaving_the_old_file", sawOld);
  RecordProperty("runs_leaving_the_new_file", sawNew);
  RecordProperty("killed_runs_leaving_a_temporary_file", leftTemporary);
}

}  // namespace
