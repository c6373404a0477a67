#include "palmdb/bmpcheck.h"

#include <gtest/gtest.h>

#include <string>

#include "common/byte_order.h"
#include "tests/support/files.h"

namespace {

// A bottom-up 24-bit BMP as ImageMagick's BMP3 writer makes it: the 14-byte
// file header, the 40-byte information header, rows padded to 4 bytes.
Bytes bmp24(int32_t width, int32_t height) {
  const uint32_t stride = (3 * static_cast<uint32_t>(width) + 3) / 4 * 4;
  Bytes bytes(54 + static_cast<size_t>(stride) * static_cast<uint32_t>(height < 0 ? -height : height), 0x5A);
  bytes[0] = 'B';
  bytes[1] = 'M';
  writeU32LE(&bytes[2], static_cast<uint32_t>(bytes.size()));
  writeU32LE(&bytes[6], 0);
  writeU32LE(&bytes[10], 54);
  writeU32LE(&bytes[14], 40);
  writeU32LE(&bytes[18], static_cast<uint32_t>(width));
  writeU32LE(&bytes[22], static_cast<uint32_t>(height));
  writeU16LE(&bytes[26], 1);
  writeU16LE(&bytes[28], 24);
  for (size_t at = 30; at < 54; ++at) bytes[at] = 0;
  return bytes;
}

std::string reason(const Bytes& file, int32_t width, int32_t height) {
  char text[256];
  formatBmpCheck(checkBmp24(file.data(), file.size(), width, height), width, height, text, sizeof text);
  return text;
}

TEST(BmpCheck, TakesTheChainsBmpOfTheRightSize) {
  for (int32_t width : {320, 126, 7, 1}) {
    const Bytes file = bmp24(width, 5);
    EXPECT_EQ(checkBmp24(file.data(), file.size(), width, 5).status, BmpFits) << width;
    // Bytes past the rows are not looked at.
    Bytes longer = file;
    longer.push_back(0);
    EXPECT_EQ(checkBmp24(longer.data(), longer.size(), width, 5).status, BmpFits) << width;
  }
}

TEST(BmpCheck, RefusesOtherFlavoursWithTheReason) {
  const Bytes good = bmp24(7, 5);  // rows of 24 bytes
  auto with = [&good](size_t at, uint32_t value, int bytes) {
    Bytes changed = good;
    if (bytes == 2) writeU16LE(&changed[at], static_cast<uint16_t>(value));
    else writeU32LE(&changed[at], value);
    return changed;
  };
  struct Case {
    const char* what;
    Bytes file;
    BmpCheckStatus status;
    const char* reason;
  };
  const Case cases[] = {
      // One byte short of the two headers.
      {"header cut", Bytes(good.begin(), good.begin() + 53), BmpShorterThanHeader, "shorter than a BMP header"},
      // A PNG, or anything else, renamed.
      {"no signature", with(0, 0x474E5089, 4), NoBmSignature, "no BM signature"},
      // ImageMagick's default BMP4/BMP5 headers.
      {"V5 header", with(14, 124, 4), OtherInformationHeader, "information header of 124 bytes, not 40"},
      {"two planes", with(26, 2, 2), OtherPlaneCount, "2 planes, not 1"},
      {"32 bits", with(28, 32, 2), OtherBitsPerPixel, "32 bits per pixel, not 24"},
      {"run-length", with(30, 1, 4), BmpCompressed, "compressed (method 1)"},
      {"narrower", bmp24(6, 5), OtherPictureSize,
       "6 x 5 pixels (a top-down BMP has a negative height), not 7 x 5"},
      // Rows stored top row first: palettize would turn the picture over.
      {"top-down", bmp24(7, -5), OtherPictureSize,
       "7 x -5 pixels (a top-down BMP has a negative height), not 7 x 5"},
      // A size whose low half is right: palettize would read only that half.
      {"high half of the width", with(18, 0x10007, 4), OtherPictureSize,
       "65543 x 5 pixels (a top-down BMP has a negative height), not 7 x 5"},
      {"last byte missing", Bytes(good.begin(), good.end() - 1), PixelRowsMissing, "pixel rows missing"},
      // The pixel data offset puts the last row past the end.
      {"offset too far", with(10, 55, 4), PixelRowsMissing, "pixel rows missing"},
      // An offset with the top bit set, which palettize takes as negative.
      {"negative offset", with(10, 0x80000000u, 4), PixelRowsMissing, "pixel rows missing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkBmp24(c.file.data(), c.file.size(), 7, 5).status, c.status) << c.what;
    EXPECT_EQ(reason(c.file, 7, 5), c.reason) << c.what;
  }
}

}  // namespace
