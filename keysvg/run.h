// The keysvg run: command line, palette mapping table, SVG document frame.
#ifndef PALMKEYS_KEYSVG_RUN_H
#define PALMKEYS_KEYSVG_RUN_H

#include <cstdio>

#include "keysvg/layout.h"

// Walks the arguments (program name excluded) left to right, setting
// switches, the text font, and reading each g: file as it is met. Returns
// true when a p switch asked for the palette mapping table; arguments after
// it are not looked at.
bool processArguments(LayoutState* state, int argc, const char* const* argv);

// The table that maps character codes 32..255 to their palette colours.
void printPaletteMapping(FILE* out);

// The document's first line. Every byte of the document is one character,
// as in layout files; the declaration names ISO-8859-1, which reads every
// byte as the handheld's character but 128 (common/handheld_charset.h),
// and keysvg writes its own label for 128 as a reference to €.
extern const char SvgDeclaration[];

// Sets the picture size and writes the whole SVG document.
void writeSvgDocument(FILE* out, LayoutState* state);

// The whole run; returns the exit status (always 0).
int runKeysvg(FILE* out, LayoutState* state, int argc, const char* const* argv);

#endif
