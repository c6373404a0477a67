#include "keysvg/map_raster.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "keysvg/format_real.h"
#include "keysvg/keyboard.h"

// How cairo 1.16 fills a path without anti-aliasing, step by step, as the
// rest of this file follows it (every quantity in 1/256 pixel):
//
// 1. The path: each coordinate becomes fixed point, the nearest 1/256 with
//    ties to even. A line to the current point is left out, and a line that
//    goes on in the direction of the one before replaces it.
// 2. The polygon: every line of the path and the closing line of each
//    subpath become an edge from its upper to its lower end, with a
//    direction (+1 drawn downwards, -1 upwards); horizontal lines are left
//    out. Where the path's extents, rounded out to whole pixels, reach
//    beyond the surface, every edge is clipped to the box where the two
//    meet: a part beyond the left or the right side of the box becomes a
//    vertical edge on that side, its ends found with truncating integer
//    division.
// 3. The scan: the pixels looked at are the polygon's extents rounded out,
//    within the surface. An edge takes part in pixel row r when its top is
//    at or above the row's centre, r + 128/256, and its bottom below it;
//    its x in that row is taken at r + 127/256, rounded down to 1/256. The
//    edges of a row, in order of x, add up their directions; where the sum
//    leaves zero a span starts at the pixel whose centre is at or right of
//    that x (the x rounded to a whole pixel, a half down), where it comes
//    back to zero the span ends before the pixel rounded the same way. So a
//    centre exactly on a left edge is inside, on a right edge outside. A
//    span that ends less than two pixels before the next one starts joins
//    it: a gap of one pixel is filled.
// 4. Every pixel of a span takes the fill colour; a later path covers an
//    earlier one.

namespace {

constexpr int64_t FixedOne = 256;
// cairo's "round down" to a whole pixel adds this before it floors: a half
// rounds down.
constexpr int64_t BelowHalf = 127;

constexpr int MaxEdges = 3 * CrispPolygonMaxPoints;

constexpr Colour White = {255, 255, 255};

// floor(a / b) for b > 0.
int64_t floorDivide(int64_t a, int64_t b) {
  int64_t quotient = a / b;
  return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
}

int floorPixel(int32_t f) { return static_cast<int>(floorDivide(f, FixedOne)); }
int ceilPixel(int32_t f) { return static_cast<int>(-floorDivide(-static_cast<int64_t>(f), FixedOne)); }
// The whole pixel nearest to f, a half rounded down.
int roundDownPixel(int64_t f) { return static_cast<int>(floorDivide(f + BelowHalf, FixedOne)); }

struct FixedBox {
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
};

struct PolygonEdge {
  FixedPoint p1;  // the line the edge lies on, p1 the upper end
  FixedPoint p2;
  int32_t top;  // the part of the line that counts
  int32_t bottom;
  int direction;
};

struct CrispPolygon {
  PolygonEdge edges[MaxEdges];
  int count;
  FixedBox extents;
  bool clipped;
  FixedBox limit;
};

// a * b / c with the quotient truncated, as cairo's intersections divide.
int32_t multiplyDivide(int32_t a, int32_t b, int32_t c) {
  return static_cast<int32_t>(static_cast<int64_t>(a) * b / c);
}

int32_t lineYForX(const FixedPoint& p1, const FixedPoint& p2, int32_t x) {
  if (x == p1.x) return p1.y;
  if (x == p2.x) return p2.y;
  int32_t dx = p2.x - p1.x;
  return dx == 0 ? p1.y : p1.y + multiplyDivide(x - p1.x, p2.y - p1.y, dx);
}

int32_t lineXForY(const FixedPoint& p1, const FixedPoint& p2, int32_t y) {
  if (y == p1.y) return p1.x;
  if (y == p2.y) return p2.x;
  int32_t dy = p2.y - p1.y;
  return dy == 0 ? p1.x : p1.x + multiplyDivide(y - p1.y, p2.x - p1.x, dy);
}

void widenExtentsX(FixedBox* extents, int32_t x) {
  if (x < extents->x1) extents->x1 = x;
  if (x > extents->x2) extents->x2 = x;
}

void addEdge(CrispPolygon* polygon, const FixedPoint& p1, const FixedPoint& p2, int32_t top,
             int32_t bottom, int direction) {
  if (polygon->count == MaxEdges) return;  // cannot happen: at most three a line
  polygon->edges[polygon->count++] = {p1, p2, top, bottom, direction};
  FixedBox* extents = &polygon->extents;
  if (top < extents->y1) extents->y1 = top;
  if (bottom > extents->y2) extents->y2 = bottom;
  // An end beyond the extents widens them by where the counted part ends.
  if (p1.x < extents->x1 || p1.x > extents->x2)
    widenExtentsX(extents, top == p1.y ? p1.x : lineXForY(p1, p2, top));
  if (p2.x < extents->x1 || p2.x > extents->x2)
    widenExtentsX(extents, bottom == p2.y ? p2.x : lineXForY(p1, p2, bottom));
}

// An edge of a line that crosses a side of the limit box: the parts of the
// line beyond a side become vertical edges on that side, found from where
// the line meets it, so that the winding inside the box stays the same.
void addEdgeAcrossSides(CrispPolygon* polygon, const FixedPoint& p1, const FixedPoint& p2,
                        int32_t top, int32_t bottom, int direction) {
  const FixedBox& limit = polygon->limit;
  const FixedPoint leftTop = {limit.x1, limit.y1};
  const FixedPoint leftBottom = {limit.x1, limit.y2};
  const FixedPoint rightTop = {limit.x2, limit.y1};
  const FixedPoint rightBottom = {limit.x2, limit.y2};
  const int32_t left = p1.x < p2.x ? p1.x : p2.x;
  const int32_t right = p1.x < p2.x ? p2.x : p1.x;
  if ((p1.x <= p2.x) == (p1.y <= p2.y)) {
    // Down to the right: above leftY the line is left of the box, below
    // rightY right of it.
    int32_t leftY = top;
    if (left < limit.x1) {
      leftY = lineYForX(p1, p2, limit.x1);
      if (lineXForY(p1, p2, leftY) < limit.x1) ++leftY;
    }
    if (leftY > bottom) leftY = bottom;
    if (top < leftY) {
      addEdge(polygon, leftTop, leftBottom, top, leftY, direction);
      top = leftY;
    }
    int32_t rightY = bottom;
    if (right > limit.x2) {
      rightY = lineYForX(p1, p2, limit.x2);
      if (lineXForY(p1, p2, rightY) > limit.x2) --rightY;
    }
    if (rightY < top) rightY = top;
    if (bottom > rightY) {
      addEdge(polygon, rightTop, rightBottom, rightY, bottom, direction);
      bottom = rightY;
    }
  } else {
    // Down to the left: above rightY the line is right of the box, below
    // leftY left of it.
    int32_t rightY = top;
    if (right > limit.x2) {
      rightY = lineYForX(p1, p2, limit.x2);
      if (lineXForY(p1, p2, rightY) > limit.x2) ++rightY;
    }
    if (rightY > bottom) rightY = bottom;
    if (top < rightY) {
      addEdge(polygon, rightTop, rightBottom, top, rightY, direction);
      top = rightY;
    }
    int32_t leftY = bottom;
    if (left < limit.x1) {
      leftY = lineYForX(p1, p2, limit.x1);
      if (lineXForY(p1, p2, leftY) < limit.x1) --leftY;
    }
    if (leftY < top) leftY = top;
    if (bottom > leftY) {
      addEdge(polygon, leftTop, leftBottom, leftY, bottom, direction);
      bottom = leftY;
    }
  }
  if (top != bottom) addEdge(polygon, p1, p2, top, bottom, direction);
}

void addClippedEdge(CrispPolygon* polygon, const FixedPoint& p1, const FixedPoint& p2,
                    int direction) {
  const FixedBox& limit = polygon->limit;
  if (p1.y >= limit.y2 || p2.y <= limit.y1) return;
  const int32_t top = p1.y > limit.y1 ? p1.y : limit.y1;
  const int32_t bottom = p2.y < limit.y2 ? p2.y : limit.y2;
  const int32_t left = p1.x < p2.x ? p1.x : p2.x;
  const int32_t right = p1.x < p2.x ? p2.x : p1.x;
  if (limit.x1 <= left && right <= limit.x2) {
    addEdge(polygon, p1, p2, top, bottom, direction);
  } else if (right <= limit.x1) {
    addEdge(polygon, {limit.x1, limit.y1}, {limit.x1, limit.y2}, top, bottom, direction);
  } else if (limit.x2 <= left) {
    addEdge(polygon, {limit.x2, limit.y1}, {limit.x2, limit.y2}, top, bottom, direction);
  } else {
    addEdgeAcrossSides(polygon, p1, p2, top, bottom, direction);
  }
}

// One line of the path from a to b.
void addLine(CrispPolygon* polygon, const FixedPoint& a, const FixedPoint& b) {
  if (a.y == b.y) return;
  const bool downwards = a.y < b.y;
  const FixedPoint& upper = downwards ? a : b;
  const FixedPoint& lower = downwards ? b : a;
  const int direction = downwards ? 1 : -1;
  if (polygon->clipped)
    addClippedEdge(polygon, upper, lower, direction);
  else
    addEdge(polygon, upper, lower, upper.y, lower.y, direction);
}

bool samePoint(const FixedPoint& a, const FixedPoint& b) { return a.x == b.x && a.y == b.y; }

// Whether a line from b to c goes on from the line from a to b in the same
// direction: equal slopes, neither component reversed.
bool continuesLine(const FixedPoint& a, const FixedPoint& b, const FixedPoint& c) {
  const int64_t dx1 = b.x - a.x, dy1 = b.y - a.y;
  const int64_t dx2 = c.x - b.x, dy2 = c.y - b.y;
  if (dy1 * dx2 != dy2 * dx1) return false;
  return ((dx1 ^ dx2) | (dy1 ^ dy2)) >= 0;
}

// The path's points after cairo's path building: a line back to the
// current point is left out, a line after a line left out or going on in
// its direction replaces it. Returns the number of points kept.
int buildPath(const FixedPoint* points, int count, FixedPoint* kept) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const FixedPoint& point = points[i];
    if (n >= 2) {
      if (samePoint(point, kept[n - 1])) continue;
      if (samePoint(kept[n - 2], kept[n - 1]) || continuesLine(kept[n - 2], kept[n - 1], point)) --n;
    }
    kept[n++] = point;
  }
  return n;
}

// Whether every line of the path, the closing one too, is horizontal or
// vertical. cairo fills such a path as boxes, by another rule.
bool isRectilinear(const FixedPoint* points, int count) {
  for (int i = 0; i < count; ++i) {
    const FixedPoint& a = points[i];
    const FixedPoint& b = points[(i + 1) % count];
    if (a.x != b.x && a.y != b.y) return false;
  }
  return true;
}

// The path's extents rounded out to whole pixels, against the surface:
// whether they reach beyond it, and the box where the two meet. Returns
// false when they do not meet.
bool findLimit(const FixedPoint* points, int count, int width, int height, bool* beyond,
               FixedBox* limit) {
  int32_t x1 = points[0].x, y1 = points[0].y, x2 = x1, y2 = y1;
  for (int i = 1; i < count; ++i) {
    if (points[i].x < x1) x1 = points[i].x;
    if (points[i].x > x2) x2 = points[i].x;
    if (points[i].y < y1) y1 = points[i].y;
    if (points[i].y > y2) y2 = points[i].y;
  }
  if (x1 >= x2 || y1 >= y2) return false;  // cairo takes such a path as empty
  int left = floorPixel(x1), top = floorPixel(y1), right = ceilPixel(x2), bottom = ceilPixel(y2);
  *beyond = left < 0 || top < 0 || right > width || bottom > height;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > width) right = width;
  if (bottom > height) bottom = height;
  if (left >= right || top >= bottom) return false;
  *limit = {static_cast<int32_t>(left * FixedOne), static_cast<int32_t>(top * FixedOne),
            static_cast<int32_t>(right * FixedOne), static_cast<int32_t>(bottom * FixedOne)};
  return true;
}

// An edge as the scan takes it: the pixel rows it takes part in and its x
// in each.
struct ScanEdge {
  int firstRow;
  int endRow;  // one past the last
  FixedPoint p1;
  int64_t dx;
  int64_t dy;
  int direction;
};

// The edge's x in pixel row row, taken 127/256 below the row's top and
// rounded down to 1/256.
int64_t scanX(const ScanEdge& edge, int row) {
  if (edge.dx == 0) return edge.p1.x;
  return edge.p1.x + floorDivide((row * FixedOne + BelowHalf - edge.p1.y) * edge.dx, edge.dy);
}

struct Crossing {
  int64_t x;
  int direction;
};

void paintSpan(MapPicture* picture, int row, int from, int to, Colour colour) {
  uint8_t* pixel = picture->rgb + (static_cast<size_t>(row) * picture->width + from) * 3;
  for (int x = from; x < to; ++x, pixel += 3) {
    pixel[0] = static_cast<uint8_t>(colour.red);
    pixel[1] = static_cast<uint8_t>(colour.green);
    pixel[2] = static_cast<uint8_t>(colour.blue);
  }
}

// One pixel row: the crossings in order of x, their directions summed;
// spans run between where the sum leaves zero and where it comes back,
// joined across a gap of one pixel, within [left, right).
void scanRow(MapPicture* picture, int row, Crossing* crossings, int count, int left, int right,
             Colour colour) {
  for (int i = 1; i < count; ++i) {
    Crossing c = crossings[i];
    int j = i;
    for (; j > 0 && crossings[j - 1].x > c.x; --j) crossings[j] = crossings[j - 1];
    crossings[j] = c;
  }
  int winding = 0;
  int spanStart = INT_MIN;
  for (int i = 0; i < count; ++i) {
    const int end = roundDownPixel(crossings[i].x);
    winding += crossings[i].direction;
    if (winding != 0) {
      if (spanStart == INT_MIN) spanStart = end;
      continue;
    }
    const bool last = i + 1 == count;
    if (last || roundDownPixel(crossings[i + 1].x) > end + 1) {
      int from = spanStart < left ? left : spanStart;
      int to = end > right ? right : end;
      if (to > from) paintSpan(picture, row, from, to, colour);
      spanStart = INT_MIN;
    }
  }
}

void scanPolygon(MapPicture* picture, const CrispPolygon& polygon, Colour colour) {
  const FixedBox& e = polygon.extents;
  int left = floorPixel(e.x1), right = ceilPixel(e.x2);
  int top = floorPixel(e.y1), bottom = ceilPixel(e.y2);
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > picture->width) right = picture->width;
  if (bottom > picture->height) bottom = picture->height;
  if (left >= right || top >= bottom) return;

  ScanEdge edges[MaxEdges];
  int count = 0;
  for (int i = 0; i < polygon.count; ++i) {
    const PolygonEdge& edge = polygon.edges[i];
    ScanEdge scan;
    scan.firstRow = roundDownPixel(edge.top);
    scan.endRow = roundDownPixel(edge.bottom);
    if (scan.firstRow < top) scan.firstRow = top;
    if (scan.endRow > bottom) scan.endRow = bottom;
    if (scan.endRow <= scan.firstRow) continue;
    scan.p1 = edge.p1;
    scan.dx = static_cast<int64_t>(edge.p2.x) - edge.p1.x;
    scan.dy = static_cast<int64_t>(edge.p2.y) - edge.p1.y;
    scan.direction = edge.direction;
    edges[count++] = scan;
  }
  Crossing crossings[MaxEdges];
  for (int row = top; row < bottom; ++row) {
    int n = 0;
    for (int i = 0; i < count; ++i)
      if (edges[i].firstRow <= row && row < edges[i].endRow)
        crossings[n++] = {scanX(edges[i], row), edges[i].direction};
    if (n > 0) scanRow(picture, row, crossings, n, left, right, colour);
  }
}

}  // namespace

int32_t fixedFromDouble(double value) {
  // Scaling by 256 is exact; nearbyint rounds a tie to even in the default
  // rounding mode, as cairo's addition of 1.5 * 2^44 does.
  return static_cast<int32_t>(std::nearbyint(value * static_cast<double>(FixedOne)));
}

double printedCoordinate(double value) {
  char text[RealTextSize];
  formatReal(value, text, sizeof text);
  // Read as librsvg reads it, correctly rounded; strtod takes the point in
  // the C locale, which no program here leaves.
  return strtod(text, nullptr);
}

bool fillCrispPolygon(MapPicture* picture, const FixedPoint* points, int count, Colour colour) {
  if (count > CrispPolygonMaxPoints) return false;
  FixedPoint kept[CrispPolygonMaxPoints];
  const int n = buildPath(points, count, kept);
  if (isRectilinear(kept, n)) return false;
  CrispPolygon polygon;
  polygon.count = 0;
  polygon.extents = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  if (!findLimit(kept, n, picture->width, picture->height, &polygon.clipped, &polygon.limit))
    return true;
  for (int i = 0; i < n; ++i) addLine(&polygon, kept[i], kept[(i + 1) % n]);
  if (polygon.count > 0) scanPolygon(picture, polygon, colour);
  return true;
}

namespace {

struct MapDrawing {
  const LayoutState* state;
  MapPicture* picture;
};

void fillPart(const KeyPart& part, void* context) {
  const MapDrawing* drawing = static_cast<const MapDrawing*>(context);
  fillMapPart(drawing->picture, *drawing->state, part);
}

}  // namespace

void fillMapPart(MapPicture* picture, const LayoutState& state, const KeyPart& part) {
  // The fill path as writeOutline writes it without joins: every vertex in
  // order, then the first again.
  const KeyOutline& outline = *part.outline;
  const int n = outline.vertexCount;
  FixedPoint points[CrispPolygonMaxPoints];
  for (int i = 0; i <= n; ++i) {
    const Point point = outlinePoint(state, part.x, part.y, outline.vertices[i % n]);
    points[i] = {fixedFromDouble(printedCoordinate(point.x)), fixedFromDouble(printedCoordinate(point.y))};
  }
  fillCrispPolygon(picture, points, n + 1, part.colour);
}

bool isMapPictureComputable(const LayoutState& state) {
  // The outline path keysvg writes after each fill path has the same colour
  // and lies within it: it never changes a pixel the fill path left.
  return state.CrispMode && !state.StrokeOutline && !state.NoFillPath;
}

bool drawMapPicture(LayoutState* state, MapPicture* picture) {
  if (!isMapPictureComputable(*state)) return false;
  setPictureSize(state);
  picture->width = state->PictureWidth;
  picture->height = state->PictureHeight;
  const int pixels = picture->width * picture->height;
  for (int i = 0; i < pixels; ++i) {
    picture->rgb[3 * i] = static_cast<uint8_t>(White.red);
    picture->rgb[3 * i + 1] = static_cast<uint8_t>(White.green);
    picture->rgb[3 * i + 2] = static_cast<uint8_t>(White.blue);
  }
  MapDrawing drawing = {state, picture};
  forEachKeyPart(*state, fillPart, &drawing);
  return true;
}
