// Every program's outputs replaced safely, tried with the built programs
// themselves: what a crash of the process or a power failure at any moment
// of a real run leaves (the run recorded with strace and replayed,
// tests/support/crash_states.h), and whose the new file is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/palm_bitmap.h"
#include "palettize/bmp.h"
#include "palettize/reference.h"
#include "tests/support/crash_states.h"
#include "tests/support/file_trace.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"
#include "tests/support/test_database.h"

namespace {

const std::string MakeSkin = PALMKEYS_SOURCE_DIR "/tools/make-skin";

// tools/test installs strace, so in CI its absence is a failure.
#define REQUIRE_RECORDING()                                          \
  do {                                                               \
    std::string why;                                                 \
    if (!canRecordFileEvents(&why)) {                                \
      if (getenv("CI")) FAIL() << why;                               \
      GTEST_SKIP() << why << ": runs cannot be recorded";            \
    }                                                                \
  } while (0)

// A fresh folder named without symbolic links, as the record names files.
class Replacement : public testing::Test {
 protected:
  void SetUp() override {
    const std::string made = makeTempDir();
    char* resolved = realpath(made.c_str(), nullptr);
    dir = resolved ? resolved : made;
    free(resolved);
  }
  void TearDown() override { removeTree(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

// Bytes of text made of words, which compress.
Bytes wordy(size_t size, uint32_t seed) {
  static const char* const Words[] = {"key ", "skin ", "palm ", "row ", "label ", "colour ", "map ", "the "};
  Bytes bytes;
  while (bytes.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    const char* word = Words[seed >> 29];
    bytes.insert(bytes.end(), word, word + strlen(word));
  }
  bytes.resize(size);
  return bytes;
}

Bytes recordDatabase(size_t records, size_t recordSize) {
  TestDatabase database;
  for (size_t i = 0; i < records; ++i)
    database.records.push_back({wordy(recordSize, static_cast<uint32_t>(i)), 0x40, static_cast<uint32_t>(i), "", 0});
  return buildDatabase(database);
}

// A bitmap as palettize writes it, and a BMP palettize reads.
Bytes palmBitmap(uint16_t width, uint16_t height, unsigned char seed) {
  Bytes bytes(PalmBitmapHeaderSize + static_cast<size_t>(width) * height);
  writePalmBitmapHeader(makePalmBitmapHeader(width, height), bytes.data());
  for (size_t i = PalmBitmapHeaderSize; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * seed);
  return bytes;
}

Bytes bmp(uint16_t width, uint16_t height) {
  const size_t stride = bmpStride(width);
  Bytes bytes(BmpHeaderSize + stride * height, 0);
  writeBmpHeader(width, height, bytes.data());
  for (size_t i = BmpHeaderSize; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 97);
  return bytes;
}

std::string faultList(const CrashCheck& check) {
  std::string list;
  for (const std::string& fault : check.faults) list += "\n  " + fault;
  return list;
}

// Runs binary in folder, recorded, and tries a crash of the kind at every
// moment: each of files must be whole in every state. The files must
// change, or the run proves nothing.
void expectWholeAfterEveryCrash(const char* what, const char* binary, const std::vector<std::string>& arguments,
                                const std::string& folder, const std::vector<std::string>& files, CrashKind kind,
                                bool durableAtEnd) {
  SCOPED_TRACE(what);
  const FolderContents before = readFolderContents(folder);
  ProgramOptions options;
  options.folder = folder;
  const RecordedRun run = recordFileEvents(binary, arguments, options, folder);
  EXPECT_EQ(run.finished.status, 0) << run.finished.errors;
  EXPECT_EQ(run.problem, "");
  const FolderContents after = readFolderContents(folder);
  bool changed = false;
  for (const std::string& file : files) changed = changed || before.count(file) == 0 || before.at(file) != after.at(file);
  EXPECT_TRUE(changed) << "the run changed none of the files";
  const CrashCheck check = checkCrashStates(before, run.events, after, files, kind, durableAtEnd);
  EXPECT_EQ(check.problem, "");
  EXPECT_TRUE(check.faults.empty()) << faultList(check);
  EXPECT_GT(check.moments, 2u);
  printf("%s: %zu operations, %zu states of %zu file(s) after a %s\n", what, check.moments - 1, check.states,
         files.size(), kind == PowerFailure ? "power failure" : "crash of the process");
}

// recsqueeze rewrites the user's only copy of a database: whenever the
// power fails, the database is the old one or the complete new one, and
// once recsqueeze has ended, the new one.
TEST_F(Replacement, RecsqueezeSurvivesAPowerFailureAtAnyMoment) {
  REQUIRE_RECORDING();
  const std::string database = path("data.pdb");
  writeFile(database, recordDatabase(40, 600));
  expectWholeAfterEveryCrash("recsqueeze compressing", RECSQUEEZE_BINARY, {"-n", database}, dir, {database},
                             PowerFailure, true);
  expectWholeAfterEveryCrash("recsqueeze restoring", RECSQUEEZE_BINARY, {"-u", "-n", database}, dir, {database},
                             PowerFailure, true);
  // Through a symbolic link, the file it leads to is replaced.
  ASSERT_EQ(symlink("data.pdb", path("link.pdb").c_str()), 0);
  expectWholeAfterEveryCrash("recsqueeze through a link", RECSQUEEZE_BINARY, {"-n", path("link.pdb")}, dir,
                             {database}, PowerFailure, true);
  // 9 MB restored, which the file replacement syncs in the background
  // every few megabytes while the rest is written.
  const std::string large = path("large.pdb");
  writeFile(large, recordDatabase(150, 60000));
  ASSERT_EQ(runProgram(RECSQUEEZE_BINARY, {"-n", large}).status, 0);
  expectWholeAfterEveryCrash("recsqueeze restoring 9 MB", RECSQUEEZE_BINARY, {"-u", "-n", large}, dir, {large},
                             PowerFailure, true);
}

// palettize and palmdb do not sync what they write (it can be made again;
// pack does sync): killed at any moment, they leave each output as it was
// or complete.
TEST_F(Replacement, OtherOutputsAreWholeWheneverTheProcessEnds) {
  REQUIRE_RECORDING();
  writeFile(path("in.bmp"), bmp(61, 40));
  writeFile(path("out.bitmap"), Bytes(100, 1));
  expectWholeAfterEveryCrash("palettize", PALETTIZE_BINARY, {"-f", path("in.bmp"), path("out.bitmap")}, dir,
                             {path("out.bitmap")}, ProcessCrash, false);

  writeFile(path("a.bitmap"), palmBitmap(40, 30, 3));
  writeFile(path("b.bitmap"), palmBitmap(30, 40, 5));
  const std::vector<std::string> pack = {"pack", path("skin.prc"), "1000:" + path("a.bitmap"),
                                         "1001:" + path("b.bitmap")};
  writeFile(path("skin.prc"), Bytes(300, 2));
  expectWholeAfterEveryCrash("palmdb pack", PALMDB_BINARY, pack, dir, {path("skin.prc")}, ProcessCrash, false);
  // pack syncs its database, so a power failure leaves it whole too.
  writeFile(path("skin.prc"), Bytes(300, 2));
  expectWholeAfterEveryCrash("palmdb pack, power failure", PALMDB_BINARY, pack, dir, {path("skin.prc")},
                             PowerFailure, true);

  writeFile(path("a.png"), Bytes(50, 3));
  expectWholeAfterEveryCrash("palmdb png", PALMDB_BINARY, {"png", path("a.bitmap"), path("a.png")}, dir,
                             {path("a.png")}, ProcessCrash, false);

  ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
  writeFile(path("out/Tbmp-1000.bin"), Bytes(10, 4));
  expectWholeAfterEveryCrash("palmdb extract -f", PALMDB_BINARY, {"extract", "-f", path("skin.prc"), path("out")},
                             dir,
                             {path("out/Tbmp-1000.bin"), path("out/Tbmp-1000.png"), path("out/Tbmp-1001.bin"),
                              path("out/Tbmp-1001.png")},
                             ProcessCrash, false);
}

// make-skin moves what it made into the output folder only when all is
// made: a run killed at any moment leaves every file there as it was or
// as the run made it.
TEST_F(Replacement, MakeSkinsFolderIsWholeWheneverItEnds) {
  REQUIRE_RECORDING();
  if (runCommand("command -v rsvg-convert && command -v convert") != 0) {
    if (getenv("CI")) FAIL() << "rsvg-convert or convert is missing (librsvg2-bin, imagemagick)";
    GTEST_SKIP() << "rsvg-convert or convert is missing: apt-get install librsvg2-bin imagemagick";
  }
  const std::string out = path("out");
  ASSERT_EQ(runProgram(MakeSkin.c_str(), {"-b", PALMKEYS_BIN_DIR, "-r", "portrait", "-o", out}).status, 0);
  const FolderContents first = readFolderContents(out);
  ASSERT_FALSE(first.empty());
  // The visible picture in upper case: most files change, the map's do not.
  const std::vector<std::string> again = {"-b", PALMKEYS_BIN_DIR, "-r", "portrait", "-u", "-o", out};
  const FolderContents before = readFolderContents(dir);
  ProgramOptions options;
  options.folder = dir;
  const RecordedRun run = recordFileEvents(MakeSkin.c_str(), again, options, dir);
  EXPECT_EQ(run.finished.status, 0) << run.finished.errors;
  EXPECT_EQ(run.problem, "");
  const FolderContents after = readFolderContents(dir);
  std::vector<std::string> files;
  for (const auto& file : first) files.push_back(file.first);
  for (const auto& file : after)
    if (!first.count(file.first)) files.push_back(file.first);
  EXPECT_NE(before, after);
  const CrashCheck check = checkCrashStates(before, run.events, after, files, ProcessCrash);
  EXPECT_EQ(check.problem, "");
  EXPECT_TRUE(check.faults.empty()) << faultList(check);
  printf("make-skin: %zu operations, %zu states of %zu files after a crash of the process\n", check.moments - 1,
         check.states, files.size());
}

// Whose a replaced file is. As root, the owner and group stay and so do
// the set-user-ID and set-group-ID bits; a user who cannot keep the owner
// or group gets neither bit.
TEST_F(Replacement, OwnerGroupAndSetIdBitsOfEveryProgramsOutput) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other users";
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  writeFile(path("in.bmp"), bmp(8, 4));
  writeFile(path("a.bitmap"), palmBitmap(4, 4, 3));
  ASSERT_EQ(chmod(path("in.bmp").c_str(), 0644), 0);
  ASSERT_EQ(chmod(path("a.bitmap").c_str(), 0644), 0);
  struct Program {
    const char* what;
    const char* binary;
    std::vector<std::string> arguments;  // the output is "@"
    Bytes output;                        // what stands there before
  };
  const Program programs[] = {
      {"recsqueeze", RECSQUEEZE_BINARY, {"-n", "@"}, recordDatabase(4, 300)},
      {"palettize", PALETTIZE_BINARY, {path("in.bmp"), "@"}, Bytes(10, 1)},
      {"palmdb pack", PALMDB_BINARY, {"pack", "-n", "Skin", "@", "1000:" + path("a.bitmap")}, Bytes(10, 1)},
  };
  struct Owner {
    const char* who;
    unsigned user;  // 0: root
    unsigned owner, group, mode;
    unsigned keptOwner, keptGroup, keptMode;
  } owners[] = {
      {"root, another user's set-user-ID file", 0, 12345, 12346, 04755, 12345, 12346, 04755},
      {"root, a set-group-ID file of a group", 0, 12345, 12346, 02775, 12345, 12346, 02775},
      {"a user, another user's set-user-ID file", 23456, 12345, 12346, 06777, 23456, 23456, 0777},
  };
  int index = 0;
  for (const Program& program : programs)
    for (const Owner& owner : owners) {
      SCOPED_TRACE(testing::Message() << program.what << ", " << owner.who);
      const std::string output = path("output" + std::to_string(index++));
      writeFile(output, program.output);
      ASSERT_EQ(chown(output.c_str(), owner.owner, owner.group), 0);
      ASSERT_EQ(chmod(output.c_str(), owner.mode), 0);
      std::vector<std::string> arguments = program.arguments;
      for (std::string& argument : arguments)
        if (argument == "@") argument = output;
      int status;
      if (owner.user == 0) {
        status = runProgram(program.binary, arguments).status;
      } else {
        std::string command = "setpriv --reuid=" + std::to_string(owner.user) +
                              " --regid=" + std::to_string(owner.user) + " --clear-groups " + program.binary;
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        status = runCommand(command + " 2>/dev/null");
      }
      EXPECT_EQ(status, 0);
      EXPECT_NE(readFile(output), program.output) << "not replaced";
      struct stat info;
      ASSERT_EQ(stat(output.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, owner.keptOwner);
      EXPECT_EQ(info.st_gid, owner.keptGroup);
      EXPECT_EQ(info.st_mode & 07777, owner.keptMode);
    }
}

}  // namespace
