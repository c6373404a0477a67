// The map picture as pixels, computed from the key outlines without a
// renderer: exactly what rsvg-convert (librsvg 2.54 over cairo 1.16) draws
// for keysvg's colour-coded picture (the i switch), put on white.
//
// With shape-rendering:crispEdges librsvg fills each path without
// anti-aliasing, and cairo's non-anti-aliased fill decides every pixel on
// its own: whether its centre is inside the path, after the coordinates
// are snapped to 1/256 pixel, by cairo's own integer scan conversion, whose
// rule for a centre on an outline is followed here to the last bit. The
// keys are filled in drawing order, so where two outlines share an edge
// the later key takes the pixels the rule gives it.
#ifndef PALMKEYS_KEYSVG_MAP_RASTER_H
#define PALMKEYS_KEYSVG_MAP_RASTER_H

#include <cstdint>

#include "keysvg/keyboard.h"
#include "keysvg/layout.h"

// The picture's pixels either way round: 320 x 126, or 126 x 320 turned.
constexpr int MapPicturePixelCount = 320 * 126;

struct MapPicture {
  int width;
  int height;
  uint8_t rgb[MapPicturePixelCount * 3];  // red, green, blue a pixel, top row first
};

// A point as cairo keeps it: 24.8 fixed point, 1/256 pixel.
struct FixedPoint {
  int32_t x;
  int32_t y;
};

// The most vertices fillCrispPolygon takes.
constexpr int CrispPolygonMaxPoints = 8;

// The fixed-point value cairo stores for a coordinate: the nearest 1/256,
// a tie to the even one.
int32_t fixedFromDouble(double value);

// A coordinate as keysvg prints it and librsvg reads it back: the text of
// formatReal, read as the nearest double.
double printedCoordinate(double value);

// Fills the closed polygon points[0..count-1] in colour, with the non-zero
// rule, the way cairo 1.16 fills one path of a move and lines without
// anti-aliasing on a surface of the picture's size. Returns false, filling
// nothing, for more than CrispPolygonMaxPoints points and for a polygon of
// horizontal and vertical sides alone, which cairo fills as boxes, by
// another rule (every key outline has slanted sides).
bool fillCrispPolygon(MapPicture* picture, const FixedPoint* points, int count, Colour colour);

// Fills the fill path keysvg writes for one key part, its coordinates as
// printed and read back.
void fillMapPart(MapPicture* picture, const LayoutState& state, const KeyPart& part);

// Whether keysvg draws the state's picture as fills alone that this file
// computes: crisp (the i switch), no stroke, and the fill path of every key
// written.
bool isMapPictureComputable(const LayoutState& state);

// The map picture of the state, turned or not, as keysvg draws it after the
// same switches and layout files (keysvg [r] i g:LAYOUT...): sets the
// picture size as keysvg does, starts from white and fills every key part
// in drawing order. Returns false, drawing nothing, when
// isMapPictureComputable refuses the state.
bool drawMapPicture(LayoutState* state, MapPicture* picture);

#endif
