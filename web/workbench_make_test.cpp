// The workbench's skin maker, built natively: given the same pixels and
// time, its database is the one the programs make of them (palettize -f,
// the computed map, palmdb pack, recsqueeze -n), and its names follow
// make-skin's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "palettize/reference.h"
#include "palmdb/map_bitmap.h"
#include "palmdb/skin_layout.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"
#include "web/workbench_api.h"

namespace {

const char SamplePath[] = PALMKEYS_SOURCE_DIR "/examples/layout.txt";
const int64_t FixedTime = 1234567890;

// A rendering stand-in: every colour of the cube, black runs for the
// black-artefact filter, and every pixel opaque (the page draws on white).
std::vector<uint8_t> madeUpPixels(int width, int height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      const bool black = (x / 3 + y) % 7 == 0;
      p[0] = black ? 0 : static_cast<uint8_t>(x * 7 + y);
      p[1] = black ? 0 : static_cast<uint8_t>(y * 5);
      p[2] = black ? 0 : static_cast<uint8_t>(x ^ y);
      p[3] = 255;
    }
  }
  return rgba;
}

// The pixels as palettize's input: a 24-bit BMP, bottom row first.
Bytes bmpOf(const std::vector<uint8_t>& rgba, int width, int height) {
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  Bytes bmp(54 + rowBytes * height, 0);
  writeBmpHeader(static_cast<uint16_t>(width), static_cast<uint16_t>(height), bmp.data());
  for (int y = 0; y < height; ++y) {
    unsigned char* row = &bmp[54 + (height - 1 - y) * rowBytes];
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      row[3 * x] = p[2];
      row[3 * x + 1] = p[1];
      row[3 * x + 2] = p[0];
    }
  }
  return bmp;
}

std::string result(const char* text) {
  return std::string(text, workbench_result_length());
}

// The page's skin of the kept layout for these orientations.
std::string makeInPage(const std::vector<bool>& orientations, bool turnedNames) {
  workbench_make_begin();
  for (const bool turned : orientations) {
    const PictureSize size = pictureSize(turned);
    const std::vector<uint8_t> rgba = madeUpPixels(size.width, size.height);
    EXPECT_EQ(workbench_make_visible(turned, rgba.data(), size.width, size.height), 1);
    EXPECT_EQ(workbench_make_map(turned), 1);
  }
  return result(workbench_make_skin(turnedNames, static_cast<double>(FixedTime)));
}

// What make-skin's programs make of the same pixels, in its order.
Bytes makeWithPrograms(const std::vector<bool>& orientations, const std::string& name) {
  const std::string folder = makeTempDir();
  std::string resources;
  for (const bool turned : orientations) {
    const PictureSize size = pictureSize(turned);
    const std::string keyboard = folder + "/keyboard-" + skinOrientationName(turned);
    writeFile(keyboard + ".bmp", bmpOf(madeUpPixels(size.width, size.height), size.width, size.height));
    EXPECT_EQ(runCommand(std::string(PALETTIZE_BINARY) + " -f " + keyboard + ".bmp " + keyboard + ".bitmap"), 0);
    std::vector<uint8_t> map;
    const char* layouts[] = {SamplePath};
    makeLayoutMapBitmap(turned, layouts, 1, &map);
    const std::string keymap = folder + "/keymap-" + skinOrientationName(turned) + ".bitmap";
    writeFile(keymap, Bytes(map.begin(), map.end()));
    resources += " " + std::to_string(skinPictureOf(turned, SkinKeyboard).id) + ":" + keyboard + ".bitmap";
    resources += " " + std::to_string(skinPictureOf(turned, SkinKeymap).id) + ":" + keymap;
  }
  const std::string database = folder + "/skin.prc";
  EXPECT_EQ(runCommand("SOURCE_DATE_EPOCH=" + std::to_string(FixedTime) + " " + PALMDB_BINARY +
                       " pack -n '" + name + "' " + database + resources),
            0);
  EXPECT_EQ(runCommand(std::string(RECSQUEEZE_BINARY) + " -n " + database), 0);
  return readFile(database);
}

TEST(WorkbenchMakeTest, SkinIsWhatTheProgramsMake) {
  const Bytes sample = readFile(SamplePath);
  workbench_set_layout(sample.data(), sample.size());
  const std::vector<std::vector<bool>> orientationSets = {{false, true}, {false}, {true}};
  for (const std::vector<bool>& orientations : orientationSets) {
    const std::string made = makeInPage(orientations, orientations.size() == 1 && orientations[0]);
    EXPECT_EQ(made, "{\"ok\":true,\"name\":\"Sample Keyboard\",\"fileName\":\"sample.prc\",\"size\":" +
                        std::to_string(result(workbench_made_skin()).size()) + "}");
    const std::string bytes = result(workbench_made_skin());
    const Bytes expected = makeWithPrograms(orientations, "Sample Keyboard");
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected) << orientations.size() << " orientations";
  }
}

TEST(WorkbenchMakeTest, NamesFollowMakeSkinsRules) {
  struct NameCase {
    const char* layout;
    const char* expected;
  };
  const NameCase cases[] = {
      // No names: make-skin's defaults.
      {"", "{\"ok\":true,\"name\":\"Keyboard skin\",\"fileName\":\"skin.prc\""},
      // The handheld's bytes, shown as UTF-8.
      {"PALM-NAME:\n\xe4rger\nFILENAME:\nk\x80.prc\n",
       "{\"ok\":true,\"name\":\"\xc3\xa4rger\",\"fileName\":\"k\xe2\x82\xac.prc\""},
      // 32 bytes: one more than the header holds.
      {"PALM-NAME:\n12345678901234567890123456789012\n",
       "{\"ok\":false,\"error\":\"the database name \\\"12345678901234567890123456789012\\\" (line 2) "
       "is longer than 31 characters\"}"},
      // A folder, and a name taken for a switch.
      {"FILENAME:\n../x.prc\n",
       "{\"ok\":false,\"error\":\"FILENAME: \\\"../x.prc\\\" (line 2) is not a plain file name\"}"},
      {"FILENAME:\n-x.prc\n",
       "{\"ok\":false,\"error\":\"FILENAME: \\\"-x.prc\\\" (line 2) is not a plain file name\"}"},
  };
  for (const NameCase& c : cases) {
    const std::string layout = c.layout;
    workbench_set_layout(reinterpret_cast<const unsigned char*>(layout.data()), layout.size());
    const std::string made = makeInPage({false}, false);
    EXPECT_EQ(made.substr(0, strlen(c.expected)), c.expected) << layout;
  }
}

TEST(WorkbenchMakeTest, RefusesPixelsOfTheWrongSizeAndTimesOutOfRange) {
  const PictureSize size = pictureSize(false);
  const std::vector<uint8_t> rgba = madeUpPixels(size.width, size.height + 1);
  workbench_set_layout(nullptr, 0);
  workbench_make_begin();
  EXPECT_EQ(workbench_make_visible(0, rgba.data(), size.width, size.height + 1), 0);
  EXPECT_EQ(workbench_make_visible(0, nullptr, size.width, size.height), 0);
  EXPECT_EQ(result(workbench_make_skin(0, 0)), "{\"ok\":false,\"error\":\"no pictures were made\"}");
  // A time no 64-bit count of seconds holds.
  for (const double time : {1e300, -1e300, std::nan("")})
    EXPECT_EQ(result(workbench_make_skin(0, time)), "{\"ok\":false,\"error\":\"the time is no number of seconds\"}");
}

}  // namespace
