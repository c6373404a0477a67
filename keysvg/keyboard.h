// Placement of the keys, their outline paths and fill colours.
#ifndef PALMKEYS_KEYSVG_KEYBOARD_H
#define PALMKEYS_KEYSVG_KEYBOARD_H

#include <cstdio>

#include "keysvg/layout.h"

// Bounding box of a written outline in picture coordinates (after turning),
// clamped to the picture.
struct KeyBox {
  double minX;
  double minY;
  double maxX;
  double maxY;
};

// A place in the label grid: the row and position of one character. The
// pattern letter for it stands at the same place of the colour pattern
// grid. A key is one cell of its row, the two places 2 * cell and
// 2 * cell + 1: its character or, split, its two characters.
struct GridPlace {
  int row;  // -1: no place (margin keys, and keys beyond their row's end)
  int position;
};

// One key part as the placement hands it to drawKey.
struct KeyPart {
  double x;  // position of the key-local origin, before any turning
  double y;
  const KeyOutline* outline;
  Colour colour;            // fill colour
  unsigned char character;  // 0 for margin keys
  bool joinLeft;            // leave the left vertical edge out of the outline path
  bool joinRight;
  GridPlace place;          // where its character stands in the label grid
};

typedef void (*KeyPartVisitor)(const KeyPart& part, void* context);

// Palette index of a character: itself below 230, codes 230..255 folded onto 1..26.
int colourCode(unsigned char character);

// The place whose pattern letter colours a character under
// PatternColouring: the first place of the character in the label grid, row
// by row, a blank counting only as the first character of a cell. False
// when the character stands nowhere in the grid.
bool patternPlace(const LayoutState& state, unsigned char character, GridPlace* place);

// The pattern letter at a place of the grid.
unsigned char patternLetterAt(const LayoutState& state, const GridPlace& place);

// The COLOR-KEY: row of a pattern letter; null when it has none, and the
// table's fallback colour (its terminator's) applies.
const ColourKey* colourKeyRow(const LayoutState& state, unsigned char letter);

// The colour a pattern letter gives under PatternColouring: its
// COLOR-KEY: row's, else the fallback colour.
Colour letterColour(const LayoutState& state, unsigned char letter);

// Display colour of a character under PatternColouring: the colour-key row
// of the letter at its pattern place, else the fallback colour.
Colour patternColour(const LayoutState& state, unsigned char character);

// Where a vertex of an outline placed at (x, y) lies in the picture: the
// turned keyboard swaps the axes.
Point outlinePoint(const LayoutState& state, double x, double y, const Point& vertex);

// Writes the vertex list of one path and its closing text (when out is not
// null) and returns the clamped box of the outline at (x, y).
KeyBox writeOutline(FILE* out, const LayoutState& state, double x, double y,
                    const KeyOutline& outline, bool joinLeft, bool joinRight);

// One key part: its fill path, its outline path and its label.
void drawKey(FILE* out, const LayoutState& state, double x, double y, const KeyOutline& outline,
             Colour colour, unsigned char character, bool joinLeft, bool joinRight);

// Every key part, margin rows included, in drawing order.
void forEachKeyPart(const LayoutState& state, KeyPartVisitor visit, void* context);

// All keys, margin rows included, in drawing order.
void drawKeyboard(FILE* out, const LayoutState& state);

#endif
