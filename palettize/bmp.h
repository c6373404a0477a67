// The 24-bit BMP header that palettize reads.
#ifndef PALMKEYS_PALETTIZE_BMP_H
#define PALMKEYS_PALETTIZE_BMP_H

#include <cstddef>
#include <cstdint>

// The 14-byte file header and the 40-byte information header; only these
// bytes are read, and a longer information header is passed over by the
// pixel data offset.
constexpr size_t BmpHeaderSize = 54;

// Where the header's fields lie, all little-endian.
constexpr size_t BmpSignatureOffset = 0;              // "BM"
constexpr size_t BmpFileSizeOffset = 2;               // 32 bits
constexpr size_t BmpPixelDataOffsetOffset = 10;       // 32 bits
constexpr size_t BmpInformationHeaderSizeOffset = 14; // 32 bits
constexpr size_t BmpWidthOffset = 18;                 // 32 bits, signed
constexpr size_t BmpHeightOffset = 22;                // 32 bits, signed
constexpr size_t BmpPlanesOffset = 26;                // 16 bits
constexpr size_t BmpBitsPerPixelOffset = 28;          // 16 bits
constexpr size_t BmpCompressionOffset = 30;           // 32 bits
constexpr size_t BmpImageSizeOffset = 34;             // 32 bits
// The information header that Windows 3 introduced, the one every reader
// knows.
constexpr uint32_t BmpInformationHeaderSize = 40;

struct BmpHeader {
  uint8_t signature[2];     // "BM"
  int64_t pixelDataOffset;  // the stored 32 bits taken as signed
  uint32_t informationHeaderSize;
  uint16_t width;           // low half of the stored width; the high half is ignored
  uint16_t height;          // low half of the stored height, likewise
  int32_t storedWidth;      // the whole stored fields, for checking a file
  int32_t storedHeight;     // before palettize reads it; negative: top-down rows
  uint16_t planes;
  uint16_t bitsPerPixel;
  uint32_t compression;
};

// Fills the fields from the first BmpHeaderSize bytes of a file.
BmpHeader parseBmpHeader(const uint8_t* bytes);

// "BM", 24 bits per pixel, no compression, one plane.
bool isSupportedBmpHeader(const BmpHeader& header);

// Bytes per stored row: 3 bytes a pixel padded to a multiple of 4, which is
// 3 * width + width mod 4.
uint32_t bmpStride(uint16_t width);

// Byte counts of the two buffers, in 64 bits: with the largest widths and
// heights they do not fit in 32.
int64_t inputPixelBytes(uint16_t width, uint16_t height);
int64_t outputIndexBytes(uint16_t width, uint16_t height);

#endif
