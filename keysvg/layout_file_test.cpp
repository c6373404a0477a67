#include "keysvg/layout_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keysvg/layout.h"
#include "keysvg/run.h"
#include "keysvg/test_util.h"
#include "tests/support/files.h"

namespace {

const size_t RowLengths[GridRows] = {24, 26, 24, 26, 24, 26};

// A stream that reads back exactly these bytes, NULs included.
FILE* streamOf(const std::string& contents) {
  FILE* stream = tmpfile();
  if (!stream) {
    ADD_FAILURE() << "tmpfile failed";
    return nullptr;
  }
  fwrite(contents.data(), 1, contents.size(), stream);
  rewind(stream);
  return stream;
}

// What is left of the stream: shows how far a step read.
std::string restOf(FILE* stream) {
  std::string rest;
  int c;
  while ((c = getc(stream)) != EOF) rest += static_cast<char>(c);
  return rest;
}

std::unique_ptr<LayoutState> builtInState() {
  auto state = std::make_unique<LayoutState>();
  initLayoutState(state.get());
  return state;
}

// The built-in state with the file read over it.
std::unique_ptr<LayoutState> readState(const std::string& contents, bool turned = false) {
  auto state = builtInState();
  state->TurnedLayout = turned;
  FILE* in = streamOf(contents);
  if (in) {
    readLayoutFile(in, state.get());
    fclose(in);
  }
  return state;
}

std::string padded(const std::string& text, size_t length) {
  return text + std::string(length - text.size(), ' ');
}

std::string sixLines(const std::string& prefix) {
  std::string lines;
  for (int row = 0; row < GridRows; ++row) lines += prefix + std::to_string(row) + "\n";
  return lines;
}

std::string describe(const Colour& c) {
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

std::string text(const char* entry) { return entry ? std::string(entry) : std::string("(none)"); }

std::string samplePath() { return std::string(PALMKEYS_SOURCE_DIR) + "/examples/layout.txt"; }

// Whatever a file held, the model must still be well formed: every row a
// string no longer than before, a terminated colour-key table, terminated
// fonts, and table texts that can be read.
void expectWellFormed(const LayoutState& state) {
  for (int row = 0; row < GridRows; ++row) {
    const void* labelEnd = memchr(state.LabelGrid[row], '\0', GridRowSize);
    const void* patternEnd = memchr(state.ColourPatternGrid[row], '\0', GridRowSize);
    ASSERT_NE(labelEnd, nullptr);
    ASSERT_NE(patternEnd, nullptr);
    EXPECT_LE(strlen(state.LabelGrid[row]), RowLengths[row]);
    EXPECT_LE(strlen(state.ColourPatternGrid[row]), RowLengths[row]);
  }
  bool terminated = false;
  for (const ColourKey& key : state.ColourKeyTable) terminated = terminated || key.letter == 0;
  EXPECT_TRUE(terminated);
  EXPECT_NE(memchr(state.TextFont, '\0', FontNameSize), nullptr);
  EXPECT_NE(memchr(state.TextFontStyle, '\0', FontNameSize), nullptr);
  EXPECT_NE(memchr(state.TextFontWeight, '\0', FontNameSize), nullptr);
  for (int code = 0; code < CodeCount; ++code) {
    if (state.RelabelTable[code]) {
      EXPECT_LT(strlen(state.RelabelTable[code]), size_t{CodeTextLineSize});
    }
    if (state.ReformatTable[code]) {
      EXPECT_LT(strlen(state.ReformatTable[code]), size_t{CodeTextLineSize});
    }
  }
}

// ---------------------------------------------------------------- trimming

TEST(TrimLine, CutsCommentsAndTrailingWhiteSpaceButNeverLeading) {
  const struct {
    const char* line;
    const char* trimmed;
  } cases[] = {
      {"LABELS:", "LABELS:"},
      {"LABELS:   // labels follow", "LABELS:"},
      {"LABELS:\r\n", "LABELS:"},
      {"LABELS: \t\v\f\r\n", "LABELS:"},
      {"  LABELS:  ", "  LABELS:"},         // leading blanks stay
      {"a//b//c", "a"},                     // the first "//" cuts
      {"http://host", "http:"},
      {"// only a comment", ""},
      {"   \t\n", ""},
      {"", ""},
      {"a / b /", "a / b /"},               // single slashes are text
  };
  for (const auto& c : cases) {
    char line[LineBufferSize];
    strcpy(line, c.line);
    trimLine(line);
    EXPECT_STREQ(line, c.trimmed) << "line \"" << c.line << "\"";
  }
}

// ------------------------------------------------------- keyword matching

TEST(LayoutFile, KeywordMustMatchTheWholeTrimmedLine) {
  const struct {
    std::string keywordLine;
    bool recognised;
  } cases[] = {
      {"LABELS:", true},
      {"LABELS:   // six rows follow", true},
      {"LABELS:\r", true},                    // CR LF line end
      {"LABELS: \t ", true},                  // trailing white space
      {std::string("LABELS:\0junk", 12), true},  // the line's text ends at a NUL
      {" LABELS:", false},                    // blank in front
      {"\tLABELS:", false},
      {"labels:", false},                     // lower case
      {"Labels:", false},
      {"LABELS", false},                      // no colon
      {"LABELS: x", false},                   // text behind it
      {"LABELS:x", false},
      {"LABELS:/", false},                    // a single slash is no comment
  };
  for (const auto& c : cases) {
    auto state = readState(c.keywordLine + "\nabc\n");
    if (c.recognised)
      EXPECT_EQ(std::string(state->LabelGrid[0]), padded("abc", 24)) << c.keywordLine;
    else
      EXPECT_STREQ(state->LabelGrid[0], "[]b k d g . , ? ! 7 8 9 ") << c.keywordLine;
  }
}

TEST(LayoutFile, EveryKeywordSetsItsOwnItem) {
  const struct {
    const char* file;
    std::function<bool(const LayoutState&)> isSet;
  } cases[] = {
      {"LABELS:\nab\n", [](const LayoutState& s) { return s.LabelGrid[0] == padded("ab", 24); }},
      {"COLOR-PATTERN:\nab\n",
       [](const LayoutState& s) {
         return s.ColourPatternGrid[0] == padded("ab", 24) &&
                s.LabelGrid[0] == std::string("[]b k d g . , ? ! 7 8 9 ");
       }},
      {"TEXT-FONT:\nArial\n", [](const LayoutState& s) { return !strcmp(s.TextFont, "Arial"); }},
      {"TEXT-FONT-STYLE:\nitalic\n",
       [](const LayoutState& s) { return !strcmp(s.TextFontStyle, "italic"); }},
      {"TEXT-FONT-WEIGHT:\nbold\n",
       [](const LayoutState& s) { return !strcmp(s.TextFontWeight, "bold"); }},
      {"COLOR-KEY:\nq 1 2 3\n",
       [](const LayoutState& s) {
         return s.ColourKeyTable[0].letter == 'q' && s.ColourKeyTable[1].letter == 0;
       }},
      {"RELABEL:\nq:Q\n:END\n",
       [](const LayoutState& s) { return text(s.RelabelTable['q']) == "Q" && !s.ReformatTable['q']; }},
      {"REFORMAT:\nq:x=\"1\"\n:END\n",
       [](const LayoutState& s) {
         return text(s.ReformatTable['q']) == "x=\"1\"" && !s.RelabelTable['q'];
       }},
      {"BOUNDARY-COLOR:\n1 2 3\n",
       [](const LayoutState& s) { return sameColour(s.BoundaryColour, {1, 2, 3}); }},
      {"TEXT-COLOR:\n1 2 3\n",
       [](const LayoutState& s) { return sameColour(s.TextColour, {1, 2, 3}); }},
      {"BLANK-COLOR:\n1 2 3\n",
       [](const LayoutState& s) {
         return sameColour(s.BlankColour, {1, 2, 3}) && sameColour(s.TextColour, {0, 0, 0});
       }},
  };
  for (const auto& c : cases) {
    auto state = readState(c.file);
    EXPECT_TRUE(c.isSet(*state)) << c.file;
    expectWellFormed(*state);
  }
}

// The first 255 characters of a long keyword line are the keyword line;
// the rest of it is read as the first value line.
TEST(LayoutFile, KeywordLineLongerThanTheBufferIsReadInPieces) {
  std::string keywordLine = "LABELS: // " + std::string(300, 'c');
  auto state = readState(keywordLine + "\n" + sixLines("row"));
  EXPECT_EQ(std::string(state->LabelGrid[0]), std::string(24, 'c'));
  EXPECT_EQ(std::string(state->LabelGrid[1]), padded("row0", 26));
  EXPECT_EQ(std::string(state->LabelGrid[5]), padded("row4", 26));

  // A font value split over two pieces: the second piece is a keyword line.
  std::string font(255, 'f');
  state = readState("TEXT-FONT:\n" + font + "TEXT-FONT-WEIGHT:\nheavy\n");
  EXPECT_EQ(std::string(state->TextFont), font);
  EXPECT_STREQ(state->TextFontWeight, "heavy");
}

// ------------------------------------------------------------------ grids

TEST(LayoutFile, GridLinesAreCutAndPaddedToTheRowLength) {
  std::string file = "LABELS:\n"
                     "abc\n"                                       // short: padded
                     "0123456789012345678901234567890123456789\n"  // long: cut at 26
                     "a // b\r\n"                                  // raw, CR LF
                     "  lead\n"                                    // leading blanks stay
                     "\n"                                          // empty: all blanks
                     "xxxxxxxxxxxxxxxxxxxxxxxxxx\n"                // exactly 26
                     "TEXT-FONT:\nArial\n";
  auto state = readState(file);
  EXPECT_EQ(std::string(state->LabelGrid[0]), padded("abc", 24));
  EXPECT_EQ(std::string(state->LabelGrid[1]), "01234567890123456789012345");
  EXPECT_EQ(std::string(state->LabelGrid[2]), padded("a // b", 24));
  EXPECT_EQ(std::string(state->LabelGrid[3]), padded("  lead", 26));
  EXPECT_EQ(std::string(state->LabelGrid[4]), std::string(24, ' '));
  EXPECT_EQ(std::string(state->LabelGrid[5]), std::string(26, 'x'));
  // The rows took exactly six lines: the keyword behind them still counts.
  EXPECT_STREQ(state->TextFont, "Arial");
}

TEST(LayoutFile, GridRowStopsAtCrAndDropsTheRestOfTheLine) {
  FILE* in = streamOf("ab\rcd\nef\n1\n2\n3\n4\nrest\n");
  ASSERT_NE(in, nullptr);
  auto state = builtInState();
  LayoutReader reader = startLayoutReader(in, nullptr);
  readGridSection(&reader, state->LabelGrid, "LABELS:", nullptr);
  EXPECT_EQ(std::string(state->LabelGrid[0]), padded("ab", 24));
  EXPECT_EQ(std::string(state->LabelGrid[1]), padded("ef", 26));
  EXPECT_EQ(std::string(state->LabelGrid[5]), padded("4", 26));
  EXPECT_EQ(restOf(in), "rest\n");
  fclose(in);
}

TEST(LayoutFile, MissingGridLinesBecomeBlankRows) {
  const char* files[] = {
      "LABELS:",                  // keyword at the end of the file
      "LABELS:\n",
      "LABELS:\nr0\nr1",          // fewer lines, no final newline
      "LABELS:\nr0\nr1\n",
  };
  for (const char* file : files) {
    auto state = readState(file);
    bool hasRows = strstr(file, "r0") != nullptr;
    for (int row = 0; row < GridRows; ++row) {
      std::string expected(RowLengths[row], ' ');
      if (hasRows && row < 2) expected = padded("r" + std::to_string(row), RowLengths[row]);
      EXPECT_EQ(std::string(state->LabelGrid[row]), expected) << file << " row " << row;
    }
  }
}

TEST(LayoutFile, NulInAGridLineShortensTheRowForGood) {
  std::string line("abcde\0fghijklmnopqrstuvwxyz", 27);
  auto state = readState("LABELS:\n" + line + "\n" + sixLines("n").substr(3) +
                         "LABELS:\n0123456789\n");
  // The NUL is stored at position 5 and ends the row there.
  EXPECT_EQ(std::string(state->LabelGrid[0]), "01234");
  EXPECT_EQ(memcmp(state->LabelGrid[0] + 5, "\0fghijklmnopqrs", 15), 0);
  // The stored characters reach the old length and the old NUL stays.
  EXPECT_EQ(state->LabelGrid[0][24], '\0');
  // A grid section after it fills only the five characters left.
  EXPECT_EQ(std::string(state->LabelGrid[1]), std::string(26, ' '));

  // A NUL at the very start leaves a row of no characters: the reader then
  // takes nothing from its line and drops the line whole.
  const char emptyRow[] = "COLOR-PATTERN:\n\0\nb\nc\nd\ne\nf\nCOLOR-PATTERN:\nlost\nkept\n";
  state = readState(std::string(emptyRow, sizeof emptyRow - 1));
  EXPECT_STREQ(state->ColourPatternGrid[0], "");
  EXPECT_EQ(std::string(state->ColourPatternGrid[1]), padded("kept", 26));
}

// ----------------------------------------------------------- colour keys

TEST(LayoutFile, ColourKeyRows) {
  // Rows close at an empty line; comments behind the numbers do no harm.
  auto state = readState("COLOR-KEY:\nq 1 2 3\nr  4\t5 6 // comment\r\n\r\nTEXT-FONT:\nArial\n");
  EXPECT_EQ(state->ColourKeyTable[0].letter, 'q');
  EXPECT_TRUE(sameColour(state->ColourKeyTable[0].colour, {1, 2, 3}));
  EXPECT_EQ(state->ColourKeyTable[1].letter, 'r');
  EXPECT_TRUE(sameColour(state->ColourKeyTable[1].colour, {4, 5, 6}));
  EXPECT_EQ(state->ColourKeyTable[2].letter, 0);
  EXPECT_TRUE(sameColour(state->ColourKeyTable[2].colour, {255, 255, 255}));
  EXPECT_STREQ(state->TextFont, "Arial");

  // A keyword directly under the last row ends the rows and is lost with
  // its section.
  state = readState("COLOR-KEY:\nq 1 2 3\nTEXT-FONT:\nArial\n");
  EXPECT_EQ(state->ColourKeyTable[1].letter, 0);
  EXPECT_STREQ(state->TextFont, "Times New Roman");

  // Numbers that cannot be read keep what the entry held before (here the
  // built-in rows s 180 180 180, S 220 220 220 and P 200 200 200).
  state = readState("COLOR-KEY:\nq 1\nr x 5 6\nt 7 8 9 10\n\n");
  EXPECT_TRUE(sameColour(state->ColourKeyTable[0].colour, {1, 180, 180}));
  EXPECT_TRUE(sameColour(state->ColourKeyTable[1].colour, {220, 220, 220}));
  EXPECT_TRUE(sameColour(state->ColourKeyTable[2].colour, {7, 8, 9}));
  EXPECT_EQ(state->ColourKeyTable[3].letter, 0);
}

TEST(LayoutFile, ColourKeySectionsWithoutRowsLeaveOnlyTheTerminator) {
  const std::string files[] = {
      "COLOR-KEY:",                       // end of file
      "COLOR-KEY:\n\n",                   // empty line
      "COLOR-KEY:\r\n\r\n",
      "COLOR-KEY:\nxy 1 2 3\n",           // second character not a blank
      "COLOR-KEY:\n// s 1 2 3\n",
      std::string("COLOR-KEY:\n\0 1 2 3\n", 19),  // NUL as the letter
  };
  for (const std::string& file : files) {
    auto state = readState(file);
    EXPECT_EQ(state->ColourKeyTable[0].letter, 0) << file;
    EXPECT_TRUE(sameColour(state->ColourKeyTable[0].colour, {255, 255, 255})) << file;
  }
}

TEST(LayoutFile, ColourKeyTableHoldsAtMost255Rows) {
  std::string rows;
  for (int i = 0; i < 256; ++i) rows += "k " + std::to_string(i) + " 0 0\n";
  // The 256th row is read and dropped; the line behind it is a keyword again.
  auto state = readState("COLOR-KEY:\n" + rows + "TEXT-FONT:\nArial\n");
  EXPECT_EQ(state->ColourKeyTable[254].colour.red, 254);
  EXPECT_EQ(state->ColourKeyTable[255].letter, 0);
  EXPECT_TRUE(sameColour(state->ColourKeyTable[255].colour, {255, 255, 255}));
  EXPECT_STREQ(state->TextFont, "Arial");

  // After 255 rows the next line is dropped whatever it is.
  std::string first255 = rows.substr(0, rows.find("k 255"));
  state = readState("COLOR-KEY:\n" + first255 + "TEXT-FONT:\nArial\n");
  EXPECT_EQ(state->ColourKeyTable[255].letter, 0);
  EXPECT_STREQ(state->TextFont, "Times New Roman");
}

// ---------------------------------------------------------------- colours

TEST(LayoutFile, ColourLines) {
  const Colour before = {11, 22, 33};
  const struct {
    std::string line;
    Colour expected;
  } cases[] = {
      {"1 2 3\n", {1, 2, 3}},
      {"  10\t20   30  // comment\r\n", {10, 20, 30}},
      {"300 -1 1000\n", {300, -1, 1000}},                 // no range check
      {"-5 +6 -0\n", {-5, 6, 0}},
      {"1-2-3\n", {1, -2, -3}},                           // signs separate like blanks
      {"b\n", {-1, -1, -1}},                              // none
      {"  Blue 1 2 3\n", {-1, -1, -1}},                   // "b" or "B" whatever follows
      {"\tbogus\n", {-1, -1, -1}},
      {"7 8\n", {7, 8, 33}},                              // two numbers
      {"7 x 9\n", {7, 22, 33}},                           // stops at the first failure
      {"x 8 9\n", {11, 22, 33}},
      {"- 8 9\n", {11, 22, 33}},                          // a sign alone is no number
      {"// 1 2 3\n", {11, 22, 33}},
      {"\n", {11, 22, 33}},                               // empty line
      {"", {11, 22, 33}},                                 // end of file
      {"99999999999 -99999999999 2147483648\n", {INT32_MAX, INT32_MIN, INT32_MAX}},
      {"2147483647 -2147483648 -2147483649\n", {INT32_MAX, INT32_MIN, INT32_MIN}},
      {std::string("1 \0 3\n", 6), {1, 22, 33}},          // the text ends at a NUL
  };
  for (const auto& c : cases) {
    FILE* in = streamOf(c.line);
    ASSERT_NE(in, nullptr);
    Colour colour = before;
    LayoutReader reader = startLayoutReader(in, nullptr);
    readColourLine(&reader, "TEXT-COLOR:", &colour);
    fclose(in);
    EXPECT_TRUE(sameColour(colour, c.expected))
        << "line \"" << c.line << "\" gave " << describe(colour);
  }
}

TEST(LayoutFile, ColourLineIsReadRawAndConsumesOneLine) {
  // A colour line that looks like a keyword is still the colour line.
  auto state = readState("TEXT-COLOR:\nBOUNDARY-COLOR:\n5 5 5\n");
  EXPECT_TRUE(sameColour(state->TextColour, NoColour));
  EXPECT_TRUE(sameColour(state->BoundaryColour, {0, 0, 0}));
}

// ------------------------------------------------------------------ fonts

TEST(LayoutFile, FontValueLines) {
  const struct {
    std::string file;
    const char* font;
  } cases[] = {
      {"TEXT-FONT:\n   Arial Black  // keeps leading blanks\n", "   Arial Black"},
      {"TEXT-FONT:\n// only a comment\n", ""},
      {"TEXT-FONT:\n\n", ""},
      {"TEXT-FONT:\r\nArial\r\n", "Arial"},
      {"TEXT-FONT:\nArial", "Arial"},                     // no final newline
      {"TEXT-FONT:", "Times New Roman"},                  // end of file: unchanged
      {"TEXT-FONT:\nTEXT-FONT-STYLE:\n", "TEXT-FONT-STYLE:"},  // the value line is taken raw
  };
  for (const auto& c : cases) {
    auto state = readState(c.file);
    EXPECT_STREQ(state->TextFont, c.font) << c.file;
    EXPECT_STREQ(state->TextFontStyle, "normal") << c.file;
  }
}

TEST(LayoutFile, NameLinesSwallowTheNextLine) {
  // Whatever follows "PALM-NAME:" or "FILENAME:" is dropped, even a keyword.
  auto state = readState("PALM-NAME:\nTEXT-FONT:\nArial\n");
  EXPECT_STREQ(state->TextFont, "Times New Roman");
  state = readState("FILENAME:\nTEXT-FONT:\nArial\n");
  EXPECT_STREQ(state->TextFont, "Times New Roman");
  state = readState("FILENAME:\nkeys.pdb\nPALM-NAME:  // name\nKeys\nTEXT-FONT:\nArial\n");
  EXPECT_STREQ(state->TextFont, "Arial");
  state = readState("PALM-NAME:");
  expectWellFormed(*state);
}

// ------------------------------------------------------ per-code texts

TEST(LayoutFile, RelabelEntries) {
  auto state = readState(
      "RELABEL:\n"
      "a:alpha\n"
      "x-z:&#8230;   // a range: one shared text\n"
      "k-i:never     // backwards: sets nothing\n"
      "j-i:never\n"
      "e:\n"         // the empty text
      "\n"           // empty lines are passed over
      "o:one\n"
      "o:two         // a later entry replaces the earlier\n"
      "m-o:range\n"
      "n:single\n"
      "q:a\rb\r\n"   // a CR inside the text stays
      "q\n"          // malformed lines are ignored
      "qq:x\n"
      "q-:x\n"
      "q-\n"
      "q-r\n"
      "q-rs:x\n"
      ":END   // done\n"
      "b:beta\n");
  EXPECT_EQ(text(state->RelabelTable['a']), "alpha");
  EXPECT_EQ(text(state->RelabelTable['x']), "&#8230;");
  EXPECT_EQ(state->RelabelTable['x'], state->RelabelTable['y']);
  EXPECT_EQ(state->RelabelTable['x'], state->RelabelTable['z']);
  EXPECT_EQ(state->RelabelTable['w'], nullptr);
  EXPECT_EQ(state->RelabelTable['{'], nullptr);
  for (int code = 'i'; code <= 'k'; ++code) EXPECT_EQ(state->RelabelTable[code], nullptr);
  ASSERT_NE(state->RelabelTable['e'], nullptr);
  EXPECT_STREQ(state->RelabelTable['e'], "");
  EXPECT_EQ(text(state->RelabelTable['m']), "range");
  EXPECT_EQ(text(state->RelabelTable['n']), "single");
  EXPECT_EQ(text(state->RelabelTable['o']), "range");
  EXPECT_EQ(text(state->RelabelTable['q']), "a\rb");
  EXPECT_EQ(state->RelabelTable['-'], nullptr);
  EXPECT_EQ(state->RelabelTable['b'], nullptr);  // behind ":END"
  for (int code = 0; code < CodeCount; ++code) EXPECT_EQ(state->ReformatTable[code], nullptr);
}

TEST(LayoutFile, SectionEndsOnlyAtATrimmedEndLine) {
  const struct {
    std::string end;
    bool ends;
  } cases[] = {
      {":END", true},
      {":END   ", true},
      {":END\t// comment", true},
      {":END\r", true},
      {" :END", false},
      {":end", false},
      {":ENDING", false},
  };
  for (const auto& c : cases) {
    auto state = readState("REFORMAT:\n" + c.end + "\nb:beta\n");
    EXPECT_EQ(state->ReformatTable['b'] == nullptr, c.ends) << c.end;
  }
}

TEST(LayoutFile, CodeTextsUseUnsignedCodesAndLongLines) {
  std::string longText(10000, 't');
  auto state = readState("REFORMAT:\n\xe0-\xff:high\n\x80:" + longText + "\n:END\n");
  for (int code = 0xe0; code <= 0xff; ++code) EXPECT_EQ(text(state->ReformatTable[code]), "high");
  EXPECT_EQ(text(state->ReformatTable[0x80]), longText);
  EXPECT_EQ(state->ReformatTable[0xdf], nullptr);

  // A line longer than 32767 characters is read in pieces; here the second
  // piece is an entry of its own.
  std::string first = "a:" + std::string(CodeTextLineSize - 3, 'x');
  state = readState("RELABEL:\n" + first + "b:tail\n:END\n");
  EXPECT_EQ(text(state->RelabelTable['a']), std::string(CodeTextLineSize - 3, 'x'));
  EXPECT_EQ(text(state->RelabelTable['b']), "tail");
}

TEST(LayoutFile, UnendedSectionRunsToTheEndOfTheFile) {
  auto state = readState("RELABEL:\na:alpha\nLABELS:\nabc\nTEXT-FONT:\nArial");
  EXPECT_EQ(text(state->RelabelTable['a']), "alpha");
  EXPECT_STREQ(state->LabelGrid[0], "[]b k d g . , ? ! 7 8 9 ");
  EXPECT_STREQ(state->TextFont, "Times New Roman");
}

// ------------------------------------------------------------ orientation

const char* const BothOrientations =
    "TEXT-FONT:\nfirst\n"
    "PORTRAIT:\n"
    "TEXT-FONT:\nportrait\n"
    "LANDSCAPE:  // turned picture\n"
    "TEXT-FONT:\nlandscape\n"
    "COLOR-KEY:\n\n"        // skipped upright: not interpreted
    "PORTRAIT:\n"
    "TEXT-FONT-WEIGHT:\nportrait\n"
    "GENERIC:\n"
    "TEXT-FONT-STYLE:\ngeneric\n"
    "LANDSCAPE:\n"
    "TEXT-FONT-WEIGHT:\nlate landscape\n";

TEST(LayoutFile, OrientationPartsFollowTheTurnedFlag) {
  auto portrait = readState(BothOrientations, false);
  EXPECT_STREQ(portrait->TextFont, "portrait");
  EXPECT_STREQ(portrait->TextFontStyle, "generic");
  // The last LANDSCAPE: part has no end: the skip runs to the end of the file.
  EXPECT_STREQ(portrait->TextFontWeight, "portrait");
  EXPECT_EQ(portrait->ColourKeyTable[0].letter, 's');

  // Turned, the skip of the PORTRAIT: part stops at LANDSCAPE:; inside the
  // landscape part a PORTRAIT: line starts another skip, up to GENERIC:.
  auto landscape = readState(BothOrientations, true);
  EXPECT_STREQ(landscape->TextFont, "landscape");
  EXPECT_EQ(landscape->ColourKeyTable[0].letter, 0);
  EXPECT_STREQ(landscape->TextFontStyle, "generic");
  EXPECT_STREQ(landscape->TextFontWeight, "late landscape");
}

TEST(LayoutFile, SkipsInterpretNothingButTheirStopLines) {
  const struct {
    std::string file;
    bool turned;
    const char* font;
  } cases[] = {
      // A grid line that reads "GENERIC:" still ends the skip.
      {"LANDSCAPE:\nLABELS:\nGENERIC:\nTEXT-FONT:\nafter\n", false, "after"},
      // So does a stop line with a comment; a blank in front hides it.
      {"LANDSCAPE:\nGENERIC:   // both\nTEXT-FONT:\nafter\n", false, "after"},
      {"LANDSCAPE:\n GENERIC:\nTEXT-FONT:\nafter\n", false, "Times New Roman"},
      // The other orientation's own keyword does not stop its skip.
      {"LANDSCAPE:\nLANDSCAPE:\nTEXT-FONT:\nafter\n", false, "Times New Roman"},
      {"PORTRAIT:\nPORTRAIT:\nTEXT-FONT:\nafter\n", true, "Times New Roman"},
      // ":END" is no stop line; a RELABEL: in the skipped part reads nothing.
      {"LANDSCAPE:\nRELABEL:\n:END\nTEXT-FONT:\nafter\n", false, "Times New Roman"},
      // The own orientation's keyword stops the skip, whatever came before it.
      {"PORTRAIT:\nx\nLANDSCAPE:\nTEXT-FONT:\nafter\n", true, "after"},
      // Outside a skip, orientation lines of the own orientation and
      // GENERIC: set nothing.
      {"GENERIC:\nPORTRAIT:\nTEXT-FONT:\nafter\n", false, "after"},
      {"LANDSCAPE:\nTEXT-FONT:\nafter\n", true, "after"},
  };
  for (const auto& c : cases) {
    auto state = readState(c.file, c.turned);
    EXPECT_STREQ(state->TextFont, c.font) << c.file << (c.turned ? " turned" : "");
  }
}

// ------------------------------------------------------- hostile input

TEST(LayoutFile, GarbageLeavesAWellFormedModel) {
  const char* const keywords[] = {
      "LANDSCAPE:\n", "PORTRAIT:\n", "GENERIC:\n", "LABELS:\n", "COLOR-PATTERN:\n",
      "PALM-NAME:\n", "FILENAME:\n", "TEXT-FONT:\n", "TEXT-FONT-STYLE:\n",
      "TEXT-FONT-WEIGHT:\n", "COLOR-KEY:\n", "RELABEL:\n", "REFORMAT:\n",
      "BOUNDARY-COLOR:\n", "TEXT-COLOR:\n", "BLANK-COLOR:\n", ":END\n", "a-z:",
      "\n", "\r\n", "//",
  };
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int file = 0; file < 400; ++file) {
    std::string contents;
    int pieces = static_cast<int>(next() % 60);
    for (int piece = 0; piece < pieces; ++piece) {
      uint32_t kind = next() % 4;
      if (kind == 0) {
        contents += keywords[next() % (sizeof keywords / sizeof keywords[0])];
      } else {
        // Runs of random bytes, NULs and CRs included, sometimes long.
        uint32_t length = kind == 3 ? next() % 700 : next() % 40;
        for (uint32_t i = 0; i < length; ++i) contents += static_cast<char>(next() & 0xff);
      }
    }
    auto state = readState(contents, file % 2 == 1);
    expectWellFormed(*state);
    // Shortened rows, odd lengths and any byte as a label must draw safely.
    if (file % 8 < 2) {
      std::string document = captureOutput([&](FILE* out) { writeSvgDocument(out, state.get()); });
      EXPECT_NE(document.find("</svg>"), std::string::npos);
    }
  }
}

TEST(LayoutFile, OverlongLinesInEveryPlace) {
  const std::string huge(100000, 'z');
  const char* const keywords[] = {
      "", "LANDSCAPE:\n", "LABELS:\n", "PALM-NAME:\n", "TEXT-FONT:\n", "COLOR-KEY:\n",
      "COLOR-KEY:\nq 1 2 3\n", "RELABEL:\n", "RELABEL:\na:", "TEXT-COLOR:\n",
  };
  for (const char* keyword : keywords) {
    for (const char* ending : {"", "\n", "\r\n"}) {
      auto state = readState(std::string(keyword) + huge + ending + huge, false);
      expectWellFormed(*state);
    }
  }
  auto state = readState(std::string(5000, '\0'));
  expectWellFormed(*state);
}

TEST(LayoutFile, SampleFileTruncatedAtEveryLength) {
  const std::string sample = readText(samplePath());
  ASSERT_GT(sample.size(), 1000u);
  for (size_t length = 0; length <= sample.size(); ++length) {
    auto state = readState(sample.substr(0, length), length % 2 == 1);
    expectWellFormed(*state);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "truncated at " << length;
      break;
    }
  }
}

TEST(LayoutFile, CrLfLineEndsReadLikeLf) {
  const std::string sample = readText(samplePath());
  std::string crlf;
  for (char c : sample) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  for (bool turned : {false, true}) {
    auto lf = readState(sample, turned);
    auto cr = readState(crlf, turned);
    for (int row = 0; row < GridRows; ++row) {
      EXPECT_STREQ(cr->LabelGrid[row], lf->LabelGrid[row]);
      EXPECT_STREQ(cr->ColourPatternGrid[row], lf->ColourPatternGrid[row]);
    }
    EXPECT_EQ(memcmp(cr->ColourKeyTable, lf->ColourKeyTable, sizeof lf->ColourKeyTable), 0);
    EXPECT_STREQ(cr->TextFont, lf->TextFont);
    EXPECT_STREQ(cr->TextFontWeight, lf->TextFontWeight);
    EXPECT_TRUE(sameColour(cr->TextColour, lf->TextColour));
    for (int code = 0; code < CodeCount; ++code) {
      EXPECT_EQ(text(cr->RelabelTable[code]), text(lf->RelabelTable[code]));
      EXPECT_EQ(text(cr->ReformatTable[code]), text(lf->ReformatTable[code]));
    }
  }
}

// ------------------------------------------------------ command line

// Runs processArguments on a fresh built-in state.
std::unique_ptr<LayoutState> processed(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  auto state = builtInState();
  processArguments(state.get(), static_cast<int>(argv.size()), argv.data());
  return state;
}

TEST(LayoutFileArguments, TurnSwitchCountsOnlyBeforeTheFile) {
  std::string path = writeTempFile("orientation.txt",
                                   "PORTRAIT:\nTEXT-FONT:\nportrait\n"
                                   "LANDSCAPE:\nTEXT-FONT:\nlandscape\n");
  auto state = processed({"g:" + path, "r"});
  EXPECT_TRUE(state->TurnedLayout);
  EXPECT_STREQ(state->TextFont, "portrait");
  state = processed({"r", "g:" + path});
  EXPECT_STREQ(state->TextFont, "landscape");
  state = processed({"g:" + path});
  EXPECT_STREQ(state->TextFont, "portrait");

  // The picture is turned in both orders.
  EXPECT_NE(runWithArguments({"g:" + path, "r"}).find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"126\" height=\"320\">"),
            std::string::npos);
}

TEST(LayoutFileArguments, FilesApplyInTurnOverEachOtherAndTheFontArgument) {
  std::string first = writeTempFile("first.txt",
                                    "TEXT-FONT:\nFirst\nTEXT-COLOR:\n1 2 3\n"
                                    "RELABEL:\na-c:abc\n:END\n");
  std::string second = writeTempFile("second.txt",
                                     "TEXT-COLOR:\n9 9\nRELABEL:\nb:second\n:END\n");
  auto state = processed({"g:" + first, "g:" + second});
  EXPECT_STREQ(state->TextFont, "First");
  EXPECT_TRUE(sameColour(state->TextColour, {9, 9, 3}));
  EXPECT_EQ(text(state->RelabelTable['a']), "abc");
  EXPECT_EQ(text(state->RelabelTable['b']), "second");
  EXPECT_EQ(text(state->RelabelTable['c']), "abc");

  EXPECT_STREQ(processed({"f:Arial", "g:" + first})->TextFont, "First");
  EXPECT_STREQ(processed({"g:" + first, "f:Arial"})->TextFont, "Arial");
  EXPECT_STREQ(processed({"f:Arial", "g:" + second})->TextFont, "Arial");
}

TEST(LayoutFileArguments, UnreadableFilesArePassedOverSilently) {
  std::string directory = testing::TempDir();
  std::string plain = runWithArguments({});
  for (const std::string& path : {directory, directory + "no-such-file.txt"}) {
    auto state = processed({"g:" + path, "f:After"});
    EXPECT_STREQ(state->TextFont, "After") << path;
    expectWellFormed(*state);
    EXPECT_EQ(runWithArguments({"g:" + path}), plain) << path;
  }
  // A directory opened as a stream reads nothing and ends the reading.
  FILE* in = fopen(directory.c_str(), "r");
  if (in) {
    auto state = builtInState();
    readLayoutFile(in, state.get());
    fclose(in);
    EXPECT_STREQ(state->LabelGrid[0], "[]b k d g . , ? ! 7 8 9 ");
  }
}

// ------------------------------------------------------ the sample file

const char* const SamplePortraitLabels[GridRows] = {
    "q w e r t y u i o p []B ",   "~ a s d f g h j k l ' R { ", "()S z x c v b n m , .   ",
    "$ <>C     ! ? 1 2 3 +-*/} ", "I M T   4 5 6 ;:&\\=%@ # ", "Q G H J K L 7 8 9 0 ^ _ Q ",
};

const char* const SampleLandscapeLabels[GridRows] = {
    "a b c d e f g h i j k l ",   "m n o p q r s t u v w x y ", "z . , ? ! ' B R C S   M ",
    "1 2 3 4 5 6 7 8 9 0 +-*/= ", "()[]{}<>@ # $ % & ^ ~ Q ",   "H J K L T I ;:_ | ` \\ G Q ",
};

void expectSampleGenericPart(const LayoutState& state) {
  EXPECT_STREQ(state.TextFont, "DejaVu Sans");
  EXPECT_STREQ(state.TextFontStyle, "normal");
  EXPECT_STREQ(state.TextFontWeight, "bold");
  EXPECT_TRUE(sameColour(state.TextColour, {0, 0, 64}));
  EXPECT_TRUE(sameColour(state.BoundaryColour, {64, 64, 64}));
  EXPECT_TRUE(sameColour(state.BlankColour, {32, 32, 32}));
  const char letters[] = "sSPXANB";
  for (int i = 0; i < 7; ++i) EXPECT_EQ(state.ColourKeyTable[i].letter, letters[i]);
  EXPECT_TRUE(sameColour(state.ColourKeyTable[4].colour, {73, 136, 231}));
  EXPECT_EQ(state.ColourKeyTable[7].letter, 0);
  EXPECT_EQ(text(state.RelabelTable['*']), "&#215;");
  EXPECT_EQ(text(state.RelabelTable['/']), "&#247;");
  for (int code = '0'; code <= '9'; ++code) {
    EXPECT_EQ(text(state.ReformatTable[code]), "fill=\"rgb(128,0,0)\"");
    EXPECT_EQ(state.ReformatTable[code], state.ReformatTable['0']);  // one shared copy
  }
  for (int row = 0; row < GridRows; ++row)
    EXPECT_EQ(strlen(state.ColourPatternGrid[row]), RowLengths[row]);
}

TEST(SampleLayout, PortraitModel) {
  auto state = processed({"g:" + samplePath()});
  for (int row = 0; row < GridRows; ++row)
    EXPECT_STREQ(state->LabelGrid[row], SamplePortraitLabels[row]) << row;
  EXPECT_STREQ(state->ColourPatternGrid[0], "A A A A A A A A A A sSX ");
  EXPECT_EQ(text(state->RelabelTable['Q']), "esc");
  EXPECT_EQ(state->ReformatTable['Q'], nullptr);
  expectSampleGenericPart(*state);
}

TEST(SampleLayout, LandscapeModel) {
  auto state = processed({"r", "g:" + samplePath()});
  for (int row = 0; row < GridRows; ++row)
    EXPECT_STREQ(state->LabelGrid[row], SampleLandscapeLabels[row]) << row;
  EXPECT_STREQ(state->ColourPatternGrid[0], "A A A A A A A A A A A A ");
  EXPECT_EQ(text(state->RelabelTable['Q']), "Esc");
  EXPECT_EQ(text(state->ReformatTable['Q']), "font-size=\"8\"");
  expectSampleGenericPart(*state);
}

TEST(SampleLayout, PatternColoursInTheDocument) {
  for (const char* turn : {"", "r"}) {
    std::string document = runWithArguments({turn, "c", "g:" + samplePath()});
    // The 25 margin keys take BLANK-COLOR:, two paths each.
    EXPECT_EQ(countOccurrences(document, "fill:rgb(32,32,32)"), 50u) << turn;
    // Letters take the sample's A row.
    EXPECT_GT(countOccurrences(document, "fill:rgb(73,136,231)"), 40u) << turn;
  }
}

// The text element that ends with content + "</text>", from its start tag.
std::string textElement(const std::string& document, const std::string& content) {
  size_t end = document.find(">" + content + "</text>");
  if (end == std::string::npos) return std::string();
  size_t start = document.rfind("<text", end);
  return start == std::string::npos ? std::string() : document.substr(start, end - start + 1);
}

TEST(SampleLayout, RelabelledAndReformattedKeysInTheDocument) {
  std::string portrait = runWithArguments({"g:" + samplePath()});
  std::string landscape = runWithArguments({"r", "g:" + samplePath()});

  // Both Q keys say esc upright and Esc turned, the turned ones smaller.
  EXPECT_EQ(countOccurrences(portrait, ">esc</text>"), 2u);
  EXPECT_EQ(countOccurrences(portrait, "Esc</text>"), 0u);
  EXPECT_EQ(countOccurrences(landscape, ">Esc</text>"), 2u);
  std::string turnedQ = textElement(landscape, "Esc");
  EXPECT_NE(turnedQ.find(" font-size=\"8\">"), std::string::npos) << turnedQ;
  EXPECT_EQ(countOccurrences(turnedQ, "font-size="), 1u) << turnedQ;
  std::string uprightQ = textElement(portrait, "esc");
  EXPECT_NE(uprightQ.find(" font-size=\""), std::string::npos) << uprightQ;
  EXPECT_EQ(uprightQ.find("font-size=\"8\""), std::string::npos) << uprightQ;

  for (const std::string* document : {&portrait, &landscape}) {
    EXPECT_EQ(countOccurrences(*document, ">&#215;</text>"), 1u);
    EXPECT_EQ(countOccurrences(*document, ">&#247;</text>"), 1u);
    // Digits carry their own fill instead of the text colour.
    std::string digit = textElement(*document, "7");
    EXPECT_NE(digit.find(" fill=\"rgb(128,0,0)\">"), std::string::npos) << digit;
    EXPECT_EQ(digit.find("rgb(0,0,64)"), std::string::npos) << digit;
    // Letters keep the sample's fonts and text colour.
    std::string letter = textElement(*document, "q");
    EXPECT_NE(letter.find("font-family=\"DejaVu Sans\""), std::string::npos) << letter;
    EXPECT_NE(letter.find("font-weight=\"bold\""), std::string::npos) << letter;
    EXPECT_NE(letter.find("fill=\"rgb(0,0,64)\""), std::string::npos) << letter;
  }
}

}  // namespace
