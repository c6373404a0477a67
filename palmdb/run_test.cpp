// The built palmdb program end to end: the subcommands, their exit status
// and where their messages go.
#include "palmdb/run.h"

#include <gtest/gtest.h>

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

}  // namespace
