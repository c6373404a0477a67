#include "palettize/run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "palettize/bmp.h"
#include "common/palette.h"
#include "palettize/quantize.h"
#include "palettize/reference.h"
#include "palettize/test_util.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"

namespace {

class RunTest : public testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { removeTree(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The built palettize run in dir, both its streams kept; limits come in
  // options.
  FinishedProgram runBinary(const std::vector<std::string>& arguments,
                            ProgramOptions options = ProgramOptions()) const {
    options.folder = dir;
    options.captureOutput = true;
    return runProgram(PALETTIZE_BINARY, arguments, options);
  }
  std::string dir;
};

// The run in this process, for runs that end normally; what it prints on
// its error stream goes to *errors.
int runInProcess(const std::vector<std::string>& arguments, std::string* errors = nullptr) {
  FILE* errorStream = tmpfile();
  PalettizeState state;
  initPalettizeState(&state, errorStream);
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  int status = runPalettize(&state, static_cast<int>(argv.size()), argv.data());
  if (errors) {
    errors->clear();
    rewind(errorStream);
    int c;
    while ((c = fgetc(errorStream)) != EOF) errors->push_back(static_cast<char>(c));
  }
  fclose(errorStream);
  return status;
}

// A picture with many colours, some pure black pixels and runs of them.
Rgb busyPixel(int x, int y) {
  if ((x + 2 * y) % 11 == 0 || (x % 13 == 5 && y % 2 == 0) || (x % 17 >= 3 && x % 17 <= 5))
    return {0, 0, 0};
  return {static_cast<uint8_t>(x * 7 ^ y), static_cast<uint8_t>(y * 3 + x), static_cast<uint8_t>((x + y) * 5)};
}

Rgb whitePixel(int, int) { return {0xFF, 0xFF, 0xFF}; }

// The indices the plain scan gives for picture row y of width pixels.
std::vector<uint8_t> expectedRow(Rgb (*pixel)(int, int), int width, int y, bool filterOn) {
  std::vector<uint8_t> pixels;
  for (int x = 0; x < width; ++x) {
    Rgb c = pixel(x, y);
    pixels.push_back(c.blue);
    pixels.push_back(c.green);
    pixels.push_back(c.red);
  }
  std::vector<uint8_t> indices(static_cast<size_t>(width));
  convertRowByScan(pixels.data(), static_cast<uint16_t>(width), indices.data(), filterOn);
  return indices;
}

Bytes headerBytes(uint16_t width, uint16_t height) {
  Bytes bytes(PalmBitmapHeaderSize);
  writePalmBitmapHeader(makePalmBitmapHeader(width, height), bytes.data());
  return bytes;
}

void expectConverted(const Bytes& output, Rgb (*pixel)(int, int), int width, int height, bool filterOn) {
  ASSERT_EQ(output.size(), PalmBitmapHeaderSize + static_cast<size_t>(width) * static_cast<size_t>(height));
  EXPECT_EQ(Bytes(output.begin(), output.begin() + PalmBitmapHeaderSize),
            headerBytes(static_cast<uint16_t>(width), static_cast<uint16_t>(height)));
  for (int y = 0; y < height; ++y) {
    auto start = output.begin() + static_cast<long>(PalmBitmapHeaderSize) + static_cast<long>(y) * width;
    ASSERT_EQ(Bytes(start, start + width), expectedRow(pixel, width, y, filterOn)) << "row " << y;
  }
}

TEST(ArgumentsTest, Table) {
  struct Case {
    std::vector<const char*> arguments;
    bool accepted;
    const char* input;
    const char* output;
    bool filterOn;
  } cases[] = {
      {{"a", "b"}, true, "a", "b", false},
      {{"-f", "b"}, true, "-f", "b", false},  // two arguments are always the paths
      {{"-f", "a", "b"}, true, "a", "b", true},
      {{"-x", "a", "b"}, true, "a", "b", false},  // other options accepted and ignored
      {{"-F", "a", "b"}, true, "a", "b", false},
      {{"-ff", "a", "b"}, true, "a", "b", false},
      {{"-", "a", "b"}, true, "a", "b", false},
      {{"a", "b", "c"}, true, "a", "b", false},   // third argument ignored
      {{"a", "-f", "c"}, true, "a", "-f", false},
      {{}, false, nullptr, nullptr, false},
      {{"a"}, false, nullptr, nullptr, false},
      {{"-f", "a", "b", "c"}, false, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* a : c.arguments) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    PalettizeState state;
    initPalettizeState(&state, stderr);
    ASSERT_EQ(pickArguments(&state, static_cast<int>(c.arguments.size()), c.arguments.data()), c.accepted);
    if (!c.accepted) continue;
    EXPECT_STREQ(state.inputPath, c.input);
    EXPECT_STREQ(state.outputPath, c.output);
    EXPECT_EQ(state.filterOn, c.filterOn);
  }
}

const char UsageText[] =
    "palettize [-f] inFileName outFileName.\n"
    "The -f parameter tries to remove black pixels due to svg artefacts.\n"
    "\n";

TEST_F(RunTest, UsageForWrongArgumentCounts) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"in.bmp"}, {"-f", "in.bmp", "out.bin", "more"}}) {
    FinishedProgram result = runBinary(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, UsageText);
    EXPECT_EQ(result.output, "");
  }
  std::string errors;
  EXPECT_EQ(runInProcess({"a", "b", "c", "d"}, &errors), 1);
  EXPECT_EQ(errors, UsageText);
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>{});
}

TEST_F(RunTest, ConvertsBottomStoredRowIntoLastOutputRow) {
  writeFile(path("in.bmp"), makeBmp(320, 126, busyPixel));
  for (bool filterOn : {false, true}) {
    std::vector<std::string> arguments = {path("in.bmp"), path("out.bin")};
    if (filterOn) arguments.insert(arguments.begin(), "-f");
    ASSERT_EQ(runInProcess(arguments), 0);
    Bytes output = readFile(path("out.bin"));
    EXPECT_EQ(output.size(), 24u + 40320u);
    expectConverted(output, busyPixel, 320, 126, filterOn);
  }
}

TEST_F(RunTest, OddWidthsAndTurnedPicture) {
  struct Size {
    uint16_t width, height;
  } sizes[] = {{7, 3}, {126, 320}, {1, 5}, {2, 2}, {3, 1}, {5, 4}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    // makeBmp fills the row padding with 0xEE, which must not show.
    writeFile(path("in.bmp"), makeBmp(s.width, s.height, busyPixel));
    for (bool filterOn : {false, true}) {
      std::vector<std::string> arguments = {path("in.bmp"), path("out.bin")};
      if (filterOn) arguments.insert(arguments.begin(), "-f");
      ASSERT_EQ(runInProcess(arguments), 0);
      expectConverted(readFile(path("out.bin")), busyPixel, s.width, s.height, filterOn);
    }
  }
}

TEST_F(RunTest, EmptyPicturesGiveTheHeaderAlone) {
  struct Size {
    uint16_t width, height;
  } sizes[] = {{0, 0}, {0, 126}, {320, 0}};
  for (const Size& s : sizes) {
    writeFile(path("in.bmp"), makeBmp(s.width, s.height, whitePixel));
    ASSERT_EQ(runInProcess({"-f", path("in.bmp"), path("out.bin")}), 0);
    EXPECT_EQ(readFile(path("out.bin")), headerBytes(s.width, s.height));
  }
}

TEST_F(RunTest, LongerInformationHeaderAndTrailingBytes) {
  Bytes plain = makeBmp(9, 4, busyPixel);
  Bytes longer = plain;
  // A 124-byte information header: the pixel data offset passes over it.
  longer.insert(longer.begin() + 54, 84, 0x77);
  writeU32LE(&longer[10], 138);
  writeU32LE(&longer[14], 124);
  longer.insert(longer.end(), {1, 2, 3, 4, 5});
  writeFile(path("in.bmp"), longer);
  ASSERT_EQ(runInProcess({path("in.bmp"), path("out.bin")}), 0);
  expectConverted(readFile(path("out.bin")), busyPixel, 9, 4, false);
}

TEST_F(RunTest, WidthAndHeightTakeTheirLowHalves) {
  Bytes bytes = makeBmp(5, 3, busyPixel);
  writeU32LE(&bytes[18], 0x00030005u);
  writeU32LE(&bytes[22], 0x7FFF0003u);
  writeFile(path("in.bmp"), bytes);
  ASSERT_EQ(runInProcess({path("in.bmp"), path("out.bin")}), 0);
  expectConverted(readFile(path("out.bin")), busyPixel, 5, 3, false);
}

TEST_F(RunTest, ReplacesLongerOutputAndMayOverwriteItsInput) {
  writeFile(path("out.bin"), Bytes(100000, 0x42));
  writeFile(path("in.bmp"), makeBmp(4, 4, busyPixel));
  ASSERT_EQ(runInProcess({path("in.bmp"), path("out.bin")}), 0);
  expectConverted(readFile(path("out.bin")), busyPixel, 4, 4, false);

  ASSERT_EQ(runInProcess({"-f", path("in.bmp"), path("in.bmp")}), 0);
  expectConverted(readFile(path("in.bmp")), busyPixel, 4, 4, true);
  EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"in.bmp", "out.bin"}));
}

TEST_F(RunTest, OutputModeIsKeptOrTheUsualOneForNewFiles) {
  writeFile(path("in.bmp"), makeBmp(4, 4, busyPixel));
  writeFile(path("kept.bin"), Bytes(3, 0));
  chmod(path("kept.bin").c_str(), 0640);
  ASSERT_EQ(runInProcess({path("in.bmp"), path("kept.bin")}), 0);
  ASSERT_EQ(runInProcess({path("in.bmp"), path("new.bin")}), 0);
  struct stat info;
  ASSERT_EQ(stat(path("kept.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(path("new.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

TEST_F(RunTest, SymbolicLinkOutputReplacesTheFileItNames) {
  writeFile(path("in.bmp"), makeBmp(4, 3, busyPixel));
  ASSERT_EQ(mkdir(path("real").c_str(), 0700), 0);
  writeFile(path("real/picture.bin"), Bytes(50, 1));
  ASSERT_EQ(symlink("real/picture.bin", path("link.bin").c_str()), 0);
  ASSERT_EQ(runInProcess({path("in.bmp"), path("link.bin")}), 0);
  struct stat info;
  ASSERT_EQ(lstat(path("link.bin").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  expectConverted(readFile(path("real/picture.bin")), busyPixel, 4, 3, false);
  EXPECT_EQ(listDirectory(path("real")), std::vector<std::string>{"picture.bin"});
}

// A pipe cannot be replaced by renaming: it is written directly.
TEST_F(RunTest, PipeOutputIsWrittenDirectly) {
  writeFile(path("in.bmp"), makeBmp(4, 3, busyPixel));
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  // Opened for reading first, so that opening it for writing does not wait;
  // the 36 bytes fit in the pipe.
  int reader = open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(runInProcess({path("in.bmp"), path("pipe")}), 0);
  Bytes output(100);
  ssize_t count = read(reader, output.data(), output.size());
  close(reader);
  ASSERT_GE(count, 0);
  output.resize(static_cast<size_t>(count));
  expectConverted(output, busyPixel, 4, 3, false);
  struct stat info;
  ASSERT_EQ(lstat(path("pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"in.bmp", "pipe"}));
}

TEST_F(RunTest, BareFileNames) {
  writeFile(path("in.bmp"), makeBmp(6, 2, busyPixel));
  FinishedProgram result = runBinary({"-f", "in.bmp", "out.bin"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  expectConverted(readFile(path("out.bin")), busyPixel, 6, 2, true);
  EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"in.bmp", "out.bin"}));
}

// Every fatal error: its exact line, status 1, and the output file as it was.
TEST_F(RunTest, FatalErrors) {
  const Bytes valid = makeBmp(320, 126, busyPixel);
  const Bytes sentinel = {'k', 'e', 'e', 'p', 0, 1, 2};
  struct Case {
    const char* why;
    Bytes input;
    std::vector<std::string> arguments;
    std::string expected;
  };
  const std::string longName = std::string(3000, 'n') + ".bmp";
  std::vector<Case> cases = {
      {"input missing", valid, {"missing.bmp", "out.bin"}, "Fatal error: Cannot open missing.bmp..\n"},
      {"-f as the input path", valid, {"-f", "out.bin"}, "Fatal error: Cannot open -f..\n"},
      {"a path longer than the message buffer is printed whole", valid,
       {"-f", longName, "out.bin"}, "Fatal error: Cannot open " + longName + "..\n"},
      {"empty input", {}, {"in.bmp", "out.bin"}, "Fatal error: Error reading 54 x 1 bytes..\n"},
      {"header one byte short", Bytes(valid.begin(), valid.begin() + 53), {"in.bmp", "out.bin"},
       "Fatal error: Error reading 54 x 1 bytes..\n"},
      {"not BM", withU16LE(valid, 0, 'B' | 'A' << 8), {"in.bmp", "out.bin"}, "Fatal error: Unsupported input format.\n"},
      {"32 bits per pixel", withU16LE(valid, 28, 32), {"in.bmp", "out.bin"}, "Fatal error: Unsupported input format.\n"},
      {"RLE compressed", withU32LE(valid, 30, 1), {"in.bmp", "out.bin"}, "Fatal error: Unsupported input format.\n"},
      {"two planes", withU16LE(valid, 26, 2), {"-f", "in.bmp", "out.bin"}, "Fatal error: Unsupported input format.\n"},
      {"pixel data offset with the top bit set", withU32LE(valid, 10, 0x80000000u), {"in.bmp", "out.bin"},
       "Fatal error: Error seeking!.\n"},
      {"pixel data offset past the end", withU32LE(valid, 10, 1000000), {"in.bmp", "out.bin"},
       "Fatal error: Error reading 1 x 120960 bytes..\n"},
      {"pixel data one byte short", Bytes(valid.begin(), valid.end() - 1), {"in.bmp", "out.bin"},
       "Fatal error: Error reading 1 x 120960 bytes..\n"},
      {"top-down rows: the height's low half is 65410", withU32LE(valid, 22, static_cast<uint32_t>(-126)),
       {"in.bmp", "out.bin"}, "Fatal error: Error reading 1 x 62793600 bytes..\n"},
      {"output folder missing", valid, {"in.bmp", "nowhere/out.bin"},
       "Fatal error: Cannot open nowhere/out.bin..\n"},
      {"output is a folder", valid, {"in.bmp", "folder"}, "Fatal error: Cannot open folder..\n"},
      {"output path empty", valid, {"in.bmp", ""}, "Fatal error: Cannot open ..\n"},
      {"output is a link to a file in a missing folder", valid, {"in.bmp", "into-nowhere"},
       "Fatal error: Cannot open into-nowhere..\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    removeTree(dir);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("nowhere/out.bin", path("into-nowhere").c_str()), 0);
    writeFile(path("in.bmp"), c.input);
    writeFile(path("out.bin"), sentinel);
    FinishedProgram result = runBinary(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, c.expected);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(readFile(path("out.bin")), sentinel);
    EXPECT_EQ(readFile(path("in.bmp")), c.input);
    EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"folder", "in.bmp", "into-nowhere", "out.bin"}));
    EXPECT_EQ(listDirectory(path("folder")), std::vector<std::string>{});
  }
}

TEST_F(RunTest, TruncatedAtEveryLength) {
  const Bytes valid = makeBmp(3, 2, busyPixel);  // 54 header bytes and 2 rows of 12
  ASSERT_EQ(valid.size(), 78u);
  for (size_t length = 0; length < valid.size(); ++length) {
    SCOPED_TRACE(length);
    writeFile(path("in.bmp"), Bytes(valid.begin(), valid.begin() + static_cast<long>(length)));
    FinishedProgram result = runBinary({"in.bmp", "out.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, length < 54 ? "Fatal error: Error reading 54 x 1 bytes..\n"
                                         : "Fatal error: Error reading 1 x 24 bytes..\n");
    EXPECT_FALSE(fileExists(path("out.bin")));
  }
  writeFile(path("in.bmp"), valid);
  EXPECT_EQ(runBinary({"in.bmp", "out.bin"}).status, 0);
}

TEST_F(RunTest, AllocationFailuresGiveTheTrueSize) {
  if (PALETTIZE_SANITIZED) GTEST_SKIP() << "the address sanitizer needs more address space";
  struct Case {
    uint16_t width, height;
    long long addressSpace;
    const char* expected;
  } cases[] = {
      // 65535 x 196608 bytes, far beyond 32 bits.
      {65535, 65535, 256LL << 20, "Fatal error: Error allocating 12884705280 bytes..\n"},
      // The pixel buffer fits, the index buffer does not.
      {10000, 10000, 360LL << 20, "Fatal error: Error allocating 100000000 bytes..\n"},
  };
  for (const Case& c : cases) {
    Bytes header = makeBmp(0, 0, whitePixel);
    writeU32LE(&header[18], c.width);
    writeU32LE(&header[22], c.height);
    writeFile(path("in.bmp"), header);
    writeFile(path("out.bin"), {1, 2, 3});
    ProgramOptions limits;
    limits.addressSpaceLimit = c.addressSpace;
    FinishedProgram result = runBinary({"in.bmp", "out.bin"}, limits);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, c.expected);
    EXPECT_EQ(readFile(path("out.bin")), (Bytes{1, 2, 3}));
  }
}

// A write that fails (here: past the file size limit, as on a full disk)
// ends in a fatal error naming the output, leaves the file that stood at the
// output path byte for byte as it was, and leaves no temporary file.
TEST_F(RunTest, FailedWriteLeavesTheOutputAsItWas) {
  const Bytes input = makeBmp(64, 64, busyPixel);  // output 24 + 4096 bytes
  const Bytes previous = Bytes(3000, 0x5C);
  ProgramOptions limits;
  limits.fileSizeLimit = 1000;
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    bool outputExists;
    std::string expected;
  } cases[] = {
      {"existing output", {"-f", "in.bmp", "out.bin"}, true, "Fatal error: Error writing out.bin..\n"},
      {"new output", {"in.bmp", "out.bin"}, false, "Fatal error: Error writing out.bin..\n"},
      {"output is the input", {"in.bmp", "in.bmp"}, false, "Fatal error: Error writing in.bmp..\n"},
      {"output in a folder", {"in.bmp", dir + "/out.bin"}, true,
       "Fatal error: Error writing " + dir + "/out.bin..\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    removeTree(path("out.bin"));
    writeFile(path("in.bmp"), input);
    if (c.outputExists) writeFile(path("out.bin"), previous);
    FinishedProgram result = runBinary(c.arguments, limits);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, c.expected);
    EXPECT_EQ(readFile(path("in.bmp")), input);
    if (c.outputExists) {
      EXPECT_EQ(readFile(path("out.bin")), previous);
      EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"in.bmp", "out.bin"}));
    } else {
      EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"in.bmp"});
    }
  }
  // The same runs without the limit succeed.
  EXPECT_EQ(runBinary({"in.bmp", "out.bin"}).status, 0);
  EXPECT_EQ(readFile(path("out.bin")).size(), 24u + 4096u);
}

// The program's own reader, conversion and writer on streams, as the fuzz
// target drives them: a BMP in memory in, the bytes the run writes to its
// output file out.
TEST_F(RunTest, StreamsGiveTheRunsBytes) {
  Bytes valid = makeBmp(7, 5, busyPixel);
  writeFile(path("in.bmp"), valid);
  for (bool filterOn : {false, true}) {
    std::vector<std::string> arguments = {path("in.bmp"), path("out.bin")};
    if (filterOn) arguments.insert(arguments.begin(), "-f");
    ASSERT_EQ(runInProcess(arguments), 0);
    FILE* in = fmemopen(valid.data(), valid.size(), "rb");
    char* written = nullptr;
    size_t writtenSize = 0;
    FILE* out = open_memstream(&written, &writtenSize);
    ASSERT_TRUE(in && out);
    PalettizeState state;
    initPalettizeState(&state, stderr);
    state.filterOn = filterOn;
    EXPECT_EQ(readBmpHeader(in, &state).status, PalettizeDone);
    EXPECT_EQ(readAndConvertPixels(in, &state).status, PalettizeDone);
    EXPECT_TRUE(writePalmBitmap(out, &state));
    releaseRun(&state);
    fclose(in);
    fclose(out);
    EXPECT_EQ(Bytes(written, written + writtenSize), readFile(path("out.bin")));
    free(written);
  }
}

// Outputs that are not a plain file at a plain path: written where opening
// the path for writing would write, never replaced by a regular file.
TEST_F(RunTest, DevicesAndPipesAreWrittenDirectly) {
  writeFile(path("in.bmp"), makeBmp(4, 3, busyPixel));
  FinishedProgram toNull = runBinary({"in.bmp", "/dev/null"});
  EXPECT_EQ(toNull.status, 0);
  EXPECT_EQ(toNull.errors, "");
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  // Standard output as a pipe, through the link /dev/stdout.
  std::string piped;
  EXPECT_EQ(runCommand("cd '" + dir + "' && '" PALETTIZE_BINARY "' in.bmp /dev/stdout", &piped), 0);
  expectConverted(Bytes(piped.begin(), piped.end()), busyPixel, 4, 3, false);
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"in.bmp"});
}

// A symbolic link to a file that does not exist yet: the file is created
// where the link points, and the link stays a link.
TEST_F(RunTest, SymbolicLinkToANewFileCreatesIt) {
  writeFile(path("in.bmp"), makeBmp(4, 3, busyPixel));
  ASSERT_EQ(mkdir(path("real").c_str(), 0700), 0);
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> links;  // name, where it points
    const char* created;                                      // in real/
  } cases[] = {
      {"relative link", {{"link.bin", "real/new.bin"}}, "new.bin"},
      {"absolute link", {{"link.bin", path("real/absolute.bin")}}, "absolute.bin"},
      {"link to a link", {{"link.bin", "inner.bin"}, {"inner.bin", "real/chained.bin"}}, "chained.bin"},
      {"link in a folder, relative to it", {{"link.bin", "real/hop.bin"}, {"real/hop.bin", "near.bin"}},
       "near.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const auto& link : c.links) ASSERT_EQ(symlink(link.second.c_str(), path(link.first).c_str()), 0);
    FinishedProgram result = runBinary({"in.bmp", "link.bin"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    expectConverted(readFile(path("real/") + c.created), busyPixel, 4, 3, false);
    for (const auto& link : c.links) {
      struct stat info;
      ASSERT_EQ(lstat(path(link.first).c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode)) << link.first;
      remove(path(link.first).c_str());
    }
  }
  EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"in.bmp", "real"}));
  EXPECT_EQ(listDirectory(path("real")),
            (std::vector<std::string>{"absolute.bin", "chained.bin", "near.bin", "new.bin"}));
}

// The plain scan's indices for (red, green, b) for every blue b, computed a
// blue row at a time so that all 2^24 colours take well under a second.
// Every entry is a key distance * 256 + index and the smallest key wins: the
// lowest distance and among equals the lowest index, which is the scan's
// rule. Entries whose red and green alone lie farther than the nearest cube
// colour can lie from any colour of the row cannot win and are passed over.
void scanBlueRow(int red, int green, uint8_t* indices) {
  static int32_t blueTerms[256][256];  // [entry blue][b]: (b - entry blue)² * 256
  static bool ready = false;
  if (!ready) {
    for (int v = 0; v < 256; ++v)
      for (int b = 0; b < 256; ++b) blueTerms[v][b] = (b - v) * (b - v) * 256;
    ready = true;
  }
  auto cubeError = [](int v) {
    int e = v - (v + 25) / 51 * 51;
    return e * e;
  };
  // Every colour has a cube colour (black included, entry 230) at most
  // this far: 25² is the largest distance from a channel value to a level.
  int32_t bound = cubeError(red) + cubeError(green) + 25 * 25;
  int32_t best[256];
  std::fill(best, best + 256, INT32_MAX);
  for (int i = 0; i < PaletteSize; ++i) {
    const PaletteEntry& e = PalmPalette[i];
    int32_t redGreen = (red - e.red) * (red - e.red) + (green - e.green) * (green - e.green);
    if (redGreen > bound) continue;
    int32_t base = redGreen * 256 + i;
    const int32_t* terms = blueTerms[e.blue];
    for (int b = 0; b < 256; ++b) best[b] = std::min(best[b], base + terms[b]);
  }
  for (int b = 0; b < 256; ++b) indices[b] = static_cast<uint8_t>(best[b] & 0xFF);
}

TEST(ScanOracleTest, MatchesThePlainScan) {
  uint8_t indices[256];
  for (int red = 0; red < 256; red += 15)
    for (int green = 0; green < 256; green += 7) {
      scanBlueRow(red, green, indices);
      for (int b = 0; b < 256; b += 1)
        ASSERT_EQ(indices[b], scanPaletteIndex(static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                               static_cast<uint8_t>(b)))
            << red << "," << green << "," << b;
    }
}

// Every colour once in a 4096 x 4096 picture: pixel x of picture row y has
// the colour number y * 4096 + x, red in its high byte and blue in its low.
Rgb everyColour(int x, int y) {
  uint32_t k = static_cast<uint32_t>(y) * 4096u + static_cast<uint32_t>(x);
  return {static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)};
}

// Each search path the processor can take, through the whole run.
TEST_F(RunTest, EveryColourGetsThePlainScansIndexOnEveryPath) {
  writeFile(path("in.bmp"), makeBmp(4096, 4096, everyColour));
  const SearchPath chosen = selectedSearchPath();
  std::vector<std::pair<SearchPath, Bytes>> outputs;
  for (SearchPath searchPath : {SearchPortable, SearchSse2, SearchAvx2}) {
    if (!selectSearchPath(searchPath)) continue;
    ASSERT_EQ(runInProcess({path("in.bmp"), path("out.bin")}), 0);
    outputs.emplace_back(searchPath, readFile(path("out.bin")));
    ASSERT_EQ(outputs.back().second.size(), 24u + 4096u * 4096u);
  }
  selectSearchPath(chosen);
  ASSERT_FALSE(outputs.empty());
  // Under the sanitizers the whole picture is converted but only every
  // seventh red level compared, to keep the suite quick.
  int redStep = PALETTIZE_SANITIZED ? 7 : 1;
  uint8_t expected[256];
  for (const auto& output : outputs) {
    long mismatches = 0;
    for (int red = 0; red < 256; red += redStep)
      for (int green = 0; green < 256; ++green) {
        scanBlueRow(red, green, expected);
        if (red == 0 && green == 0) expected[0] = 255;  // pure black
        const uint8_t* got =
            &output.second[24 + (static_cast<size_t>(red) << 16) + (static_cast<size_t>(green) << 8)];
        for (int b = 0; b < 256; ++b) {
          if (got[b] != expected[b] && ++mismatches <= 10)
            ADD_FAILURE() << "path " << output.first << ", colour " << red << "," << green << "," << b
                          << ": " << int(got[b]) << " instead of " << int(expected[b]);
        }
      }
    EXPECT_EQ(mismatches, 0) << "path " << output.first;
  }
}

}  // namespace
