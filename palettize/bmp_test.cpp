/*
 * Checks the BMP size arithmetic, the decoding of header fields and the test for supported
 * formats. The header tests take a valid file from makeBmp, overwrite single fields at their byte
 * offsets and parse the result.
 */
#include "palettize/bmp.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/byte_order.h"
#include "palettize/test_util.h"

namespace {

Rgb white(int, int) { return {0xFF, 0xFF, 0xFF}; }

TEST(BmpTest, StrideAndBufferSizes) {
  struct Case {
    uint16_t width;
    uint32_t stride;
  } cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {7, 24}, {126, 380}, {320, 960},
               {65535, 196608}};
  for (const Case& c : cases) EXPECT_EQ(bmpStride(c.width), c.stride) << c.width;
  // 126 rows of 960 bytes, which need no padding; the turned picture below has 320 rows of 380,
  // two of them padding.
  EXPECT_EQ(inputPixelBytes(320, 126), 120960);
  EXPECT_EQ(outputIndexBytes(320, 126), 40320);
  EXPECT_EQ(inputPixelBytes(126, 320), 121600);
  // Beyond 32 bits, without wrapping.
  EXPECT_EQ(inputPixelBytes(65535, 65535), 12884705280LL);
  EXPECT_EQ(outputIndexBytes(65535, 65535), 4294836225LL);
  EXPECT_EQ(inputPixelBytes(0, 65535), 0);
}

TEST(BmpTest, ParsesLowHalvesAndSignedOffset) {
  Bytes bytes = makeBmp(3, 2, white);
  // The high half is set on purpose: parsing must drop the 65536 and keep 320.
  writeU32LE(&bytes[18], 0x00010000u + 320);  // width 65536 + 320
  writeU32LE(&bytes[22], static_cast<uint32_t>(-126));  // top-down rows
  writeU32LE(&bytes[10], 0x80000000u);
  BmpHeader header = parseBmpHeader(bytes.data());
  EXPECT_EQ(header.width, 320);
  // -126 is stored as 0xFFFFFF82, whose low half is 65410.
  EXPECT_EQ(header.height, 65536 - 126);
  EXPECT_EQ(header.pixelDataOffset, -2147483648LL);
  // Support depends on the format fields alone, so the odd sizes and the negative offset do not
  // matter.
  EXPECT_TRUE(isSupportedBmpHeader(header));
  // The largest stored offset that stays positive.
  writeU32LE(&bytes[10], 0x7FFFFFFFu);
  EXPECT_EQ(parseBmpHeader(bytes.data()).pixelDataOffset, 0x7FFFFFFF);
}

TEST(BmpTest, UnsupportedHeaders) {
  struct Change {
    const char* why;
    size_t offset;
    // A size of 0 matches none of the writes below and leaves the header as makeBmp made it.
    int size;  // 1, 2 or 4 bytes
    uint32_t value;
    bool supported;
  } changes[] = {
      {"the plain header", 0, 0, 0, true},
      {"signature BA", 1, 1, 'A', false},
      {"signature bm", 0, 2, 'b' | 'm' << 8, false},
      {"32 bits per pixel", 28, 2, 32, false},
      {"8 bits per pixel", 28, 2, 8, false},
      {"RLE compression", 30, 4, 1, false},
      {"bit fields", 30, 4, 3, false},
      {"compression only in the high byte", 30, 4, 0x01000000, false},
      {"two planes", 26, 2, 2, false},
      {"no planes", 26, 2, 0, false},
      {"information header of 124 bytes", 14, 4, 124, true},
      {"file size and image size wrong", 2, 4, 1, true},
      {"colour counts set", 46, 4, 256, true},
  };
  for (const Change& c : changes) {
    // Built anew for each row, so that one change cannot hide or cause the result of another.
    Bytes bytes = makeBmp(2, 2, white);
    if (c.size == 1) bytes[c.offset] = static_cast<uint8_t>(c.value);
    // The low byte goes first, so 'b' | 'm' << 8 puts b at offset 0 and m at offset 1.
    if (c.size == 2) writeU16LE(&bytes[c.offset], static_cast<uint16_t>(c.value));
    // The value 0x01000000 sets only the last of the four compression bytes, which fails if the
    // parser reads fewer than 32 bits.
    if (c.size == 4) writeU32LE(&bytes[c.offset], c.value);
    EXPECT_EQ(isSupportedBmpHeader(parseBmpHeader(bytes.data())), c.supported) << c.why;
  }
}

}  // namespace
