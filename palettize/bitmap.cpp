/*
 * Decodes the BMP header fields, checks that the format is one that is handled, computes the sizes
 * of the pixel and index buffers, and builds and stores the Palm bitmap header. Numbers are read
 * and written byte by byte, low byte first, so neither the machine's byte order nor the alignment
 * of the buffer matters.
 */
#include "bitmap.h"

namespace {

constexpr size_t SignatureOffset = 0;
constexpr size_t PixelDataOffsetOffset = 10;
constexpr size_t WidthOffset = 18;
constexpr size_t HeightOffset = 22;
constexpr size_t PlanesOffset = 26;
constexpr size_t BitsPerPixelOffset = 28;
constexpr size_t CompressionOffset = 30;

uint16_t readU16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t readU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Moves the caller's position on by one, so the order of the put calls alone decides where each
// field lands.
void putU8(uint8_t** out, uint8_t value) { *(*out)++ = value; }

void putU16(uint8_t** out, uint16_t value) {
  putU8(out, static_cast<uint8_t>(value & 0xFF));
  putU8(out, static_cast<uint8_t>(value >> 8));
}

void putU32(uint8_t** out, uint32_t value) {
  putU16(out, static_cast<uint16_t>(value & 0xFFFF));
  putU16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace

BmpHeader parseBmpHeader(const uint8_t* bytes) {
  BmpHeader header{};
  header.signature[0] = bytes[SignatureOffset];
  header.signature[1] = bytes[SignatureOffset + 1];
  // An offset with the top bit set is a negative position, which no seek
  // reaches.
  uint32_t offset = readU32(bytes + PixelDataOffsetOffset);
  // 0x80000000 becomes 2147483648 - 4294967296 = -2147483648; the subtraction needs the 64-bit
  // type.
  header.pixelDataOffset = offset >= 0x80000000u ? static_cast<int64_t>(offset) - 0x100000000
                                                 : static_cast<int64_t>(offset);
  // Takes only the low 16 bits of the stored size, so a stored 65856 reads as 320.
  header.width = readU16(bytes + WidthOffset);
  header.height = readU16(bytes + HeightOffset);
  header.planes = readU16(bytes + PlanesOffset);
  header.bitsPerPixel = readU16(bytes + BitsPerPixelOffset);
  header.compression = readU32(bytes + CompressionOffset);
  return header;
}

bool isSupportedBmpHeader(const BmpHeader& header) {
  return header.signature[0] == 'B' && header.signature[1] == 'M' && header.bitsPerPixel == 24 &&
         header.compression == 0 && header.planes == 1;
}

// 3 * width + width is a multiple of 4, so width mod 4 is exactly the padding: 126 pixels take 378
// + 2 = 380 bytes.
uint32_t bmpStride(uint16_t width) { return 3u * width + width % 4u; }

int64_t inputPixelBytes(uint16_t width, uint16_t height) {
  // Widening one factor first makes the whole product 64 bits; 65535 rows of 196608 bytes would
  // overflow 32.
  return static_cast<int64_t>(height) * bmpStride(width);
}

int64_t outputIndexBytes(uint16_t width, uint16_t height) {
  return static_cast<int64_t>(height) * width;
}

PalmBitmapHeader makePalmBitmapHeader(uint16_t width, uint16_t height) {
  PalmBitmapHeader header{};
  header.width = width;
  header.height = height;
  // At 8 bits a pixel a row takes as many bytes as it has pixels, with no padding, which agrees
  // with outputIndexBytes.
  header.rowBytes = width;
  header.flags = 0;
  header.pixelSize = 8;
  header.version = 131;
  header.headerSize = static_cast<uint8_t>(PalmBitmapHeaderSize);
  header.pixelFormat = 0;
  header.reserved = 0;
  header.compressionType = 0;
  header.density = 144;
  header.transparentValue = 0;
  header.nextBitmapOffset = 0;
  return header;
}

// Stores 24 bytes in this fixed order, and bytes must have room for them; changing the order or
// width of one put shifts every field after it.
void writePalmBitmapHeader(const PalmBitmapHeader& header, uint8_t* bytes) {
  uint8_t* out = bytes;
  putU16(&out, header.width);
  putU16(&out, header.height);
  putU16(&out, header.rowBytes);
  putU16(&out, header.flags);
  putU8(&out, header.pixelSize);
  putU8(&out, header.version);
  putU8(&out, header.headerSize);
  putU8(&out, header.pixelFormat);
  putU8(&out, header.reserved);
  putU8(&out, header.compressionType);
  putU16(&out, header.density);
  putU32(&out, header.transparentValue);
  putU32(&out, header.nextBitmapOffset);
}
