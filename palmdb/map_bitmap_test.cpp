/*
 * Checks the map bitmap from single pixels up to whole layout files. The first test converts
 * one-row pictures and compares palette indices. The fixture tests start from a fresh layout
 * state, set it with keysvg arguments and look at the finished bitmap: its header, its size, a
 * refused picture and the effect of layout files.
 */
#include "palmdb/map_bitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/palette.h"
#include "common/palm_bitmap.h"
#include "keysvg/keyboard.h"
#include "keysvg/run.h"
#include "palettize/quantize.h"
#include "palettize/reference.h"

namespace {

// The macro must expand to a string literal, as it is joined to the path at compile time.
const std::string SampleLayout = PALMKEYS_SOURCE_DIR "/examples/layout.txt";

struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// Wraps the pixels in a picture one row high, so each case meets the filter with no rows above or
// below. The row must fit the picture's fixed rgb storage.
std::vector<uint8_t> convertRow(const std::vector<Rgb>& pixels) {
  std::unique_ptr<MapPicture> picture(new MapPicture);
  picture->width = static_cast<int>(pixels.size());
  picture->height = 1;
  for (size_t i = 0; i < pixels.size(); ++i) {
    picture->rgb[3 * i] = pixels[i].red;
    picture->rgb[3 * i + 1] = pixels[i].green;
    picture->rgb[3 * i + 2] = pixels[i].blue;
  }
  std::vector<uint8_t> indices(pixels.size());
  convertMapPicture(*picture, indices.data());
  return indices;
}

TEST(ConvertMapPictureTest, ConvertsAsPalettizeWithTheBlackArtefactFilter) {
  const Rgb red = {255, 0, 0}, blue = {0, 0, 255}, black = {0, 0, 0}, white = {255, 255, 255};
  // Expected indices are looked up in the palette and not written as numbers; only white is fixed,
  // at 0.
  const uint8_t r = nearestPaletteIndex(255, 0, 0), b = nearestPaletteIndex(0, 0, 255);
  const uint8_t k = nearestPaletteIndex(0, 0, 0);
  struct Case {
    const char* what;
    std::vector<Rgb> pixels;
    std::vector<uint8_t> indices;
  };
  // The cases put black in the middle, first, last and throughout, since the filter takes its
  // colour from a neighbour and the ends have just one.
  const Case cases[] = {
      {"white is 0, colours their own index", {white, red, blue}, {0, r, b}},
      {"a black pixel takes its left neighbour's colour", {red, black, blue}, {r, r, b}},
      {"black first takes the second pixel's", {black, blue, red}, {b, b, r}},
      {"black last takes the one before", {red, blue, black}, {r, b, b}},
      {"black between blacks stays black", {black, black, black}, {k, k, k}},
  };
  for (const Case& c : cases) EXPECT_EQ(convertRow(c.pixels), c.indices) << c.what;
}

struct MapBitmapTest : testing::Test {
  std::unique_ptr<LayoutState> state{new LayoutState};
  void SetUp() override { initLayoutState(state.get()); }
  void apply(std::vector<const char*> arguments) {
    processArguments(state.get(), static_cast<int>(arguments.size()), arguments.data());
  }
};

TEST_F(MapBitmapTest, IsPalettizesHeaderAndOneIndexAPixel) {
  // This switch selects the map picture; without it makeMapBitmap refuses, as the next test shows.
  apply({"i"});
  std::vector<uint8_t> bitmap;
  ASSERT_TRUE(makeMapBitmap(state.get(), &bitmap));
  // An assertion that stops the test, because the header and pixel reads below need these bytes.
  ASSERT_EQ(bitmap.size(), PalmBitmapHeaderSize + 320u * 126u);
  const PalmBitmapHeader header = readPalmBitmapHeader(bitmap.data());
  EXPECT_TRUE(isCompletePalmBitmap(header, bitmap.size()));
  EXPECT_EQ(header.width, 320);
  EXPECT_EQ(header.height, 126);
  std::vector<uint8_t> expectedHeader(PalmBitmapHeaderSize);
  writePalmBitmapHeader(makePalmBitmapHeader(320, 126), expectedHeader.data());
  EXPECT_TRUE(std::equal(expectedHeader.begin(), expectedHeader.end(), bitmap.begin()));
  // The centre of the built-in layout's "b" (40, 14) holds its colour code.
  EXPECT_EQ(bitmap[PalmBitmapHeaderSize + 14 * 320 + 40], colourCode('b'));
}

TEST_F(MapBitmapTest, RefusedPictureLeavesNoBitmap) {
  // Starts with five bytes, so that finding it empty proves the call cleared it.
  std::vector<uint8_t> bitmap(5, 1);
  EXPECT_FALSE(makeMapBitmap(state.get(), &bitmap));  // the visible picture
  EXPECT_TRUE(bitmap.empty());
}

TEST_F(MapBitmapTest, LayoutFilesAreReadAsKeysvgReadsThem) {
  const char* files[] = {SampleLayout.c_str()};
  std::vector<uint8_t> turned, upright, builtIn, missingFile;
  makeLayoutMapBitmap(true, files, 1, &turned);
  makeLayoutMapBitmap(false, files, 1, &upright);
  // With a count of 0 the file list is never read, so null will do.
  makeLayoutMapBitmap(false, nullptr, 0, &builtIn);
  const char* missing[] = {"/nonexistent/layout.txt"};
  makeLayoutMapBitmap(false, missing, 1, &missingFile);

  // r before the file: its landscape part is read, as make-skin asks keysvg.
  apply({"r", "i", ("g:" + SampleLayout).c_str()});
  std::vector<uint8_t> expected;
  ASSERT_TRUE(makeMapBitmap(state.get(), &expected));
  EXPECT_TRUE(turned == expected);
  const PalmBitmapHeader header = readPalmBitmapHeader(turned.data());
  // Turned, the sides are swapped: 126 x 320 in place of 320 x 126.
  EXPECT_EQ(header.width, 126);
  EXPECT_EQ(header.height, 320);

  // Shows that the sample file has an effect. If it gave the built-in picture, a file that was
  // never read would go unnoticed.
  EXPECT_FALSE(upright == builtIn);
  EXPECT_TRUE(missingFile == builtIn);  // a file that cannot be opened is passed over
}

}  // namespace
