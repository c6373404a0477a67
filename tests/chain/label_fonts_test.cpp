// The installed fonts draw every label keysvg turns into a symbol: each
// special label, rendered on a key by the chain's renderer, is compared
// with the same key whose label was replaced by nothing. A blank (no
// difference) and the renderer's missing-glyph box (a hollow rectangle
// with the code point's digits in it) both fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/chain/chain_support.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

const std::string Source = PALMKEYS_SOURCE_DIR;
const std::string RenderLibrary = Source + "/tools/lib/render.sh";
const int Width = 320, Height = 126;

struct Ink {
  int pixels = 0;  // pixels that differ from the empty key
  int left = Width, top = Height, right = -1, bottom = -1;
  bool boxed = false;  // the differing pixels frame their bounding box
};

// Where two renderings differ by more than anti-aliasing noise, and whether
// those pixels run along all four edges of their bounding box, as the
// lines of a missing-glyph box do (no arrow, circle or letter does).
Ink compareRenderings(const Bytes& label, const Bytes& empty) {
  Ink ink;
  auto differs = [&](int x, int y) {
    const size_t at = static_cast<size_t>(y) * Width + x;
    return std::abs(int(label[at]) - int(empty[at])) >= 32;
  };
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      if (differs(x, y)) {
        ++ink.pixels;
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      }
  if (ink.pixels == 0 || ink.right - ink.left < 4 || ink.bottom - ink.top < 4) return ink;
  // An edge counts when 90% of its own row or column differs: the box's
  // lines are straight, where a round letter only touches its bounding box.
  auto edge = [&](int x0, int y0, int dx, int dy, int length) {
    int hits = 0;
    for (int i = 0; i < length; ++i) hits += differs(x0 + dx * i, y0 + dy * i) ? 1 : 0;
    return hits * 10 >= length * 9;
  };
  const int w = ink.right - ink.left + 1, h = ink.bottom - ink.top + 1;
  ink.boxed = edge(ink.left, ink.top, 1, 0, w) && edge(ink.left, ink.bottom, 1, 0, w) &&
              edge(ink.left, ink.top, 0, 1, h) && edge(ink.right, ink.top, 0, 1, h);
  return ink;
}

class LabelFonts : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { removeTree(dir); }

  // The visible picture of a layout whose one labelled key, in the middle
  // of the third row, is character; relabel (when given) replaces its label.
  // Its grey levels, one byte a pixel.
  Bytes render(const std::string& textFont, unsigned char character, const char* relabel) {
    std::string layout = textFont.empty() ? "" : "TEXT-FONT:\n" + textFont + "\n";
    layout += "LABELS:\n\n\n          " + std::string(1, static_cast<char>(character)) + " \n\n\n\n";
    if (relabel) layout += "RELABEL:\n" + std::string(1, static_cast<char>(character)) + ":" + relabel + "\n:END\n";
    writeText(dir + "/layout.txt", layout);
    const std::string command = "cd " + quote(dir) + " && " + quote(KEYSVG_BINARY) +
                                " c g:layout.txt > key.svg && . " + quote(RenderLibrary) +
                                " && render_svg_png key.svg key.png && convert key.png -background white"
                                " -alpha remove -colorspace Gray -depth 8 gray:key.gray";
    std::string output;
    EXPECT_EQ(run("bash -c " + quote(command), &output), 0) << output;
    Bytes grey = readFile(dir + "/key.gray");
    EXPECT_EQ(grey.size(), static_cast<size_t>(Width) * Height);
    grey.resize(static_cast<size_t>(Width) * Height, 0);
    return grey;
  }

  std::string dir;
};

// The characters keysvg draws as something other than themselves (its
// table of special labels), but M, an icon drawn with paths, not a font.
const unsigned char SpecialCharacters[] = {'&', '<', '>', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K',
                                           'L', 'N', 'O', 'P', 'R', 'S', 'T', 'U', 'X', 'Y', 'Z', 128};

TEST_F(LabelFonts, EverySpecialLabelIsDrawn) {
  REQUIRE_RENDERER();
  // The built-in layout's text font, and the sample's.
  for (const std::string font : {"", "DejaVu Sans"}) {
    for (unsigned char c : SpecialCharacters) {
      SCOPED_TRACE("character " + std::to_string(c) + ", text font '" + font + "'");
      const Ink ink = compareRenderings(render(font, c, nullptr), render(font, c, ""));
      EXPECT_GT(ink.pixels, 8) << "nothing drawn";
      EXPECT_FALSE(ink.boxed) << "a missing-glyph box at " << ink.left << "," << ink.top << " to " << ink.right
                              << "," << ink.bottom;
      // The label stays on its key.
      EXPECT_LT(ink.right - ink.left, 28);
      EXPECT_LT(ink.bottom - ink.top, 28);
    }
  }
}

// The comparison sees what it must: a code point no font has gives the
// box, a blank label nothing, a plain letter neither.
TEST_F(LabelFonts, TheComparisonTellsBoxesAndBlanks) {
  REQUIRE_RENDERER();
  const Bytes empty = render("", 'q', "");
  const Ink box = compareRenderings(render("", 'q', "&#xE000;"), empty);
  EXPECT_GT(box.pixels, 8);
  EXPECT_TRUE(box.boxed);
  EXPECT_EQ(compareRenderings(render("", 'q', " "), empty).pixels, 0);
  const Ink letter = compareRenderings(render("", 'q', nullptr), empty);
  EXPECT_GT(letter.pixels, 8);
  EXPECT_FALSE(letter.boxed);
}

}  // namespace
