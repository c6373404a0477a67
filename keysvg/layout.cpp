/*
 * Holds the polygons for a whole key and its four part shapes, and the built-in layout, and fills,
 * sizes and compares LayoutState records. initLayoutState copies the built-in tables into a state,
 * which a layout reader can then overwrite in part. The picture size is derived from TurnedLayout,
 * so it has to be set after that switch. sameLayout relies on the zeroed row tails that
 * initLayoutState leaves.
 */
#include "keysvg/layout.h"

#include <cstring>

// Hexagon of width w = 80/3 and height h = 504/17, pointed at top and bottom.
const KeyOutline HexagonOutline = {
    OutlineHexagon,
    6,
    {{0, 7.411764705882353},
     {13.333333333333334, 0},
     {26.666666666666668, 7.411764705882353},
     {26.666666666666668, 22.235294117647058},
     {13.333333333333334, 29.647058823529413},
     {0, 22.235294117647058}},
};

// The cut lies at half the key height, 29.647 / 2 = 14.8235. BottomHalfOutline uses the same two
// end points, so the halves meet without a gap.
const KeyOutline TopHalfOutline = {
    OutlineTopHalf,
    5,
    {{0, 7.411764705882353},
     {13.333333333333334, 0},
     {26.666666666666668, 7.411764705882353},
     {26.666666666666668, 14.823529411764707},
     {0, 14.823529411764707}},
};

const KeyOutline BottomHalfOutline = {
    OutlineBottomHalf,
    5,
    {{0, 14.823529411764707},
     {26.666666666666668, 14.823529411764707},
     {26.666666666666668, 22.235294117647058},
     {13.333333333333334, 29.647058823529413},
     {0, 22.235294117647058}},
};

// The diagonal parts split the hexagon from the middle of its upper right
// edge to the middle of its lower left edge.
const KeyOutline DiagonalLeftOutline = {
    OutlineDiagonalLeft,
    5,
    {{0, 7.411764705882353},
     {13.333333333333334, 0},
     {20, 3.7058823529411766},
     {6.666666666666667, 25.941176470588236},
     {0, 22.235294117647058}},
};

// Shares its cut with DiagonalLeftOutline. The upper end is the midpoint of (13.33, 0) and (26.67,
// 7.41), which gives (20, 3.71).
const KeyOutline DiagonalRightOutline = {
    OutlineDiagonalRight,
    5,
    {{20, 3.7058823529411766},
     {26.666666666666668, 7.411764705882353},
     {26.666666666666668, 22.235294117647058},
     {13.333333333333334, 29.647058823529413},
     {6.666666666666667, 25.941176470588236}},
};

namespace {

// Rows alternate 12 and 13 cells of two characters; trailing blanks count.
const char* const BuiltInLabels[GridRows] = {
    "[]b k d g . , ? ! 7 8 9 ",
    "~ T c a n i m q B 4 5 6 { ",
    "()f l e   s y x R 1 2 3 ",
    "$ <>j h t o p v ' 0 +-*/} ",
    "C M I S r u w z \" ;:&\\=%",
    "Q G H J K L ` @ # ^ | _ Q ",
};

// Cell for cell these rows are as wide as BuiltInLabels, and their letters are looked up in
// BuiltInColourKeys.
const char* const BuiltInPatterns[GridRows] = {
    "sSA A A A P P P P N N N ",
    "P X A A A A A A X N N N sP",
    "sSA A A X A A A X N N N ",
    "P sSA A A A A A P N sSsSsP",
    "X X X X A A A A P sSsSsS",
    "B X N N N N P P P P P P B ",
};

// The row with letter 0 must stay last, since sameLayout stops reading there.
const ColourKey BuiltInColourKeys[] = {
    {'s', {180, 180, 180}}, {'S', {220, 220, 220}}, {'P', {200, 200, 200}},
    {'X', {35, 90, 174}},   {'Z', {15, 53, 109}},   {'A', {73, 136, 231}},
    {'N', {158, 176, 203}}, {'W', {255, 255, 255}}, {'B', {0, 0, 0}},
    {0, {255, 255, 255}},
};

}  // namespace

// A 300-character name keeps its first 255. Bytes behind the NUL keep their old content, so fonts
// must be compared as strings, not as whole arrays.
void setFontName(char (&font)[FontNameSize], const char* value) {
  size_t length = strlen(value);
  if (length > FontNameSize - 1) length = FontNameSize - 1;
  memcpy(font, value, length);
  font[length] = '\0';
}

void initLayoutState(LayoutState* state) {
  for (int row = 0; row < GridRows; ++row) {
    // Clearing the whole row gives the bytes behind the NUL a fixed value, which the memcmp in
    // sameLayout needs.
    memset(state->LabelGrid[row], 0, GridRowSize);
    memset(state->ColourPatternGrid[row], 0, GridRowSize);
    // Sets the row's length too: 24 characters for 12 cells, 26 for 13. Reading a grid section
    // later keeps that length.
    strcpy(state->LabelGrid[row], BuiltInLabels[row]);
    strcpy(state->ColourPatternGrid[row], BuiltInPatterns[row]);
  }
  memset(state->ColourKeyTable, 0, sizeof state->ColourKeyTable);
  int keys = 0;
  for (const ColourKey& key : BuiltInColourKeys) state->ColourKeyTable[keys++] = key;
  state->BoundaryColour = {0, 0, 0};
  state->TextColour = {0, 0, 0};
  state->BlankColour = {0, 0, 0};
  state->MarginColour = {255, 255, 255};
  setFontName(state->TextFont, "Times New Roman");
  setFontName(state->TextFontStyle, "normal");
  setFontName(state->TextFontWeight, "normal");
  // The tables point into TextStore, so they are reset along with it; clearing the store alone
  // would leave dangling pointers.
  for (int code = 0; code < CodeCount; ++code) {
    state->ReformatTable[code] = nullptr;
    state->RelabelTable[code] = nullptr;
  }
  state->TextStore.clear();
  state->CrispMode = false;
  state->TurnedLayout = false;
  state->NoFillPath = false;
  state->StrokeOutline = false;
  state->PatternColouring = false;
  state->UpperCaseLabels = false;
  setPictureSize(state);
}

// Call this again after each change of TurnedLayout, or the stored size stays that of the old
// orientation.
void setPictureSize(LayoutState* state) {
  const PictureSize size = pictureSize(state->TurnedLayout);
  state->PictureWidth = size.width;
  state->PictureHeight = size.height;
}

bool sameColour(const Colour& a, const Colour& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

namespace {

// Two nulls match, but null and an empty text differ: an absent entry is not an empty one.
bool sameText(const char* a, const char* b) {
  return a == b || (a && b && strcmp(a, b) == 0);
}

}  // namespace

bool sameLayout(const LayoutState& a, const LayoutState& b) {
  if (memcmp(a.LabelGrid, b.LabelGrid, sizeof a.LabelGrid) != 0 ||
      memcmp(a.ColourPatternGrid, b.ColourPatternGrid, sizeof a.ColourPatternGrid) != 0 ||
      !sameColour(a.BoundaryColour, b.BoundaryColour) || !sameColour(a.TextColour, b.TextColour) ||
      !sameColour(a.BlankColour, b.BlankColour) || strcmp(a.TextFont, b.TextFont) != 0 ||
      strcmp(a.TextFontStyle, b.TextFontStyle) != 0 || strcmp(a.TextFontWeight, b.TextFontWeight) != 0)
    return false;
  // Rows behind the terminator may be leftovers of a longer table, so they must not count.
  for (int i = 0; i < ColourKeyTableSize; ++i) {
    const ColourKey& x = a.ColourKeyTable[i];
    const ColourKey& y = b.ColourKeyTable[i];
    if (x.letter != y.letter || !sameColour(x.colour, y.colour)) return false;
    // The letters are equal by now, so testing one is enough. Stopping only after the colour test
    // lets the fallback colour count.
    if (x.letter == 0) break;
  }
  // Each state can hold its own copy of a text, so contents decide, not addresses.
  for (int code = 0; code < CodeCount; ++code)
    if (!sameText(a.RelabelTable[code], b.RelabelTable[code]) ||
        !sameText(a.ReformatTable[code], b.ReformatTable[code]))
      return false;
  return true;
}
