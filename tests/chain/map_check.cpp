/*
 * Checks a map bitmap against the key layout it should show. The layout state yields key outlines,
 * which are clipped to the picture rectangle and reduced to an area and a centroid. The bitmap is
 * then tested twice: every pixel must hold a code the layout can produce, and the pixel at the
 * centroid of each large enough part must hold that part's code. The state has to be prepared
 * first, since grid, turning and picture size are all read from it.
 */
#include "tests/chain/map_check.h"

#include <cmath>
#include <string>

#include "keysvg/keyboard.h"
#include "keysvg/run.h"

namespace {

// One side of the picture rectangle as a half-plane: the points with
// sign * coordinate <= limit are inside.
struct ClipSide {
  bool alongX;  // the side bounds x (else y)
  // 1 for an upper bound, -1 for a lower one: x >= 0 is stored as -x <= 0.
  double sign;
  double limit;
};

// Points exactly on the side count as inside, so an outline that touches the picture's edge is not
// cut there.
bool inside(const Point& p, const ClipSide& side) {
  return side.sign * (side.alongX ? p.x : p.y) <= side.limit;
}

// Needs a and b on different sides of the edge, which also keeps the divisor from being zero. With
// a.x = 150, b.x = 170 and the side x <= 160, t is 0.5.
Point crossing(const Point& a, const Point& b, const ClipSide& side) {
  const double va = side.alongX ? a.x : a.y;
  const double vb = side.alongX ? b.x : b.y;
  const double edge = side.limit * side.sign;  // the coordinate of the side
  const double t = (edge - va) / (vb - va);
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

// Walks the edges from previous to current; vertex 0 pairs with the last one, which closes the
// outline. A crossing goes in before the current vertex, so the order around the outline is kept.
PicturePolygon clipSide(const PicturePolygon& polygon, const ClipSide& side) {
  PicturePolygon out;
  out.vertexCount = 0;
  const int n = polygon.vertexCount;
  for (int i = 0; i < n; ++i) {
    const Point& current = polygon.vertices[i];
    const Point& previous = polygon.vertices[(i + n - 1) % n];
    const bool currentIn = inside(current, side);
    const bool previousIn = inside(previous, side);
    // Each input vertex adds at most two output vertices; a convex polygon
    // clipped by a half-plane gains at most one vertex, so the room suffices
    // for the key outlines (at most 6 + 4 vertices).
    if (currentIn != previousIn && out.vertexCount < MaxClippedVertices)
      out.vertices[out.vertexCount++] = crossing(previous, current, side);
    if (currentIn && out.vertexCount < MaxClippedVertices) out.vertices[out.vertexCount++] = current;
  }
  return out;
}

// Passed through the void pointer of the callback; both pointers are borrowed from keyPartAreas
// for the length of its call.
struct AreaCollector {
  const LayoutState* state;
  std::vector<KeyPartArea>* areas;
};

void collectArea(const KeyPart& part, void* context) {
  AreaCollector* collector = static_cast<AreaCollector*>(context);
  const LayoutState& state = *collector->state;
  PicturePolygon polygon;
  polygon.vertexCount = part.outline->vertexCount;
  for (int i = 0; i < polygon.vertexCount; ++i) {
    const Point& v = part.outline->vertices[i];
    // The turned picture exchanges the key-local axes.
    polygon.vertices[i] = state.TurnedLayout ? Point{part.y + v.y, part.x + v.x}
                                             : Point{part.x + v.x, part.y + v.y};
  }
  PicturePolygon clipped = clipToPicture(polygon, state.PictureWidth, state.PictureHeight);
  KeyPartArea area;
  // The position in visiting order, taken before the part is appended.
  area.index = static_cast<int>(collector->areas->size());
  area.character = part.character;
  area.expectedCode = part.character == 0 ? 0 : colourCode(part.character);
  // polygonArea leaves the centroid alone when a part has no area, for example when it lies wholly
  // outside the picture, so it is set beforehand.
  area.centroidX = 0;
  area.centroidY = 0;
  area.area = polygonArea(clipped, &area.centroidX, &area.centroidY);
  collector->areas->push_back(area);
}

}  // namespace

PicturePolygon clipToPicture(const PicturePolygon& polygon, double width, double height) {
  const ClipSide sides[4] = {
      {true, -1.0, 0.0},      // x >= 0
      {true, 1.0, width},     // x <= width
      {false, -1.0, 0.0},     // y >= 0
      {false, 1.0, height},   // y <= height
  };
  PicturePolygon result = polygon;
  for (const ClipSide& side : sides) {
    if (result.vertexCount == 0) break;
    result = clipSide(result, side);
  }
  return result;
}

// Shoelace formula. The sum's sign depends on the vertex direction, which exchanging the axes
// reverses; it cancels in the centroid and fabs drops it from the area. The rectangle (0,0) (4,0)
// (4,2) (0,2) gives twiceArea 16 and sumX 96: area 8, centroid x 96 / 48 = 2.
double polygonArea(const PicturePolygon& polygon, double* centroidX, double* centroidY) {
  const int n = polygon.vertexCount;
  double twiceArea = 0;
  double sumX = 0;
  double sumY = 0;
  for (int i = 0; i < n; ++i) {
    const Point& a = polygon.vertices[i];
    const Point& b = polygon.vertices[(i + 1) % n];
    const double cross = a.x * b.y - b.x * a.y;
    twiceArea += cross;
    sumX += (a.x + b.x) * cross;
    sumY += (a.y + b.y) * cross;
  }
  if (n < 3 || std::fabs(twiceArea) < 1e-12) return 0;
  *centroidX = sumX / (3 * twiceArea);
  *centroidY = sumY / (3 * twiceArea);
  return std::fabs(twiceArea) / 2;
}

void prepareMapLayout(LayoutState* state, bool turned, const char* const* layoutFiles, int fileCount) {
  initLayoutState(state);
  std::vector<std::string> arguments;
  arguments.push_back(turned ? "ri" : "i");
  for (int i = 0; i < fileCount; ++i) arguments.push_back(std::string("g:") + layoutFiles[i]);
  // Pointers are taken only once the list of strings is complete, as a growing vector may move its
  // strings.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  processArguments(state, static_cast<int>(argv.size()), argv.data());
  setPictureSize(state);
}

std::vector<KeyPartArea> keyPartAreas(const LayoutState& state) {
  std::vector<KeyPartArea> areas;
  AreaCollector collector = {&state, &areas};
  forEachKeyPart(state, collectArea, &collector);
  return areas;
}

// The unsigned char cast keeps label characters above 127 from turning negative where char is
// signed.
void allowedMapCodes(const LayoutState& state, bool allowed[256]) {
  for (int code = 0; code < 256; ++code) allowed[code] = false;
  allowed[0] = true;
  // Positions beyond a short row are drawn as keys of character space.
  allowed[colourCode(' ')] = true;
  for (int row = 0; row < GridRows; ++row)
    for (const char* p = state.LabelGrid[row]; *p; ++p) allowed[colourCode(static_cast<unsigned char>(*p))] = true;
}

// Expects indices to hold one byte per pixel, row after row without padding.
MapCheckResult checkMapBitmap(const LayoutState& state, const unsigned char* indices, int width,
                              int height) {
  MapCheckResult result;
  result.partCount = 0;
  result.checkedParts = 0;
  result.skippedParts = 0;
  result.strayPixels = 0;
  result.firstStrayX = -1;
  result.firstStrayY = -1;
  result.firstStrayCode = -1;

  bool allowed[256];
  allowedMapCodes(state, allowed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char code = indices[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
      if (allowed[code]) continue;
      if (result.strayPixels == 0) {
        result.firstStrayX = x;
        result.firstStrayY = y;
        result.firstStrayCode = code;
      }
      ++result.strayPixels;
    }
  }

  const std::vector<KeyPartArea> areas = keyPartAreas(state);
  result.partCount = static_cast<int>(areas.size());
  if (width <= 0 || height <= 0) return result;
  for (const KeyPartArea& area : areas) {
    if (area.area < MinCheckedArea) {
      ++result.skippedParts;
      continue;
    }
    ++result.checkedParts;
    int x = static_cast<int>(std::floor(area.centroidX));
    int y = static_cast<int>(std::floor(area.centroidY));
    // A centroid on the far edge floors to width, one past the last column, so it is pulled back
    // to width - 1.
    x = x < 0 ? 0 : (x >= width ? width - 1 : x);
    y = y < 0 ? 0 : (y >= height ? height - 1 : y);
    const int found = indices[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
    if (found != area.expectedCode)
      result.mismatches.push_back({area.index, area.character, area.expectedCode, found, x, y});
  }
  return result;
}
