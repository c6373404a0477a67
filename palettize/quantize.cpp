#include "palettize/quantize.h"

#include <cstddef>

#include "palettize/quantize_wide.h"

namespace {

// The palette is the 6 x 6 x 6 cube of the levels 0x00, 0x33, ... 0xFF (its
// black stored at 230 instead of 215), ten greys between the cube's levels,
// and five more colours. The squared distance is a sum over the channels, so
// the nearest cube colour is the nearest level in each channel on its own (a
// level step of 51 is odd, so no channel value lies halfway between two
// levels). Among the greys L the distance is R²+G²+B² - 2L(R+G+B) + 3L², so
// the nearest depends only on the sum R+G+B. Every candidate is written as
// one key, distance * 256 + index: the smallest key is the smallest distance
// and, among equal distances, the lowest index, which is the scan's rule.
// quantize_lanes.h works the same out for a vector of pixels at once, with
// arithmetic in place of these tables.

constexpr int CubeStep = 0x33;
constexpr int CubeBlackIndex = 215;     // where the cube's formula puts black
constexpr int FirstBlackIndex = 230;    // where the palette has it
constexpr int FirstGreyIndex = 215;
constexpr int GreyCount = 10;
constexpr int GreyLevels[GreyCount] = {0x11, 0x22, 0x44, 0x55, 0x77,
                                       0x88, 0xAA, 0xBB, 0xDD, 0xEE};
constexpr int ChannelValues = 256;
constexpr int SumValues = 3 * 255 + 1;

struct SearchTables {
  // Distance to the channel's nearest cube level * 256 plus that level's
  // share of the cube index (18 per red step, 1 per green step, 6 per blue
  // step inside a half of three blue levels, 108 for the second half).
  int32_t cubeRedKey[ChannelValues];
  int32_t cubeGreenKey[ChannelValues];
  int32_t cubeBlueKey[ChannelValues];
  int32_t square[ChannelValues];         // v²
  int32_t squareFrom128[ChannelValues];  // (v - 0x80)²
  int32_t squareFrom192[ChannelValues];  // (v - 0xC0)²
  // For the sum S = R+G+B: (3L² - 2LS) * 256 + index of the nearest grey L,
  // the lower grey where two are equally near.
  int32_t greyKeyBySum[SumValues];
};

constexpr SearchTables buildSearchTables() {
  SearchTables t{};
  for (int v = 0; v < ChannelValues; ++v) {
    int step = (v + CubeStep / 2) / CubeStep;  // 0 for 0x00 .. 5 for 0xFF
    int error = v - step * CubeStep;
    int position = 5 - step;                   // the palette lists 0xFF first
    int bluePart = position < 3 ? 6 * position : 108 + 6 * (position - 3);
    t.cubeRedKey[v] = error * error * 256 + 18 * position;
    t.cubeGreenKey[v] = error * error * 256 + position;
    t.cubeBlueKey[v] = error * error * 256 + bluePart;
    t.square[v] = v * v;
    t.squareFrom128[v] = (v - 0x80) * (v - 0x80);
    t.squareFrom192[v] = (v - 0xC0) * (v - 0xC0);
  }
  for (int sum = 0; sum < SumValues; ++sum) {
    int best = 0;
    for (int k = 1; k < GreyCount; ++k) {
      int candidate = 3 * GreyLevels[k] * GreyLevels[k] - 2 * GreyLevels[k] * sum;
      int current = 3 * GreyLevels[best] * GreyLevels[best] - 2 * GreyLevels[best] * sum;
      if (candidate < current) best = k;
    }
    int offset = 3 * GreyLevels[best] * GreyLevels[best] - 2 * GreyLevels[best] * sum;
    t.greyKeyBySum[sum] = offset * 256 + FirstGreyIndex + best;
  }
  return t;
}

constexpr SearchTables Tables = buildSearchTables();

inline int32_t smaller(int32_t a, int32_t b) { return b < a ? b : a; }

bool isBlack(const uint8_t* pixel) { return (pixel[0] | pixel[1] | pixel[2]) == 0; }

inline uint8_t search(uint8_t red, uint8_t green, uint8_t blue) {
  const SearchTables& t = Tables;
  int32_t cube = t.cubeRedKey[red] + t.cubeGreenKey[green] + t.cubeBlueKey[blue];
  // The cube's black lives at 230; the other cube indices stay below 215.
  if ((cube & 0xFF) == CubeBlackIndex) cube += FirstBlackIndex - CubeBlackIndex;

  int32_t sumOfSquares = t.square[red] + t.square[green] + t.square[blue];
  int32_t grey = sumOfSquares * 256 + t.greyKeyBySum[red + green + blue];

  int32_t silver = (t.squareFrom192[red] + t.squareFrom192[green] + t.squareFrom192[blue]) * 256 + 225;
  int32_t maroon = (t.squareFrom128[red] + t.square[green] + t.square[blue]) * 256 + 226;
  int32_t purple = (t.squareFrom128[red] + t.square[green] + t.squareFrom128[blue]) * 256 + 227;
  int32_t darkGreen = (t.square[red] + t.squareFrom128[green] + t.square[blue]) * 256 + 228;
  int32_t teal = (t.square[red] + t.squareFrom128[green] + t.squareFrom128[blue]) * 256 + 229;

  int32_t best = smaller(smaller(smaller(cube, grey), smaller(silver, maroon)),
                         smaller(smaller(purple, darkGreen), teal));
  return static_cast<uint8_t>(best & 0xFF);
}

// Pure black, then the last colour, then the search. The caller passes the
// cache entry: while a row is converted it lives in a local copy, which the
// compiler can keep in registers (the destination bytes could alias the
// caller's entry).
inline uint8_t lookUpWithCache(LastColourCache* cache, uint8_t red, uint8_t green, uint8_t blue) {
  if ((red | green | blue) == 0) return 255;
  if (cache->red == red && cache->green == green && cache->blue == blue) return cache->index;
  uint8_t index = search(red, green, blue);
  *cache = {red, green, blue, index};
  return index;
}

void convertRowOneByOne(const uint8_t* pixels, uint16_t count, uint8_t* destination, bool filterOn,
                        LastColourCache* entry) {
  LastColourCache cache = *entry;
  if (filterOn) {
    const uint8_t* pixel = pixels;
    for (uint16_t i = 0; i < count; ++i, pixel += PixelBytes) {
      const uint8_t* s = isBlack(pixel) ? filterSource(pixels, count, i, true) : pixel;
      destination[i] = lookUpWithCache(&cache, s[2], s[1], s[0]);
    }
  } else {
    const uint8_t* s = pixels;
    for (uint16_t i = 0; i < count; ++i, s += PixelBytes)
      destination[i] = lookUpWithCache(&cache, s[2], s[1], s[0]);
  }
  *entry = cache;
}

#if PALETTIZE_WIDE_SEARCH

bool processorHasAvx2() {
  // Also true only where the system saves the AVX registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

WideRowSearch wideRowSearch(SearchPath path) {
  switch (path) {
    case SearchSse2: return searchRowSse2;
    case SearchAvx2: return searchRowAvx2;
    case SearchPortable: break;
  }
  return nullptr;
}

#else

bool processorHasAvx2() { return false; }

#endif

SearchPath fastestSearchPath() {
  if (!PALETTIZE_WIDE_SEARCH) return SearchPortable;
  return processorHasAvx2() ? SearchAvx2 : SearchSse2;
}

// Set before main runs, and afterwards only by tests between conversions.
SearchPath currentSearchPath = fastestSearchPath();

#if PALETTIZE_WIDE_SEARCH
// The filter after a wide search, which gave every black pixel 255: a black
// pixel whose source is another pixel takes that one's index. Sources are
// never black, or 255 is right already; and a pixel that is not black is
// never changed, so every index read here is still the search's.
void applyFilter(const uint8_t* pixels, uint16_t count, uint8_t* destination) {
  const uint8_t* pixel = pixels;
  for (uint16_t i = 0; i < count; ++i, pixel += PixelBytes) {
    if (!isBlack(pixel)) continue;
    const uint8_t* s = filterSource(pixels, count, i, true);
    if (!isBlack(s)) destination[i] = destination[(s - pixels) / PixelBytes];
  }
}
#endif

}  // namespace

uint8_t searchPaletteIndex(uint8_t red, uint8_t green, uint8_t blue) {
  return search(red, green, blue);
}

bool searchPathAvailable(SearchPath path) {
  switch (path) {
    case SearchPortable: return true;
    case SearchSse2: return PALETTIZE_WIDE_SEARCH;
    case SearchAvx2: return PALETTIZE_WIDE_SEARCH && processorHasAvx2();
  }
  return false;
}

bool selectSearchPath(SearchPath path) {
  if (!searchPathAvailable(path)) return false;
  currentSearchPath = path;
  return true;
}

SearchPath selectedSearchPath() { return currentSearchPath; }

const uint8_t* filterSource(const uint8_t* pixels, uint16_t count, uint16_t i, bool filterOn) {
  const uint8_t* pixel = pixels + static_cast<size_t>(i) * PixelBytes;
  // A one-pixel row has no neighbour to borrow from: it keeps its pixel.
  if (!filterOn || count < 2 || !isBlack(pixel)) return pixel;
  if (i == 0) return pixel + PixelBytes;
  if (i == count - 1) return pixel - PixelBytes;
  if (!isBlack(pixel - PixelBytes)) return pixel - PixelBytes;
  if (!isBlack(pixel + PixelBytes)) return pixel + PixelBytes;
  return pixel;
}

void convertRowWithCache(const uint8_t* pixels, uint16_t count, uint8_t* destination,
                         bool filterOn, LastColourCache* cache) {
#if PALETTIZE_WIDE_SEARCH
  if (WideRowSearch searchRow = wideRowSearch(currentSearchPath)) {
    bool black = searchRow(pixels, count, destination);
    if (filterOn && black) applyFilter(pixels, count, destination);
    return;
  }
#endif
  convertRowOneByOne(pixels, count, destination, filterOn, cache);
}
