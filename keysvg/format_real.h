// The one number format of every real in the SVG document.
#ifndef PALMKEYS_KEYSVG_FORMAT_REAL_H
#define PALMKEYS_KEYSVG_FORMAT_REAL_H

#include <cstddef>
#include <cstdio>

// Room for any finite double: up to 309 integer digits, sign, point, 16 decimals.
constexpr size_t RealTextSize = 400;

// Writes value in fixed notation with 16 decimals after first rounding it to
// 17 significant digits, the way the handheld tool chain's C library prints
// "%.16Lf": 26.666666666666668 becomes 26.6666666666666680, not the exact
// binary expansion 26.6666666666666679. Both roundings go half up: first to
// 17 digits from the exact value, then, where fewer than 17 digits are
// shown, the 17-digit string at the last digit shown. Returns the text's
// length.
size_t formatReal(double value, char* buffer, size_t size);

// formatReal straight to a stream.
void writeReal(FILE* out, double value);

#endif
