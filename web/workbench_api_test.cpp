// The workbench's C entry points, built natively: the pictures they draw
// from memory are the bytes the keysvg program prints for the same file
// and switches, and the part lookup names the key under a point.
#include "web/workbench_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"

namespace {

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct PictureCase {
  int picture;
  bool turned;
  const char* switches;
  const char* font;
  const char* keysvgArguments;  // what the command line is given before g:FILE
};

std::string drawn(const PictureCase& c) {
  const char* text = workbench_draw(c.picture, c.turned ? 1 : 0, c.switches, c.font);
  return std::string(text, workbench_result_length());
}

std::string printedByKeysvg(const PictureCase& c, const std::string& layoutPath) {
  std::string output;
  const std::string command = std::string(KEYSVG_BINARY) + " " + c.keysvgArguments + " " +
                              shellQuoted("g:" + layoutPath);
  EXPECT_EQ(runCommand(command, &output), 0) << command;
  return output;
}

// Layouts made here, beside the sample and the fuzz seeds.
const std::vector<std::pair<std::string, std::string>> MadeLayouts = {
    // Nothing at all: the built-in layout.
    {"empty", ""},
    // A NUL byte ends a line's text early; bytes above 0x7F are labels.
    {"nul", std::string("LABELS:\nq\0w e\n\xe4 \xff \n", 17)},
    // CR LF line ends and markup in the relabel and reformat texts.
    {"markup", "RELABEL:\r\na:<script>x()</script>\r\n:END\r\nREFORMAT:\r\nb:onload=\"x()\"\r\n:END\r\n"},
    // No line end after the last line.
    {"unterminated", "TEXT-FONT:\nCourier"},
};

TEST(WorkbenchDrawTest, PicturesAreWhatKeysvgPrints) {
  const PictureCase cases[] = {
      {WorkbenchVisible, false, "", "", "c"},
      {WorkbenchVisible, true, "", "", "r c"},
      {WorkbenchMap, false, "", "", "i"},
      {WorkbenchMap, true, "", "", "r i"},
      {WorkbenchVisible, false, "usn", "A&B \"x\"", "c u s n 'f:A&B \"x\"'"},
      // Letters other than u, s and n are no switches of the visible picture.
      {WorkbenchVisible, true, "nirpc", "Arial", "r c n f:Arial"},
      // The map takes none of the visible picture's switches.
      {WorkbenchMap, false, "usn", "Arial", "i"},
  };
  const std::string folder = makeTempDir();
  std::vector<std::string> layouts = {std::string(PALMKEYS_SOURCE_DIR) + "/examples/layout.txt"};
  const std::string corpus = std::string(PALMKEYS_SOURCE_DIR) + "/fuzz/corpus/layout_file";
  for (const std::string& name : listDirectory(corpus)) layouts.push_back(corpus + "/" + name);
  for (const auto& made : MadeLayouts) {
    layouts.push_back(folder + "/" + made.first + ".txt");
    writeText(layouts.back(), made.second);
  }
  for (const std::string& layout : layouts) {
    const Bytes bytes = readFile(layout);
    workbench_set_layout(bytes.data(), bytes.size());
    for (const PictureCase& c : cases) {
      SCOPED_TRACE(layout + " with " + c.keysvgArguments);
      EXPECT_EQ(drawn(c), printedByKeysvg(c, layout));
    }
  }
  removeTree(folder);
}

TEST(WorkbenchPartTest, NamesThePartUnderAPoint) {
  const Bytes sample = readFile(std::string(PALMKEYS_SOURCE_DIR) + "/examples/layout.txt");
  workbench_set_layout(sample.data(), sample.size());
  struct Case {
    bool turned;
    double x, y;
    const char* expected;
  };
  const Case cases[] = {
      // The first key of the upright sample: q, pattern letter A (73 136 231).
      {false, 13.5, 15.5,
       "{\"found\":true,\"character\":113,\"colourCode\":113,\"palette\":[255,0,102],"
       "\"patternLetter\":65,\"patternColour\":[73,136,231]}"},
      // The margin above the first row: no character; the sample's blank colour.
      {false, 1.5, 0.5,
       "{\"found\":true,\"character\":0,\"colourCode\":0,\"palette\":[255,255,255],"
       "\"patternLetter\":0,\"patternColour\":[32,32,32]}"},
      // Outside the picture and every key.
      {false, -100, 60, "{\"found\":false}"},
      {true, 60, 400, "{\"found\":false}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    workbench_draw(WorkbenchMap, c.turned ? 1 : 0, "", "");
    const std::string found = workbench_part_at(c.x, c.y);
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(workbench_result_length(), found.size());
  }
}

TEST(WorkbenchFindingsTest, NoneYet) {
  EXPECT_STREQ(workbench_findings(), "[]");
  EXPECT_EQ(workbench_result_length(), 2u);
}

}  // namespace
