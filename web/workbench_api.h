// The C entry points of the layout workbench, the browser page that draws a
// layout while it is edited. Compiled to WebAssembly with keysvg's own code,
// so the page shows exactly what the command-line keysvg writes.
//
// Every call that produces text leaves it in one result buffer, which stays
// valid until the next such call: the function returns its address and
// workbench_result_length() its length in bytes. Layouts and pictures are
// the handheld's bytes, one byte per character, as keysvg reads and writes
// them; the structured results are JSON in UTF-8, and so is the listing.
// Bitmaps come back as their RGBA bytes.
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

// How many elements a picture (keysvg's bytes) draws, its <use> and
// url(#...) references followed (keylayout/markup_cost.h): at most
// workbench_most_drawn_elements() + 1, which means too many to draw; -1
// when it is not well-formed XML. A label's markup can make a picture of
// a few kilobytes that no browser finishes drawing: the page asks first.
WORKBENCH_EXPORT long workbench_drawn_elements(const unsigned char* svg, size_t length);

// The most elements a picture the page draws may draw.
WORKBENCH_EXPORT long workbench_most_drawn_elements();

// --- Trying a skin: a Palm database of keyboard and map bitmaps ---------
// The database is read by the project's reader and its compressed record
// envelopes restored by the one restoring the programs use (zlib is built
// into the page): inflating stops at the size an envelope states.

// Reads a database from bytes and keeps it, its envelopes restored. Returns
//   {"ok":true}
//   {"ok":false,"error":TEXT}   recsqueeze's message for a damaged file, or
//                               why its records are not restored: their
//                               stated sizes add up to more than 64 MB, or
//                               memory ran short
// An envelope that does not restore to its stated size is listed as
// damaged, its record as stored.
WORKBENCH_EXPORT const char* workbench_open_database(const unsigned char* bytes, size_t length);

// palmdb list's text for the database kept, headed by label (UTF-8), as a
// UTF-8 terminal shows it.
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

// --- Making a skin: the layout kept as make-skin's skin database ----------
// The page makes each orientation's two bitmaps, then the database; the
// bitmaps are packed in make-skin's order whatever the order they came in.

// Forgets the bitmaps and the database made before.
WORKBENCH_EXPORT void workbench_make_begin();

// The orientation's map bitmap, computed from the layout kept (the bytes
// of make-skin's keymap bitmap). 1, or 0 when it cannot be computed.
WORKBENCH_EXPORT int workbench_make_map(int turned);

// The orientation's visible bitmap from the browser's rendering of the
// visible picture: width x height RGBA bytes, top row first, put on white
// and converted by palettize's conversion with the black-artefact filter.
// 1, or 0 when the size is not the picture's.
WORKBENCH_EXPORT int workbench_make_visible(int turned, const unsigned char* rgba, int width,
                                            int height);

// Packs the bitmaps made (palmdb pack) with both dates unixSeconds, as
// SOURCE_DATE_EPOCH sets them for make-skin, and compresses every record
// (recsqueeze -n). The names are make-skin's: PALM-NAME: of the layout as
// read for the picture (turnedNames: the landscape one), else "Keyboard
// skin"; FILENAME:, else "skin.prc". Returns
//   {"ok":true,"name":N,"fileName":F,"size":BYTES}   the names as UTF-8
//   {"ok":false,"error":TEXT}
WORKBENCH_EXPORT const char* workbench_make_skin(int turnedNames, double unixSeconds);

// The bytes of the database workbench_make_skin made last.
WORKBENCH_EXPORT const char* workbench_made_skin();

// --- The handheld's characters --------------------------------------------
// The one character set of common/handheld_charset.h: the page shows a
// layout's bytes by it, turns what is typed back into bytes by it, shows
// its pictures and tries its skins by it.

// The bytes as UTF-8 text, each byte as the handheld's character (128 is €).
WORKBENCH_EXPORT const char* workbench_handheld_to_utf8(const unsigned char* bytes, size_t length);

// How a file's bytes are encoded, as JSON {"utf8":B,"byteOrderMark":B}:
// UTF-8 when they start with the byte-order mark or are well-formed UTF-8
// holding a sequence of two bytes or more; else the handheld's bytes.
WORKBENCH_EXPORT const char* workbench_text_encoding(const unsigned char* bytes, size_t length);

// Converts UTF-8 text to the handheld's bytes (a byte-order mark dropped),
// and keeps them for workbench_converted_bytes(). keepControls 1 keeps the
// control characters U+0081 to U+009F as their bytes (for text made from a
// file's bytes), 0 refuses them as in a text a person wrote. Returns
//   {"byteOrderMark":B,"unheld":[{"line":L,"column":C,"codePoint":U,"text":T}, ...]}
// listing every character the handheld cannot hold (left out of the bytes),
// T the message naming it (UTF-8).
WORKBENCH_EXPORT const char* workbench_convert_text(const unsigned char* text, size_t length,
                                                    int keepControls);

// The bytes of the last conversion.
WORKBENCH_EXPORT const char* workbench_converted_bytes();

// The copy of a picture (keysvg's bytes) that a browser is shown: UTF-8,
// its declaration saying so. Chromium refuses every byte above 0x7F in an
// SVG image whatever encoding the document declares; this copy reads alike
// in every browser, 128 as €.
WORKBENCH_EXPORT const char* workbench_picture_for_browsers(const unsigned char* svg, size_t length);

// The special keys: every character that keysvg draws as a symbol (B as
// "←", S as "⇧", ...), as JSON [{"character":C,"symbol":TEXT}, ...].
WORKBENCH_EXPORT const char* workbench_key_symbols();

// --- Editing the layout key by key (web/workbench_edit.cpp) ---------------
// On the bytes workbench_set_layout kept; turned names the orientation. A
// key is a key of the label grid: row 0 to 5 and cell, its two places
// 2 * cell and 2 * cell + 1 of the row. Lines and columns count from 1.

// The grid key under the picture point (x, y), as JSON (UTF-8):
//   {"found":false}   off every key, and on the keys around the grid
//   {"found":true,"row":R,"cell":C,"chars":"ab","codes":[97,98],
//    "split":B,"blank":B,"merged":[[R,C],...],"part":P,"code":K,
//    "label":L,"symbol":"S"|null,"patternLetter":"A","colour":[r,g,b],
//    "decidedAt":{"row":R,"cell":C,"line":L,"column":K}|null,"mapCode":M,
//    "relabel":T|null,"reformat":T|null,"outline":[[x,y],...],
//    "where":{"label":{"line":L,"column":K}|null,"pattern":{...}|null,
//             "colourRow":{"line":L}|null,"relabel":{"line":L}|null,
//             "reformat":{"line":L}|null}}
// chars are the key's characters ("" a blank key; codes then [32]), merged
// the blank keys a blank key merges with; part is the half under the point
// (0, or 1 for the second character of a split key), whose character (code),
// label, pattern letter and colour follow; symbol is the letter standing
// for the symbol drawn, unless relabelled; decidedAt the place whose pattern
// letter colours the character when it is another key's (its first place);
// mapCode the palette index of the map picture; outline the whole key in
// the picture's coordinates; where the lines (null: built in).
WORKBENCH_EXPORT const char* workbench_key_at(int turned, double x, double y);

// The same for the key next to (row, cell) in direction 0 left, 1 right,
// 2 up, 3 down as seen in the orientation's picture ({"found":false} at an
// edge), and for the key at (row, cell) itself (its first half).
WORKBENCH_EXPORT const char* workbench_key_near(int turned, int row, int cell, int direction);
WORKBENCH_EXPORT const char* workbench_key_place(int turned, int row, int cell);

// The pattern letters the orientation's keys use, each once in the order
// of the keys, with the colour each gives: [["A",[R,G,B]], ...].
WORKBENCH_EXPORT const char* workbench_key_colours(int turned);

// Changes the key (row, cell) as changeJson (UTF-8) says, with any of
//   {"chars":"ab"|"a"|"", "patternLetter":"A", "colour":[r,g,b],
//    "relabel":T|null, "reformat":T|null, "part":0|1}
// ("" a blank key, null removes the entry, a symbol is its letter; part
// picks one half of a split key for the others, which otherwise concern
// every character of the key). The smallest edit of the bytes kept:
//   {"ok":true,"start":S,"removed":N,"inserted":M,"note":TEXT}
//   {"ok":false,"error":TEXT}
// where the bytes from S, N of them, are replaced by M new ones; the new
// bytes are workbench_edited_bytes(). Refused when a character is none of
// the handheld's, or keylayout check would find something new.
WORKBENCH_EXPORT const char* workbench_edit_key(int turned, int row, int cell, const char* changeJson);

// Exchanges the characters and pattern letters of two keys; as above.
WORKBENCH_EXPORT const char* workbench_swap_keys(int turned, int row1, int cell1, int row2, int cell2);

// The bytes of the last edit that succeeded (empty after a refusal).
WORKBENCH_EXPORT const char* workbench_edited_bytes();

// Length in bytes of the text the last call returned.
WORKBENCH_EXPORT size_t workbench_result_length();

}  // extern "C"

#endif
