#include "keysvg/map_raster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/palette.h"
#include "keysvg/run.h"

namespace {

constexpr double Step = 1 / 256.0;  // one unit of cairo's fixed point
constexpr Colour Ink = {0, 0, 0};

TEST(FixedFromDoubleTest, RoundsToTheNearest256thTiesToEven) {
  struct Case {
    double value;
    int32_t fixed;
  };
  const Case cases[] = {
      {0, 0},
      {1, 256},
      {-1, -256},
      {0.5 * Step, 0},     // a tie, to the even 0
      {1.5 * Step, 2},     // a tie, to the even 2
      {2.5 * Step, 2},
      {-1.5 * Step, -2},
      {0.49 * Step, 0},
      {0.51 * Step, 1},
      {13.333333333333334, 3413},  // 3413.33...
      {26.666666666666668, 6827},  // 6826.67...
      {-13.333333333333334, -3413},
  };
  for (const Case& c : cases) EXPECT_EQ(fixedFromDouble(c.value), c.fixed) << c.value;
}

TEST(PrintedCoordinateTest, IsTheNumberTheDocumentSays) {
  // 17 significant digits give every key coordinate back exactly.
  EXPECT_EQ(printedCoordinate(26.666666666666668), 26.666666666666668);
  EXPECT_EQ(printedCoordinate(-14.823529411764705), -14.823529411764705);
  // Below 1 the 16 decimals hold fewer digits: the renderer reads what is printed.
  EXPECT_EQ(printedCoordinate(0.12345678901234567), 0.1234567890123457);
}

struct Picture {
  std::unique_ptr<MapPicture> picture{new MapPicture};
  Picture(int width, int height) {
    picture->width = width;
    picture->height = height;
    memset(picture->rgb, 255, sizeof picture->rgb);
  }
  // Each pixel as the mark of the colour it holds, '.' for white.
  std::vector<std::string> mask(Colour a = Ink, char aMark = '#', Colour b = Ink,
                                char bMark = '#') const {
    std::vector<std::string> rows;
    for (int y = 0; y < picture->height; ++y) {
      std::string row;
      for (int x = 0; x < picture->width; ++x) {
        const uint8_t* p = picture->rgb + 3 * (y * picture->width + x);
        if (p[0] == a.red && p[1] == a.green && p[2] == a.blue)
          row += aMark;
        else if (p[0] == b.red && p[1] == b.green && p[2] == b.blue)
          row += bMark;
        else
          row += p[0] == 255 && p[1] == 255 && p[2] == 255 ? '.' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
};

bool fill(Picture* picture, const std::vector<double>& xy, Colour colour = Ink) {
  std::vector<FixedPoint> points;
  for (size_t i = 0; i + 1 < xy.size(); i += 2)
    points.push_back({fixedFromDouble(xy[i]), fixedFromDouble(xy[i + 1])});
  return fillCrispPolygon(picture->picture.get(), points.data(), static_cast<int>(points.size()),
                          colour);
}

// Each mask is what cairo 1.16 itself drew (cairo_fill, CAIRO_ANTIALIAS_NONE)
// for the polygon when these cases were written: the pixels whose centres
// lie on an outline are the ones a plain inside test cannot decide.
struct TieCase {
  const char* what;
  int width;
  int height;
  std::vector<double> polygon;
  std::vector<std::string> mask;
};

const TieCase TieCases[] = {
    {"triangle with its corners and sides on pixel centres: the top side and the left one "
     "are inside, the slanted one too (its x is taken 1/256 above the centre), the corner "
     "at the right end of the top side too",
     7, 7, {1.5, 1.5, 5.5, 1.5, 1.5, 5.5},
     {".......", ".#####.", ".####..", ".###...", ".##....", ".......", "......."}},
    {"the same drawn the other way round", 7, 7, {1.5, 1.5, 1.5, 5.5, 5.5, 1.5},
     {".......", ".#####.", ".####..", ".###...", ".##....", ".......", "......."}},
    {"top side 1/256 below the centres: its row is out", 7, 7,
     {1.5, 1.5 + Step, 5.5, 1.5 + Step, 1.5, 5.5},
     {".......", ".......", ".####..", ".###...", ".##....", ".......", "......."}},
    {"left side 1/256 right of the centres: its column is out", 7, 7,
     {1.5 + Step, 1.5, 5.5, 1.5, 1.5 + Step, 5.5},
     {".......", "..###..", "..###..", "..##...", "..#....", ".......", "......."}},
    {"diamond with its four corners on centres: all four inside", 7, 7,
     {3.5, 0.5, 6.5, 3.5, 3.5, 6.5, 0.5, 3.5},
     {"...#...", "...#...", "..###..", "#######", ".#####.", "..###..", "......."}},
    {"a notch one pixel wide is filled: spans one pixel apart join", 6, 4,
     {0.6, 0.2, 2.3, 0.2, 2.55, 3.8, 2.8, 0.2, 5.4, 0.2, 5.4, 3.8, 0.6, 3.8},
     {".####.", ".####.", ".####.", ".####."}},
    {"across the left border: the part beyond it becomes a vertical side on it", 5, 5,
     {-3.0, 0.2, 3.3, 2.5, -3.0, 4.8},
     {".....", "#....", "###..", "#....", "....."}},
    {"a cup whose left arm lies beyond the border: the arm becomes a side on the border, "
     "so the span beyond it ends there and joins the one that starts a pixel in",
     5, 5, {-3, 0.2, -1, 0.3, -0.9, 3.0, 1.0, 3.1, 1.0, 0.2, 3.0, 0.3, 3.1, 4.8, -3.1, 4.8},
     {"###..", "###..", "###..", "###..", "###.."}},
};

TEST(FillCrispPolygonTest, DecidesCentresOnTheOutlineAsCairoDoes) {
  for (const TieCase& c : TieCases) {
    Picture picture(c.width, c.height);
    EXPECT_TRUE(fill(&picture, c.polygon)) << c.what;
    EXPECT_EQ(picture.mask(), c.mask) << c.what;
  }
}

TEST(FillCrispPolygonTest, LaterPolygonTakesThePixelsBothClaim) {
  // Two triangles sharing the slanted side through pixel centres: the
  // centres on it belong to the left one (inside its right side), the
  // corner (5, 1) to both, so to the one filled last.
  const std::vector<double> upperLeft = {1.5, 1.5, 5.5, 1.5, 1.5, 5.5};
  const std::vector<double> lowerRight = {5.5, 1.5, 5.5, 5.5, 1.5, 5.5};
  const Colour a = {255, 0, 0}, b = {0, 0, 255};
  Picture first(7, 7);
  fill(&first, upperLeft, a);
  fill(&first, lowerRight, b);
  EXPECT_EQ(first.mask(a, 'A', b, 'B'), (std::vector<std::string>{".......", ".AAAAB.", ".AAAA..", ".AAAB..",
                                                        ".AABB..", ".......", "......."}));
  Picture second(7, 7);
  fill(&second, lowerRight, b);
  fill(&second, upperLeft, a);
  EXPECT_EQ(second.mask(a, 'A', b, 'B'), (std::vector<std::string>{".......", ".AAAAA.", ".AAAA..", ".AAAB..",
                                                         ".AABB..", ".......", "......."}));
}

TEST(FillCrispPolygonTest, RefusesWhatCairoFillsByAnotherRule) {
  struct Case {
    const char* what;
    std::vector<double> polygon;
  };
  const Case cases[] = {
      {"a box: cairo fills it as a box", {1.5, 1.5, 4.5, 1.5, 4.5, 3.5, 1.5, 3.5}},
      {"horizontal and vertical sides alone", {1, 1, 4, 1, 4, 2, 2, 2, 2, 4, 1, 4}},
      {"more points than taken", {1, 1, 2, 1.5, 3, 1, 3.5, 2, 3, 3, 2, 3.5, 1, 3, 0.5, 2, 0.7, 1.2}},
  };
  for (const Case& c : cases) {
    Picture picture(6, 5);
    EXPECT_FALSE(fill(&picture, c.polygon)) << c.what;
    EXPECT_EQ(picture.mask(), (std::vector<std::string>(5, "......"))) << c.what;
  }
}

TEST(FillCrispPolygonTest, PathWhollyOutsideFillsNothing) {
  Picture picture(4, 4);
  EXPECT_TRUE(fill(&picture, {5, 1, 9, 2, 6, 3}));
  EXPECT_TRUE(fill(&picture, {-9, -5, -1, -2, -6, -1}));
  EXPECT_EQ(picture.mask(), (std::vector<std::string>(4, "....")));
}

struct MapPictureTest : testing::Test {
  std::unique_ptr<LayoutState> state{new LayoutState};
  std::unique_ptr<MapPicture> picture{new MapPicture};
  void SetUp() override { initLayoutState(state.get()); }
  void apply(std::vector<const char*> arguments) {
    processArguments(state.get(), static_cast<int>(arguments.size()), arguments.data());
  }
  Colour pixel(int x, int y) const {
    const uint8_t* p = picture->rgb + 3 * (y * picture->width + x);
    return {p[0], p[1], p[2]};
  }
};

bool operator==(const Colour& a, const Colour& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

Colour paletteColour(unsigned char character) {
  const PaletteEntry& e = PalmPalette[colourCode(character)];
  return {e.red, e.green, e.blue};
}

TEST_F(MapPictureTest, DrawsEveryKeyInItsCharactersPaletteColour) {
  apply({"i"});
  ASSERT_TRUE(drawMapPicture(state.get(), picture.get()));
  EXPECT_EQ(picture->width, 320);
  EXPECT_EQ(picture->height, 126);
  // Row 0 of the built-in layout: "[]" split at x 0, then "b" at x 26.7;
  // the centre of "b" is at (40, 14.8).
  EXPECT_TRUE(pixel(40, 14) == paletteColour('b'));
  EXPECT_TRUE(pixel(2, 14) == paletteColour('['));
  EXPECT_TRUE(pixel(20, 20) == paletteColour(']'));
}

TEST_F(MapPictureTest, TurnedPictureStandsUpright) {
  apply({"r", "i"});
  ASSERT_TRUE(drawMapPicture(state.get(), picture.get()));
  EXPECT_EQ(picture->width, 126);
  EXPECT_EQ(picture->height, 320);
  EXPECT_EQ(state->PictureWidth, 126);
  // The turned keyboard takes row 0's cells from right to left: its last
  // key, "9", comes first, at the top, its centre at (14.8, 13.3).
  EXPECT_TRUE(pixel(14, 13) == paletteColour('9'));
}

TEST_F(MapPictureTest, RefusesPicturesThatAreNotFillsAlone) {
  const std::vector<std::vector<const char*>> refused = {
      {},          // the visible picture: anti-aliased, with labels
      {"i", "s"},  // outlines stroked
      {"i", "n"},  // no fill path: the outline path alone, split where keys join
  };
  for (const std::vector<const char*>& arguments : refused) {
    initLayoutState(state.get());
    apply(arguments);
    memset(picture->rgb, 7, sizeof picture->rgb);
    picture->width = 0;
    EXPECT_FALSE(isMapPictureComputable(*state));
    EXPECT_FALSE(drawMapPicture(state.get(), picture.get()));
    EXPECT_EQ(picture->width, 0);
    EXPECT_EQ(picture->rgb[0], 7);
  }
}

}  // namespace
