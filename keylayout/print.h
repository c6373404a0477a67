// keylayout print: a layout as a layout file, with comments, to start from.
#ifndef PALMKEYS_KEYLAYOUT_PRINT_H
#define PALMKEYS_KEYLAYOUT_PRINT_H

#include <cstdio>
#include <string>

#include "keysvg/layout.h"

// Writes state as a layout file that keysvg reads back to the same picture.
// The font family is left in a comment, so that keysvg's f: argument still
// chooses it. With turnedPart the grids go in a LANDSCAPE: part, which only
// the turned picture reads.
void writeLayoutFile(FILE* out, const LayoutState& state, bool turnedPart);

// One grid of a layout as writeLayoutFile writes it: the keyword line
// (LABELS: or COLOR-PATTERN:) and the six rows, each ended by LF.
std::string layoutGridText(const char* keyword, const char (*grid)[GridRowSize]);

// One COLOR-KEY: row, "letter red green blue", without its line end.
std::string colourKeyRowText(const ColourKey& key);

// One RELABEL: or REFORMAT: entry, "c:text", or "c-d:text" for the
// characters first to last, without its line end.
std::string codeTextEntry(unsigned char first, unsigned char last, const std::string& text);

#endif
