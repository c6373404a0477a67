// The row searches that use the x86-64 vector units, one per instruction
// set, each in its own file so that only the AVX2 one is compiled for AVX2.
#ifndef PALMKEYS_PALETTIZE_QUANTIZE_WIDE_H
#define PALMKEYS_PALETTIZE_QUANTIZE_WIDE_H

#include <cstdint>

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define PALETTIZE_WIDE_SEARCH 1
#else
#define PALETTIZE_WIDE_SEARCH 0
#endif

#if PALETTIZE_WIDE_SEARCH

// Writes the index of each of the count pixels (blue, green, red) to
// destination, pure black as 255 and no filter applied. Returns whether the
// row holds a pure-black pixel. Reads and writes nothing outside the row.
typedef bool (*WideRowSearch)(const uint8_t* pixels, uint16_t count, uint8_t* destination);

bool searchRowSse2(const uint8_t* pixels, uint16_t count, uint8_t* destination);
bool searchRowAvx2(const uint8_t* pixels, uint16_t count, uint8_t* destination);

#endif

#endif
