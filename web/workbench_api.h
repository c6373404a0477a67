// The C entry points of the layout workbench, the browser page that draws a
// layout while it is edited. Compiled to WebAssembly with keysvg's own code,
// so the page shows exactly what the command-line keysvg writes.
//
// Every call that produces text leaves it in one result buffer, which stays
// valid until the next such call: the function returns its address and
// workbench_result_length() its length in bytes. Texts are single bytes
// (ISO-8859-1), as keysvg writes them; the structured ones are JSON, ASCII
// but for the findings' texts (UTF-8, as keylayout prints them). Bitmaps
// come back as their RGBA bytes.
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

// What keylayout check finds in the layout kept (both orientations, as
// without -r), as a JSON array in its order:
//   [{"line":L,"severity":"warning"|"error","text":T}, ...]
// The markup check is the browser's XML parser in the page
// (web/markup_browser.cpp); there is no font check in the page.
WORKBENCH_EXPORT const char* workbench_findings();

// --- Trying a skin: a Palm database of keyboard and map bitmaps ---------
// The database is read by the project's reader. The browser inflates the
// compressed record envelopes (zlib is not built for the page): the page
// asks for each envelope's stream, inflates it and hands the bytes back.

// Reads a database from bytes and keeps it. Returns
//   {"ok":true,"envelopes":[I, ...]}   records whose envelope header holds
//   {"ok":false,"error":TEXT}          recsqueeze's message for a damaged file
WORKBENCH_EXPORT const char* workbench_open_database(const unsigned char* bytes, size_t length);

// The zlib stream inside record index's envelope (its bytes as the result).
WORKBENCH_EXPORT const char* workbench_envelope_stream(int index);

// Hands back what the browser inflated from that stream; length -1 when
// it could not inflate it. Returns 1 when the bytes are the original size
// the envelope names (they take the record's place), else 0 (the record
// stays as stored, a damaged envelope).
WORKBENCH_EXPORT int workbench_restore_record(int index, const unsigned char* bytes, long length);

// palmdb list's text for the database kept, headed by label.
WORKBENCH_EXPORT const char* workbench_database_listing(const char* label);

// Which resource id holds which picture of a skin (palmdb's skin layout):
//   {"portrait":{"keyboard":ID,"keymap":ID},"landscape":{...}}
WORKBENCH_EXPORT const char* workbench_skin_layout();

// The skin's pictures: every "Tbmp" resource of the skin layout that is a
// whole 8-bit Palm bitmap, as JSON [{"id":ID,"width":W,"height":H}, ...].
WORKBENCH_EXPORT const char* workbench_skin_pictures();

// Resource id's pixels through the Palm palette, as width x height RGBA
// bytes, top row first; empty when it is no picture of the skin.
WORKBENCH_EXPORT const char* workbench_skin_rgba(int id);

// The character a tap at pixel (x, y) of the map bitmap id types, as the
// handheld does: the palette index there is a colour code (keysvg's
// colourCode), so index k types the character whose code is k, and 1 to
// 26 type 230 to 255, which fold onto them (a control character is no
// key). 0 (white, the margin), indexes 230 and above, a point outside the
// map and an id that is no map picture type nothing: -1.
WORKBENCH_EXPORT int workbench_map_character(int id, int x, int y);

// Length in bytes of the text the last call returned.
WORKBENCH_EXPORT size_t workbench_result_length();

}  // extern "C"

#endif
