/*
 * Turns blue-green-red pixels into palette indices by plain scan or by the program's own search,
 * and writes BMP headers. Both searches pass through lookUp, which deals with black and repeated
 * colours first. The calls without a cache argument share one global entry with no lock, so they
 * belong on one thread at a time. The parallel conversion leaves that entry alone, since each of
 * its threads keeps its own.
 */
#include "palettize/reference.h"

#include "common/byte_order.h"
#include "common/palette.h"
#include "palettize/bmp.h"

LastColourCache lastColourCache = InitialColourCache;

namespace {

typedef uint8_t (*PaletteSearch)(uint8_t red, uint8_t green, uint8_t blue);

// Pure black, then the entry, then the search.
uint8_t lookUp(LastColourCache* cache, PaletteSearch search, uint8_t red, uint8_t green, uint8_t blue) {
  if ((red | green | blue) == 0) return 255;
  if (cache->red == red && cache->green == green && cache->blue == blue) return cache->index;
  uint8_t index = search(red, green, blue);
  *cache = {red, green, blue, index};
  return index;
}

}  // namespace

uint8_t scanPaletteIndex(uint8_t red, uint8_t green, uint8_t blue) {
  // The largest distance there can be, 195075, between black and white. The comparison below is
  // strict, so a colour that far from every entry would keep index 0.
  int32_t bestDistance = 3 * 255 * 255;
  int bestIndex = 0;
  for (int i = 0; i < PaletteSize; ++i) {
    int32_t dr = red - PalmPalette[i].red;
    int32_t dg = green - PalmPalette[i].green;
    int32_t db = blue - PalmPalette[i].blue;
    int32_t distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestIndex = i;
      bestDistance = distance;
      // Nothing is strictly smaller than zero, so stopping here saves work without changing the
      // result.
      if (distance == 0) break;
    }
  }
  return static_cast<uint8_t>(bestIndex);
}

void convertRowByScanWithCache(const uint8_t* pixels, uint16_t count, uint8_t* destination,
                               bool filterOn, LastColourCache* cache) {
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* s = filterSource(pixels, count, i, filterOn);
    // Pixels are stored blue, green, red, hence the reversed subscripts.
    destination[i] = lookUp(cache, scanPaletteIndex, s[2], s[1], s[0]);
  }
}

void resetLastColourCache() { lastColourCache = InitialColourCache; }

uint8_t nearestPaletteIndex(uint8_t red, uint8_t green, uint8_t blue) {
  return lookUp(&lastColourCache, searchPaletteIndex, red, green, blue);
}

uint8_t nearestPaletteIndexByScan(uint8_t red, uint8_t green, uint8_t blue) {
  return lookUp(&lastColourCache, scanPaletteIndex, red, green, blue);
}

void convertRow(const uint8_t* pixels, uint16_t count, uint8_t* destination, bool filterOn) {
  convertRowWithCache(pixels, count, destination, filterOn, &lastColourCache);
}

void convertRowByScan(const uint8_t* pixels, uint16_t count, uint8_t* destination, bool filterOn) {
  convertRowByScanWithCache(pixels, count, destination, filterOn, &lastColourCache);
}

void convertRowsInParallel(const uint8_t* pixels, uint16_t width, uint16_t height, bool filterOn,
                           CachedRowConverter convert, unsigned threadCount, uint8_t* indices) {
  RowConversion conversion;
  // Passing height as the rows read means that no thread has to wait.
  startRowConversion(&conversion, pixels, width, height, filterOn, convert, threadCount, indices, height);
  // Converts on this thread too, then joins the helpers; destroying a std::thread that is still
  // joinable would end the program.
  finishRowConversion(&conversion, false);
}

void writeBmpHeader(uint16_t width, uint16_t height, uint8_t* bytes) {
  // Header fields not set below stay zero.
  for (size_t i = 0; i < BmpHeaderSize; ++i) bytes[i] = 0;
  uint32_t pixelBytes = static_cast<uint32_t>(inputPixelBytes(width, height));
  bytes[BmpSignatureOffset] = 'B';
  bytes[BmpSignatureOffset + 1] = 'M';
  writeU32LE(bytes + BmpFileSizeOffset, static_cast<uint32_t>(BmpHeaderSize) + pixelBytes);
  writeU32LE(bytes + BmpPixelDataOffsetOffset, static_cast<uint32_t>(BmpHeaderSize));
  writeU32LE(bytes + BmpInformationHeaderSizeOffset, BmpInformationHeaderSize);
  writeU32LE(bytes + BmpWidthOffset, width);
  // A positive height means the bottom row is stored first.
  writeU32LE(bytes + BmpHeightOffset, height);
  writeU16LE(bytes + BmpPlanesOffset, 1);
  writeU16LE(bytes + BmpBitsPerPixelOffset, 24);
  writeU32LE(bytes + BmpCompressionOffset, 0);
  writeU32LE(bytes + BmpImageSizeOffset, pixelBytes);
}
