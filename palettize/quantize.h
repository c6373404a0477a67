// Nearest colour of the Palm OS 8-bit system palette for BMP pixels, and the
// black-artefact filter that works on whole rows. The plain scan the search
// is held against, and the forms with one entry for the whole picture, are
// in reference.h (tests, benchmarks and fuzz targets only).
#ifndef PALMKEYS_PALETTIZE_QUANTIZE_H
#define PALMKEYS_PALETTIZE_QUANTIZE_H

#include <cstdint>

// Bytes per BMP pixel, stored blue, green, red.
constexpr int PixelBytes = 3;

// The last colour searched and the index found for it: it covers the long
// runs of one colour in rendered pictures and never changes a result, since
// it holds what the search gave for that very colour.
struct LastColourCache {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t index;
};

// What an entry holds before any colour was searched: pure black, which is
// answered without the entry anyway.
constexpr LastColourCache InitialColourCache = {0, 0, 0, 255};

// The index of the nearest palette colour, the lowest among equals, found
// from the palette's structure instead of a scan (which gives the same for
// every colour). Never asked for pure black, which is 255 without a search.
uint8_t searchPaletteIndex(uint8_t red, uint8_t green, uint8_t blue);

// How rows are searched. Every path gives the same indices; the wide ones
// search several pixels at once with the x86-64 vector units.
enum SearchPath {
  SearchPortable,  // one pixel at a time, behind the one-entry cache
  SearchSse2,      // 8 pixels at a time; every x86-64 processor has SSE2
  SearchAvx2,      // 16 pixels at a time, where the processor has AVX2
};

// Whether this build on this processor can run the path.
bool searchPathAvailable(SearchPath path);

// The fastest available path is chosen when the program starts. Tests pick
// each path in turn with this; it refuses (returns false, changes nothing)
// a path that searchPathAvailable refuses. Not to be called while rows are
// being converted on other threads.
bool selectSearchPath(SearchPath path);
SearchPath selectedSearchPath();

// Writes destination[0..count-1] from the count pixels of one row. With the
// filter on, a pure-black pixel takes the colour of a horizontal neighbour
// as the row was read (see filterSource). The portable path looks every
// pixel up through *cache and leaves in it the last colour that was not
// pure black; the wide paths search without it (for them the search costs
// less than the check) and leave it as it was.
void convertRowWithCache(const uint8_t* pixels, uint16_t count, uint8_t* destination,
                         bool filterOn, LastColourCache* cache);

// The pixel whose colour position i takes: pixel i itself unless the filter
// is on and it is black. Then the second pixel for the first, the one before
// for the last, else the left neighbour if not black, else the right one if
// not black, else the black pixel itself. A one-pixel row keeps its pixel.
const uint8_t* filterSource(const uint8_t* pixels, uint16_t count, uint16_t i, bool filterOn);

#endif
