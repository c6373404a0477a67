// Each kind of key edit on its layout: the exact bytes after it (only the
// expected ones differ from before), keysvg's picture of the new bytes
// (the picture of the layout as read before, with the change made in
// memory), and no finding of keylayout check that was not there before.
#include "keylayout/key_edit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keylayout/check.h"
#include "keysvg/run.h"
#include "tests/support/files.h"

namespace {

std::string sampleLayout() {
  return readText(std::string(PALMKEYS_SOURCE_DIR) + "/examples/layout.txt");
}

// One grid for both pictures, short rows, comments between the sections
// and between the entries.
const std::string PlainLayout =
    "// One grid for both pictures.\n"
    "COLOR-KEY:\n"
    "A 73 136 231    // letters\n"
    "P 200 200 200   // the rest\n"
    "\n"
    "LABELS:\n"
    "q w e r t y u i o p B \n"
    "a s d f g h j k l R \n"
    "S z x c v b n m , . \n"
    "1 2 3 4 5 6 7 8 9 0 \n"
    "\n"
    "\n"
    "// Their colours.\n"
    "COLOR-PATTERN:\n"
    "A A A A A A A A A A P \n"
    "A A A A A A A A A P \n"
    "P A A A A A A A P P \n"
    "P P P P P P P P P P P P \n"
    "P P P P P P P P P P P P P \n"
    "P P P P P P P P P P P P \n"
    "RELABEL:\n"
    "// the escape key\n"
    "q:esc   // on the first key\n"
    "// and tab\n"
    "w:tab\n"
    ":END\n";

std::string withCrLf(const std::string& text) {
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// The built-in LABELS: grid as the file that holds it, its first row
// given, and with it the built-in COLOR-PATTERN: grid where the text has
// neither.
std::string builtInLabels(const std::string& firstRow, bool withPatterns = false) {
  auto state = std::make_unique<LayoutState>();
  initLayoutState(state.get());
  std::string text = "LABELS:\n" + firstRow + "\n";
  for (int row = 1; row < GridRows; ++row) text += std::string(state->LabelGrid[row]) + "\n";
  if (!withPatterns) return text;
  text += "COLOR-PATTERN:\n";
  for (int row = 0; row < GridRows; ++row) text += std::string(state->ColourPatternGrid[row]) + "\n";
  return text;
}

KeyChange characters(const std::string& text) {
  KeyChange change = noKeyChange();
  change.setCharacters = true;
  change.characters = text;
  return change;
}

KeyChange colour(int red, int green, int blue) {
  KeyChange change = noKeyChange();
  change.setColour = true;
  change.colour = {red, green, blue};
  return change;
}

KeyChange relabel(const char* text, int part = -1) {
  KeyChange change = noKeyChange();
  change.part = part;
  change.setRelabel = true;
  change.removeRelabel = text == nullptr;
  if (text) change.relabel = text;
  return change;
}

KeyChange reformat(const char* text) {
  KeyChange change = noKeyChange();
  change.setReformat = true;
  change.removeReformat = text == nullptr;
  if (text) change.reformat = text;
  return change;
}

void setText(LayoutState* state, const char** table, unsigned char code, const char* text) {
  if (!text) {
    table[code] = nullptr;
    return;
  }
  state->TextStore.push_back(text);
  table[code] = state->TextStore.back().c_str();
}

void addColourRow(LayoutState* state, unsigned char letter, Colour colour) {
  int end = 0;
  while (state->ColourKeyTable[end].letter) ++end;
  state->ColourKeyTable[end] = {letter, colour};
  state->ColourKeyTable[end + 1] = {0, {255, 255, 255}};
}

constexpr GridKey NoKey = {-1, -1};

struct EditCase {
  const char* name;
  std::string before;
  bool turned;
  GridKey key;
  KeyChange change;
  GridKey swapWith;  // NoKey: change, else swap the two keys
  std::vector<std::pair<std::string, std::string>> replaced;  // a text of before, and what it becomes
  void (*intend)(LayoutState* state);  // the change, made in the layout as read before
  bool otherPictureUnchanged;
};

// keysvg's picture (c: the pattern colours) of the layout as read, or of
// the bytes.
std::string picture(LayoutState* state) {
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  writeSvgDocument(out, state);
  fclose(out);
  std::string svg(text, length);
  free(text);
  return svg;
}

std::unique_ptr<LayoutState> readState(const std::string& bytes, bool turned) {
  auto state = std::make_unique<LayoutState>();
  initLayoutState(state.get());
  state->TurnedLayout = turned;
  state->PatternColouring = true;
  readLayoutBytes(bytes, state.get(), nullptr);
  return state;
}

// A finding as compared before and after: the line numbers in it move.
std::map<std::string, int> findingCounts(const std::string& bytes) {
  std::map<std::string, int> counts;
  for (const Finding& f : layoutBytesFindings(bytes)) {
    std::string key = f.severity == SeverityError ? "error " : "warning ";
    for (const char c : f.text) key += c >= '0' && c <= '9' ? '#' : c;
    ++counts[key];
  }
  return counts;
}

std::string expectedAfter(const EditCase& c) {
  std::string after = c.before;
  for (const auto& replacement : c.replaced) {
    const size_t at = after.find(replacement.first);
    EXPECT_NE(at, std::string::npos) << replacement.first;
    EXPECT_EQ(at, after.rfind(replacement.first)) << "not one place: " << replacement.first;
    if (at != std::string::npos) after.replace(at, replacement.first.size(), replacement.second);
  }
  return after;
}

TEST(KeyEditTest, EachKindOfEditChangesOnlyItsBytes) {
  const std::string sample = sampleLayout();
  const std::string plainCrLf = withCrLf(PlainLayout);
  std::string laterRow = PlainLayout;
  laterRow.insert(laterRow.find("\n\nLABELS:") + 1, "A 1 2 3\n");
  const EditCase cases[] = {
      {"character", sample, false, {0, 0}, characters("\xE4"), NoKey,
       {{"\nq w e r t y u i o p []B \n", "\n\xE4 w e r t y u i o p []B \n"}},
       [](LayoutState* s) { s->LabelGrid[0][0] = '\xE4'; }, true},
      // The new half takes the letter of the key: its place had none with a colour.
      {"split key", sample, false, {0, 1}, characters("w\xA7"), NoKey,
       {{"\nq w e r t y", "\nq w\xA7" "e r t y"}, {"\nA A A A A A A A A A sSX \n", "\nA AAA A A A A A A A sSX \n"}},
       [](LayoutState* s) { s->LabelGrid[0][3] = '\xA7'; s->ColourPatternGrid[0][3] = 'A'; }, true},
      {"symbol letter", sample, false, {0, 2}, characters("U"), NoKey,
       {{"\nq w e r t y", "\nq w U r t y"}}, [](LayoutState* s) { s->LabelGrid[0][4] = 'U'; }, true},
      // The new first blank takes the letter of the old one: blank keys keep their colour.
      {"blank", sample, false, {0, 3}, characters(""), NoKey,
       {{"\nq w e r t y", "\nq w e   t y"}, {"\nA A A A A A A A A A sSX \n", "\nA A A X A A A A A A sSX \n"}},
       [](LayoutState* s) { s->LabelGrid[0][6] = ' '; s->ColourPatternGrid[0][6] = 'X'; }, true},
      {"colour of a row", sample, false, {0, 0}, colour(158, 176, 203), NoKey,
       {{"\nA A A A A A A A A A sSX \n", "\nN A A A A A A A A A sSX \n"}},
       [](LayoutState* s) { s->ColourPatternGrid[0][0] = 'N'; }, true},
      // A letter's later row colours nothing: a new row is needed.
      {"colour of a later row", laterRow, false, {0, 0}, colour(1, 2, 3), NoKey,
       {{"\nA 1 2 3\n", "\nA 1 2 3\nB 1 2 3\n"}, {"\nA A A A A A A A A A P \n", "\nB A A A A A A A A A P \n"}},
       [](LayoutState* s) { addColourRow(s, 'B', {1, 2, 3}); s->ColourPatternGrid[0][0] = 'B'; }, false},
      // The first letter no row and no pattern cell uses.
      {"new colour", sample, false, {0, 0}, colour(1, 2, 3), NoKey,
       {{"\nB 0 0 0\n", "\nB 0 0 0\nC 1 2 3\n"}, {"\nA A A A A A A A A A sSX \n", "\nC A A A A A A A A A sSX \n"}},
       [](LayoutState* s) { addColourRow(s, 'C', {1, 2, 3}); s->ColourPatternGrid[0][0] = 'C'; }, false},
      // Behind the last entry read for the picture.
      {"relabel added", sample, false, {0, 0}, relabel("kw"), NoKey,
       {{"/:&#247;\n", "/:&#247;\nq:kw\n"}}, [](LayoutState* s) { setText(s, s->RelabelTable, 'q', "kw"); }, false},
      // One half of a split key; the comment behind the entry stays.
      {"relabel changed", sample, false, {3, 11}, relabel("&#8226;", 0), NoKey,
       {{"*:&#215;          //", "*:&#8226;          //"}},
       [](LayoutState* s) { setText(s, s->RelabelTable, '*', "&#8226;"); }, false},
      {"relabel removed", sample, false, {5, 0}, relabel(nullptr), NoKey,
       {{"\nQ:esc\n", "\n"}}, [](LayoutState* s) { setText(s, s->RelabelTable, 'Q', nullptr); }, true},
      {"reformat added", sample, false, {0, 0}, reformat("font-size=\"9\""), NoKey,
       {{"0-9:fill=\"rgb(128,0,0)\"\n", "0-9:fill=\"rgb(128,0,0)\"\nq:font-size=\"9\"\n"}},
       [](LayoutState* s) { setText(s, s->ReformatTable, 'q', "font-size=\"9\""); }, false},
      // Out of a range: the range around it.
      {"reformat removed from a range", sample, false, {3, 7}, reformat(nullptr), NoKey,
       {{"\n0-9:fill=\"rgb(128,0,0)\"\n", "\n0:fill=\"rgb(128,0,0)\"\n2-9:fill=\"rgb(128,0,0)\"\n"}},
       [](LayoutState* s) { setText(s, s->ReformatTable, '1', nullptr); }, false},
      {"swap", sample, false, {0, 0}, noKeyChange(), {0, 10},
       {{"\nq w e r t y u i o p []B \n", "\n[]w e r t y u i o p q B \n"},
        {"\nA A A A A A A A A A sSX \n", "\nsSA A A A A A A A A A X \n"}},
       [](LayoutState* s) {
         std::swap(s->LabelGrid[0][0], s->LabelGrid[0][20]);
         std::swap(s->LabelGrid[0][1], s->LabelGrid[0][21]);
         std::swap(s->ColourPatternGrid[0][0], s->ColourPatternGrid[0][20]);
         std::swap(s->ColourPatternGrid[0][1], s->ColourPatternGrid[0][21]);
       },
       true},
      // The colour is decided at the character's first place, another key.
      // Set at the first place, and at the later one, which would say otherwise.
      {"first place decides", sample, false, {5, 12}, colour(158, 176, 203), NoKey,
       {{"\nX X X X X X N N N N P P X \n", "\nN X X X X X N N N N P P N \n"}},
       [](LayoutState* s) { s->ColourPatternGrid[5][0] = 'N'; s->ColourPatternGrid[5][24] = 'N'; }, true},
      {"turned, LANDSCAPE: part", sample, true, {0, 0}, characters("\xE4"), NoKey,
       {{"\na b c d e f", "\n\xE4 b c d e f"}}, [](LayoutState* s) { s->LabelGrid[0][0] = '\xE4'; }, true},
      {"turned, one grid", PlainLayout, true, {1, 0}, characters("\xE4"), NoKey,
       {{"\na s d f", "\n\xE4 s d f"}}, [](LayoutState* s) { s->LabelGrid[1][0] = '\xE4'; }, false},
      // A short row is filled up to the key with blanks.
      {"short row", PlainLayout, false, {3, 11}, characters("-"), NoKey,
       {{"\n1 2 3 4 5 6 7 8 9 0 \n", "\n1 2 3 4 5 6 7 8 9 0   -\n"}},
       [](LayoutState* s) { s->LabelGrid[3][22] = '-'; }, false},
      // Over comment lines; the comment behind the entry stays.
      {"comments", PlainLayout, false, {0, 0}, relabel("Esc"), NoKey,
       {{"\nq:esc   // on", "\nq:Esc   // on"}}, [](LayoutState* s) { setText(s, s->RelabelTable, 'q', "Esc"); },
       false},
      {"comments, entry added", PlainLayout, false, {0, 2}, relabel("E"), NoKey,
       {{"\nw:tab\n", "\nw:tab\ne:E\n"}}, [](LayoutState* s) { setText(s, s->RelabelTable, 'e', "E"); }, false},
      {"CR LF", plainCrLf, false, {0, 0}, colour(1, 2, 3), NoKey,
       {{"\r\nP 200 200 200   // the rest\r\n", "\r\nP 200 200 200   // the rest\r\nB 1 2 3\r\n"},
        {"\r\nA A A A A A A A A A P \r\n", "\r\nB A A A A A A A A A P \r\n"}},
       [](LayoutState* s) { addColourRow(s, 'B', {1, 2, 3}); s->ColourPatternGrid[0][0] = 'B'; }, false},
      {"CR LF, short row", plainCrLf, false, {3, 11}, characters("-"), NoKey,
       {{"\r\n1 2 3 4 5 6 7 8 9 0 \r\n", "\r\n1 2 3 4 5 6 7 8 9 0   -\r\n"}},
       [](LayoutState* s) { s->LabelGrid[3][22] = '-'; }, false},
      // The built-in grid is written out first, then edited.
      {"empty file", "", false, {0, 0}, characters("\xE4"), NoKey,
       {{"", builtInLabels("\xE4 b k d g . , ? ! 7 8 9 ", true)}},
       [](LayoutState* s) { s->LabelGrid[0][0] = '\xE4'; s->LabelGrid[0][1] = ' '; }, false},
      {"empty file, turned", "", true, {0, 0}, characters("\xE4"), NoKey,
       {{"", builtInLabels("\xE4 b k d g . , ? ! 7 8 9 ", true)}},
       [](LayoutState* s) { s->LabelGrid[0][0] = '\xE4'; s->LabelGrid[0][1] = ' '; }, false},
      // Before the upright part, which reads its own grid over it.
      {"turned, grid only upright", "PORTRAIT:\n" + PlainLayout, true, {0, 0}, characters("\xE4"), NoKey,
       {{"PORTRAIT:\n", builtInLabels("\xE4 b k d g . , ? ! 7 8 9 ", true) + "PORTRAIT:\n"}},
       [](LayoutState* s) { s->LabelGrid[0][0] = '\xE4'; s->LabelGrid[0][1] = ' '; }, true},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyEdit edit = c.swapWith.row < 0 ? editKey(c.before, c.turned, c.key, c.change)
                                            : swapKeys(c.before, c.turned, c.key, c.swapWith);
    EXPECT_TRUE(edit.ok) << edit.error;
    if (!edit.ok) continue;
    const std::string after = expectedAfter(c);
    EXPECT_EQ(edit.bytes, after);
    // The one range replaced.
    EXPECT_EQ(c.before.substr(0, edit.start) + edit.bytes.substr(edit.start, edit.inserted) +
                  c.before.substr(edit.start + edit.removed),
              edit.bytes);
    auto meant = readState(c.before, c.turned);
    c.intend(meant.get());
    EXPECT_EQ(picture(readState(edit.bytes, c.turned).get()), picture(meant.get()));
    if (c.otherPictureUnchanged) {
      EXPECT_EQ(picture(readState(edit.bytes, !c.turned).get()), picture(readState(c.before, !c.turned).get()));
    }
    std::map<std::string, int> before = findingCounts(c.before);
    for (const auto& found : findingCounts(edit.bytes))
      EXPECT_LE(found.second, before[found.first]) << found.first;
  }
}

TEST(KeyEditTest, SaysWhereTheFirstPlaceDecides) {
  const KeyEdit edit = editKey(sampleLayout(), false, {5, 12}, colour(158, 176, 203));
  ASSERT_TRUE(edit.ok);
  EXPECT_EQ(edit.note, "the colour of 'Q' is decided by its first place, row 6, key 1: changed there");
  EXPECT_EQ(editKey("", false, {0, 0}, characters("a")).note,
            "the grid was built in: written out first, as keylayout print writes it");
}

TEST(KeyEditTest, RefusesWhatWouldNotDrawAsMeant) {
  const std::string sample = sampleLayout();
  const struct {
    GridKey key;
    KeyChange change;
    const char* error;
  } cases[] = {
      // A control character, and three characters on one key.
      {{0, 0}, characters("\x85"), "the character code 0x85 is no character the handheld types"},
      {{0, 0}, characters("abc"), "a key holds one character, or two when it is split"},
      {{0, 0}, relabel("x", 1), "the key is not split: it has no second half"},
      {{6, 0}, characters("a"), "there is no key at row 6, cell 0"},
      // "//" would end the entry's text: keysvg would read another.
      {{0, 0}, relabel("a//b"), "the change cannot be written so that keysvg reads it as meant"},
      // A pattern letter with no COLOR-KEY: row is a finding the sample has not.
      {{0, 0}, [] { KeyChange c = noKeyChange(); c.setPatternLetter = true; c.patternLetter = 'Q'; return c; }(),
       "keylayout check would find something new: line 58: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const KeyEdit edit = editKey(sample, false, c.key, c.change);
    EXPECT_FALSE(edit.ok);
    EXPECT_EQ(edit.error.rfind(c.error, 0), 0u) << edit.error;
    EXPECT_TRUE(edit.bytes.empty());
  }
}

}  // namespace
