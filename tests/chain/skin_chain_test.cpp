// The main job with the real outside tools: keysvg's pictures rendered by
// rsvg-convert, converted by ImageMagick, palettized, packed and compressed,
// exactly as tools/make-skin does it (the rendering commands come from the
// same shell library).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/handheld_charset.h"
#include "common/palette.h"
#include "keysvg/keyboard.h"
#include "palmdb/pack.h"
#include "tests/chain/chain_support.h"
#include "tests/chain/map_check.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"

namespace {

const std::string Bin = PALMKEYS_BIN_DIR;
const std::string Source = PALMKEYS_SOURCE_DIR;
const std::string SampleLayout = Source + "/examples/layout.txt";
const std::string RenderLibrary = Source + "/tools/lib/render.sh";
// A fixed packing date, so that two packings of the same bitmaps are equal.
const char FixedDate[] = "SOURCE_DATE_EPOCH=1767225600";

class SkinChain : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { removeTree(dir); }

  // keysvg's map picture of a layout ("" for the built-in one).
  std::string writeMapSvg(const std::string& layout, bool turned, const std::string& name) {
    const std::string svg = dir + "/" + name + ".svg";
    std::string command = quote(Bin + "/keysvg") + (turned ? " r" : "") + " i";
    if (!layout.empty()) command += " " + quote("g:" + layout);
    EXPECT_EQ(run(command + " > " + quote(svg)), 0);
    return svg;
  }

  // The chain's rendering of one picture, then palettize -f; the indices of
  // the Palm bitmap, checked to be of the picture's size.
  Bytes renderAndPalettize(const std::string& svg, bool turned) {
    const std::string base = svg.substr(0, svg.size() - 4);
    const int width = turned ? 126 : 320, height = turned ? 320 : 126;
    const std::string command = ". " + quote(RenderLibrary) + " && render_svg_png " + quote(svg) + " " +
                                quote(base + ".png") + " && png_to_bmp24 " + quote(base + ".png") + " " +
                                quote(base + ".bmp") + " && check_bmp24 " + quote(PALMDB_BINARY) + " " +
                                quote(base + ".bmp") + " " + std::to_string(width) + " " +
                                std::to_string(height) + " && " + quote(Bin + "/palettize") + " -f " +
                                quote(base + ".bmp") + " " + quote(base + ".bitmap");
    std::string output;
    EXPECT_EQ(run("bash -c " + quote(command), &output), 0) << output;
    return bitmapIndices(base + ".bitmap", width, height);
  }

  static Bytes bitmapIndices(const std::string& path, int width, int height) {
    const Bytes bitmap = readFile(path);
    if (bitmap.size() < PalmBitmapHeaderSize) {
      ADD_FAILURE() << path << " is no bitmap";
      return Bytes(static_cast<size_t>(width) * height, 0);
    }
    const PalmBitmapHeader info = readPalmBitmapHeader(bitmap.data());
    EXPECT_TRUE(isCompletePalmBitmap(info, bitmap.size())) << path;
    EXPECT_EQ(info.width, width) << path;
    EXPECT_EQ(info.height, height) << path;
    EXPECT_EQ(info.rowBytes, width) << path;
    Bytes indices(bitmap.begin() + PalmBitmapHeaderSize, bitmap.end());
    indices.resize(static_cast<size_t>(width) * height, 0);
    return indices;
  }

  std::string dir;
};

std::string describe(const MapCheckResult& result) {
  std::string text;
  for (const MapMismatch& m : result.mismatches)
    text += "part " + std::to_string(m.partIndex) + " ('" + std::string(1, static_cast<char>(m.character)) +
            "') at " + std::to_string(m.x) + "," + std::to_string(m.y) + ": expected " +
            std::to_string(m.expectedCode) + ", found " + std::to_string(m.foundCode) + "\n";
  if (result.strayPixels > 0)
    text += std::to_string(result.strayPixels) + " stray pixels, the first " +
            std::to_string(result.firstStrayCode) + " at " + std::to_string(result.firstStrayX) + "," +
            std::to_string(result.firstStrayY) + "\n";
  return text;
}

struct LayoutCase {
  const char* what;
  std::string layout;
  bool turned;
};

const LayoutCase LayoutCases[] = {
    {"built-in portrait", "", false},
    {"built-in landscape", "", true},
    {"sample portrait", SampleLayout, false},
    {"sample landscape", SampleLayout, true},
};

void expectMapMatchesLayout(const std::string& layout, bool turned, const Bytes& indices) {
  LayoutState state;
  const char* files[] = {layout.c_str()};
  prepareMapLayout(&state, turned, files, layout.empty() ? 0 : 1);
  const MapCheckResult result = checkMapBitmap(state, indices.data(), state.PictureWidth, state.PictureHeight);
  EXPECT_TRUE(result.mismatches.empty() && result.strayPixels == 0) << describe(result);
  // Only the margin row below the picture (12 keys) is not looked at.
  EXPECT_EQ(result.skippedParts, 12);
  EXPECT_EQ(result.checkedParts, result.partCount - 12);
  EXPECT_GE(result.partCount, 100);
}

TEST_F(SkinChain, MapPictureHoldsEveryKeysCode) {
  REQUIRE_RENDERER();
  for (const LayoutCase& c : LayoutCases) {
    SCOPED_TRACE(c.what);
    const std::string svg = writeMapSvg(c.layout, c.turned, std::string("map-") + (c.turned ? "l" : "p"));
    expectMapMatchesLayout(c.layout, c.turned, renderAndPalettize(svg, c.turned));
  }
}

// The fills of one key part in the SVG replaced by another character's
// palette colour: the check names exactly that part.
TEST_F(SkinChain, OneWrongKeyColourIsReported) {
  REQUIRE_RENDERER();
  struct Case {
    const char* what;
    std::string layout;
    bool turned;
    unsigned char victim;  // the first part with this character gets the wrong colour
    unsigned char other;   // whose colour it gets
  };
  const Case cases[] = {
      {"built-in portrait", "", false, 'm', 'q'},
      {"sample landscape", SampleLayout, true, 'k', 'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutState state;
    const char* files[] = {c.layout.c_str()};
    prepareMapLayout(&state, c.turned, files, c.layout.empty() ? 0 : 1);
    const std::vector<KeyPartArea> areas = keyPartAreas(state);
    int victim = -1;
    for (const KeyPartArea& area : areas)
      if (area.character == c.victim && victim < 0) victim = area.index;
    ASSERT_GE(victim, 0);

    std::string svgPath = writeMapSvg(c.layout, c.turned, "wrong");
    std::string svg = readText(svgPath);
    const std::string fillStart = "fill:rgb(";
    std::vector<size_t> fills;
    for (size_t at = svg.find(fillStart); at != std::string::npos; at = svg.find(fillStart, at + 1))
      fills.push_back(at + fillStart.size());
    // One fill path and one outline path a part, each with the part's fill.
    ASSERT_EQ(fills.size(), 2 * areas.size());
    const PaletteEntry& wrong = PalmPalette[colourCode(c.other)];
    const std::string wrongText = std::to_string(wrong.red) + "," + std::to_string(wrong.green) + "," +
                                  std::to_string(wrong.blue);
    for (int path = 1; path >= 0; --path) {
      const size_t at = fills[static_cast<size_t>(2 * victim + path)];
      svg.replace(at, svg.find(')', at) - at, wrongText);
    }
    writeText(svgPath, svg);

    const Bytes indices = renderAndPalettize(svgPath, c.turned);
    const MapCheckResult result = checkMapBitmap(state, indices.data(), state.PictureWidth, state.PictureHeight);
    ASSERT_EQ(result.mismatches.size(), 1u) << describe(result);
    EXPECT_EQ(result.mismatches[0].partIndex, victim);
    EXPECT_EQ(result.mismatches[0].character, c.victim);
    EXPECT_EQ(result.mismatches[0].expectedCode, colourCode(c.victim));
    EXPECT_EQ(result.mismatches[0].foundCode, colourCode(c.other));
    // The wrong colour is a character of the layout: no pixel is stray.
    EXPECT_EQ(result.strayPixels, 0);
  }
}

// What the converter writes is checked before palettize reads it: other BMP
// flavours are refused with the reason.
TEST_F(SkinChain, RenderingRefusesOtherBmpFlavours) {
  REQUIRE_RENDERER();
  const std::string svg = writeMapSvg("", false, "flavours");
  struct Case {
    const char* what;
    std::string make;  // commands after the PNG exists, writing x.bmp
    const char* message;
  };
  const Case cases[] = {
      {"24-bit BMP3", "png_to_bmp24 x.png x.bmp", nullptr},
      {"version 5 header", "convert x.png -alpha off -type TrueColor BMP:x.bmp", "information header of"},
      {"32 bits a pixel", "png_to_bmp24 x.png x.bmp && printf '\\040' | dd of=x.bmp bs=1 seek=28 conv=notrunc",
       "32 bits per pixel, not 24"},
      {"compressed", "png_to_bmp24 x.png x.bmp && printf '\\001' | dd of=x.bmp bs=1 seek=30 conv=notrunc",
       "compressed (method 1)"},
      {"wrong size", "convert x.png -resize 50% -type TrueColor BMP3:x.bmp", "160 x 63 pixels"},
      {"rows missing", "png_to_bmp24 x.png y.bmp && head -c 60000 y.bmp > x.bmp", "pixel rows missing"},
      {"no BMP", "cp x.png x.bmp", "no BM signature"},
  };
  for (const Case& c : cases) {
    const std::string command = "cd " + quote(dir) + " && . " + quote(RenderLibrary) + " && render_svg_png " +
                                quote(svg) + " x.png && " + c.make + " && check_bmp24 " +
                                quote(PALMDB_BINARY) + " x.bmp 320 126";
    std::string output;
    const int status = run("bash -c " + quote(command), &output);
    if (!c.message) {
      EXPECT_EQ(status, 0) << c.what << "\n" << output;
    } else {
      EXPECT_NE(status, 0) << c.what;
      EXPECT_NE(output.find(c.message), std::string::npos) << c.what << "\n" << output;
    }
  }
}

const char* const ChainFiles[] = {
    "keyboard-%s.svg", "keymap-%s.svg",    "keyboard-%s.png",        "keyboard-%s.bmp",
    "keymap-%s.bmp",   "keyboard-%s.bitmap", "keymap-%s.bitmap",     "keyboard-%s-palm.png",
    "keymap-%s-palm.png",
};

std::string fileName(const char* pattern, const char* orientation) {
  char name[64];
  snprintf(name, sizeof name, pattern, orientation);
  return name;
}

TEST_F(SkinChain, DatabaseRestoresToThePackedBytesAndInflatesIndependently) {
  REQUIRE_RENDERER();
  const std::string out = dir + "/out";
  std::string output;
  ASSERT_EQ(run(std::string(FixedDate) + " " + quote(Source + "/tools/make-skin") + " -b " + quote(Bin) +
                    " -o " + quote(out),
                &output),
            0)
      << output;
  for (const char* o : {"portrait", "landscape"})
    for (const char* pattern : ChainFiles) {
      const std::string path = out + "/" + fileName(pattern, o);
      EXPECT_TRUE(fileExists(path)) << path;
      EXPECT_NE(output.find("wrote " + path + " ("), std::string::npos) << path << "\n" << output;
    }
  const std::string database = out + "/skin.prc";
  EXPECT_NE(output.find("wrote " + database + " ("), std::string::npos) << output;
  // The map bitmaps the chain made are right too.
  expectMapMatchesLayout("", false, bitmapIndices(out + "/keymap-portrait.bitmap", 320, 126));
  expectMapMatchesLayout("", true, bitmapIndices(out + "/keymap-landscape.bitmap", 126, 320));

  const Bytes compressed = readFile(database);
  ASSERT_GT(compressed.size(), 78u);
  EXPECT_EQ(std::string(compressed.begin() + 60, compressed.begin() + 68), "ski_Kvth");

  // The documented order of the resources.
  const std::string resources = "1000:" + quote(out + "/keyboard-portrait.bitmap") + " 1001:" +
                                quote(out + "/keymap-portrait.bitmap") + " 1002:" +
                                quote(out + "/keyboard-landscape.bitmap") + " 1003:" +
                                quote(out + "/keymap-landscape.bitmap");
  // Every record, inflated by Python's zlib, is its bitmap again.
  ASSERT_EQ(run("python3 " + quote(Source + "/tests/chain/check_skin_db.py") + " " + quote(database) + " " + resources,
                &output),
            0)
      << output;
  size_t enveloped = 0;
  for (size_t at = output.find("compressed"); at != std::string::npos; at = output.find("compressed", at + 1))
    ++enveloped;
  EXPECT_EQ(enveloped, 4u) << output;

  // Restored, the database is byte for byte what the packer writes.
  const std::string restored = dir + "/restored.prc";
  const std::string packed = dir + "/packed.prc";
  ASSERT_EQ(run("cp " + quote(database) + " " + quote(restored) + " && " + quote(Bin + "/recsqueeze") +
                    " -u -n " + quote(restored),
                &output),
            0)
      << output;
  ASSERT_EQ(run(std::string(FixedDate) + " " + quote(Bin + "/palmdb") + " pack -n 'Keyboard skin' " +
                    quote(packed) + " " + resources,
                &output),
            0)
      << output;
  const Bytes restoredBytes = readFile(restored);
  const Bytes packedBytes = readFile(packed);
  EXPECT_EQ(packedBytes.size(), 78u + 4 * 10 + 4 * (24 + 320 * 126));
  EXPECT_TRUE(restoredBytes == packedBytes) << "restored " << restoredBytes.size() << " bytes, packed "
                                            << packedBytes.size();
  EXPECT_EQ(std::string(packedBytes.begin() + 60, packedBytes.begin() + 68), "skinKvth");
}

TEST_F(SkinChain, OneOrientationKeepsItsIdsAndTheLayoutNamesTheDatabase) {
  REQUIRE_RENDERER();
  const std::string out = dir + "/out";
  std::string output;
  ASSERT_EQ(run(quote(Source + "/tools/make-skin") + " -b " + quote(Bin) + " -o " + quote(out) +
                    " -r landscape " + quote(SampleLayout),
                &output),
            0)
      << output;
  EXPECT_FALSE(fileExists(out + "/keymap-portrait.svg"));
  // The sample's FILENAME: names the database file.
  EXPECT_FALSE(fileExists(out + "/skin.prc"));
  ASSERT_EQ(run("python3 " + quote(Source + "/tests/chain/check_skin_db.py") + " " + quote(out + "/sample.prc") +
                    " 1002:" + quote(out + "/keyboard-landscape.bitmap") + " 1003:" +
                    quote(out + "/keymap-landscape.bitmap"),
                &output),
            0)
      << output;
  EXPECT_NE(output.find("database 'Sample Keyboard' type ski_"), std::string::npos) << output;
  expectMapMatchesLayout(SampleLayout, true, bitmapIndices(out + "/keymap-landscape.bitmap", 126, 320));
}

// The layouts in examples/ (the template, German, French, Spanish and
// Nordic, in the handheld's characters with € as 128) become skins as a
// user makes them: make-skin checks each with keylayout, and every key of
// each map bitmap holds its character's code.
TEST_F(SkinChain, ExampleLayoutsBecomeSkins) {
  REQUIRE_RENDERER();
  const struct {
    const char* layout;
    const char* database;  // named by FILENAME:
  } examples[] = {
      {"template", "my-keyboard.prc"}, {"german", "deutsch.prc"}, {"french", "francais.prc"},
      {"spanish", "espanol.prc"},      {"nordic", "nordisk.prc"},
  };
  for (const auto& example : examples) {
    SCOPED_TRACE(example.layout);
    const std::string layout = Source + "/examples/" + example.layout + ".txt";
    const std::string out = dir + "/" + example.layout;
    std::string output;
    ASSERT_EQ(run(std::string(FixedDate) + " " + quote(Source + "/tools/make-skin") + " -b " + quote(Bin) + " -o " +
                      quote(out) + " " + quote(layout),
                  &output),
              0)
        << output;
    // keylayout found nothing to say.
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
    EXPECT_TRUE(fileExists(out + "/" + example.database)) << output;
    expectMapMatchesLayout(layout, false, bitmapIndices(out + "/keymap-portrait.bitmap", 320, 126));
    expectMapMatchesLayout(layout, true, bitmapIndices(out + "/keymap-landscape.bitmap", 126, 320));
    // Saved as UTF-8 (with and without the byte-order mark) or with CR LF
    // ends, as editors save it: the same skin, byte for byte.
    const std::string bytes = readText(layout);
    const std::string utf8 = handheldToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string crLf;
    for (const char c : bytes) crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::pair<const char*, std::string> copies[] = {
        {"utf8", utf8}, {"bom", "\xEF\xBB\xBF" + utf8}, {"crlf", crLf}};
    for (const auto& copy : copies) {
      const std::string path = dir + "/" + example.layout + "-" + copy.first + ".txt";
      writeText(path, copy.second);
      const std::string copyOut = out + "-" + copy.first;
      ASSERT_EQ(run(std::string(FixedDate) + " " + quote(Source + "/tools/make-skin") + " -b " + quote(Bin) +
                        " -o " + quote(copyOut) + " " + quote(path),
                    &output),
                0)
          << copy.first << "\n" << output;
      EXPECT_EQ(output.find("warning"), std::string::npos) << copy.first << "\n" << output;
      // The one line that says the file was converted, where it was.
      const bool converted = copy.second[0] == '\xEF' || (copy.second == utf8 && utf8 != bytes);
      EXPECT_EQ(output.find("UTF-8") != std::string::npos, converted)
          << copy.first << "\n" << output;
      EXPECT_TRUE(readFile(copyOut + "/" + example.database) == readFile(out + "/" + example.database))
          << copy.first;
    }
  }
}

TEST_F(SkinChain, StopsWithAMessageWhenAStepFails) {
  REQUIRE_RENDERER();
  const std::string makeSkin = quote(Source + "/tools/make-skin") + " -o " + quote(dir + "/out");
  // The output of an earlier run, which a failed run leaves as it is.
  ASSERT_EQ(run("mkdir " + quote(dir + "/out") + " && echo earlier > " + quote(dir + "/out/skin.prc")), 0);
  // A program bin folder whose palettize always fails.
  const std::string bin = dir + "/bin";
  ASSERT_EQ(run("mkdir " + quote(bin) + " && for p in keysvg recsqueeze palmdb; do ln -s " +
                quote(Bin) + "/$p " + quote(bin) + "/; done && printf '#!/bin/sh\\necho broken >&2\\nexit 1\\n' > " +
                quote(bin + "/palettize") + " && chmod +x " + quote(bin + "/palettize")),
            0);
  // And one whose palettize fails on the upright pictures only: the turned
  // ones are still being made, step after step, when the run stops, and
  // none of their files may outlive the temporary folder.
  const std::string turnedBin = dir + "/turned-bin";
  ASSERT_EQ(run("mkdir " + quote(turnedBin) + " && for p in keysvg recsqueeze palmdb; do ln -s " +
                quote(Bin) + "/$p " + quote(turnedBin) + "/; done"),
            0);
  writeText(turnedBin + "/palettize", "#!/bin/sh\ncase \"$*\" in *portrait*) echo broken >&2; exit 1;; esac\nexec " +
                                          quote(Bin + "/palettize") + " \"$@\"\n");
  ASSERT_EQ(run("chmod +x " + quote(turnedBin + "/palettize")), 0);
  struct Case {
    const char* what;
    std::string arguments;
    const char* message;
  };
  const Case cases[] = {
      {"unreadable layout", " -b " + quote(Bin) + " " + quote(dir + "/missing.txt"),
       "make-skin: cannot read layout file"},
      {"programs missing", " -b " + quote(dir), "/keysvg is missing"},
      {"unknown orientation", " -b " + quote(Bin) + " -r sideways",
       "make-skin: -r: \"sideways\" is not portrait, landscape or both"},
      {"a step fails", " -b " + quote(bin), "make-skin: palettize failed on"},
      {"a step fails, the turned pictures half made", " -b " + quote(turnedBin),
       "make-skin: palettize failed on"},
      {"name too long", " -b " + quote(Bin) + " -n " + std::string(32, 'x'),
       "is longer than 31 characters"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_NE(run(makeSkin + c.arguments, &output), 0) << c.what;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.what << "\n" << output;
    EXPECT_EQ(readText(dir + "/out/skin.prc"), "earlier\n") << c.what;
    EXPECT_EQ(listDirectory(dir + "/out").size(), 1u) << c.what;
    for (const std::string& name : listDirectory(dir))
      EXPECT_EQ(name.find(".make-skin-"), std::string::npos) << c.what << ": " << name;
  }
}

// Every program has its manual page, and palmdb's synopsis names every
// subcommand the program's usage names.
TEST(ManualPages, MatchThePrograms) {
  for (const char* program : {"keysvg", "palettize", "recsqueeze", "palmdb"}) {
    const std::string page = readText(Source + "/docs/man/" + program + ".1");
    std::string title = program;
    for (char& c : title) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(page.rfind(".TH " + title + " 1 ", 0), 0u) << program;
    EXPECT_NE(page.find("\n.B " + std::string(program) + "\n"), std::string::npos) << program;
  }
  std::string usage;
  ASSERT_EQ(runCommand(quote(PALMDB_BINARY) + " --help", &usage), 0);
  const std::string page = readText(Source + "/docs/man/palmdb.1");
  const std::string synopsis = page.substr(0, page.find(".SH DESCRIPTION"));
  int subcommands = 0;
  for (size_t at = usage.find("palmdb "); at != std::string::npos; at = usage.find("palmdb ", at + 1)) {
    const size_t end = usage.find_first_of(" \n", at + 7);  // a subcommand may take no argument
    const std::string subcommand = usage.substr(at + 7, end - at - 7);
    EXPECT_NE(synopsis.find(".B palmdb " + subcommand + "\n"), std::string::npos) << subcommand;
    EXPECT_NE(page.find(".SS " + subcommand + "\n"), std::string::npos) << subcommand;
    ++subcommands;
  }
  EXPECT_GE(subcommands, 3) << usage;
}

TEST_F(SkinChain, InstalledCommandRunsTheChainWithTheInstalledPrograms) {
  REQUIRE_RENDERER();
  const std::string prefix = dir + "/prefix";
  std::string output;
  ASSERT_EQ(run(quote(CMAKE_COMMAND_PATH) + " --install " + quote(PALMKEYS_BUILD_DIR) + " --prefix " +
                    quote(prefix),
                &output),
            0)
      << output;
  for (const char* file : {"bin/keysvg", "bin/palettize", "bin/recsqueeze", "bin/palmdb",
                           "bin/make-skin", "share/man/man1/keysvg.1", "share/man/man1/palettize.1",
                           "share/man/man1/recsqueeze.1", "share/man/man1/palmdb.1",
                           "share/man/man1/make-skin.1", "share/man/man5/palmkeys-layout.5",
                           "share/palmkeys/packages.sh", "share/palmkeys/render.sh",
                           "share/palmkeys/write-skin-page", "bin/keylayout", "share/man/man1/keylayout.1",
                           "share/palmkeys/layout.txt", "share/palmkeys/template.txt",
                           "share/palmkeys/german.txt", "share/palmkeys/nordic.txt",
                           "share/doc/palmkeys/layout-format.md"})
    EXPECT_TRUE(fileExists(prefix + "/" + file)) << file;
  // Run from elsewhere, it uses the programs beside it and builds nothing.
  ASSERT_EQ(run("cd " + quote(dir) + " && " + quote(prefix + "/bin/make-skin") + " -r portrait -o installed-out",
                &output),
            0)
      << output;
  EXPECT_TRUE(fileExists(dir + "/installed-out/skin.prc")) << output;
  EXPECT_TRUE(fileExists(dir + "/installed-out/keyboard-portrait-palm.png")) << output;
  EXPECT_EQ(output.find("Building"), std::string::npos) << output;
  EXPECT_EQ(output.find("building"), std::string::npos) << output;
  // The workbench page, where it is built (build-web/ of the source tree),
  // is installed with the programs, and the installed make-skin makes the
  // skin page from it.
  bool pageBuilt = true;
  for (const char* part : {"skin.html", "workbench.css", "workbench.js", "workbench_module.js"})
    pageBuilt = pageBuilt && fileExists(Source + "/build-web/" + part);
  EXPECT_EQ(fileExists(prefix + "/share/palmkeys/web/skin.html"), pageBuilt);
  EXPECT_EQ(fileExists(dir + "/installed-out/index.html"), pageBuilt) << output;
  if (!pageBuilt) {
    EXPECT_NE(output.find("no installed-out/index.html (the skin to try in a browser): no workbench page was "
                          "installed with make-skin (" + prefix + "/share/palmkeys/web is missing); "),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("tools/workbench"), std::string::npos) << output;
  }

  // A symbolic link to it, elsewhere, finds the programs beside the real
  // script; the installed sample layout draws.
  ASSERT_EQ(run("mkdir " + quote(dir + "/links") + " && ln -s " + quote(prefix + "/bin/make-skin") + " " +
                    quote(dir + "/links/make-skin") + " && cd " + quote(dir) + " && links/make-skin -r portrait -o linked-out " +
                    quote(prefix + "/share/palmkeys/layout.txt"),
                &output),
            0)
      << output;
  EXPECT_TRUE(fileExists(dir + "/linked-out/sample.prc")) << output;
}

}  // namespace
