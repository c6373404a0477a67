/*
 * Pins the header's bytes as they lie in a file, then the way back. One test compares all 24
 * bytes, one looks at the size fields at their extremes, and one reads a written header and tries
 * the completeness check around its exact size.
 */
#include "common/palm_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PalmBitmapTest, PalmHeaderFor320By126) {
  uint8_t bytes[PalmBitmapHeaderSize];
  writePalmBitmapHeader(makePalmBitmapHeader(320, 126), bytes);
  // Low bytes come first: 320 is 0x0140 and so stands as 40 01.
  const uint8_t expected[PalmBitmapHeaderSize] = {
      0x40, 0x01, 0x7E, 0x00,  // width 320, height 126
      0x40, 0x01, 0x00, 0x00,  // row bytes 320, flags
      0x08, 0x83, 0x18, 0x00,  // pixel size 8, version 131, header size 24, indexed
      0x00, 0x00, 0x90, 0x00,  // reserved, no compression, density 144
      0, 0, 0, 0, 0, 0, 0, 0,  // transparent value, next-bitmap offset
  };
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + PalmBitmapHeaderSize),
            std::vector<uint8_t>(expected, expected + PalmBitmapHeaderSize));
}

TEST(PalmBitmapTest, OddWidthRowBytesAreTheWidth) {
  uint8_t bytes[PalmBitmapHeaderSize];
  // An odd width would show rounding of the row to 8 bytes; 65535 is the largest height the field
  // holds.
  writePalmBitmapHeader(makePalmBitmapHeader(7, 65535), bytes);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(bytes[4], 7);
  EXPECT_EQ(bytes[5], 0);
}

TEST(PalmBitmapTest, ReadsWhatIsWritten) {
  uint8_t bytes[PalmBitmapHeaderSize];
  writePalmBitmapHeader(makePalmBitmapHeader(126, 320), bytes);
  PalmBitmapHeader header = readPalmBitmapHeader(bytes);
  EXPECT_EQ(header.width, 126);
  EXPECT_EQ(header.height, 320);
  EXPECT_EQ(header.rowBytes, 126);
  EXPECT_EQ(header.version, 131);
  EXPECT_EQ(header.density, 144);
  EXPECT_TRUE(isCompletePalmBitmap(header, PalmBitmapHeaderSize + 126 * 320));
  // One index byte too few or too many is refused alike.
  EXPECT_FALSE(isCompletePalmBitmap(header, PalmBitmapHeaderSize + 126 * 320 - 1));
  EXPECT_FALSE(isCompletePalmBitmap(header, PalmBitmapHeaderSize + 126 * 320 + 1));
}

}  // namespace
