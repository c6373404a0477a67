// What palettize's tests, benchmarks and fuzz targets hold the program
// against or build their pictures with; not part of the program. The plain
// scan over the whole palette is the defining rule of the nearest colour.
#ifndef PALMKEYS_PALETTIZE_REFERENCE_H
#define PALMKEYS_PALETTIZE_REFERENCE_H

#include <cstdint>

#include "palettize/quantize.h"
#include "palettize/rows.h"

// The defining rule: the squared distance to every entry in index order, the
// first strictly smaller one kept, stopping at an exact match. So the lowest
// index wins among equals, and a pixel nearest to black gets 230.
uint8_t scanPaletteIndex(uint8_t red, uint8_t green, uint8_t blue);

// convertRowWithCache with the scan as the search, one pixel at a time
// behind the entry.
void convertRowByScanWithCache(const uint8_t* pixels, uint16_t count, uint8_t* destination,
                               bool filterOn, LastColourCache* cache);

// One entry for the whole picture, as a run on one thread would keep it.
extern LastColourCache lastColourCache;

// Back to InitialColourCache.
void resetLastColourCache();

// Pure black gives 255 without touching the entry; a colour equal to the
// entry's gives its index; anything else is searched (searchPaletteIndex,
// or the scan) and kept in the entry.
uint8_t nearestPaletteIndex(uint8_t red, uint8_t green, uint8_t blue);
uint8_t nearestPaletteIndexByScan(uint8_t red, uint8_t green, uint8_t blue);

// The row conversions with lastColourCache as their entry.
void convertRow(const uint8_t* pixels, uint16_t count, uint8_t* destination, bool filterOn);
void convertRowByScan(const uint8_t* pixels, uint16_t count, uint8_t* destination, bool filterOn);

// Converts every row of a picture already read: a conversion started with
// every row read and finished (rows.h).
void convertRowsInParallel(const uint8_t* pixels, uint16_t width, uint16_t height, bool filterOn,
                           CachedRowConverter convert, unsigned threadCount, uint8_t* indices);

// The BmpHeaderSize bytes of a plain 24-bit BMP of this size, its pixel rows
// right behind the header (the program itself only reads BMP files).
void writeBmpHeader(uint16_t width, uint16_t height, uint8_t* bytes);

#endif
