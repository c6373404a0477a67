#include "common/palette.h"

namespace {

struct PaletteTable {
  PaletteEntry entries[PaletteSize];
};

constexpr uint8_t CubeLevels[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
constexpr uint8_t GreyLevels[10] = {0x11, 0x22, 0x44, 0x55, 0x77,
                                    0x88, 0xAA, 0xBB, 0xDD, 0xEE};

// The cube is stored in two halves by blue (FF CC 99, then 66 33 00); inside
// a half red changes slowest and green fastest:
// index = 108 * half + 18 * red + 6 * blueInHalf + green.
// Its last position, pure black, would be 215 and is left out.
constexpr PaletteTable buildPalette() {
  PaletteTable t{};
  for (int half = 0; half < 2; ++half)
    for (int r = 0; r < 6; ++r)
      for (int b = 0; b < 3; ++b)
        for (int g = 0; g < 6; ++g) {
          int index = 108 * half + 18 * r + 6 * b + g;
          if (index >= 215) continue;
          t.entries[index] = {CubeLevels[r], CubeLevels[g], CubeLevels[3 * half + b]};
        }
  for (int i = 0; i < 10; ++i)
    t.entries[215 + i] = {GreyLevels[i], GreyLevels[i], GreyLevels[i]};
  t.entries[225] = {0xC0, 0xC0, 0xC0};
  t.entries[226] = {0x80, 0x00, 0x00};
  t.entries[227] = {0x80, 0x00, 0x80};
  t.entries[228] = {0x00, 0x80, 0x00};
  t.entries[229] = {0x00, 0x80, 0x80};
  for (int i = 230; i < PaletteSize; ++i) t.entries[i] = {0, 0, 0};
  return t;
}

constexpr PaletteTable Table = buildPalette();

}  // namespace

// Bound to a constant expression, so the table is filled before any code runs.
const PaletteEntry (&PalmPalette)[PaletteSize] = Table.entries;
