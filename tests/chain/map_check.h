// Checks a rendered and palettized map picture against the layout it was
// drawn from: every pixel must be white (0) or the colour code of one of the
// layout's characters, and the pixel at the centre of every key part must
// hold that part's own colour code.
#ifndef PALMKEYS_TESTS_CHAIN_MAP_CHECK_H
#define PALMKEYS_TESTS_CHAIN_MAP_CHECK_H

#include <vector>

#include "keysvg/layout.h"

// Parts whose visible area is below this many square pixels are not
// checked: too small to have a pixel of their own in the rendering.
constexpr double MinCheckedArea = 4.0;
constexpr int MaxClippedVertices = 16;

// A polygon in picture coordinates; a hexagon clipped by the four sides of
// the picture has at most 10 vertices.
struct PicturePolygon {
  int vertexCount;
  Point vertices[MaxClippedVertices];
};

// The visible part of a key part: its outline in picture coordinates (turned
// where the layout is), clipped to the picture.
struct KeyPartArea {
  int index;  // the part's place in drawing order
  unsigned char character;
  int expectedCode;  // colourCode(character), 0 for margin keys
  double area;       // of the clipped outline, square pixels
  double centroidX;  // of the clipped outline
  double centroidY;
};

struct MapMismatch {
  int partIndex;
  unsigned char character;
  int expectedCode;
  int foundCode;
  int x;  // the pixel looked at
  int y;
};

struct MapCheckResult {
  int partCount;
  int checkedParts;
  int skippedParts;  // visible area below MinCheckedArea
  std::vector<MapMismatch> mismatches;
  long strayPixels;  // pixels that are neither 0 nor a layout character's code
  int firstStrayX;
  int firstStrayY;
  int firstStrayCode;
};

// Clips a polygon to the rectangle 0 <= x <= width, 0 <= y <= height
// (Sutherland-Hodgman, one side at a time).
PicturePolygon clipToPicture(const PicturePolygon& polygon, double width, double height);

// Area and centroid of a simple polygon; area 0 (and the centroid left at
// 0, 0) for a degenerate one.
double polygonArea(const PicturePolygon& polygon, double* centroidX, double* centroidY);

// Sets up the state as keysvg sets it for the map picture ("keysvg i", with
// "r" first when turned, then "g:FILE" for each layout file in order), and
// sets the picture size.
void prepareMapLayout(LayoutState* state, bool turned, const char* const* layoutFiles, int fileCount);

// Every key part of the layout, in drawing order, with its visible area.
std::vector<KeyPartArea> keyPartAreas(const LayoutState& state);

// The codes a map pixel may hold: 0 and the colour codes of every character
// of the label grid, space included.
void allowedMapCodes(const LayoutState& state, bool allowed[256]);

// Checks the index rows of a palettized map picture (width x height bytes,
// top row first) against the layout.
MapCheckResult checkMapBitmap(const LayoutState& state, const unsigned char* indices, int width,
                              int height);

#endif
