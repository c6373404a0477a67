/*
 * Decides whether a BMP file in memory is of the one flavour wanted, and words the answer. The
 * checks run from the signature to the pixel rows and stop at the first mismatch, so a file wrong
 * in several ways gets a single reason. The status tells formatBmpCheck which of the two numbers
 * beside it mean something.
 */
#include "palmdb/bmpcheck.h"

#include <cstdio>

#include "palettize/bmp.h"

BmpCheck checkBmp24(const unsigned char* file, size_t size, int32_t width, int32_t height) {
  // This has to come first: parseBmpHeader gets no size, so it cannot tell where the file ends.
  if (size < BmpHeaderSize) return {BmpShorterThanHeader, 0, 0};
  const BmpHeader header = parseBmpHeader(file);
  if (header.signature[0] != 'B' || header.signature[1] != 'M') return {NoBmSignature, 0, 0};
  if (header.informationHeaderSize != 40) return {OtherInformationHeader, header.informationHeaderSize, 0};
  if (header.planes != 1) return {OtherPlaneCount, header.planes, 0};
  if (header.bitsPerPixel != 24) return {OtherBitsPerPixel, header.bitsPerPixel, 0};
  if (header.compression != 0) return {BmpCompressed, header.compression, 0};
  if (header.storedWidth != width || header.storedHeight != height)
    return {OtherPictureSize, header.storedWidth, header.storedHeight};
  // The size fields now equal the wanted size, which fits palettize's 16 bits.
  const int64_t end = header.pixelDataOffset + inputPixelBytes(header.width, header.height);
  // A negative offset would make end small and let the file through, hence its own test. For 7 x 5
  // pixels the rows take 5 x 24 = 120 bytes, so with offset 54 the file needs 174 bytes.
  if (header.pixelDataOffset < 0 || static_cast<int64_t>(size) < end) return {PixelRowsMissing, 0, 0};
  return {BmpFits, 0, 0};
}

void formatBmpCheck(const BmpCheck& check, int32_t width, int32_t height, char* text, size_t textSize) {
  // A long long matches %lld on every platform, whichever type int64_t stands for.
  const long long found = check.found;
  switch (check.status) {
    case BmpFits:
      snprintf(text, textSize, "an uncompressed 24-bit BMP of %d x %d pixels", width, height);
      break;
    case BmpShorterThanHeader:
      snprintf(text, textSize, "shorter than a BMP header");
      break;
    case NoBmSignature:
      snprintf(text, textSize, "no BM signature");
      break;
    case OtherInformationHeader:
      snprintf(text, textSize, "information header of %lld bytes, not 40", found);
      break;
    case OtherPlaneCount:
      snprintf(text, textSize, "%lld planes, not 1", found);
      break;
    case OtherBitsPerPixel:
      snprintf(text, textSize, "%lld bits per pixel, not 24", found);
      break;
    case BmpCompressed:
      snprintf(text, textSize, "compressed (method %lld)", found);
      break;
    case OtherPictureSize:
      snprintf(text, textSize, "%lld x %lld pixels (a top-down BMP has a negative height), not %d x %d", found,
               static_cast<long long>(check.second), width, height);
      break;
    case PixelRowsMissing:
      snprintf(text, textSize, "pixel rows missing");
      break;
  }
}
