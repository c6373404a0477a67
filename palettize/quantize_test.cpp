#include "palettize/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/palette.h"
#include "palettize/reference.h"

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
    EXPECT_EQ(nearestPaletteIndex(r, g, b), c.index);
    resetLastColourCache();
    EXPECT_EQ(nearestPaletteIndexByScan(r, g, b), c.index);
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
  EXPECT_EQ(nearestPaletteIndex(0x33, 0x33, 0x33), 190);
  EXPECT_EQ(lastColourCache.index, 190);
  EXPECT_EQ(nearestPaletteIndex(0, 0, 0), 255);
  EXPECT_EQ(lastColourCache.red, 0x33);
  EXPECT_EQ(lastColourCache.index, 190);
  // A repeated colour is answered from the entry, not searched again.
  lastColourCache.index = 7;
  EXPECT_EQ(nearestPaletteIndex(0x33, 0x33, 0x33), 7);
  resetLastColourCache();
  // Red first: 66 00 00 is dark red, 00 00 66 dark blue.
  EXPECT_EQ(nearestPaletteIndex(0x66, 0, 0), 179);
  EXPECT_EQ(lastColourCache.red, 0x66);
  EXPECT_EQ(nearestPaletteIndexByScan(0, 0, 0x66), scanPaletteIndex(0, 0, 0x66));
  EXPECT_EQ(lastColourCache.blue, 0x66);
  resetLastColourCache();
}

struct Rgb {
  uint8_t red, green, blue;
};

// Each test of this fixture runs once for every search path, skipped where
// the processor cannot run it, and leaves the path as it found it.
class SearchPathTest : public testing::TestWithParam<SearchPath> {
 protected:
  void SetUp() override {
    pathBefore = selectedSearchPath();
    if (!selectSearchPath(GetParam())) GTEST_SKIP() << "the processor cannot run this path";
    resetLastColourCache();
  }
  void TearDown() override {
    selectSearchPath(pathBefore);
    resetLastColourCache();
  }
  SearchPath pathBefore = SearchPortable;
};

std::string pathName(const testing::TestParamInfo<SearchPath>& info) {
  return info.param == SearchPortable ? "Portable" : info.param == SearchSse2 ? "Sse2" : "Avx2";
}

INSTANTIATE_TEST_SUITE_P(EveryPath, SearchPathTest, testing::Values(SearchPortable, SearchSse2, SearchAvx2),
                         pathName);

TEST(SearchPathSelectionTest, PortableAlwaysAndTheFastestChosenAtStart) {
  EXPECT_TRUE(searchPathAvailable(SearchPortable));
  SearchPath start = selectedSearchPath();
  EXPECT_TRUE(searchPathAvailable(start));
  SearchPath fastest = searchPathAvailable(SearchAvx2)   ? SearchAvx2
                       : searchPathAvailable(SearchSse2) ? SearchSse2
                                                         : SearchPortable;
  EXPECT_EQ(start, fastest);
  // A path the processor cannot run is refused and changes nothing.
  for (SearchPath path : {SearchSse2, SearchAvx2}) {
    if (searchPathAvailable(path)) continue;
    EXPECT_FALSE(selectSearchPath(path));
    EXPECT_EQ(selectedSearchPath(), start);
  }
}

// Pixels (blue, green, red) of the colours, in order.
std::vector<uint8_t> pixelsOfColours(const std::vector<Rgb>& colours) {
  std::vector<uint8_t> pixels;
  for (const Rgb& c : colours) {
    pixels.push_back(c.blue);
    pixels.push_back(c.green);
    pixels.push_back(c.red);
  }
  return pixels;
}

// The colours cut into rows of 1 to 40 pixels, so that every length of a
// row's last few pixels is met, each row in a buffer of its exact size.
std::vector<uint8_t> convertInShortRows(const std::vector<Rgb>& colours, bool filterOn) {
  std::vector<uint8_t> indices;
  size_t start = 0;
  for (int length = 1; start < colours.size(); length = length % 40 + 1) {
    size_t end = std::min(colours.size(), start + static_cast<size_t>(length));
    std::vector<uint8_t> pixels =
        pixelsOfColours(std::vector<Rgb>(colours.begin() + static_cast<long>(start), colours.begin() + static_cast<long>(end)));
    std::vector<uint8_t> row(end - start);
    convertRow(pixels.data(), static_cast<uint16_t>(row.size()), row.data(), filterOn);
    indices.insert(indices.end(), row.begin(), row.end());
    start = end;
  }
  return indices;
}

TEST_P(SearchPathTest, ScatteredColoursMatchTheScan) {
  std::vector<Rgb> colours;
  uint32_t state = 12345;
  for (int n = 0; n < 20000; ++n) {
    state = state * 1664525u + 1013904223u;  // a fixed pseudo-random sequence
    colours.push_back({static_cast<uint8_t>(state >> 24), static_cast<uint8_t>(state >> 16),
                       static_cast<uint8_t>(state >> 8)});
  }
  for (const ColourCase& c : DocumentedColours)
    colours.push_back({static_cast<uint8_t>(c.red), static_cast<uint8_t>(c.green), static_cast<uint8_t>(c.blue)});
  for (const PaletteEntry& e : PalmPalette) colours.push_back({e.red, e.green, e.blue});
  for (bool filterOn : {false, true}) {
    std::vector<uint8_t> indices = convertInShortRows(colours, filterOn);
    int mismatches = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
      const Rgb& c = colours[i];
      if ((c.red | c.green | c.blue) == 0) continue;  // the filter may take a neighbour's colour
      uint8_t expected = scanPaletteIndex(c.red, c.green, c.blue);
      if (indices[i] != expected && ++mismatches < 10)
        ADD_FAILURE() << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ": " << int(indices[i])
                      << " instead of " << int(expected);
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// All 2^24 colours, a row of 256 blues at a time, against the one-by-one
// search (which palettize/run_test.cpp compares with the scan on all of
// them), with the filter off and on: no colour here is black but one.
TEST_P(SearchPathTest, EveryColourMatchesTheOneByOneSearch) {
  std::vector<uint8_t> pixels(3 * 256);
  uint8_t indices[256];
  long mismatches = 0;
  for (int red = 0; red < 256; ++red)
    for (int green = 0; green < 256; ++green) {
      for (int blue = 0; blue < 256; ++blue) {
        pixels[3 * blue] = static_cast<uint8_t>(blue);
        pixels[3 * blue + 1] = static_cast<uint8_t>(green);
        pixels[3 * blue + 2] = static_cast<uint8_t>(red);
      }
      bool filterOn = (red + green) % 2 == 1;
      convertRow(pixels.data(), 256, indices, filterOn);
      for (int blue = red == 0 && green == 0 ? 1 : 0; blue < 256; ++blue) {
        uint8_t expected = searchPaletteIndex(static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                              static_cast<uint8_t>(blue));
        if (indices[blue] != expected && ++mismatches <= 10)
          ADD_FAILURE() << red << "," << green << "," << blue << ": " << int(indices[blue]) << " instead of "
                        << int(expected);
      }
    }
  EXPECT_EQ(mismatches, 0);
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

TEST_P(SearchPathTest, FilterRows) {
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

TEST_P(SearchPathTest, SameRowSameIndicesWhateverCameBefore) {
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

namespace {

// After a row the portable path's entry holds what the one-by-one
// conversion leaves in it: the last colour asked for that is not pure black
// (with the filter on, the colour a black pixel borrowed), or the entry as
// it was. The wide paths never look at the entry and leave it as it was.
TEST_P(SearchPathTest, EntryAfterARowIsTheLastColourAsked) {
  const LastColourCache start = {0x12, 0x34, 0x56, 9};
  for (const FilterCase& c : FilterCases) {
    SCOPED_TRACE(testing::Message() << c.row << (c.filterOn ? " filtered" : " unfiltered"));
    std::vector<uint8_t> pixels = pixelsOf(c.row);
    std::vector<uint8_t> indices(pixels.size() / 3 + 1);
    auto count = static_cast<uint16_t>(pixels.size() / 3);
    LastColourCache expected = start;
    if (GetParam() == SearchPortable)
      convertRowByScanWithCache(pixels.data(), count, indices.data(), c.filterOn, &expected);
    LastColourCache entry = start;
    convertRowWithCache(pixels.data(), count, indices.data(), c.filterOn, &entry);
    EXPECT_EQ(entry.red, expected.red);
    EXPECT_EQ(entry.green, expected.green);
    EXPECT_EQ(entry.blue, expected.blue);
    EXPECT_EQ(entry.index, expected.index);
  }
}

}  // namespace
