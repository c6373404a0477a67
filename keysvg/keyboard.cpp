/*
 * Walks the honeycomb of keys row by row, cuts each label cell into one or two coloured key parts,
 * and hands these to a visitor. Drawing is one such visitor: it writes up to two SVG paths for a
 * part and then its label, which is laid out in the box measured from the outline. Positions and
 * join flags stay in unturned, key-local terms until outlinePoint swaps the axes, so the turned
 * picture shares the same walk. Colours come either from the palette or, through a character's
 * first place in the label grid, from the pattern letter there and the colour key table.
 */
#include "keysvg/keyboard.h"

#include <cstring>

#include "keysvg/format_real.h"
#include "keysvg/labels.h"
#include "common/palette.h"

namespace {

constexpr int FirstRow = -1;  // margin row above the keyboard
constexpr int LastRow = 6;    // margin row below it, wholly outside the picture

// Characters before the first NUL. The search stops at GridRowSize, so a row that fills its array
// without a NUL is still measured within bounds.
size_t rowLength(const char* row) {
  const void* end = memchr(row, '\0', GridRowSize);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - row) : GridRowSize;
}

// The index comes from colourCode and so lies in 0..229.
Colour paletteColour(int index) {
  const PaletteEntry& e = PalmPalette[index];
  return {e.red, e.green, e.blue};
}

Colour fillColour(const LayoutState& state, unsigned char character) {
  return state.PatternColouring ? patternColour(state, character)
                                : paletteColour(colourCode(character));
}

struct Placement {
  const LayoutState& state;
  KeyPartVisitor visit;
  void* context;
};

// The row of -1 marks a part without a grid place, which must not be used to index the grids.
constexpr GridPlace NoPlace = {-1, 0};

// The part lives only for the duration of the visit. A visitor that wants to keep it has to copy
// it.
void placePart(const Placement& placement, double x, double y, const KeyOutline& outline,
               unsigned char character, bool joinLeft, bool joinRight, GridPlace place) {
  const Colour colour = fillColour(placement.state, character);
  KeyPart part = {x, y, &outline, colour, character, joinLeft, joinRight, place};
  placement.visit(part, placement.context);
}

void placeMarginKey(const Placement& placement, double x, double y) {
  const LayoutState& state = placement.state;
  const Colour colour = state.PatternColouring ? state.BlankColour : state.MarginColour;
  KeyPart part = {x, y, &HexagonOutline, colour, 0, false, false, NoPlace};
  placement.visit(part, placement.context);
}

// The key at position `position` of label row `row`, standing at (x, y).
void placeLabelKey(const Placement& placement, int row, int position, double x, double y) {
  const LayoutState& state = placement.state;
  const char* cells = state.LabelGrid[row];
  const long length = static_cast<long>(rowLength(cells));
  long cell = position;
  // The turned keyboard takes each row's cells from right to left.
  if (state.TurnedLayout && 2L * position < length) cell = length / 2 - position - 1;
  // A turned row of odd length also ends up here with a negative cell: for length 5, positions 0
  // and 1 take cells 1 and 0, and position 2 gives 5 / 2 - 2 - 1 = -1.
  if (cell < 0 || 2 * cell >= length) {
    placePart(placement, x, y, HexagonOutline, ' ', false, false, NoPlace);
    return;
  }
  const GridPlace firstPlace = {row, static_cast<int>(2 * cell)};
  const GridPlace secondPlace = {row, static_cast<int>(2 * cell + 1)};
  const unsigned char first = static_cast<unsigned char>(cells[2 * cell]);
  // A row of odd length ends in half a cell: its second character is the NUL.
  const unsigned char second = static_cast<unsigned char>(cells[2 * cell + 1]);

  if (second == ' ' && first != ' ') {
    placePart(placement, x, y, HexagonOutline, first, false, false, firstPlace);
  } else if (second == ' ') {
    // A blank key merges with a blank neighbour by leaving out the shared edge.
    bool towardsNext = 2 * cell + 2 < length && cells[2 * cell + 2] == ' ';
    // Both characters of the previous cell must be blank, while for the next cell the first one
    // decides: a blank key before the cell " k" leaves out its right edge.
    bool towardsPrevious = cell > 0 && cells[2 * cell - 1] == ' ' && cells[2 * cell - 2] == ' ';
    // Turning reverses the order of the cells, so the next cell stands at the smaller x and its
    // join becomes the left one.
    if (state.TurnedLayout)
      placePart(placement, x, y, HexagonOutline, ' ', towardsNext, towardsPrevious, firstPlace);
    else
      placePart(placement, x, y, HexagonOutline, ' ', towardsPrevious, towardsNext, firstPlace);
  } else {
    // A split key cut by the picture's end is halved so both parts stay visible.
    bool atEdge = x < 0 || x + SplitEdgeReach > RowLength;
    placePart(placement, x, y, atEdge ? TopHalfOutline : DiagonalLeftOutline, first, false, false,
              firstPlace);
    placePart(placement, x, y, atEdge ? BottomHalfOutline : DiagonalRightOutline, second, false,
              false, secondPlace);
  }
}

struct DrawTarget {
  FILE* out;
  const LayoutState* state;
};

void drawPart(const KeyPart& part, void* context) {
  const DrawTarget* target = static_cast<const DrawTarget*>(context);
  drawKey(target->out, *target->state, part.x, part.y, *part.outline, part.colour, part.character,
          part.joinLeft, part.joinRight);
}

bool isVerticalEdge(const Point& from, const Point& to) {
  return from.x - to.x < JoinTolerance && to.x - from.x < JoinTolerance;
}

bool isNear(double value, double target) {
  return value - target < JoinTolerance && target - value < JoinTolerance;
}

}  // namespace

int colourCode(unsigned char character) {
  return character < 230 ? character : character - 229;
}

// Leaves *place untouched when it returns false. The NUL is never found, because rowLength ends
// each row before it.
bool patternPlace(const LayoutState& state, unsigned char character, GridPlace* place) {
  for (int row = 0; row < GridRows; ++row) {
    const char* cells = state.LabelGrid[row];
    size_t length = rowLength(cells);
    for (size_t p = 0; p < length; ++p) {
      if (static_cast<unsigned char>(cells[p]) != character) continue;
      // A space counts only as the first character of a cell.
      if (character == ' ' && p % 2 != 0) continue;
      *place = {row, static_cast<int>(p)};
      return true;
    }
  }
  return false;
}

// The place must come from a successful patternPlace or from a part whose row is not -1, since
// nothing is checked here.
unsigned char patternLetterAt(const LayoutState& state, const GridPlace& place) {
  return static_cast<unsigned char>(state.ColourPatternGrid[place.row][place.position]);
}

// The first row with the letter wins over later duplicates. The last table entry is never
// examined, so it can serve as terminator even when all the others are in use.
const ColourKey* colourKeyRow(const LayoutState& state, unsigned char letter) {
  // The rows end at the terminator, the first entry whose letter is 0.
  for (int i = 0; i < ColourKeyTableSize - 1 && state.ColourKeyTable[i].letter != 0; ++i)
    if (state.ColourKeyTable[i].letter == letter) return &state.ColourKeyTable[i];
  return nullptr;
}

Colour letterColour(const LayoutState& state, unsigned char letter) {
  const ColourKey* row = colourKeyRow(state, letter);
  if (row) return row->colour;
  // Stops at the last entry at the latest, matching the bound in colourKeyRow.
  int terminator = 0;
  while (terminator < ColourKeyTableSize - 1 && state.ColourKeyTable[terminator].letter != 0)
    ++terminator;
  return state.ColourKeyTable[terminator].colour;
}

Colour patternColour(const LayoutState& state, unsigned char character) {
  GridPlace place;
  // A character nowhere in the grid takes the fallback, as the letter 0,
  // which no row has, does.
  return letterColour(state, patternPlace(state, character, &place) ? patternLetterAt(state, place) : 0);
}

Point outlinePoint(const LayoutState& state, double x, double y, const Point& vertex) {
  if (state.TurnedLayout) return Point{y + vertex.y, x + vertex.x};
  return Point{x + vertex.x, y + vertex.y};
}

// The caller must already have written the opening d=" that the closing text ends. Joined sides
// still count towards the box, since their vertices are visited all the same.
KeyBox writeOutline(FILE* out, const LayoutState& state, double x, double y,
                    const KeyOutline& outline, bool joinLeft, bool joinRight) {
  // Starts inside out so that the first vertices pull it into shape. An outline wholly outside
  // stays inverted: in the default picture of height 126, row 6 starts at y 133.4, which leaves
  // minY at 126 and maxY clamped to 125.
  KeyBox box = {static_cast<double>(state.PictureWidth), static_cast<double>(state.PictureHeight),
                0, 0};
  const int n = outline.vertexCount;
  char command = 'M';
  // Runs one step past the last vertex to return to vertex 0, so the closing side can be left out
  // like the others.
  for (int i = 0; i <= n; ++i) {
    const Point& vertex = outline.vertices[i % n];
    const Point point = outlinePoint(state, x, y, vertex);
    const double pointX = point.x;
    const double pointY = point.y;
    if (out) {
      fputc(command, out);
      fputc(' ', out);
      writeReal(out, pointX);
      fputc(',', out);
      writeReal(out, pointY);
      fputc(' ', out);
    }
    // A "move" instead of a "line" leaves out a joined vertical side. The
    // tests are made in key-local coordinates, before turning.
    const Point& next = outline.vertices[(i + 1) % n];
    bool leftSide = joinLeft && isNear(vertex.x, 0);
    bool rightSide = joinRight && isNear(vertex.x, KeyPitch);
    // Chosen here for the next vertex written. With joinRight, a blank key at x 26.67 gets "L
    // 53.33,7.41 M 53.33,22.24": the pen jumps down the right side.
    command = isVerticalEdge(vertex, next) && (leftSide || rightSide) ? 'M' : 'L';

    if (pointX < box.minX) box.minX = pointX;
    if (pointX > box.maxX) box.maxX = pointX;
    if (pointY < box.minY) box.minY = pointY;
    if (pointY > box.maxY) box.maxY = pointY;
  }
  if (box.minX < 0) box.minX = 0;
  if (box.minY < 0) box.minY = 0;
  if (box.maxX > state.PictureWidth - 1) box.maxX = state.PictureWidth - 1;
  if (box.maxY > state.PictureHeight - 1) box.maxY = state.PictureHeight - 1;
  if (out) fputs("\"/>\n", out);
  return box;
}

void drawKey(FILE* out, const LayoutState& state, double x, double y, const KeyOutline& outline,
             Colour colour, unsigned char character, bool joinLeft, bool joinRight) {
  const char* rendering = state.CrispMode ? "crispEdges" : "geometricPrecision";
  bool written = false;
  KeyBox box = {0, 0, 0, 0};
  // The fill path ignores the joins. A "move" splits the path into subpaths that are filled
  // separately, which would leave a gap in the key at a joined right side.
  if (!state.NoFillPath) {
    fprintf(out,
            "<path style=\"fill-opacity:1.0; fill:rgb(%d,%d,%d); shape-rendering:%s\"\nd=\"",
            colour.red, colour.green, colour.blue, rendering);
    box = writeOutline(out, state, x, y, outline, false, false);
    written = true;
  }
  // A negative red, as in NoColour, means no boundary and drops this path.
  if (state.BoundaryColour.red >= 0) {
    fprintf(out, "<path style=\"fill-opacity:1.0; fill:rgb(%d,%d,%d); shape-rendering:%s",
            colour.red, colour.green, colour.blue, rendering);
    if (state.StrokeOutline)
      fprintf(out, "; stroke:rgb(%d,%d,%d); stroke-width:1", state.BoundaryColour.red,
              state.BoundaryColour.green, state.BoundaryColour.blue);
    fputs("\"\nd=\"", out);
    box = writeOutline(out, state, x, y, outline, joinLeft, joinRight);
    written = true;
  }
  // Nothing was drawn, but the label still needs the box, so the outline is only measured.
  if (!written) box = writeOutline(nullptr, state, x, y, outline, joinLeft, joinRight);
  writeKeyLabel(out, state, character, outline, x, box);
}

void forEachKeyPart(const LayoutState& state, KeyPartVisitor visit, void* context) {
  const Placement placement = {state, visit, context};
  for (int row = FirstRow; row <= LastRow; ++row) {
    const double y = static_cast<double>(row) * RowPitch;
    // In C++ -1 % 2 is -1, so the test against 0 rightly counts the upper margin row as odd. Even
    // rows hold 12 keys from x 0, odd rows 13 from x -13.33.
    double x = row % 2 == 0 ? 0 : OddRowStart;
    int position = 0;
    do {
      if (row < 0 || row >= GridRows)
        placeMarginKey(placement, x, y);
      else
        placeLabelKey(placement, row, position, x, y);
      // The repeated addition decides the last decimals in the document: eleven steps give
      // 293.3333333333333100, whereas 11 * KeyPitch would print as 293.3333333333333700.
      x = x + KeyPitch;
      ++position;
    } while (x < RowLength);
  }
}

void drawKeyboard(FILE* out, const LayoutState& state) {
  DrawTarget target = {out, &state};
  forEachKeyPart(state, drawPart, &target);
}
