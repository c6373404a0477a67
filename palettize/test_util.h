// Helpers shared by the palettize tests: BMP files, and whether the
// address sanitizer is on.
#ifndef PALMKEYS_PALETTIZE_TEST_UTIL_H
#define PALMKEYS_PALETTIZE_TEST_UTIL_H

#include <cstdint>

#include "tests/support/files.h"

#if defined(__SANITIZE_ADDRESS__)
#define PALETTIZE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALETTIZE_SANITIZED 1
#endif
#endif
#ifndef PALETTIZE_SANITIZED
#define PALETTIZE_SANITIZED 0
#endif

struct Rgb {
  uint8_t red, green, blue;
};

// A 24-bit BMP with a 40-byte information header (writeBmpHeader's);
// pixel(x, y) gives the colour of column x in picture row y, row 0 at the
// top (stored last). Row padding is filled with 0xEE so that reading it
// would show.
Bytes makeBmp(uint16_t width, uint16_t height, Rgb (*pixel)(int x, int y));

// bytes with the little-endian field at offset changed, as a BMP stores it.
Bytes withU16LE(Bytes bytes, size_t offset, uint16_t value);
Bytes withU32LE(Bytes bytes, size_t offset, uint32_t value);

#endif
