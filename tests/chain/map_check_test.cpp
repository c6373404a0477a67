/*
 * Tests the map checker against known geometry, the built-in layout and synthetic pictures,
 * without running a renderer. Clipping and area are tried first on hand-made polygons, then
 * keyPartAreas on both orientations of the layout. The centres it returns are used to paint a
 * picture that checkMapBitmap must accept, and single pixels are then altered to see which of its
 * two reports, mismatch or stray pixel, responds. Every LayoutState here is set up by
 * prepareMapLayout before anything else reads it.
 */
#include "tests/chain/map_check.h"

#include <gtest/gtest.h>

#include "keysvg/keyboard.h"

namespace {

// Takes at most MaxClippedVertices points, as the array has no room for more; entries from
// vertexCount on stay unset.
PicturePolygon polygonOf(std::initializer_list<Point> points) {
  PicturePolygon polygon;
  polygon.vertexCount = 0;
  for (const Point& p : points) polygon.vertices[polygon.vertexCount++] = p;
  return polygon;
}

TEST(MapCheck, ClippedAreaAndCentroid) {
  struct Case {
    const char* what;
    PicturePolygon polygon;
    double area;
    double centroidX;
    double centroidY;
  };
  // The expected values belong to the clipped shape: the square over the left side keeps x 0 to 2
  // and y 1 to 3, so area 4 and centroid (1, 2). The pentagon is 100 less a corner triangle with
  // legs of 5, 100 - 12.5 = 87.5.
  const Case cases[] = {
      {"square inside", polygonOf({{1, 1}, {3, 1}, {3, 3}, {1, 3}}), 4, 2, 2},
      {"square over the left side", polygonOf({{-2, 1}, {2, 1}, {2, 3}, {-2, 3}}), 4, 1, 2},
      {"square over a corner", polygonOf({{8, 8}, {12, 8}, {12, 12}, {8, 12}}), 4, 9, 9},
      {"square over all four sides", polygonOf({{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}), 100, 5, 5},
      // The square 10 x 10 less the corner triangle beyond x + y = 15.
      {"triangle cut to a pentagon", polygonOf({{0, 0}, {15, 0}, {0, 15}}), 87.5, 0, 0},
      {"wholly outside", polygonOf({{11, 1}, {13, 1}, {13, 3}}), 0, 0, 0},
      {"clockwise square", polygonOf({{1, 1}, {1, 3}, {3, 3}, {3, 1}}), 4, 2, 2},
  };
  for (const Case& c : cases) {
    double x = 0, y = 0;
    const double area = polygonArea(clipToPicture(c.polygon, 10, 10), &x, &y);
    EXPECT_NEAR(area, c.area, 1e-9) << c.what;
    // A centroid of 0 in the table means it is not compared here: the outside polygon has none,
    // and the pentagon is handled after the loop.
    if (c.area > 0 && c.centroidX > 0) {
      EXPECT_NEAR(x, c.centroidX, 1e-9) << c.what;
      EXPECT_NEAR(y, c.centroidY, 1e-9) << c.what;
    }
  }
  // By symmetry the pentagon's centroid lies on the diagonal.
  double x = 0, y = 0;
  // Index 4 is the pentagon's row, so the order of the table matters. Its centroid is at about
  // 4.52 on both axes, pulled below the square's 5 by the missing corner.
  polygonArea(clipToPicture(cases[4].polygon, 10, 10), &x, &y);
  EXPECT_NEAR(x, y, 1e-9);
  EXPECT_LT(x, 5);
}

TEST(MapCheck, KeyPartsOfTheBuiltInLayout) {
  for (bool turned : {false, true}) {
    LayoutState state;
    prepareMapLayout(&state, turned, nullptr, 0);
    EXPECT_TRUE(state.CrispMode);
    EXPECT_FALSE(state.PatternColouring);
    const std::vector<KeyPartArea> areas = keyPartAreas(state);
    // 100 key positions, eight of them split keys.
    ASSERT_EQ(areas.size(), 108u) << turned;
    int hidden = 0;
    double total = 0;
    for (const KeyPartArea& area : areas) {
      if (area.area < MinCheckedArea) {
        ++hidden;
        // Only the margin row below the picture has no visible area.
        EXPECT_EQ(area.character, 0) << area.index;
        // Exactly 0, not merely below the limit: no visible part is so small that the check would
        // skip it.
        EXPECT_EQ(area.area, 0) << area.index;
      } else {
        EXPECT_GE(area.centroidX, 0);
        // Strictly less, so that the centroid cut to whole numbers is still a valid pixel column.
        EXPECT_LT(area.centroidX, state.PictureWidth);
        EXPECT_GE(area.centroidY, 0);
        EXPECT_LT(area.centroidY, state.PictureHeight);
      }
      total += area.area;
    }
    EXPECT_EQ(hidden, 12) << turned;
    // The honeycomb covers the whole picture once.
    EXPECT_NEAR(total, 320.0 * 126.0, 1e-6) << turned;
  }
}

// A synthetic map: every key part's centre pixel set to its code, the rest 0.
std::vector<unsigned char> centrePixels(const LayoutState& state) {
  std::vector<unsigned char> pixels(static_cast<size_t>(state.PictureWidth) * state.PictureHeight, 0);
  for (const KeyPartArea& area : keyPartAreas(state)) {
    if (area.area < MinCheckedArea) continue;
    // Each coordinate is cut to a whole number before the row is multiplied; a fraction of a row
    // would otherwise shift the column. A centroid of (12.7, 3.2) gives 3 * 320 + 12 = 972.
    pixels[static_cast<size_t>(area.centroidY) * state.PictureWidth + static_cast<size_t>(area.centroidX)] =
        static_cast<unsigned char>(area.expectedCode);
  }
  return pixels;
}

TEST(MapCheck, ReportsWrongCentresAndStrayPixels) {
  LayoutState state;
  prepareMapLayout(&state, false, nullptr, 0);
  std::vector<unsigned char> pixels = centrePixels(state);
  MapCheckResult result = checkMapBitmap(state, pixels.data(), state.PictureWidth, state.PictureHeight);
  EXPECT_EQ(result.partCount, 108);
  EXPECT_EQ(result.checkedParts, 96);
  EXPECT_EQ(result.skippedParts, 12);
  EXPECT_TRUE(result.mismatches.empty());
  EXPECT_EQ(result.strayPixels, 0);

  // Part 20 given the code of another character of the layout: only its
  // centre is reported, no stray pixel.
  const std::vector<KeyPartArea> areas = keyPartAreas(state);
  const KeyPartArea& part = areas[20];
  ASSERT_GE(part.area, MinCheckedArea);
  // If the part were a 'q' already, the pixel written below would be correct and nothing would be
  // reported.
  ASSERT_NE(part.character, 'q');
  const int x = static_cast<int>(part.centroidX), y = static_cast<int>(part.centroidY);
  pixels[static_cast<size_t>(y) * 320 + x] = static_cast<unsigned char>(colourCode('q'));
  result = checkMapBitmap(state, pixels.data(), 320, 126);
  ASSERT_EQ(result.mismatches.size(), 1u);
  EXPECT_EQ(result.mismatches[0].partIndex, 20);
  EXPECT_EQ(result.mismatches[0].expectedCode, part.expectedCode);
  EXPECT_EQ(result.mismatches[0].foundCode, colourCode('q'));
  EXPECT_EQ(result.mismatches[0].x, x);
  EXPECT_EQ(result.mismatches[0].y, y);
  EXPECT_EQ(result.strayPixels, 0);

  // A code that no character of the layout has (palette index 5), and
  // black, are stray wherever they are.
  pixels = centrePixels(state);
  pixels[3 * 320 + 7] = 5;
  // This is the last pixel, 40319, so the stray at 967 must be the one reported as first. Neither
  // may be a part's centre, or a mismatch would be reported too.
  pixels[125 * 320 + 319] = 255;
  result = checkMapBitmap(state, pixels.data(), 320, 126);
  EXPECT_TRUE(result.mismatches.empty());
  EXPECT_EQ(result.strayPixels, 2);
  EXPECT_EQ(result.firstStrayX, 7);
  EXPECT_EQ(result.firstStrayY, 3);
  EXPECT_EQ(result.firstStrayCode, 5);
}

TEST(MapCheck, AllowedCodesComeFromTheLabelGrid) {
  LayoutState state;
  prepareMapLayout(&state, false, nullptr, 0);
  bool allowed[256];
  allowedMapCodes(state, allowed);
  EXPECT_TRUE(allowed[0]);
  EXPECT_TRUE(allowed[colourCode(' ')]);
  EXPECT_TRUE(allowed[colourCode('[')]);
  EXPECT_FALSE(allowed[255]);
  int count = 0;
  for (bool a : allowed) count += a;
  bool seen[256] = {};
  int distinct = 0;
  for (int row = 0; row < GridRows; ++row)
    for (const char* p = state.LabelGrid[row]; *p; ++p)
      if (!seen[static_cast<unsigned char>(*p)]) {
        // The cast keeps the index in range where char is signed and the character is above 127.
        seen[static_cast<unsigned char>(*p)] = true;
        ++distinct;
      }
  // Code 0 always adds one, and space adds another only when the grid has none. With 40 distinct
  // characters, space among them, 41 codes are allowed; without space, 42. This needs every
  // character to have a nonzero code of its own.
  EXPECT_EQ(count, distinct + (seen[' '] ? 1 : 2));
}

}  // namespace
