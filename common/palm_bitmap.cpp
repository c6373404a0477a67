/*
 * Builds, encodes, decodes and checks the 24-byte bitmap header. Writing and reading go through
 * the same offsets, so a header written and read back is unchanged. Reading accepts whatever
 * values the bytes hold; isCompletePalmBitmap then judges them against the number of bytes at
 * hand.
 */
#include "common/palm_bitmap.h"

#include "common/byte_order.h"

namespace {

// Where each field of the header lies.
constexpr size_t WidthField = 0;
constexpr size_t HeightField = 2;
constexpr size_t RowBytesField = 4;
constexpr size_t FlagsField = 6;
// The six fields from here to CompressionTypeField are single bytes and need no byte order.
constexpr size_t PixelSizeField = 8;
constexpr size_t VersionField = 9;
constexpr size_t HeaderSizeField = 10;
constexpr size_t PixelFormatField = 11;
constexpr size_t ReservedField = 12;
constexpr size_t CompressionTypeField = 13;
constexpr size_t DensityField = 14;
constexpr size_t TransparentValueField = 16;
constexpr size_t NextBitmapOffsetField = 20;

}  // namespace

PalmBitmapHeader makePalmBitmapHeader(uint16_t width, uint16_t height) {
  PalmBitmapHeader header{};
  header.width = width;
  header.height = height;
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

// Goes field by field, so neither the host's byte order nor the struct's padding reaches the
// output. The fields cover bytes 0 to 23 without a gap: the buffer needs room for 24 bytes but no
// clearing beforehand.
void writePalmBitmapHeader(const PalmBitmapHeader& header, uint8_t* bytes) {
  writeU16LE(bytes + WidthField, header.width);
  writeU16LE(bytes + HeightField, header.height);
  writeU16LE(bytes + RowBytesField, header.rowBytes);
  writeU16LE(bytes + FlagsField, header.flags);
  bytes[PixelSizeField] = header.pixelSize;
  bytes[VersionField] = header.version;
  bytes[HeaderSizeField] = header.headerSize;
  bytes[PixelFormatField] = header.pixelFormat;
  bytes[ReservedField] = header.reserved;
  bytes[CompressionTypeField] = header.compressionType;
  writeU16LE(bytes + DensityField, header.density);
  writeU32LE(bytes + TransparentValueField, header.transparentValue);
  writeU32LE(bytes + NextBitmapOffsetField, header.nextBitmapOffset);
}

// Takes no length: the caller must have made sure that 24 bytes can be read.
PalmBitmapHeader readPalmBitmapHeader(const uint8_t* bytes) {
  PalmBitmapHeader header{};
  header.width = readU16LE(bytes + WidthField);
  header.height = readU16LE(bytes + HeightField);
  header.rowBytes = readU16LE(bytes + RowBytesField);
  header.flags = readU16LE(bytes + FlagsField);
  header.pixelSize = bytes[PixelSizeField];
  header.version = bytes[VersionField];
  header.headerSize = bytes[HeaderSizeField];
  header.pixelFormat = bytes[PixelFormatField];
  header.reserved = bytes[ReservedField];
  header.compressionType = bytes[CompressionTypeField];
  header.density = readU16LE(bytes + DensityField);
  header.transparentValue = readU32LE(bytes + TransparentValueField);
  header.nextBitmapOffset = readU32LE(bytes + NextBitmapOffsetField);
  return header;
}

bool isCompletePalmBitmap(const PalmBitmapHeader& header, size_t size) {
  if (header.pixelSize != 8 || header.headerSize != PalmBitmapHeaderSize) return false;
  // Longer rows pass as padded ones; a shorter row could not hold its own pixels.
  if (header.rowBytes < header.width) return false;
  // Both factors are 16-bit: the product fits size_t.
  const size_t indexBytes = static_cast<size_t>(header.rowBytes) * header.height;
  // The size is compared first because the subtraction is unsigned and would wrap below 24. A 126
  // x 320 bitmap with rows of 126 bytes has 40,320 index bytes, so only a size of 40,344 passes.
  return size >= PalmBitmapHeaderSize && size - PalmBitmapHeaderSize == indexBytes;
}
