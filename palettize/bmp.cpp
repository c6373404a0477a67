/*
 * Turns the first bytes of a BMP file into a BmpHeader, judges from those fields whether the
 * format is supported, and computes the buffer sizes from the 16-bit width and height.
 */
#include "palettize/bmp.h"

#include "common/byte_order.h"

BmpHeader parseBmpHeader(const uint8_t* bytes) {
  BmpHeader header{};
  header.signature[0] = bytes[BmpSignatureOffset];
  header.signature[1] = bytes[BmpSignatureOffset + 1];
  // An offset with the top bit set is a negative position, which no seek
  // reaches.
  uint32_t offset = readU32LE(bytes + BmpPixelDataOffsetOffset);
  header.pixelDataOffset = offset >= 0x80000000u ? static_cast<int64_t>(offset) - 0x100000000
                                                 : static_cast<int64_t>(offset);
  header.informationHeaderSize = readU32LE(bytes + BmpInformationHeaderSizeOffset);
  header.width = readU16LE(bytes + BmpWidthOffset);
  header.height = readU16LE(bytes + BmpHeightOffset);
  // The same four bytes are read again as a signed whole: a stored height of -126 gives height
  // 65410 but storedHeight -126.
  header.storedWidth = static_cast<int32_t>(readU32LE(bytes + BmpWidthOffset));
  header.storedHeight = static_cast<int32_t>(readU32LE(bytes + BmpHeightOffset));
  header.planes = readU16LE(bytes + BmpPlanesOffset);
  header.bitsPerPixel = readU16LE(bytes + BmpBitsPerPixelOffset);
  header.compression = readU32LE(bytes + BmpCompressionOffset);
  return header;
}

// Sizes, pixel data offset and information header size play no part here; a caller that cares must
// check them itself.
bool isSupportedBmpHeader(const BmpHeader& header) {
  return header.signature[0] == 'B' && header.signature[1] == 'M' && header.bitsPerPixel == 24 &&
         header.compression == 0 && header.planes == 1;
}

// The padding equals width mod 4: 7 pixels take 21 + 3 = 24 bytes.
uint32_t bmpStride(uint16_t width) { return 3u * width + width % 4u; }

int64_t inputPixelBytes(uint16_t width, uint16_t height) {
  return static_cast<int64_t>(height) * bmpStride(width);
}

int64_t outputIndexBytes(uint16_t width, uint16_t height) {
  return static_cast<int64_t>(height) * width;
}
