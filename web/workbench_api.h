// The C entry points of the layout workbench, the browser page that draws a
// layout while it is edited. Compiled to WebAssembly with keysvg's own code,
// so the page shows exactly what the command-line keysvg writes.
//
// Every call that produces text leaves it in one result buffer, which stays
// valid until the next such call: the function returns its address and
// workbench_result_length() its length in bytes. Texts are single bytes
// (ISO-8859-1), as keysvg writes them; the structured ones are JSON made of
// ASCII only. Later checks (the layout-file findings, database listings)
// follow the same pattern: bytes in, a JSON text out.
#ifndef PALMKEYS_WEB_WORKBENCH_API_H
#define PALMKEYS_WEB_WORKBENCH_API_H

#include <cstddef>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define WORKBENCH_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define WORKBENCH_EXPORT
#endif

// The two pictures of one orientation.
enum WorkbenchPicture {
  WorkbenchVisible = 0,  // keysvg c and the author's switches
  WorkbenchMap = 1,      // keysvg i: filled with the characters' palette colours
};

extern "C" {

// Keeps a copy of the layout file's bytes, exactly as given.
WORKBENCH_EXPORT void workbench_set_layout(const unsigned char* bytes, size_t length);

// Draws one picture from the layout kept and returns its SVG text: the
// bytes keysvg prints for
//   keysvg [r] c [u] [s] [n] [f:FONT] g:LAYOUT   (WorkbenchVisible)
//   keysvg [r] i g:LAYOUT                          (WorkbenchMap)
// switches holds the letters u, s and n wanted (others are ignored); an
// empty font leaves out the f: argument. The switches and font are the
// visible picture's only; the map picture is the one the skin's map
// bitmap is made from, and takes none of them.
WORKBENCH_EXPORT const char* workbench_draw(int picture, int turned, const char* switches,
                                            const char* font);

// The key part of the last map picture drawn that covers the picture point
// (x, y), as JSON: {"found":false} in the margin outside every part, else
// {"found":true,"character":C,"colourCode":K,"palette":[R,G,B],
//  "patternLetter":L,"patternColour":[R,G,B]}
// where C is the character code (0 for a margin key), K its colour code
// (the palette index of the map picture), L the code of the pattern letter
// that colours it under the c switch (0 when no pattern cell names it and
// the colour-key table's fallback applies, and for a margin key), and the
// pattern colour the key's fill in the visible picture (for a margin key
// the blank colour).
WORKBENCH_EXPORT const char* workbench_part_at(double x, double y);

// The layout-file findings as a JSON array; empty until the checker of
// layout files is wired in.
WORKBENCH_EXPORT const char* workbench_findings();

// Length in bytes of the text the last call returned.
WORKBENCH_EXPORT size_t workbench_result_length();

}  // extern "C"

#endif
