#include "palettize/bmp.h"

#include "common/byte_order.h"

namespace {

constexpr size_t SignatureOffset = 0;
constexpr size_t PixelDataOffsetOffset = 10;
constexpr size_t InformationHeaderSizeOffset = 14;
constexpr size_t WidthOffset = 18;
constexpr size_t HeightOffset = 22;
constexpr size_t PlanesOffset = 26;
constexpr size_t BitsPerPixelOffset = 28;
constexpr size_t CompressionOffset = 30;
constexpr size_t FileSizeOffset = 2;
constexpr size_t ImageSizeOffset = 34;
// The information header that Windows 3 introduced, the one every reader
// knows.
constexpr uint32_t InformationHeaderSize = 40;

}  // namespace

BmpHeader parseBmpHeader(const uint8_t* bytes) {
  BmpHeader header{};
  header.signature[0] = bytes[SignatureOffset];
  header.signature[1] = bytes[SignatureOffset + 1];
  // An offset with the top bit set is a negative position, which no seek
  // reaches.
  uint32_t offset = readU32LE(bytes + PixelDataOffsetOffset);
  header.pixelDataOffset = offset >= 0x80000000u ? static_cast<int64_t>(offset) - 0x100000000
                                                 : static_cast<int64_t>(offset);
  header.informationHeaderSize = readU32LE(bytes + InformationHeaderSizeOffset);
  header.width = readU16LE(bytes + WidthOffset);
  header.height = readU16LE(bytes + HeightOffset);
  header.storedWidth = static_cast<int32_t>(readU32LE(bytes + WidthOffset));
  header.storedHeight = static_cast<int32_t>(readU32LE(bytes + HeightOffset));
  header.planes = readU16LE(bytes + PlanesOffset);
  header.bitsPerPixel = readU16LE(bytes + BitsPerPixelOffset);
  header.compression = readU32LE(bytes + CompressionOffset);
  return header;
}

void writeBmpHeader(uint16_t width, uint16_t height, uint8_t* bytes) {
  for (size_t i = 0; i < BmpHeaderSize; ++i) bytes[i] = 0;
  uint32_t pixelBytes = static_cast<uint32_t>(inputPixelBytes(width, height));
  bytes[SignatureOffset] = 'B';
  bytes[SignatureOffset + 1] = 'M';
  writeU32LE(bytes + FileSizeOffset, static_cast<uint32_t>(BmpHeaderSize) + pixelBytes);
  writeU32LE(bytes + PixelDataOffsetOffset, static_cast<uint32_t>(BmpHeaderSize));
  writeU32LE(bytes + InformationHeaderSizeOffset, InformationHeaderSize);
  writeU32LE(bytes + WidthOffset, width);
  writeU32LE(bytes + HeightOffset, height);
  writeU16LE(bytes + PlanesOffset, 1);
  writeU16LE(bytes + BitsPerPixelOffset, 24);
  writeU32LE(bytes + CompressionOffset, 0);
  writeU32LE(bytes + ImageSizeOffset, pixelBytes);
}

bool isSupportedBmpHeader(const BmpHeader& header) {
  return header.signature[0] == 'B' && header.signature[1] == 'M' && header.bitsPerPixel == 24 &&
         header.compression == 0 && header.planes == 1;
}

uint32_t bmpStride(uint16_t width) { return 3u * width + width % 4u; }

int64_t inputPixelBytes(uint16_t width, uint16_t height) {
  return static_cast<int64_t>(height) * bmpStride(width);
}

int64_t outputIndexBytes(uint16_t width, uint16_t height) {
  return static_cast<int64_t>(height) * width;
}
