/*
 * Holds PalmPalette to its layout. Chosen rows fix the order of the cube and the places of the
 * extra colours, a set shows that indices 0 to 229 hold distinct colours other than black, and the
 * greys are compared level by level.
 */
#include "common/palette.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

TEST(PaletteTest, TellingRows) {
  struct Row {
    int index;
    int red, green, blue;
  };
  // Rows 1, 6 and 18 step one channel each: green fastest, then blue, then red. Row 125 is 108 +
  // 18 * 0 + 6 * 2 + 5: second half, full red, no blue, no green.
  const Row rows[] = {
      {0, 0xFF, 0xFF, 0xFF},   {1, 0xFF, 0xCC, 0xFF},   {6, 0xFF, 0xFF, 0xCC},
      {18, 0xCC, 0xFF, 0xFF},  {107, 0x00, 0x00, 0x99}, {108, 0xFF, 0xFF, 0x66},
      {125, 0xFF, 0x00, 0x00}, {214, 0x00, 0x33, 0x00}, {215, 0x11, 0x11, 0x11},
      {225, 0xC0, 0xC0, 0xC0}, {226, 0x80, 0x00, 0x00}, {227, 0x80, 0x00, 0x80},
      {228, 0x00, 0x80, 0x00}, {229, 0x00, 0x80, 0x80}, {255, 0x00, 0x00, 0x00},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(PalmPalette[row.index].red, row.red);
    EXPECT_EQ(PalmPalette[row.index].green, row.green);
    EXPECT_EQ(PalmPalette[row.index].blue, row.blue);
  }
}

TEST(PaletteTest, BlackOnlyAtTheEndAndEveryOtherColourOnce) {
  std::set<std::tuple<int, int, int>> seen;
  for (int i = 0; i < 230; ++i) {
    const PaletteEntry& e = PalmPalette[i];
    EXPECT_FALSE(e.red == 0 && e.green == 0 && e.blue == 0) << i;
    // The set refuses a colour it already holds, so the index reported is the later of the two.
    EXPECT_TRUE(seen.insert({e.red, e.green, e.blue}).second) << "repeated colour at " << i;
  }
  for (int i = 230; i < PaletteSize; ++i) {
    EXPECT_EQ(PalmPalette[i].red | PalmPalette[i].green | PalmPalette[i].blue, 0) << i;
  }
}

TEST(PaletteTest, GreysAscend) {
  const int levels[] = {0x11, 0x22, 0x44, 0x55, 0x77, 0x88, 0xAA, 0xBB, 0xDD, 0xEE};
  for (int i = 0; i < 10; ++i) {
    const PaletteEntry& e = PalmPalette[215 + i];
    EXPECT_EQ(e.red, levels[i]);
    EXPECT_EQ(e.green, levels[i]);
    EXPECT_EQ(e.blue, levels[i]);
  }
}

}  // namespace
