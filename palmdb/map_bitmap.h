// The skin's map bitmap made from a layout without a renderer: the map
// picture computed from the key outlines (keysvg/map_raster) and converted
// by palettize's own conversion, the same bytes as make-skin's
// keymap-portrait.bitmap and keymap-landscape.bitmap (keysvg [r] i,
// rsvg-convert, ImageMagick on white, palettize -f); and the conversion of
// any picture's pixels the same way (the page's visible bitmap).
#ifndef PALMKEYS_PALMDB_MAP_BITMAP_H
#define PALMKEYS_PALMDB_MAP_BITMAP_H

#include <cstdint>
#include <vector>

#include "keysvg/layout.h"
#include "keysvg/map_raster.h"

// palettize -f's conversion (the black-artefact filter on) of width x
// height pixels of channels bytes each, red, green and blue first, top row
// first, into as many palette indices.
void convertPixelRows(const uint8_t* pixels, int channels, int width, int height, uint8_t* indices);

// The map picture's palette indices, width x height bytes, top row first:
// palettize's conversion of each row with the black-artefact filter on, as
// palettize -f converts a BMP of these pixels.
void convertMapPicture(const MapPicture& picture, uint8_t* indices);

// The whole Palm bitmap of RGBA pixels (top row first) put on white and
// converted, as ImageMagick's "-background white -alpha remove" and
// palettize -f make it of a rendering. False, leaving bitmap empty, for a
// size no Palm bitmap holds.
bool makeRgbaBitmap(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* bitmap);

// The whole Palm bitmap of the state's map picture: palettize's header,
// then the indices. False, leaving bitmap empty, when isMapPictureComputable
// refuses the state.
bool makeMapBitmap(LayoutState* state, std::vector<uint8_t>* bitmap);

// The map bitmap make-skin makes from these layout files (none: the
// built-in layout), turned for the landscape skin: the state set up as
// keysvg's arguments "[r] i g:FILE..." set it, a file that cannot be opened
// passed over as keysvg passes it over.
void makeLayoutMapBitmap(bool turned, const char* const* layoutFiles, int fileCount,
                         std::vector<uint8_t>* bitmap);

#endif
