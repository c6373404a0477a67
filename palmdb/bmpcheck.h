// The check of a rendered picture before palettize reads it: ImageMagick
// writes several BMP flavours (a V4 or V5 information header, 32 bits a
// pixel, top-down rows), and palettize refuses some and misreads others,
// since it reads only the low halves of the size fields. The chain wants an
// uncompressed bottom-up 24-bit BMP with the 40-byte information header, of
// the picture's size, with all its pixel rows.
#ifndef PALMKEYS_PALMDB_BMPCHECK_H
#define PALMKEYS_PALMDB_BMPCHECK_H

#include <cstddef>
#include <cstdint>

enum BmpCheckStatus {
  BmpFits,
  BmpShorterThanHeader,
  NoBmSignature,
  OtherInformationHeader,  // found: its size
  OtherPlaneCount,         // found: the planes
  OtherBitsPerPixel,       // found: the bits
  BmpCompressed,           // found: the method
  OtherPictureSize,        // found: the stored width, second: the stored height
  PixelRowsMissing,
};

struct BmpCheck {
  BmpCheckStatus status;
  int64_t found;
  int64_t second;
};

// Checks a whole BMP file against the size the picture must have.
BmpCheck checkBmp24(const unsigned char* file, size_t size, int32_t width, int32_t height);

// The reason a check failed, e.g. "32 bits per pixel, not 24".
void formatBmpCheck(const BmpCheck& check, int32_t width, int32_t height, char* text, size_t textSize);

#endif
