#include "keysvg/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keysvg/layout.h"
#include "keysvg/test_util.h"

namespace {

const char* const FillPathStart = "<path style=\"fill-opacity:1.0; fill:rgb(";
const char* const KeyPathStart = "<path style=\"fill-opacity:1.0;";

struct KeyboardTest : testing::Test {
  LayoutState state;
  void SetUp() override { initLayoutState(&state); }
  std::string draw() {
    return captureOutput([&](FILE* out) { drawKeyboard(out, state); });
  }
};

TEST(ColourCodeTest, FoldsTheTopCodesOntoUnusedColours) {
  EXPECT_EQ(colourCode(0), 0);
  EXPECT_EQ(colourCode(' '), 32);
  EXPECT_EQ(colourCode(229), 229);
  EXPECT_EQ(colourCode(230), 1);
  EXPECT_EQ(colourCode(255), 26);
}

TEST_F(KeyboardTest, FirstKeyPartOfRowZeroIsWrittenDigitForDigit) {
  // The split key "[" "]" at (0, 0), cut diagonally; colour of "[" is palette 91.
  std::string expected =
      "<path style=\"fill-opacity:1.0; fill:rgb(0,204,255); shape-rendering:geometricPrecision\"\n"
      "d=\"M 0.0000000000000000,7.4117647058823533 L 13.3333333333333340,0.0000000000000000 "
      "L 20.0000000000000000,3.7058823529411766 L 6.6666666666666670,25.9411764705882360 "
      "L 0.0000000000000000,22.2352941176470580 L 0.0000000000000000,7.4117647058823533 \"/>\n";
  std::string outlinePath =
      "<path style=\"fill-opacity:1.0; fill:rgb(0,204,255); shape-rendering:geometricPrecision\"\n"
      "d=\"M 0.0000000000000000,7.4117647058823533 L 13.3333333333333340,0.0000000000000000 "
      "L 20.0000000000000000,3.7058823529411766 L 6.6666666666666670,25.9411764705882360 "
      "L 0.0000000000000000,22.2352941176470580 L 0.0000000000000000,7.4117647058823533 \"/>\n";
  std::string document = draw();
  size_t at = document.find(expected);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(document.compare(at + expected.size(), outlinePath.size(), outlinePath), 0);
  // The second part, "]", is palette entry 93.
  EXPECT_NE(document.find("fill:rgb(0,102,255); shape-rendering:geometricPrecision\"\n"
                          "d=\"M 20.0000000000000000,3.7058823529411766 "),
            std::string::npos);
}

TEST_F(KeyboardTest, DocumentStartsWithTheMarginKeyAboveTheFirstRow) {
  std::string document = draw();
  EXPECT_EQ(document.rfind(
                "<path style=\"fill-opacity:1.0; fill:rgb(255,255,255); "
                "shape-rendering:geometricPrecision\"\nd=\"M -13.3333333333333340,-14.8235294117647050 ",
                0),
            0u);
}

TEST_F(KeyboardTest, TurnedLayoutExchangesCoordinatesAndReversesRows) {
  state.TurnedLayout = true;
  setPictureSize(&state);
  std::string document = draw();
  EXPECT_EQ(document.rfind("<path style=\"fill-opacity:1.0; fill:rgb(255,255,255); "
                           "shape-rendering:geometricPrecision\"\n"
                           "d=\"M -14.8235294117647050,-13.3333333333333340 ",
                           0),
            0u);
  // Row 0's first cell "[" stands at the last position of row 0, x = 293.33..
  EXPECT_NE(document.find("fill:rgb(0,204,255); shape-rendering:geometricPrecision\"\n"
                          "d=\"M 7.4117647058823533,293.3333333333333100 "),
            std::string::npos);
}

TEST_F(KeyboardTest, CountsOfKeyPaths) {
  // 100 key positions, 108 key parts with the eight split keys, two paths each.
  EXPECT_EQ(countOccurrences(draw(), KeyPathStart), 216u);

  state.NoFillPath = true;
  EXPECT_EQ(countOccurrences(draw(), KeyPathStart), 108u);

  state.BoundaryColour = NoColour;
  EXPECT_EQ(countOccurrences(draw(), KeyPathStart), 0u);

  state.NoFillPath = false;
  EXPECT_EQ(countOccurrences(draw(), KeyPathStart), 108u);
}

TEST_F(KeyboardTest, RenderingWordAndStroke) {
  state.CrispMode = true;
  state.StrokeOutline = true;
  state.BoundaryColour = {1, 2, 3};
  std::string document = draw();
  EXPECT_EQ(countOccurrences(document, "shape-rendering:crispEdges"), 216u);
  EXPECT_EQ(countOccurrences(document, "geometricPrecision"), 0u);
  // Only the second path of each part carries the stroke.
  EXPECT_EQ(countOccurrences(document, "; shape-rendering:crispEdges; stroke:rgb(1,2,3); stroke-width:1\"\nd=\""),
            108u);
}

TEST_F(KeyboardTest, PatternColours) {
  // "[" has pattern s, "]" pattern S; the first space (row 2, position 8) pattern X.
  EXPECT_EQ(patternColour(state, '[').red, 180);
  EXPECT_EQ(patternColour(state, ']').red, 220);
  Colour blank = patternColour(state, ' ');
  EXPECT_EQ(blank.red, 35);
  EXPECT_EQ(blank.green, 90);
  EXPECT_EQ(blank.blue, 174);
  // Not in the grid, or a letter missing from the key table: the terminator's colour.
  EXPECT_EQ(patternColour(state, 0).red, 255);
  state.ColourPatternGrid[0][0] = 'q';
  EXPECT_EQ(patternColour(state, '[').green, 255);
  state.ColourKeyTable[9].colour = {1, 2, 3};
  EXPECT_EQ(patternColour(state, '[').blue, 3);

  initLayoutState(&state);
  state.PatternColouring = true;
  std::string document = draw();
  EXPECT_EQ(document.rfind("<path style=\"fill-opacity:1.0; fill:rgb(0,0,0);", 0), 0u);
  EXPECT_NE(document.find("fill:rgb(180,180,180); shape-rendering:geometricPrecision\"\n"
                          "d=\"M 0.0000000000000000,7.4117647058823533 "),
            std::string::npos);
}

TEST_F(KeyboardTest, NeighbouringBlankCellsJoin) {
  // Cells 1 and 2 of row 0 blank: cell 1 (x 26.67) joins right, cell 2 (x 53.33) left.
  strcpy(state.LabelGrid[0], "[]    d g . , ? ! 7 8 9 ");
  state.BoundaryColour = {0, 0, 0};
  std::string document = draw();
  // Right side of cell 1: vertex 3 moved to, not drawn to.
  EXPECT_NE(document.find("L 53.3333333333333360,7.4117647058823533 "
                          "M 53.3333333333333360,22.2352941176470580 "),
            std::string::npos);
  // Left side of cell 2: the closing vertex 0 moved to.
  EXPECT_NE(document.find("L 53.3333333333333360,22.2352941176470580 "
                          "M 53.3333333333333360,7.4117647058823533 \"/>"),
            std::string::npos);
  // Only the second path of a part leaves the edge out.
  EXPECT_EQ(countOccurrences(document, " M "), 2u);
}

TEST_F(KeyboardTest, TurnedBlankCellsJoinTheOtherWay) {
  strcpy(state.LabelGrid[0], "[]    d g . , ? ! 7 8 9 ");
  state.TurnedLayout = true;
  setPictureSize(&state);
  std::string document = draw();
  // Cell 1 stands at position 10 and now joins left, towards cell 2 at
  // position 9, which joins right. The positions are sums of KeyPitch, so
  // 266.67 and 240 carry the rounding of nine and ten additions.
  EXPECT_NE(document.find("L 22.2352941176470580,266.6666666666666300 "
                          "M 7.4117647058823533,266.6666666666666300 \"/>"),
            std::string::npos);
  EXPECT_NE(document.find("L 7.4117647058823533,266.6666666666666300 "
                          "M 22.2352941176470580,266.6666666666666300 "),
            std::string::npos);
}

TEST_F(KeyboardTest, BlankCellJoinsTowardsASplitKeyWithBlankFirstPart) {
  // Cell 1 blank, cell 2 " k": cell 1 joins right; cell 2 is a split key and joins nothing.
  strcpy(state.LabelGrid[0], "[]   kd g . , ? ! 7 8 9 ");
  std::string document = draw();
  EXPECT_EQ(countOccurrences(document, " M "), 1u);
  EXPECT_NE(document.find("M 53.3333333333333360,22.2352941176470580 "), std::string::npos);
}

TEST_F(KeyboardTest, SplitKeysAtTheRowEndsAreHalved) {
  // Row 1 (odd): first cell at x -13.33, last at 306.67.
  strcpy(state.LabelGrid[1], "xyT c a n i m q B 4 5 6 ab");
  std::string document = draw();
  // Top half of the last cell: starts at (306.67, 22.24 + 7.41).
  EXPECT_NE(document.find("d=\"M 306.6666666666666900,29.6470588235294130 L 320.0000000000000000,"
                          "22.2352941176470580 "),
            std::string::npos);
  // Bottom half of the first cell starts at its half-height line.
  EXPECT_NE(document.find("d=\"M -13.3333333333333340,37.0588235294117680 "
                          "L 13.3333333333333340,37.0588235294117680 "),
            std::string::npos);
  EXPECT_EQ(countOccurrences(document, KeyPathStart), 220u);
}

TEST_F(KeyboardTest, ShortRowsGiveBlankKeys) {
  // A row that ends early (a NUL from a configuration file) and one of odd length.
  state.LabelGrid[2][5] = '\0';  // "()f l" : cells "()", "f ", "l" + NUL
  std::string document = draw();
  // Cell 2 is "l" and the NUL: a split key whose second part has character
  // 0; cells 3 to 11 become whole blank keys.
  EXPECT_EQ(countOccurrences(document, KeyPathStart), 218u);
  // Blank keys are filled with the colour of the space, palette entry 32.
  EXPECT_EQ(countOccurrences(document, "fill:rgb(204,153,153)"), 18u);
}

TEST_F(KeyboardTest, OutlineBoxIsClampedToThePicture) {
  KeyBox box = writeOutline(nullptr, state, -13.333333333333334, 111.17647058823529,
                            HexagonOutline, false, false);
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.minY, 111.17647058823529);
  EXPECT_EQ(box.maxX, 13.333333333333334);
  EXPECT_EQ(box.maxY, 125);
}

void collectParts(const KeyPart& part, void* context) {
  static_cast<std::vector<KeyPart>*>(context)->push_back(part);
}

// Every part of a key that has a cell names the place of its own character:
// a split key's two parts the two places of one cell. Margin keys and keys
// beyond a row's end have none.
TEST_F(KeyboardTest, EveryKeyPartKnowsItsPlaceInTheGrid) {
  state.LabelGrid[2][5] = '\0';  // row 2 ends early: keys beyond its end
  for (const bool turned : {false, true}) {
    state.TurnedLayout = turned;
    std::vector<KeyPart> parts;
    forEachKeyPart(state, collectParts, &parts);
    int margin = 0, beyond = 0, split = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      const KeyPart& part = parts[i];
      if (part.place.row < 0) {
        (part.character == 0 ? margin : beyond) += 1;
        continue;
      }
      EXPECT_EQ(static_cast<unsigned char>(state.LabelGrid[part.place.row][part.place.position]),
                part.character)
          << turned << " part " << i;
      if (part.place.position % 2 == 1) {
        // The second half of a split key: the first half came just before.
        ++split;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(parts[i - 1].place.row, part.place.row);
        EXPECT_EQ(parts[i - 1].place.position, part.place.position - 1);
      }
    }
    EXPECT_EQ(margin, 25) << turned;  // 13 keys above the keyboard, 12 below
    // Row 2 is the cells "()", "f " and "l" with the NUL, a split key. The
    // turned keyboard takes whole cells from the right: "l" is left out.
    EXPECT_EQ(beyond, turned ? 10 : 9) << turned;
    EXPECT_EQ(split, turned ? 8 : 9) << turned;
  }
}

// The first place of a character decides its pattern letter, a blank only
// as the first character of a cell; a letter without a COLOR-KEY: row, or
// a character with no place, takes the terminator's colour.
TEST_F(KeyboardTest, FirstPlaceOfACharacterDecidesItsPatternColour) {
  strcpy(state.LabelGrid[0], "q  qa  w                ");
  strcpy(state.ColourPatternGrid[0], "ABCDEFGZ                ");
  strcpy(state.LabelGrid[1], "w                         ");
  strcpy(state.ColourPatternGrid[1], "XXXXXXXXXXXXXXXXXXXXXXXXXX");
  memset(state.ColourKeyTable, 0, sizeof state.ColourKeyTable);
  state.ColourKeyTable[0] = {'A', {1, 1, 1}};
  state.ColourKeyTable[1] = {'C', {3, 3, 3}};
  state.ColourKeyTable[2] = {'A', {9, 9, 9}};  // a second row: the first counts
  state.ColourKeyTable[3] = {0, {7, 7, 7}};    // the terminator and its fallback
  struct Case {
    unsigned char character;
    GridPlace place;  // row -1: no place
    unsigned char letter;
    int red;
  };
  const Case cases[] = {
      {'q', {0, 0}, 'A', 1},   // its first place, not the one at 3
      {' ', {0, 2}, 'C', 3},   // the blank at 1 is a second character
      {'a', {0, 4}, 'E', 7},   // E has no row
      {'w', {0, 7}, 'Z', 7},   // a second character counts for others
      {'m', {-1, 0}, 0, 7},    // nowhere in the grid
  };
  for (const Case& c : cases) {
    GridPlace place = {-1, 0};
    EXPECT_EQ(patternPlace(state, c.character, &place), c.place.row >= 0) << c.character;
    if (c.place.row >= 0) {
      EXPECT_EQ(place.row, c.place.row) << c.character;
      EXPECT_EQ(place.position, c.place.position) << c.character;
      EXPECT_EQ(patternLetterAt(state, place), c.letter) << c.character;
    }
    EXPECT_EQ(patternColour(state, c.character).red, c.red) << c.character;
  }
  EXPECT_EQ(colourKeyRow(state, 'A'), &state.ColourKeyTable[0]);
  EXPECT_EQ(colourKeyRow(state, 'E'), nullptr);
  EXPECT_EQ(colourKeyRow(state, 0), nullptr);  // the terminator is no row
}

}  // namespace
