// The map computed without a renderer (keysvg/map_raster, palmdb/map_bitmap)
// against the chain it stands in for: keysvg's map picture rendered by
// rsvg-convert, put on white by ImageMagick and converted by palettize -f,
// with the rendering commands of make-skin's own shell library. Every pixel
// and every byte of the Palm bitmap must be equal, for the built-in layout,
// the sample, generated layouts, and every key part alone at every place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/palm_bitmap.h"
#include "keysvg/keyboard.h"
#include "keysvg/map_raster.h"
#include "keysvg/run.h"
#include "palettize/bmp.h"
#include "palmdb/map_bitmap.h"
#include "tests/chain/chain_support.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

const std::string Bin = PALMKEYS_BIN_DIR;
const std::string Source = PALMKEYS_SOURCE_DIR;
const std::string SampleLayout = Source + "/examples/layout.txt";
const std::string RenderLibrary = Source + "/tools/lib/render.sh";

// One picture to render: base.svg is written by keysvg with these
// arguments, or is already there when they are empty.
struct Rendering {
  std::string base;
  std::vector<std::string> keysvgArguments;
  bool turned;
};

// Renders every picture in one shell, as make-skin does each: the SVG to
// PNG, the PNG on white to a 24-bit BMP (checked), palettize -f to the
// Palm bitmap.
void renderAll(const std::vector<Rendering>& renderings) {
  std::string script = ". " + quote(RenderLibrary) + " || exit 1\n";
  for (const Rendering& r : renderings) {
    const std::string svg = quote(r.base + ".svg"), png = quote(r.base + ".png");
    const std::string bmp = quote(r.base + ".bmp"), bitmap = quote(r.base + ".bitmap");
    if (!r.keysvgArguments.empty()) {
      script += quote(Bin + "/keysvg");
      for (const std::string& argument : r.keysvgArguments) script += " " + quote(argument);
      script += " > " + svg + " || exit 1\n";
    }
    script += "render_svg_png " + svg + " " + png + " && png_to_bmp24 " + png + " " + bmp +
              " && check_bmp24 " + quote(PALMDB_BINARY) + " " + bmp + (r.turned ? " 126 320" : " 320 126") +
              " && " + quote(Bin + "/palettize") + " -f " + bmp + " " + bitmap + " && rm -f " + svg + " " +
              png + " || exit 1\n";
  }
  const std::string scriptPath = renderings.front().base + ".sh";
  writeText(scriptPath, script);
  std::string output;
  ASSERT_EQ(run("bash " + quote(scriptPath), &output), 0) << output;
  std::remove(scriptPath.c_str());
}

// The BMP's pixels as red, green, blue, top row first.
std::vector<uint8_t> bmpPixels(const Bytes& bmp, int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  if (bmp.size() < BmpHeaderSize) return rgb;
  const BmpHeader header = parseBmpHeader(bmp.data());
  const size_t stride = bmpStride(header.width);
  if (header.width != width || header.height != height ||
      bmp.size() < header.pixelDataOffset + stride * height)
    return rgb;
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = bmp.data() + header.pixelDataOffset + stride * (height - 1 - y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = row[3 * x + 2 - c];
  }
  return rgb;
}

// The pixels that differ, the first few of them named.
std::string pixelDifferences(const MapPicture& computed, const std::vector<uint8_t>& rendered, int* count) {
  std::string named;
  *count = 0;
  for (int y = 0; y < computed.height; ++y)
    for (int x = 0; x < computed.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * computed.width + x) * 3;
      if (computed.rgb[at] == rendered[at] && computed.rgb[at + 1] == rendered[at + 1] &&
          computed.rgb[at + 2] == rendered[at + 2])
        continue;
      if (++*count <= 5)
        named += " (" + std::to_string(x) + "," + std::to_string(y) + "): computed " +
                 std::to_string(computed.rgb[at]) + "," + std::to_string(computed.rgb[at + 1]) + "," +
                 std::to_string(computed.rgb[at + 2]) + ", rendered " + std::to_string(rendered[at]) + "," +
                 std::to_string(rendered[at + 1]) + "," + std::to_string(rendered[at + 2]);
    }
  return named;
}

// Holds the rendering of r, then removes its files: its pixels equal to
// computed, and its Palm bitmap to bitmap when that is not empty.
void expectRenderedAs(const Rendering& r, const MapPicture& computed, const std::vector<uint8_t>& bitmap,
                      const std::string& what) {
  const std::vector<uint8_t> rendered =
      bmpPixels(readFile(r.base + ".bmp"), computed.width, computed.height);
  int differing = 0;
  const std::string named = pixelDifferences(computed, rendered, &differing);
  EXPECT_EQ(differing, 0) << what << ":" << named;
  if (!bitmap.empty()) {
    const Bytes palettized = readFile(r.base + ".bitmap");
    EXPECT_TRUE(Bytes(bitmap.begin(), bitmap.end()) == palettized) << what << ": the Palm bitmaps differ";
  }
  std::remove((r.base + ".bmp").c_str());
  std::remove((r.base + ".bitmap").c_str());
}

class ComputedMap : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { removeTree(dir); }

  // Renders the layouts' map pictures (keysvg [r] i g:FILE) and holds each
  // against the computed picture and bitmap of the same arguments.
  void expectLayoutsRenderedAsComputed(const std::vector<std::string>& layouts) {
    std::vector<Rendering> renderings;
    for (size_t i = 0; i < layouts.size(); ++i)
      for (bool turned : {false, true}) {
        Rendering r = {dir + "/map-" + std::to_string(i) + (turned ? "-r" : ""), {}, turned};
        if (turned) r.keysvgArguments.push_back("r");
        r.keysvgArguments.push_back("i");
        if (!layouts[i].empty()) r.keysvgArguments.push_back("g:" + layouts[i]);
        renderings.push_back(r);
      }
    renderAll(renderings);
    std::unique_ptr<MapPicture> computed(new MapPicture);
    for (const Rendering& r : renderings) {
      std::unique_ptr<LayoutState> state(new LayoutState);
      initLayoutState(state.get());
      std::vector<const char*> argv;
      for (const std::string& argument : r.keysvgArguments) argv.push_back(argument.c_str());
      processArguments(state.get(), static_cast<int>(argv.size()), argv.data());
      ASSERT_TRUE(drawMapPicture(state.get(), computed.get()));
      std::vector<uint8_t> bitmap;
      ASSERT_TRUE(makeMapBitmap(state.get(), &bitmap));
      std::string what = "keysvg";
      for (const std::string& argument : r.keysvgArguments) what += " " + argument;
      expectRenderedAs(r, *computed, bitmap, what);
    }
  }

  std::string dir;
};

TEST_F(ComputedMap, BuiltInLayoutAndSampleAreRenderedAsComputed) {
  REQUIRE_RENDERER();
  expectLayoutsRenderedAsComputed({"", SampleLayout});
}

// --- Generated layouts ---------------------------------------------------
// Reproducible: mt19937 is the same sequence everywhere, and only its raw
// numbers are used (the standard's distributions may differ between
// libraries).

unsigned pick(std::mt19937* random, unsigned count) { return static_cast<unsigned>((*random)() % count); }

// A character that is not blank: printable ASCII or the upper half of
// ISO-8859-1 (the folded colour codes 230 to 255 among them).
char anyCharacter(std::mt19937* random) {
  const unsigned code = pick(random, 94 + 128);
  return static_cast<char>(code < 94 ? 33 + code : 128 + (code - 94));
}

// One grid row of cells keys wide: single keys, keys split in two (some
// with a blank first half), runs of blank keys that merge, and at the
// picture's ends often a split key, which is halved there.
std::string generatedRow(std::mt19937* random, int keys, bool halvesAtEnds) {
  std::string row;
  for (int key = 0; key < keys; ++key) {
    const bool end = key == 0 || key == keys - 1;
    const unsigned kind = halvesAtEnds && end && pick(random, 2) == 0 ? 1 : pick(random, 10);
    if (kind == 0) {
      const int run = 1 + static_cast<int>(pick(random, 4));
      for (int i = 0; i < run && key < keys; ++i, ++key) row += "  ";
      --key;
    } else if (kind <= 3) {
      row += pick(random, 6) == 0 ? ' ' : anyCharacter(random);
      row += anyCharacter(random);
    } else {
      row += anyCharacter(random);
      row += ' ';
    }
  }
  return row;
}

// A layout file of six generated label rows (12, 13, 12, 13, 12, 13
// keys); one in four without key outlines in the picture.
std::string generatedLayout(std::mt19937* random) {
  std::string text = "LABELS:\n";
  for (int row = 0; row < 6; ++row) text += generatedRow(random, row % 2 == 0 ? 12 : 13, row % 2 == 1) + "\n";
  if (pick(random, 4) == 0) text += "BOUNDARY-COLOR:\nb\n";
  return text;
}

constexpr int GeneratedLayoutCount = 150;
constexpr int LayoutsPerBatch = 25;

TEST_F(ComputedMap, GeneratedLayoutsAreRenderedAsComputed) {
  REQUIRE_RENDERER();
  std::mt19937 random(20240611);
  for (int first = 0; first < GeneratedLayoutCount; first += LayoutsPerBatch) {
    std::vector<std::string> layouts;
    for (int i = first; i < first + LayoutsPerBatch; ++i) {
      const std::string path = dir + "/layout-" + std::to_string(i) + ".txt";
      writeText(path, generatedLayout(&random));
      layouts.push_back(path);
    }
    expectLayoutsRenderedAsComputed(layouts);
    if (HasFailure()) return;
  }
}

// --- Every key part alone ------------------------------------------------
// A part's pixels depend only on its outline, its place and the orientation,
// and a later part covers an earlier one; so with every kind of part at
// every place rendered alone, the computed map is the rendered one for any
// layout. Parts two places apart in a row, or two rows apart, do not touch:
// four pictures per kind and orientation show every part on its own.

struct PartKind {
  const char* what;
  const KeyOutline* outline;
  bool joinLeft;
  bool joinRight;
};

const PartKind PartKinds[] = {
    {"key", &HexagonOutline, false, false},
    {"blank key joined on the left", &HexagonOutline, true, false},
    {"blank key joined on the right", &HexagonOutline, false, true},
    {"blank key joined on both sides", &HexagonOutline, true, true},
    {"upper half", &TopHalfOutline, false, false},
    {"lower half", &BottomHalfOutline, false, false},
    {"left part of a split key", &DiagonalLeftOutline, false, false},
    {"right part of a split key", &DiagonalRightOutline, false, false},
};

struct Place {
  double x;
  double y;
  long row;
  long position;
};

void collectPlace(const KeyPart& part, void* context) {
  std::vector<Place>* places = static_cast<std::vector<Place>*>(context);
  const long row = std::lround(part.y / RowPitch);
  const double start = row % 2 == 0 ? 0 : OddRowStart;
  places->push_back({part.x, part.y, row, std::lround((part.x - start) / KeyPitch)});
}

// Every place a key stands, the margin rows around the picture included.
std::vector<Place> keyPlaces() {
  std::unique_ptr<LayoutState> state(new LayoutState);
  initLayoutState(state.get());
  std::vector<Place> places;
  forEachKeyPart(*state, collectPlace, &places);
  // The two parts of a split key stand at one place.
  std::vector<Place> distinct;
  for (const Place& place : places)
    if (distinct.empty() || distinct.back().x != place.x || distinct.back().y != place.y)
      distinct.push_back(place);
  return distinct;
}

TEST_F(ComputedMap, EveryKeyPartAloneAtEveryPlaceIsRenderedAsComputed) {
  REQUIRE_RENDERER();
  const std::vector<Place> places = keyPlaces();
  ASSERT_EQ(places.size(), 100u);  // rows -1 to 6, 12 and 13 keys
  std::vector<Rendering> renderings;
  std::vector<std::unique_ptr<MapPicture>> computed;
  std::vector<std::string> names;
  for (bool turned : {false, true})
    for (const PartKind& kind : PartKinds)
      for (int parity = 0; parity < 4; ++parity) {
        std::unique_ptr<LayoutState> state(new LayoutState);
        initLayoutState(state.get());
        state->CrispMode = true;
        state->TurnedLayout = turned;
        setPictureSize(state.get());
        const Rendering r = {dir + "/part-" + std::to_string(renderings.size()), {}, turned};
        std::unique_ptr<MapPicture> picture(new MapPicture);
        picture->width = state->PictureWidth;
        picture->height = state->PictureHeight;
        memset(picture->rgb, 255, sizeof picture->rgb);
        FILE* svg = fopen((r.base + ".svg").c_str(), "w");
        ASSERT_NE(svg, nullptr);
        fprintf(svg,
                "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">\n",
                state->PictureWidth, state->PictureHeight);
        int n = 0;
        for (const Place& place : places) {
          if ((place.row & 1) != (parity & 1) || (place.position & 1) != (parity >> 1)) continue;
          // A colour of its own for each part, never white.
          ++n;
          const Colour colour = {(n * 53) % 200, (n * 97) % 256, (n * 31) % 256};
          drawKey(svg, *state, place.x, place.y, *kind.outline, colour, 'a', kind.joinLeft, kind.joinRight);
          const KeyPart part = {place.x, place.y, kind.outline, colour, 'a', kind.joinLeft, kind.joinRight, GridPlace{-1, 0}};
          fillMapPart(picture.get(), *state, part);
        }
        fputs("</svg>\n\n", svg);
        ASSERT_EQ(fclose(svg), 0);
        renderings.push_back(r);
        computed.push_back(std::move(picture));
        names.push_back(std::string(kind.what) + (turned ? ", turned" : "") + ", rows " +
                        (parity & 1 ? "odd" : "even") + ", places " + (parity >> 1 ? "odd" : "even"));
      }
  renderAll(renderings);
  for (size_t i = 0; i < renderings.size(); ++i)
    expectRenderedAs(renderings[i], *computed[i], std::vector<uint8_t>(), names[i]);
}

// --- make-skin's own bitmaps ----------------------------------------------

TEST_F(ComputedMap, MakeSkinsMapBitmapsAreTheComputedOnes) {
  REQUIRE_RENDERER();
  const std::string out = dir + "/out";
  std::string output;
  ASSERT_EQ(run("SOURCE_DATE_EPOCH=1767225600 " + quote(Source + "/tools/make-skin") + " -b " + quote(Bin) +
                    " -o " + quote(out) + " " + quote(SampleLayout),
                &output),
            0)
      << output;
  const char* files[] = {SampleLayout.c_str()};
  for (bool turned : {false, true}) {
    std::vector<uint8_t> computed;
    makeLayoutMapBitmap(turned, files, 1, &computed);
    const Bytes made = readFile(out + (turned ? "/keymap-landscape.bitmap" : "/keymap-portrait.bitmap"));
    EXPECT_EQ(made.size(), PalmBitmapHeaderSize + 320u * 126u);
    EXPECT_TRUE(Bytes(computed.begin(), computed.end()) == made) << (turned ? "landscape" : "portrait");
  }
}

}  // namespace
