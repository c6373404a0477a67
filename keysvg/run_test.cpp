/*
 * Tests a keysvg run from its arguments to its finished output. The argument tests start from a
 * state filled by initLayoutState, call processArguments and look at the fields it set. The
 * palette and document tests compare output text, collected in memory by captureOutput and
 * runWithArguments. The last test starts the built program and expects the same bytes as the call
 * made inside the test process.
 */
#include "keysvg/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keysvg/layout.h"
#include "keysvg/test_util.h"
#include "tests/support/programs.h"

namespace {

// The expected switch fields in the order the table rows list them: the row for -rc has its second
// and fifth values true, for turned and pattern.
struct Switches {
  bool crisp, turned, noFill, stroke, pattern, upper;
};

TEST(ArgumentsTest, ClassificationTable) {
  struct Case {
    std::vector<const char*> arguments;
    Switches expected;
    const char* font;
    bool palette;
  };
  const Case cases[] = {
      {{}, {false, false, false, false, false, false}, "Times New Roman", false},
      {{"-rc"}, {false, true, false, false, true, false}, "Times New Roman", false},
      {{"rc"}, {false, true, false, false, true, false}, "Times New Roman", false},
      {{"xcrx"}, {false, true, false, false, true, false}, "Times New Roman", false},
      {{"i", "n", "s", "u"}, {true, false, true, true, false, true}, "Times New Roman", false},
      {{"R", "C"}, {false, false, false, false, false, false}, "Times New Roman", false},  // case-sensitive
      {{"f:Arial Black"}, {false, false, false, false, false, false}, "Arial Black", false},
      // "f:" alone is an argument of switch letters, with none in it.
      {{"f:"}, {false, false, false, false, false, false}, "Times New Roman", false},
      // Any other letter before ":" is ignored whole, switch letters and all.
      {{"c:\\layout.txt"}, {false, false, false, false, false, false}, "Times New Roman", false},
      // A colon elsewhere does not make a font or file argument.
      {{"rf:x"}, {false, true, false, false, false, false}, "Times New Roman", false},
      {{"f:One", "f:Two"}, {false, false, false, false, false, false}, "Two", false},
      // "crisp" contains p: its other letters apply, then the table ends the run.
      {{"crisp"}, {true, true, false, true, true, false}, "Times New Roman", true},
      // Nothing after the p argument is looked at.
      {{"p", "f:Later", "u"}, {false, false, false, false, false, false}, "Times New Roman", true},
      {{"u", "p"}, {false, false, false, false, false, true}, "Times New Roman", true},
  };
  for (const Case& c : cases) {
    // Each argument is shown in brackets, as [i][n][s][u], so a failure names its row and an
    // argument with spaces still reads as one.
    std::string shown;
    for (const char* a : c.arguments) shown += std::string("[") + a + "]";
    SCOPED_TRACE(shown);
    // A new state for each row, because processArguments only turns switches on and would carry
    // them into the next row.
    LayoutState state;
    initLayoutState(&state);
    // For the row without arguments data() may be null; the count of 0 keeps it from being read.
    bool palette = processArguments(&state, static_cast<int>(c.arguments.size()), c.arguments.data());
    EXPECT_EQ(palette, c.palette);
    EXPECT_EQ(state.CrispMode, c.expected.crisp);
    EXPECT_EQ(state.TurnedLayout, c.expected.turned);
    EXPECT_EQ(state.NoFillPath, c.expected.noFill);
    EXPECT_EQ(state.StrokeOutline, c.expected.stroke);
    EXPECT_EQ(state.PatternColouring, c.expected.pattern);
    EXPECT_EQ(state.UpperCaseLabels, c.expected.upper);
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(state.TextFont, c.font);
  }
}

TEST(ArgumentsTest, LongFontIsCutTo255Characters) {
  std::string font = "f:" + std::string(300, 'x');
  // The pointer borrows the string's buffer, so font must stay alive and unchanged until the call
  // returns.
  const char* argv[] = {font.c_str()};
  LayoutState state;
  initLayoutState(&state);
  processArguments(&state, 1, argv);
  // The string is built up to the terminating zero, so this also checks that the shortened name
  // ends right after its 255th character.
  EXPECT_EQ(std::string(state.TextFont), std::string(255, 'x'));
}

TEST(ArgumentsTest, MissingOrUnreadableLayoutFileIsPassedOver) {
  std::string plain = runWithArguments({});
  EXPECT_EQ(runWithArguments({"g:/nonexistent/layout.txt"}), plain);
  // On Linux fopen can open a directory for reading and only the reads fail, so this case gets
  // past the early return that the missing file takes.
  EXPECT_EQ(runWithArguments({"g:" + testing::TempDir()}), plain);  // a directory
}

TEST(PaletteMappingTest, HeadingAndRows) {
  std::string table = captureOutput(printPaletteMapping);
  // Two heading lines and one row for each of the 224 codes from 32 to 255.
  EXPECT_EQ(countOccurrences(table, "\n"), 226u);
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // "starts with" check.
  EXPECT_EQ(table.rfind("Character code to palette mapping\nCharacter  R   G   B  \n", 0), 0u);
  // The leading newline ties each match to the start of a line. Code 127 shows a space in place of
  // its control character, and codes above it appear as one raw byte.
  const char* rows[] = {
      "\n 32 (20  ) 204 153 153\n",
      "\n 65 (41 A) 102   0 204\n",
      "\n127 (7f  ) 204 204 102\n",
      "\n230 (e6 \xe6) 255 204 255\n",
      "\n255 (ff \xff) 204 153 204\n",
  };
  for (const char* row : rows) EXPECT_NE(table.find(row), std::string::npos) << row;
  // The last row is 22 characters and its newline, so nothing may follow it.
  EXPECT_EQ(table.substr(table.size() - 23), "255 (ff \xff) 204 153 204\n");
}

// A p argument replaces the SVG document with the table; the two are never mixed in one output.
TEST(PaletteMappingTest, PrintedInsteadOfThePicture) {
  std::string output = runWithArguments({"p"});
  EXPECT_EQ(output, captureOutput(printPaletteMapping));
  EXPECT_EQ(output.find("<svg"), std::string::npos);
}

TEST(DocumentTest, FrameOfThePicture) {
  std::string plain = runWithArguments({});
  EXPECT_EQ(plain.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"126\">\n<path", 0),
            0u);
  // These 9 characters are the newline before the closing tag, the 6 of the tag and the two
  // newlines after it.
  EXPECT_EQ(plain.substr(plain.size() - 9), "\n</svg>\n\n");

  // Turning the layout exchanges the sides: 320 by 126 becomes 126 by 320.
  std::string turned = runWithArguments({"r"});
  EXPECT_EQ(turned.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"126\" height=\"320\">\n", 0),
            0u);
}

TEST(DocumentTest, ProgramWritesTheSameBytes) {
  std::string output;
  ASSERT_EQ(runCommand(std::string(KEYSVG_BINARY) + " -rc f:Arial", &output), 0);
  EXPECT_EQ(output, runWithArguments({"-rc", "f:Arial"}));
  // The letters x, y and z are no switches, so only the p counts and the table's 226 lines come
  // out.
  ASSERT_EQ(runCommand(std::string(KEYSVG_BINARY) + " xyzp", &output), 0);
  EXPECT_EQ(countOccurrences(output, "\n"), 226u);
}

}  // namespace
