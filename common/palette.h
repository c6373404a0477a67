// The Palm OS 8-bit system palette, shared by keysvg (which paints with it)
// and palettize (which maps rendered pixels back to its indices).
#ifndef PALMKEYS_COMMON_PALETTE_H
#define PALMKEYS_COMMON_PALETTE_H

#include <cstdint>

struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

constexpr int PaletteSize = 256;

// Index 0..214: the 6x6x6 cube without black, 215..224: ten greys,
// 225..229: five extra colours, 230..255: black repeated 26 times.
extern const PaletteEntry (&PalmPalette)[PaletteSize];

#endif
