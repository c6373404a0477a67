/*
 * Builds small BMP files in memory and changes single header fields in copies of them, so that one
 * good file can give many odd ones.
 */
#include "palettize/test_util.h"

#include "common/byte_order.h"
#include "palettize/bmp.h"
#include "palettize/reference.h"

Bytes withU16LE(Bytes bytes, size_t offset, uint16_t value) {
  writeU16LE(&bytes[offset], value);
  return bytes;
}

Bytes withU32LE(Bytes bytes, size_t offset, uint32_t value) {
  writeU32LE(&bytes[offset], value);
  return bytes;
}

Bytes makeBmp(uint16_t width, uint16_t height, Rgb (*pixel)(int x, int y)) {
  size_t stride = bmpStride(width);
  // Filling first and drawing afterwards leaves 0xEE in the padding: at width 2 the loop sets only
  // 6 bytes of each row.
  Bytes bytes(BmpHeaderSize + stride * height, 0xEE);
  writeBmpHeader(width, height, bytes.data());
  for (int stored = 0; stored < height; ++stored) {
    int y = height - 1 - stored;  // the first stored row is the bottom one
    for (int x = 0; x < width; ++x) {
      Rgb colour = pixel(x, y);
      uint8_t* p = &bytes[BmpHeaderSize + static_cast<size_t>(stored) * stride + 3u * static_cast<size_t>(x)];
      p[0] = colour.blue;
      p[1] = colour.green;
      p[2] = colour.red;
    }
  }
  return bytes;
}
