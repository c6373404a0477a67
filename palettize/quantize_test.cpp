#include "palettize/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/palette.h"

namespace {

struct ColourCase {
  int red, green, blue;
  int index;
};

// Written (red, green, blue).
const ColourCase DocumentedColours[] = {
    {0xFF, 0xFF, 0xFF, 0},    // white is entry 0
    {198, 198, 198, 25},      // 108 from both 25 (CC CC CC) and 225 (C0 C0 C0): lower wins
    {115, 0, 0, 179},         // 169 from both 179 (66 00 00) and 226 (80 00 00)
    {0, 0, 1, 230},           // nearest is black: the first black entry
    {0x33, 0, 0, 197},
    {0xC0, 0xC0, 0xC0, 225},
    {0x80, 0, 0, 226},
    {0x11, 0x11, 0x11, 215},
    {0, 0, 0, 255},           // only pure black gets 255
};

TEST(QuantizeTest, DocumentedColours) {
  for (const ColourCase& c : DocumentedColours) {
    SCOPED_TRACE(testing::Message() << c.red << "," << c.green << "," << c.blue);
    auto r = static_cast<uint8_t>(c.red), g = static_cast<uint8_t>(c.green),
         b = static_cast<uint8_t>(c.blue);
    resetLastColourCache();
    EXPECT_EQ(nearestPaletteIndex(b, g, r), c.index);
    resetLastColourCache();
    EXPECT_EQ(nearestPaletteIndexByScan(b, g, r), c.index);
    if (c.index != 255) {  // the searches themselves are never asked for pure black
      EXPECT_EQ(scanPaletteIndex(r, g, b), c.index);
      EXPECT_EQ(searchPaletteIndex(r, g, b), c.index);
    }
  }
}

TEST(QuantizeTest, EveryPaletteColourFindsItsFirstEntry) {
  for (int i = 0; i <= 230; ++i) {
    const PaletteEntry& e = PalmPalette[i];
    EXPECT_EQ(searchPaletteIndex(e.red, e.green, e.blue), i);
    EXPECT_EQ(scanPaletteIndex(e.red, e.green, e.blue), i);
  }
}

// A quick direct check on scattered colours; the run's tests compare all
// 2^24 colours.
TEST(QuantizeTest, SearchMatchesScanOnScatteredColours) {
  uint32_t state = 12345;
  int mismatches = 0;
  for (int n = 0; n < 20000; ++n) {
    state = state * 1664525u + 1013904223u;  // a fixed pseudo-random sequence
    auto r = static_cast<uint8_t>(state >> 24), g = static_cast<uint8_t>(state >> 16),
         b = static_cast<uint8_t>(state >> 8);
    if (searchPaletteIndex(r, g, b) != scanPaletteIndex(r, g, b) && ++mismatches < 10)
      ADD_FAILURE() << int(r) << "," << int(g) << "," << int(b);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(QuantizeTest, CacheIsKeptAcrossLookupsAndBlackLeavesIt) {
  resetLastColourCache();
  EXPECT_EQ(nearestPaletteIndex(0x33, 0x33, 0x33), 190);  // B, G, R: grey 33 33 33
  EXPECT_EQ(lastColourCache.index, 190);
  EXPECT_EQ(nearestPaletteIndex(0, 0, 0), 255);
  EXPECT_EQ(lastColourCache.red, 0x33);
  EXPECT_EQ(lastColourCache.index, 190);
  // A repeated colour is answered from the entry, not searched again.
  lastColourCache.index = 7;
  EXPECT_EQ(nearestPaletteIndex(0x33, 0x33, 0x33), 7);
  resetLastColourCache();
}

// Rows for the filter, one letter a pixel: X and Y are non-black, k is
// black, n is nearly black (0, 0, 1).
struct FilterCase {
  const char* row;
  bool filterOn;
  const char* expected;  // letters of the expected indices: x, y, n, or K for 255
};

const FilterCase FilterCases[] = {
    {"XkY", true, "xxy"},        // one black pixel takes its left colour
    {"XkkY", true, "xxyy"},      // two: left and right
    {"XkkkY", true, "xxKyy"},    // longer: the middle stays black
    {"kY", true, "yy"},          // first pixel copies the second
    {"Xk", true, "xx"},          // last pixel copies the one before
    {"kk", true, "KK"},
    {"kkkY", true, "KKyy"},      // neighbours as read, not as replaced
    {"Ykkk", true, "yyKK"},      // the last copies the one before, even black
    {"k", true, "K"},            // one pixel: nothing to borrow, stays black
    {"X", true, "x"},
    {"XnY", true, "xny"},        // nearly black is never replaced
    {"nkn", true, "nnn"},
    {"XkYkX", true, "xxyyx"},
    {"XkkY", false, "xKKy"},     // filter off: black is 255 wherever it stands
    {"k", false, "K"},
    {"", true, ""},
};

std::vector<uint8_t> pixelsOf(const std::string& row) {
  std::vector<uint8_t> pixels;
  for (char c : row) {
    // blue, green, red
    uint8_t blue = c == 'Y' || c == 'n' ? (c == 'Y' ? 0xFF : 1) : 0;
    uint8_t green = c == 'Y' ? 0xFF : 0;
    uint8_t red = c == 'Y' ? 0xFF : c == 'X' ? 0x33 : 0;
    pixels.push_back(blue);
    pixels.push_back(green);
    pixels.push_back(red);
  }
  return pixels;
}

std::vector<uint8_t> indicesOf(const std::string& letters) {
  std::vector<uint8_t> indices;
  for (char c : letters) indices.push_back(c == 'x' ? 197 : c == 'y' ? 0 : c == 'n' ? 230 : 255);
  return indices;
}

TEST(QuantizeTest, FilterRows) {
  for (const FilterCase& c : FilterCases) {
    SCOPED_TRACE(testing::Message() << c.row << (c.filterOn ? " filtered" : " unfiltered"));
    std::string row = c.row;
    // Exactly sized, so that a read outside the row shows under the
    // address sanitizer.
    std::vector<uint8_t> pixels = pixelsOf(row);
    std::unique_ptr<uint8_t[]> heapPixels(new uint8_t[pixels.size() + (pixels.empty() ? 1 : 0)]);
    std::copy(pixels.begin(), pixels.end(), heapPixels.get());
    const std::vector<uint8_t> before = pixels;
    auto count = static_cast<uint16_t>(row.size());
    std::vector<uint8_t> destination(row.size() + 1, 0x5A);
    convertRow(heapPixels.get(), count, destination.data(), c.filterOn);
    EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.end() - 1), indicesOf(c.expected));
    EXPECT_EQ(destination.back(), 0x5A) << "wrote past the row";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), heapPixels.get())) << "changed the input";
    std::vector<uint8_t> byScan(row.size() + 1, 0x5A);
    convertRowByScan(heapPixels.get(), count, byScan.data(), c.filterOn);
    EXPECT_EQ(byScan, destination);
  }
}

TEST(QuantizeTest, SameRowSameIndicesWhateverCameBefore) {
  std::vector<uint8_t> row = pixelsOf("XkYnkkX");
  std::vector<uint8_t> first(7), again(7), other(7);
  resetLastColourCache();
  convertRow(row.data(), 7, first.data(), true);
  for (const char* before : {"YYYY", "nnX", "kkkk", "XnY"}) {
    std::vector<uint8_t> previous = pixelsOf(before);
    convertRow(previous.data(), static_cast<uint16_t>(previous.size() / 3), other.data(), true);
    convertRow(row.data(), 7, again.data(), true);
    EXPECT_EQ(again, first) << "after " << before;
  }
}

}  // namespace
