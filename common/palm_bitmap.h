// The Palm OS bitmap as palettize writes it and the packer, the previewer
// and the listing read it: a 24-byte version 3 header, then one palette
// index a pixel, rowBytes bytes a row, top row first.
#ifndef PALMKEYS_COMMON_PALM_BITMAP_H
#define PALMKEYS_COMMON_PALM_BITMAP_H

#include <cstddef>
#include <cstdint>

constexpr size_t PalmBitmapHeaderSize = 24;

// The Palm OS version 3 bitmap header as palettize writes it: the field
// order and widths of Palm OS, but every multi-byte field least significant
// byte first and the version byte 131 (3 with bit 7 set).
struct PalmBitmapHeader {
  uint16_t width;
  uint16_t height;
  uint16_t rowBytes;         // one byte per pixel, no padding even for odd widths
  uint16_t flags;            // none: not compressed, no colour table, no transparency
  uint8_t pixelSize;         // 8
  uint8_t version;           // 131
  uint8_t headerSize;        // 24
  uint8_t pixelFormat;       // 0, indexed
  uint8_t reserved;
  uint8_t compressionType;   // 0
  uint16_t density;          // 144, double density (72 is single)
  uint32_t transparentValue;
  uint32_t nextBitmapOffset; // 0, no further bitmap
};

PalmBitmapHeader makePalmBitmapHeader(uint16_t width, uint16_t height);

// The header's PalmBitmapHeaderSize bytes as they are written.
void writePalmBitmapHeader(const PalmBitmapHeader& header, uint8_t* bytes);

// The fields from the first PalmBitmapHeaderSize bytes.
PalmBitmapHeader readPalmBitmapHeader(const uint8_t* bytes);

// Whether size bytes starting with this header are one complete 8-bit
// bitmap: pixel size 8, header size 24, row bytes not below the width, and
// exactly rowBytes x height index bytes behind the header.
bool isCompletePalmBitmap(const PalmBitmapHeader& header, size_t size);

#endif
