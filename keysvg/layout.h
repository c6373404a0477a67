// The layout model of keysvg: every setting of the picture in one record,
// the five key outlines and the geometry of the honeycomb.
#ifndef PALMKEYS_KEYSVG_LAYOUT_H
#define PALMKEYS_KEYSVG_LAYOUT_H

#include <cstdint>
#include <deque>
#include <string>

constexpr int GridRows = 6;
constexpr int GridRowSize = 60;        // 59 characters and the NUL
constexpr int ColourKeyTableSize = 256;  // at most 255 rows before the terminator
constexpr int FontNameSize = 256;      // 255 characters and the NUL
constexpr int CodeCount = 256;

struct Colour {
  int32_t red;
  int32_t green;
  int32_t blue;
};

// A colour whose red component is negative means "none".
constexpr Colour NoColour = {-1, -1, -1};

struct ColourKey {
  unsigned char letter;  // 0 marks the terminator, whose colour is the fallback
  Colour colour;
};

struct Point {
  double x;
  double y;
};

enum OutlineKind {
  OutlineHexagon,
  OutlineTopHalf,
  OutlineBottomHalf,
  OutlineDiagonalLeft,
  OutlineDiagonalRight,
};

// A closed polygon in key-local coordinates (picture pixels, y downward,
// origin at the key's position); vertices in the order they are written.
struct KeyOutline {
  OutlineKind kind;
  int vertexCount;
  Point vertices[6];
};

extern const KeyOutline HexagonOutline;
extern const KeyOutline TopHalfOutline;
extern const KeyOutline BottomHalfOutline;
extern const KeyOutline DiagonalLeftOutline;
extern const KeyOutline DiagonalRightOutline;

// The picture: 320 x 126 pixels upright, the handheld's keyboard area; the
// turned picture (the r switch) exchanges the two.
constexpr int UprightPictureWidth = 320;
constexpr int UprightPictureHeight = 126;

struct PictureSize {
  int width;
  int height;
};

constexpr PictureSize pictureSize(bool turned) {
  return turned ? PictureSize{UprightPictureHeight, UprightPictureWidth}
                : PictureSize{UprightPictureWidth, UprightPictureHeight};
}

// Geometry of the honeycomb. Every value is the double nearest to the
// fraction in the comment; the arithmetic that uses them is plain double
// arithmetic, in a fixed order, so that the printed digits are reproducible.
constexpr double KeyPitch = 26.666666666666668;         // 80/3, the key width
constexpr double RowPitch = 22.235294117647058;         // 378/17, 3/4 of the key height
constexpr double OddRowStart = -13.333333333333334;     // -40/3, half a key to the left
constexpr double RowLength = UprightPictureWidth;       // keys are placed while x < this
constexpr double JoinTolerance = 2.9647058823529413;    // 252/85, a tenth of the key height
// 0.8 * KeyPitch in double: one unit in the last place above the double nearest 64/3.
constexpr double SplitEdgeReach = 21.333333333333336;

struct LayoutState {
  char LabelGrid[GridRows][GridRowSize];
  char ColourPatternGrid[GridRows][GridRowSize];
  ColourKey ColourKeyTable[ColourKeyTableSize];
  Colour BoundaryColour;
  Colour TextColour;
  Colour BlankColour;
  Colour MarginColour;  // always white: not configurable
  char TextFont[FontNameSize];
  char TextFontStyle[FontNameSize];
  char TextFontWeight[FontNameSize];
  // Per-character texts; null when absent. Several codes may point at one
  // text (a range entry). The texts live in TextStore, which never moves an
  // element once added, and are released with the state.
  const char* ReformatTable[CodeCount];
  const char* RelabelTable[CodeCount];
  std::deque<std::string> TextStore;
  bool CrispMode;
  bool TurnedLayout;
  bool NoFillPath;
  bool StrokeOutline;
  bool PatternColouring;
  bool UpperCaseLabels;
  int PictureWidth;
  int PictureHeight;
};

bool sameColour(const Colour& a, const Colour& b);

// Whether two layouts draw the same pictures: the same values where the
// layout reader sets them (the grids, the colour-key rows up to the
// terminator, whose colour is the fallback, the colours, the fonts and the
// per-character texts); the switches are not compared.
bool sameLayout(const LayoutState& a, const LayoutState& b);

// Fills every field with the built-in layout.
void initLayoutState(LayoutState* state);

// Sets PictureWidth and PictureHeight for the orientation TurnedLayout names.
void setPictureSize(LayoutState* state);

// Copies a font name, cutting it to FontNameSize - 1 characters.
void setFontName(char (&font)[FontNameSize], const char* value);

#endif
