/*
 * Tests the preview encoder by decoding its output with a small PNG reader of its own. bitmapOf
 * builds the input, and pngPixels checks the container and inflates the image data, so that the
 * colours can be compared with the palette pixel by pixel. A table of broken bitmaps then checks
 * that the encoder, checkPreview and the wording agree on the same refusal.
 */
#include "palmdb/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "common/palette.h"
#include "palmdb/pack.h"
#include "tests/support/files.h"

namespace {

uint32_t u32be(const unsigned char* bytes) {
  // The casts come before the shifts because a byte is promoted to a signed int, which a value of
  // 0x80 or more shifted by 24 would overflow.
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The claimed measures are not compared with the number of indices, so the tests can build headers
// that promise more or less than the bitmap holds.
Bytes bitmapOf(uint16_t width, uint16_t height, uint16_t rowBytes, const Bytes& indices) {
  Bytes bytes(PalmBitmapHeaderSize + indices.size(), 0);
  writeU16LE(&bytes[0], width);
  writeU16LE(&bytes[2], height);
  writeU16LE(&bytes[4], rowBytes);
  bytes[8] = 8;
  bytes[9] = 0x83;
  bytes[10] = 24;
  bytes[14] = 0x90;
  for (size_t i = 0; i < indices.size(); ++i) bytes[PalmBitmapHeaderSize + i] = indices[i];
  return bytes;
}

// Walks the chunks, checking each CRC, and returns the inflated image data.
Bytes pngPixels(const Bytes& png, uint32_t* width, uint32_t* height) {
  const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(memcmp(png.data(), signature, 8), 0);
  Bytes idat;
  size_t at = 8;
  std::string last;
  // 12 is the size of a chunk without data: 4 bytes each for length, type and CRC.
  while (at + 12 <= png.size()) {
    const uint32_t length = u32be(&png[at]);
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    EXPECT_LE(at + 12 + length, png.size());
    // The CRC starts at the type and leaves the length out, hence 4 + length bytes.
    const uLong crc = crc32(0L, &png[at + 4], 4 + length);
    EXPECT_EQ(u32be(&png[at + 8 + length]), crc) << type;
    if (type == "IHDR") {
      *width = u32be(&png[at + 8]);
      *height = u32be(&png[at + 12]);
      EXPECT_EQ(png[at + 16], 8);  // bit depth
      EXPECT_EQ(png[at + 17], 2);  // RGB
    }
    if (type == "IDAT") idat.insert(idat.end(), &png[at + 8], &png[at + 8] + length);
    last = type;
    at += 12 + length;
  }
  EXPECT_EQ(last, "IEND");
  // Together with the last type being IEND, this shows that no bytes trail behind the final chunk.
  EXPECT_EQ(at, png.size());
  // The measures come from the IHDR chunk, so it must have been met by now. The expected size is
  // height x (1 + 3 x width), as each row has a filter byte: 20 bytes for 3 x 2.
  Bytes raw(static_cast<size_t>(*height) * (1 + 3 * *width));
  uLongf rawSize = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &rawSize, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(rawSize, raw.size());
  return raw;
}

TEST(PalmBitmapPng, DecodesThroughThePalette) {
  // Three pixels a row stored in rows of four bytes: the fourth is padding.
  const Bytes indices = {0, 125, 255, 77, 229, 1, 107, 77};
  Bytes png;
  // The temporary bitmap lives until the end of the full expression, so its data pointer stays
  // valid throughout the call.
  ASSERT_EQ(encodePalmBitmapPng(bitmapOf(3, 2, 4, indices).data(), 24 + indices.size(), &png), PreviewMade);
  uint32_t width = 0, height = 0;
  const Bytes raw = pngPixels(png, &width, &height);
  ASSERT_EQ(width, 3u);
  ASSERT_EQ(height, 2u);
  for (uint32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(raw[y * 10], 0);  // filter type none
    for (uint32_t x = 0; x < 3; ++x) {
      // The source steps by 4 a row and the output by 10 (1 + 3 x 3). The pixel at x 0, y 1 is
      // index 4 of the list, 229, and not the padding value 77 before it.
      const PaletteEntry& colour = PalmPalette[indices[y * 4 + x]];
      const unsigned char* pixel = &raw[y * 10 + 1 + x * 3];
      EXPECT_EQ(pixel[0], colour.red) << x << "," << y;
      EXPECT_EQ(pixel[1], colour.green) << x << "," << y;
      EXPECT_EQ(pixel[2], colour.blue) << x << "," << y;
    }
  }
  // Spot-check the palette itself: 125 is red, 229 dark cyan.
  EXPECT_EQ(raw[4], 0xFF);
  EXPECT_EQ(raw[5], 0x00);
  EXPECT_EQ(raw[11], 0x00);
  EXPECT_EQ(raw[12], 0x80);
  EXPECT_EQ(raw[13], 0x80);
}

TEST(PalmBitmapPng, RefusesWhatIsNoCompleteBitmap) {
  const Bytes good = bitmapOf(2, 2, 2, {1, 2, 3, 4});
  Bytes png;
  EXPECT_EQ(encodePalmBitmapPng(good.data(), good.size(), &png), PreviewMade);
  Bytes fourBits = good;
  fourBits[8] = 4;
  Bytes tooLarge = bitmapOf(4097, 4096, 4097, {});  // one column past the largest preview
  // The claimed indices are really supplied, so the pixel count is the one reason left to refuse
  // this bitmap.
  tooLarge.resize(tooLarge.size() + size_t{4097} * 4096);
  Bytes claimsMore = bitmapOf(32768, 32767, 32768, {});  // a gigabyte claimed, a kilobyte held
  claimsMore.resize(claimsMore.size() + 1024);
  Bytes largestShort = bitmapOf(4096, 4096, 4096, {});  // the largest preview, a byte short
  // Exactly at the pixel limit, which must still pass; the missing byte is what gets it refused.
  largestShort.resize(largestShort.size() + size_t{4096} * 4096 - 1);
  struct Case {
    const char* what;
    Bytes bytes;
    PreviewRefusal refusal;
    std::string reason;
  };
  // Some bitmaps break more than one rule, and the expected refusal fixes the order of the checks:
  // the one claiming a gigabyte is also short of its stated size, but counts as having too many
  // pixels. A 0 x 0 bitmap of 24 bytes does match its stated size, so it gets as far as the check
  // for emptiness.
  const Case cases[] = {
      {"header cut short", Bytes(good.begin(), good.begin() + 23), ShortOfAHeader, "shorter than a bitmap header"},
      {"last index missing", Bytes(good.begin(), good.end() - 1), NotItsStatedSize,
       "claims 2 x 2 pixels in rows of 2 bytes, 4 bytes after the header, but has 3"},
      {"a byte too many", [&] { Bytes b = good; b.push_back(0); return b; }(), NotItsStatedSize,
       "claims 2 x 2 pixels in rows of 2 bytes, 4 bytes after the header, but has 5"},
      {"4 bits a pixel", fourBits, NotAnIndexedBitmap, "not a complete 8-bit bitmap of its stated size"},
      {"empty picture", bitmapOf(0, 0, 0, {}), EmptyPicture, "an empty bitmap"},
      {"rows narrower than the width, the size matching them", bitmapOf(3, 2, 2, {1, 2, 3, 4}), NotAnIndexedBitmap,
       "not a complete 8-bit bitmap of its stated size"},
      {"more pixels than a preview, all held", tooLarge, TooManyPixels,
       "claims 4097 x 4096 pixels, more than the 16777216 (4096 x 4096) a preview is made of"},
      {"more pixels than a preview, few held", claimsMore, TooManyPixels,
       "claims 32768 x 32767 pixels, more than the 16777216 (4096 x 4096) a preview is made of"},
      {"the most pixels of a preview, a byte short", largestShort, NotItsStatedSize,
       "claims 4096 x 4096 pixels in rows of 4096 bytes, 16777216 bytes after the header, but has 16777215"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodePalmBitmapPng(c.bytes.data(), c.bytes.size(), &png), c.refusal) << c.what;
    // checkPreview is also asked directly, as a caller may use it without encoding; both must give
    // the same answer.
    EXPECT_EQ(checkPreview(c.bytes.data(), c.bytes.size()), c.refusal) << c.what;
    EXPECT_EQ(describePreviewRefusal(c.refusal, c.bytes.data(), c.bytes.size()), c.reason) << c.what;
  }
}

}  // namespace
