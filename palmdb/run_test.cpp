// The built palmdb program end to end: the subcommands, their exit status
// and where their messages go.
#include "palmdb/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "palmdb/pack.h"
#include "palmdb/test_util.h"
#include "palmkeys_version.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"
#include "tests/support/test_database.h"

namespace {

const int64_t FixedUnixTime = 1767225600;  // 2026-01-01

std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A complete 8-bit bitmap as palettize writes it, every index the same.
Bytes palmBitmap(uint16_t width, uint16_t height, unsigned char fill) {
  Bytes bytes(PalmBitmapHeaderSize + static_cast<size_t>(width) * height, fill);
  writePalmBitmapHeader(makePalmBitmapHeader(width, height), bytes.data());
  return bytes;
}

// A bottom-up 24-bit BMP of 2 x 2 pixels with the 40-byte information header.
Bytes smallBmp() {
  Bytes bytes(54 + 2 * 8, 0x33);
  const unsigned char header[54] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0,
                                    2,   0,   0,  0, 1, 0, 24, 0, 0, 0, 0, 0};
  std::copy(header, header + 54, bytes.begin());
  return bytes;
}

// What palmdb pack must write for these bitmaps, made in this process.
Bytes expectedDatabase(const char* name, const std::vector<SkinResource>& resources) {
  Database database;
  initDatabase(&database);
  int index;
  EXPECT_EQ(buildSkinDatabase(name, palmDateFromUnix(FixedUnixTime), resources.data(),
                              static_cast<int>(resources.size()), &database, &index),
            SkinPacked);
  const Bytes bytes = saveBytes(&database);
  releaseDatabase(&database);
  return bytes;
}

// Runs palmdb in dir; its standard output and error are caught in a
// folder of their own, so that dir holds only what the run left.
Outcome runPalmdbIn(const std::string& dir, const std::vector<std::string>& arguments) {
  std::string command = "cd " + quote(dir) + " && SOURCE_DATE_EPOCH=" + std::to_string(FixedUnixTime) +
                        " " + quote(PALMDB_BINARY);
  for (const std::string& argument : arguments) command += " " + quote(argument);
  const std::string streams = makeTempDir();
  Outcome outcome;
  outcome.status = runCommand(command + " > " + quote(streams + "/out") + " 2> " + quote(streams + "/err"));
  outcome.out = readText(streams + "/out");
  outcome.errors = readText(streams + "/err");
  removeTree(streams);
  return outcome;
}

TEST(Palmdb, SubcommandsThroughTheBuiltProgram) {
  const Bytes a = palmBitmap(3, 2, 7), b = palmBitmap(1, 1, 125);
  const Bytes junk(30, 1);
  const std::vector<std::pair<std::string, Bytes>> inputs = {
      {"a.bitmap", a}, {"b.bitmap", b}, {"junk", junk}, {"x.bmp", smallBmp()}};
  const std::string usage = "usage: palmdb pack [-n NAME] OUTPUT ID:BITMAP...\n"
                            "       palmdb png BITMAP PNG\n"
                            "       palmdb list FILE...\n"
                            "       palmdb extract [-f] FILE DIR\n"
                            "       palmdb bmpcheck BMP WIDTH HEIGHT\n"
                            "       palmdb skinlayout\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string output;      // all of standard output
    std::string errors;      // all of standard error
    std::string outputFile;  // a file the run must leave, "" for none
    Bytes outputBytes;
  };
  const Case cases[] = {
      {"help", {"-h"}, 0, usage, "", "", {}},
      {"long help", {"--help"}, 0, usage, "", "", {}},
      {"help of a subcommand", {"png", "--help"}, 0, "usage: palmdb png BITMAP PNG\n", "", "", {}},
      {"version", {"--version"}, 0, "palmdb (palmkeys) " PALMKEYS_VERSION "\n", "", "", {}},
      {"nothing", {}, 2, "", usage, "", {}},
      {"unknown subcommand", {"show", "x.prc"}, 2, "", "palmdb: unknown subcommand show\n" + usage, "", {}},
      {"pack", {"pack", "-n", "Two", "skin.prc", "1000:a.bitmap", "7:b.bitmap"}, 0, "", "", "skin.prc",
       expectedDatabase("Two", {{1000, a.data(), a.size()}, {7, b.data(), b.size()}})},
      {"pack with the default name", {"pack", "skin.prc", "1:b.bitmap"}, 0, "", "", "skin.prc",
       expectedDatabase("Keyboard skin", {{1, b.data(), b.size()}})},
      {"pack without bitmaps", {"pack", "skin.prc"}, 2, "",
       "palmdb pack: no bitmap to pack\nusage: palmdb pack [-n NAME] OUTPUT ID:BITMAP...\n", "", {}},
      {"pack of no bitmap", {"pack", "skin.prc", "1:a.bitmap", "2:junk"}, 1, "",
       "palmdb pack: junk is not a complete 8-bit Palm bitmap\n", "", {}},
      {"png", {"png", "b.bitmap", "b.png"}, 0, "", "", "b.png", pngOf(b)},
      {"png of one path", {"png", "b.bitmap"}, 2, "",
       "palmdb png: takes a bitmap and a PNG\nusage: palmdb png BITMAP PNG\n", "", {}},
      {"png of no bitmap", {"png", "junk", "junk.png"}, 1, "",
       "palmdb png: junk: not a complete 8-bit bitmap of its stated size\n", "", {}},
      {"png of a missing file", {"png", "missing", "m.png"}, 1, "", "palmdb png: cannot read missing\n", "", {}},
      {"bmpcheck", {"bmpcheck", "x.bmp", "2", "2"}, 0, "", "", "", {}},
      {"bmpcheck of another size", {"bmpcheck", "x.bmp", "2", "3"}, 1, "",
       "palmdb bmpcheck: x.bmp: not an uncompressed 24-bit BMP as palettize needs: 2 x 2 pixels (a top-down "
       "BMP has a negative height), not 2 x 3\n",
       "", {}},
      {"bmpcheck of a side too large", {"bmpcheck", "x.bmp", "2", "65536"}, 2, "",
       "palmdb bmpcheck: a side is not a number of 0 to 65535\nusage: palmdb bmpcheck BMP WIDTH HEIGHT\n", "",
       {}},
      {"skinlayout", {"skinlayout"}, 0,
       "1000 portrait keyboard 320 126\n1001 portrait keymap 320 126\n"
       "1002 landscape keyboard 126 320\n1003 landscape keymap 126 320\n",
       "", "", {}},
      {"skinlayout with an argument", {"skinlayout", "x"}, 2, "",
       "palmdb skinlayout: takes no argument\nusage: palmdb skinlayout\n", "", {}},
  };
  for (const Case& c : cases) {
    const std::string dir = makeTempDir();
    for (const auto& input : inputs) writeFile(dir + "/" + input.first, input.second);
    const Outcome outcome = runPalmdbIn(dir, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_EQ(outcome.out, c.output) << c.what;
    EXPECT_EQ(outcome.errors, c.errors) << c.what;
    // Nothing is left behind but the file the run makes.
    std::vector<std::string> expected = {"a.bitmap", "b.bitmap", "junk", "x.bmp"};
    if (!c.outputFile.empty()) {
      expected.push_back(c.outputFile);
      EXPECT_TRUE(readFile(dir + "/" + c.outputFile) == c.outputBytes) << c.what;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listDirectory(dir), expected) << c.what;
    removeTree(dir);
  }
}

// The built program shows a database name, stored in the handheld's
// encoding, in the encoding of the locale it runs in: a UTF-8 locale gets
// the characters, the C and POSIX locales the bytes above ASCII as %XX.
TEST(Palmdb, ListShowsNamesInTheLocalesEncoding) {
  const std::string dir = makeTempDir();
  TestDatabase named;
  named.name = "Tastatur f\xFCr Deutsch \x80";
  writeFile(dir + "/named.pdb", buildDatabase(named));
  const struct {
    const char* locale;
    const char* name;
  } cases[] = {
      {"C.UTF-8", "Tastatur f\xC3\xBCr Deutsch \xE2\x82\xAC"},
      {"C", "Tastatur f%FCr Deutsch %80"},
      {"POSIX", "Tastatur f%FCr Deutsch %80"},
  };
  for (const auto& c : cases) {
    std::string output;
    EXPECT_EQ(runCommand("cd " + quote(dir) + " && LC_ALL=" + c.locale + " " + quote(PALMDB_BINARY) +
                             " list named.pdb",
                         &output),
              0);
    EXPECT_NE(output.find(std::string("\nname                 ") + c.name + "\n"), std::string::npos)
        << c.locale << ":\n" << output;
  }
  removeTree(dir);
}

// Standard output that cannot be written (here /dev/full) is a message on
// standard error and a failure, whatever the subcommand printed.
TEST(Palmdb, StandardOutputThatCannotBeWritten) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/x.prc", buildDatabase(TestDatabase()));
  const struct {
    std::vector<std::string> arguments;
    const char* output;  // where standard output goes
    int status;
    std::string errors;
  } cases[] = {
      {{"--help"}, "/dev/full", 1, "palmdb: cannot write standard output\n"},
      {{"list", "--help"}, "/dev/full", 1, "palmdb: cannot write standard output\n"},
      {{"--version"}, "/dev/full", 1, "palmdb: cannot write standard output\n"},
      {{"list", "x.prc"}, "/dev/full", 1, "palmdb: cannot write standard output\n"},
      {{"skinlayout"}, "/dev/full", 1, "palmdb: cannot write standard output\n"},
      // Its own failure keeps its status, the message added.
      {{"list", "x.prc", "missing.prc"}, "/dev/full", 1,
       "palmdb list: missing.prc: cannot open\npalmdb: cannot write standard output\n"},
      // Nothing written, nothing to fail: the usage error alone.
      {{}, "/dev/full", 2, "usage: palmdb pack"},
      {{"list", "x.prc"}, "/dev/null", 0, ""},  // control: the same run, written
  };
  for (const auto& c : cases) {
    std::string command = "cd " + quote(dir) + " && " + quote(PALMDB_BINARY);
    for (const std::string& argument : c.arguments) command += " " + quote(argument);
    EXPECT_EQ(runCommand(command + " >" + c.output + " 2>" + quote(dir + "/errors")), c.status) << command;
    EXPECT_EQ(readText(dir + "/errors").substr(0, c.errors.size()), c.errors) << command;
  }
  removeTree(dir);
}

// palmdb png replaces its output as every other output is replaced: a
// failed write leaves what stood there, a device is written and never
// removed, a symbolic link is followed and stays a link.
TEST(Palmdb, PngLeavesWhatItCannotWriteAsItWas) {
  Bytes bitmap = palmBitmap(64, 64, 0);
  uint32_t noise = 1;
  for (size_t i = PalmBitmapHeaderSize; i < bitmap.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    bitmap[i] = static_cast<unsigned char>(noise >> 24);
  }
  const Bytes preview = pngOf(bitmap);
  const Bytes old = text("the old preview");
  // The bytes a file may have: room for the message, not for the preview.
  const long long fullDisk = 1000;
  ASSERT_GT(preview.size(), static_cast<size_t>(fullDisk));
  struct Case {
    const char* what;
    const char* output;
    long long fileSizeLimit;
    int status;
    Bytes oldBytes, newBytes;  // of old.png, before and after
  } cases[] = {
      {"a device every write to fails", "full", -1, 1, old, old},
      {"a link to that device", "to-full", -1, 1, old, old},
      {"a link to a preview", "to-old.png", -1, 0, old, preview},
      {"an existing preview on a full disk", "old.png", fullDisk, 1, old, old},
      {"a new preview on a full disk", "new.png", fullDisk, 1, old, old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = makeTempDir();
    writeFile(dir + "/b.bitmap", bitmap);
    writeFile(dir + "/old.png", c.oldBytes);
    // The device /dev/full is, made in the folder: the test never risks the real one.
    if (mknod((dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
      removeTree(dir);
      GTEST_SKIP() << "cannot make a device node here (needs root)";
    }
    ASSERT_EQ(symlink("full", (dir + "/to-full").c_str()), 0);
    ASSERT_EQ(symlink("old.png", (dir + "/to-old.png").c_str()), 0);
    ProgramOptions options;
    options.folder = dir;
    options.fileSizeLimit = c.fileSizeLimit;
    const FinishedProgram run = runProgram(PALMDB_BINARY, {"png", "b.bitmap", c.output}, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.status == 0 ? "" : std::string("palmdb png: cannot write ") + c.output + "\n");
    EXPECT_EQ(readFile(dir + "/old.png"), c.newBytes);
    struct stat info;
    EXPECT_TRUE(stat((dir + "/full").c_str(), &info) == 0 && S_ISCHR(info.st_mode)) << "the device is gone";
    for (const char* link : {"to-full", "to-old.png"})
      EXPECT_TRUE(lstat((dir + "/" + link).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) << link << " is gone";
    EXPECT_EQ(listDirectory(dir),
              (std::vector<std::string>{"b.bitmap", "full", "old.png", "to-full", "to-old.png"}));
    removeTree(dir);
  }
}

}  // namespace
