#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/handheld_charset.h"
#include "keylayout/check.h"
#include "keylayout/findings.h"
#include "keylayout/names.h"
#include "keylayout/print.h"
#include "keylayout/run.h"
#include "keysvg/layout_file.h"
#include "keysvg/run.h"
#include "palmkeys_version.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"

namespace {

std::string captured(const std::function<void(FILE*)>& write) {
  FILE* stream = tmpfile();
  if (!stream) {
    ADD_FAILURE() << "tmpfile failed";
    return std::string();
  }
  write(stream);
  rewind(stream);
  std::string text;
  int c;
  while ((c = getc(stream)) != EOF) text += static_cast<char>(c);
  fclose(stream);
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// What keylayout check prints for these files, and its exit status.
std::string checkOutput(const std::vector<std::string>& paths, bool turnedOnly = false) {
  return captured([&](FILE* out) {
    printFindings(out, checkLayoutFiles(paths, turnedOnly).findings, paths);
  });
}

class KeylayoutTest : public testing::Test {
 protected:
  void SetUp() override { folder = makeTempDir(); }
  void TearDown() override { removeTree(folder); }
  std::string write(const std::string& name, const std::string& contents) {
    const std::string path = folder + "/" + name;
    writeText(path, contents);
    return path;
  }
  std::string folder;
};

std::string samplePath() { return PALMKEYS_SOURCE_DIR "/examples/layout.txt"; }

std::string printedLayout(bool turnedPart) {
  auto state = std::make_unique<LayoutState>();
  initLayoutState(state.get());
  return captured([&](FILE* out) { writeLayoutFile(out, *state, turnedPart); });
}

// keysvg's whole output for these arguments, run in this process.
std::string keysvgOutput(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  auto state = std::make_unique<LayoutState>();
  initLayoutState(state.get());
  return captured([&](FILE* out) {
    runKeysvg(out, state.get(), static_cast<int>(argv.size()), argv.data());
  });
}

// A built-in layout with the file read over it, drawn under the c switch
// (so the colour keys count), with or without a report.
std::string drawnAfterReading(const std::string& path, bool turned, bool reporting) {
  auto state = std::make_unique<LayoutState>();
  initLayoutState(state.get());
  state->TurnedLayout = turned;
  state->PatternColouring = true;
  auto report = std::make_unique<LayoutReport>();
  initLayoutReport(report.get());
  FILE* in = fopen(path.c_str(), "r");
  if (!in) return "(unreadable)";
  LayoutReader reader = startLayoutReader(in, reporting ? report.get() : nullptr);
  readLayoutFile(&reader, state.get());
  fclose(in);
  return captured([&](FILE* out) { writeSvgDocument(out, state.get()); });
}

struct FaultyLayout {
  std::string contents;
  // Each line printed: "LINE: severity: " and a piece of its text.
  std::vector<std::string> expected;
};

const std::string FullRow24 = "q w e r t y u i o p a s \n";
const std::string FullRow26 = "q w e r t y u i o p a s d \n";
const std::string SixRows = FullRow24 + FullRow26 + FullRow24 + FullRow26 + FullRow24 + FullRow26;

// Six COLOR-PATTERN: rows of the letter, of 12 and 13 keys.
std::string PatternRows(const std::string& letter) {
  std::string row24, row26;
  for (int key = 0; key < 12; ++key) row24 += letter + " ";
  row26 = row24 + letter + " ";
  return row24 + "\n" + row26 + "\n" + row24 + "\n" + row26 + "\n" + row24 + "\n" + row26 + "\n";
}

// count uses of the element with id.
std::string uses(const std::string& id, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "<use href=\"#" + id + "\"/>";
  return text;
}

// Groups a0 (a rectangle) to aLEVELS, each using the one below ten times.
std::string useLevels(int levels) {
  std::string text = "<g id=\"a0\"><rect/></g>";
  for (int level = 1; level <= levels; ++level)
    text += "<g id=\"a" + std::to_string(level) + "\">" + uses("a" + std::to_string(level - 1), 10) + "</g>";
  return text;
}

// The text with CR LF line ends.
std::string crLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The faults a layout author makes, each with what keylayout says of it.
const FaultyLayout FaultyLayouts[] = {
    // A misspelt keyword: the built-in labels stay; its value lines are not
    // reported again, but a comment in the wrong style is.
    {"LABLES:\nq w e\nTEXT-COLOR:\n0 0 0\n# a comment\n",
     {"1: warning: did you mean 'LABELS:'", "5: warning: '# a comment' stands outside"}},
    {"TEXT-COLOUR:\n0 0 64\nGENERIC:\n", {"1: warning: did you mean 'TEXT-COLOR:'"}},
    // Indented, lower case, a stray :END.
    {"  LABELS:\nlabels:\n:END\nGENERIC:\n",
     {"1: warning: must start its line", "2: warning: did you mean 'LABELS:'",
      "3: warning: ':END' closes no RELABEL:"}},
    // RELABEL: without :END swallows every keyword after it.
    {"RELABEL:\nq:esc\nLABELS:\n" + SixRows,
     {"1: warning: RELABEL: has no :END: keysvg reads entries to the end of the file and drops "
      "the keywords it meets there: LABELS: (line 3)"}},
    // An :END missing before the next section: the keyword is an echo of it.
    {"RELABEL:\nq:esc\nREFORMAT:\nq:x\n:END\n",
     {"3: warning: the keyword REFORMAT: stands inside the RELABEL: section opened on line 1"}},
    // COLOR-KEY: without its closing empty line loses the next keyword.
    {"COLOR-KEY:\ns 1 2 3\nLABELS:\n" + SixRows,
     {"1: warning: the pattern letters 'A', 'B', 'N', 'P', 'S' and 'X' have no COLOR-KEY: row",
      "3: warning: the keyword LABELS: ends the COLOR-KEY: rows"}},
    // Colour values that cannot be read or lie outside 0-255.
    {"TEXT-COLOR:\nblack\nBLANK-COLOR:\n10 20\nBOUNDARY-COLOR:\n0 256 0\nTEXT-COLOR:\nnone\n",
     {"2: warning: 'black' starts with b", "4: warning: gives 2 of the three numbers",
      "6: warning: green 256 lies outside 0 to 255", "8: warning: 'none' is no colour"}},
    // A keyword read as a one-line value; a value missing at the end.
    {"PALM-NAME:\nLABELS:\n" + SixRows + "TEXT-COLOR:\n",
     {"2: warning: that line is the keyword LABELS:",
      "9: warning: TEXT-COLOR: has no value line"}},
    // Grids: too few lines, a keyword as a row, rows too long and short.
    // A short row that ends in a blank, or is even in length, was written
    // short; an odd one that ends in a character may be an editor's
    // trimming of its trailing blanks, which draws the same.
    {"LABELS:\nq w e r t y u i o p a s \n~ a s d f g h j k l ' R { x y \nq w \n// c\nCOLOR-PATTERN:\n",
     {"1: warning: LABELS: has 5 of its six lines before the file ends",
      "3: warning: row 2 is 30 characters long, longer than its 26 (13 keys): keysvg drops 'x y '",
      "4: warning: row 3 has 4 characters, fewer than its 24 (12 keys)", "5: warning: row 4 holds '//'",
      "5: warning: row 4 has 4 characters", "6: warning: row 5 is the keyword COLOR-PATTERN:",
      // The padding's first blank key takes the blank of the pattern row.
      "6: warning: the pattern letter blank (code 32) has no COLOR-KEY: row"}},
    {"LABELS:\n" + FullRow24 + FullRow26,
     {"1: warning: LABELS: has 2 of its six lines before the file ends"}},
    // Rows whose trailing blanks an editor trimmed: keysvg pads them again.
    {"LABELS:\nq w e r t y u i o p a s\nq w e r t y\nq w e\nq w e r t y u i o p a\nq\n" + FullRow26, {}},
    // CSS keywords are case-blind: renderers draw these bold and italic.
    {"TEXT-FONT-WEIGHT:\nBold\nTEXT-FONT-STYLE:\nItalic\n", {}},
    // A flood of one kind: the first ten, then how many more.
    {"GENERIC:\n" + std::string(14, '\n') + [] {
       std::string lines;
       for (int i = 0; i < 13; ++i) lines += "pasted log line\n";
       return lines;
     }(),
     {"16: warning: 'pasted log line' stands outside", "17: warning", "18: warning", "19: warning",
      "20: warning", "21: warning", "22: warning", "23: warning", "24: warning", "25: warning",
      "26: warning: and 3 more findings like the 10 above, from here on"}},
    // An empty or comment line among the COLOR-KEY: rows ends them: it is
    // named, not the rows behind it.
    {"COLOR-KEY:\nA 1 2 3\nB 1 2 3\n// digits:\nN 1 2 3\nP 1 2 3\nS 1 2 3\nX 1 2 3\ns 1 2 3\n\n",
     {"1: warning: the pattern letters 'N', 'P', 'S', 'X' and 's' have no COLOR-KEY: row",
      "4: warning: this comment line ends the COLOR-KEY: rows after 2"}},
    {"COLOR-KEY:\n\nA 1 2 3\n", {"1: warning: the pattern letters", "2: warning: this empty line ends the "
                                 "COLOR-KEY: rows before the first"}},
    // What the reader passes over in values: a fourth number, "//" read as
    // a comment, a no-break space, a value commented out (which a colour
    // may be: it keeps the colour it had).
    {"TEXT-COLOR:\n0 0 64 255\nRELABEL:\nq://\nw:esc // the comment\ne:esc// a comment too\n:END\n"
     "BLANK-COLOR:\n1\xA0" "2 3\n"
     "TEXT-FONT:\n// DejaVu Sans\nPALM-NAME:\n// My keyboard\nBOUNDARY-COLOR:\n// 0 0 0\n",
     {"2: warning: TEXT-COLOR: gives '255' after the three numbers",
      "4: warning: RELABEL: value: the '//' at column 3",
      "9: warning: BLANK-COLOR: gives 1 of the three numbers",
      "9:2: warning: BLANK-COLOR: value holds a no-break space (0xA0",
      "11: warning: TEXT-FONT: value line '// DejaVu Sans' is a comment",
      "13: warning: PALM-NAME: value line '// My keyboard' is a comment"}},
    {"TEXT-COLOR:\xA0\n0 0 9\nLABELS:\nq\xA0" "w e r t y u i o p a s \n" + SixRows.substr(FullRow24.size()),
     {"1: warning: 'TEXT-COLOR:\xC2\xA0' holds a no-break space (0xA0, as pasted from a web page) at column 12",
      "4:2: warning: LABELS: row holds a no-break space"}},
    // A COLOR-KEY: row in the other case than the pattern's letter.
    {"COLOR-KEY:\nA 1 2 3\nb 1 2 3\nN 1 2 3\nP 1 2 3\nS 1 2 3\nX 1 2 3\ns 1 2 3\n\n",
     {"3: warning: COLOR-KEY: row for 'b', a pattern letter no key has, while the keys' letter 'B' has no row"}},
    // A later place of a character with another pattern letter: the first
    // place decides (every row of SixRows starts with 'q').
    {"LABELS:\n" + SixRows + "COLOR-KEY:\nA 1 2 3\nB 4 5 6\n\n" +
         "COLOR-PATTERN:\n" + PatternRows("A").replace(PatternRows("A").find("\nA") + 1, 1, "B"),
     {"14: warning: the pattern letter 'B' of this 'q' key is not used: the first 'q' in the grid (row 1, "
      "line 13) decides"}},
    // A misspelt keyword whose value is the one in force, commas where the
    // colour's other numbers are the ones in force, a no-break space in a
    // value whose numbers are: each draws the same, and is no finding.
    {"TEXT-COLR:\n0 0 0\nTEXT-COLOR:\n0,0,0\nBLANK-COLOR:\n0\xA0" "0 0\n", {}},
    // A misspelt name keyword changes the name make-skin gives.
    {"GENERIC:\nFILENAM:\nx.prc\n", {"2: warning: unknown keyword 'FILENAM:'; did you mean 'FILENAME:'?"}},
    // A misspelt orientation keyword: the part below it is not one.
    {"PORTRAIT:\nTEXT-COLOR:\n0 0 0\nLANDSCAPE\nTEXT-COLOR:\n9 9 9\n",
     {"4: warning: unknown keyword 'LANDSCAPE'; did you mean 'LANDSCAPE:'? keysvg ignores the line, so "
      "the lines below it stay in the part above it"}},
    // UTF-8 in a file that is not UTF-8 throughout (the ISO-8859-1 "é" of
    // its last line), read byte by byte: "é" is two bytes, a split key of
    // two characters.
    {"LABELS:\n\xC3\xA9" " w e r t y u i o p a s \n" + SixRows.substr(FullRow24.size()) + "// caf\xE9\n",
     {"2: warning: UTF-8 text: '\xC3\xA9' is the 2 bytes C3 A9",
      // The keys behind it moved onto the blanks between pattern letters.
      "2: warning: the pattern letter blank (code 32) has no COLOR-KEY: row"}},
    // Control bytes in labels, a NUL byte, and a palette fold (0x05 and 0xEA).
    {"LABELS:\nq \x05 \xEA" " r t y u i o p a s \n" + SixRows.substr(FullRow24.size()) +
         std::string("\n// a NUL: \0 here\nGENERIC:\n", 27),
     {"2: warning: control character 0x05", "2: warning: share palette index 5",
      "9: warning: the line holds a NUL byte"}},
    // The palette folds at their edges: 230 onto 1 and 255 onto 26; 229
    // (line 4), the code below them, folds onto nothing.
    {"LABELS:\nq \x01 \xE6" " r t y u i o p a s \nq w e r t y u i o p a \x1A \xFF" " \nq w e r t y u i o p a \xE5"
     " \n" + FullRow26 + FullRow24 + FullRow26,
     {"2: warning: control character 0x01", "2: warning: share palette index 1 ",
      "3: warning: control character 0x1A", "3: warning: share palette index 26 "}},
    // "Did you mean" at its edges: 3 edits from a keyword of 10 characters
    // (COLOR-KEY:) but not 4, 2 from one of 9 (PORTRAIT:) but not 3, and
    // under half the keyword: 1 from :END but not 2.
    // (The misspelt PORTRAIT: would keep a colour from the turned picture.)
    {"CXLXR-KEX:\nGENERIC:\nCXLXR-KXX:\nGENERIC:\nPXRTXAIT:\nTEXT-COLOR:\n1 2 3\nGENERIC:\nPXRTXAXT:\nGENERIC:\n"
     ":ENX\nGENERIC:\n:EXX\nGENERIC:\n",
     {"1: warning: did you mean 'COLOR-KEY:'", "3: warning: unknown keyword 'CXLXR-KXX:'; keysvg ignores the line",
      "5: warning: did you mean 'PORTRAIT:'", "9: warning: unknown keyword 'PXRTXAXT:'; keysvg ignores the line",
      "11: warning: did you mean ':END'", "13: warning: ':EXX' stands outside any section"}},
    // More than 255 colour-key rows: 253 letters (every code but NUL, LF
    // and CR), two repeated, and a 256th row.
    {"COLOR-KEY:\n" + [] {
       std::string rows;
       for (int code = 1; code < 256; ++code)
         if (code != '\n' && code != '\r') rows += std::string(1, static_cast<char>(code)) + " 1 2 3\n";
       return rows + "a 1 2 3\nb 1 2 3\nc 1 2 3\n";
     }(),
     {"255: warning: a second COLOR-KEY: row for 'a'", "256: warning: a second COLOR-KEY: row for 'b'",
      "257: warning: more than 255 COLOR-KEY: rows"}},
    // A row's colour may be anything a 32-bit number holds: its letter has
    // a row all the same (every pattern letter of the built-in layout has).
    {"COLOR-KEY:\nA -3000000000 0 0\nB 1 2 3\nN 1 2 3\nP 1 2 3\nS 1 2 3\nX 1 2 3\ns 1 2 3\n\n",
     {"2: warning: COLOR-KEY: red -2147483648 lies outside 0 to 255"}},
    // Entries that are none, a backward range, a lower-case :end.
    {"REFORMAT:\nbogus\nz-a:fill=\"red\"\n:end\n:END\n",
     {"2: warning: 'bogus' in REFORMAT: is no entry", "3: warning: runs backwards",
      "4: warning: ':end' is no :END"}},
    // Not a layout file at all (a PNG's first bytes).
    {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0", 21),
     {"1: error: not one keyword keysvg knows"}},
    {"", {"1: error: not one keyword keysvg knows"}},
    // Encodings and line ends. UTF-16 (Notepad's "Unicode"), either byte
    // order: named with the command that converts it, and nothing else.
    {std::string("\xFF\xFEL\0A\0B\0E\0L\0S\0:\0\n\0", 18),
     {"1: error: the file is UTF-16 (little-endian, what Notepad saves as \"Unicode\")"}},
    {std::string("\xFE\xFF\0L\0A\0B\0E\0L\0S\0:\0\n", 18),
     {"1: error: the file is UTF-16 (big-endian)"}},
    // Old Mac line ends: the whole file is one line to keysvg.
    {"TEXT-COLOR:\r0 0 0\rLABELS:\r", {"1: error: the lines end in CR alone (old Mac line ends)"}},
    // CR LF ends draw the same as LF: full grid rows (whose CR is read as
    // dropped) and values alike.
    {"LABELS:\r\n" + crLf(SixRows) + "TEXT-COLOR:\r\n0 0 0\r\nPALM-NAME:\r\nName\r\n", {}},
    // UTF-8 with a byte-order mark before the first keyword: converted.
    {"\xEF\xBB\xBFTEXT-COLOR:\n0 0 0\n", {}},
    // UTF-8 rows counted in characters: 24 (12 keys) fit, 28 do not.
    {"LABELS:\n\xC3\xA4 \xC3\xB6 \xC3\xBC \xC3\x9F \xE2\x82\xAC y u i o p a s \n" +
         SixRows.substr(FullRow24.size()), {}},
    {"\xEF\xBB\xBFLABELS:\n\xC3\xA4 \xC3\xB6 \xC3\xBC \xC3\x9F \xE2\x82\xAC y u i o p a s d f \n" +
         SixRows.substr(FullRow24.size()),
     {"2: warning: LABELS: row 1 is 28 characters long, longer than its 24 (12 keys): keysvg drops 'd f '"}},
    // A character the handheld has not, at its line and column (the
    // byte-order mark uncounted); a byte that is no UTF-8 in a file marked
    // as UTF-8.
    {"\xEF\xBB\xBF// caf\xC3\xA9\nTEXT-COLOR:\n0 0 0\n// \xC3\xA4 \xE2\x98\x83\n",
     {"4:6: error: '\xE2\x98\x83' (U+2603) is no character of the handheld (ISO-8859-1 with \xE2\x82\xAC at 128): "
      "the file cannot be converted for keysvg; in a RELABEL: text, write it as &#x2603;"}},
    {"\xEF\xBB\xBFTEXT-COLOR:\n0 0 0 \xE4\n", {"2:7: error: byte 0xE4 is no UTF-8 character"}},
    // No UTF-8 (an ISO-8859-1 "ä"): the handheld's characters as they are.
    {"LABELS:\n\xE4 w e r t y u i o p a s \n" + SixRows.substr(FullRow24.size()), {}},
    // Control characters in the names, which terminals act on.
    {"PALM-NAME:\nMy \x1B[2Jname\nFILENAME:\na\x07.prc\n",
     {"2: warning: PALM-NAME: value holds control character 0x1B (escape",
      "4: warning: FILENAME: value holds control character 0x07"}},
#if KEYLAYOUT_HAVE_MARKUP_CHECK
    // Markup that breaks the label element, blamed on the text that breaks it.
    {"RELABEL:\nq:&nbsp;\nw:a<b\ne:esc\n:END\nREFORMAT:\ne:font-size = \"8\"\nr:fill=\"red\n:END\n",
     {"2: error: RELABEL: text for 'q' makes its label ill-formed XML (Entity 'nbsp' not defined)",
      "3: error: RELABEL: text for 'w' makes its label ill-formed XML",
      "7: error: REFORMAT: text for 'e' makes its label ill-formed XML (Attribute font-size redefined)",
      "8: error: REFORMAT: text for 'r' makes its label ill-formed XML"}},
    // Script in a label: the picture is a file people open in browsers.
    {"RELABEL:\nq:<tspan onclick=\"x()\">q</tspan>\nw:<script>x()</script>\n:END\nREFORMAT:\n"
     "e:onmouseover=\"x()\"\nr:fill=\"url(javascript:x())\"\n:END\n",
     {"2: error: RELABEL: text for 'q' puts script in the picture (an onclick attribute)",
      "3: error: RELABEL: text for 'w' puts script in the picture (a <script> element)",
      "6: error: REFORMAT: text for 'e' puts script in the picture (an onmouseover attribute)"}},
    // A relabel text far too long for its key, in either picture.
    {"RELABEL:\nq:Escape key\nk:esc\n:END\n",
     {"2: warning: RELABEL: text for 'q' is far too wide for its key"}},
    // Ten levels of groups, each using the level below ten times: ten
    // billion elements from two kilobytes of markup.
    {"RELABEL:\nq:" + useLevels(10) + "\n:END\n",
     {"2: error: RELABEL: text for 'q' draws more than 20000 elements"}},
    // One label's groups (about 3,200 elements) used 30 times by another.
    {"RELABEL:\nq:" + useLevels(3) + "\nw:" + uses("a3", 30) + "\n:END\n",
     {"3: error: RELABEL: text for 'w' draws more than 20000 elements"}},
#endif
#if KEYLAYOUT_HAVE_FONTCONFIG
    {"TEXT-FONT:\nNo Such Family At All\nTEXT-FONT-WEIGHT:\nheavy\n",
     {"2: warning: TEXT-FONT: no installed font is called 'No Such Family At All'",
      "4: warning: TEXT-FONT-WEIGHT: 'heavy' is no SVG value"}},
#endif
};

TEST_F(KeylayoutTest, NamesEachFaultByLine) {
  int index = 0;
  for (const FaultyLayout& layout : FaultyLayouts) {
    const std::string name = "faulty" + std::to_string(index++) + ".txt";
    const std::string path = write(name, layout.contents);
    const std::vector<std::string> printed = linesOf(checkOutput({path}));
    const std::string all = checkOutput({path});
    EXPECT_EQ(printed.size(), layout.expected.size()) << name << ":\n" << all;
    if (printed.size() != layout.expected.size()) continue;
    for (size_t i = 0; i < printed.size(); ++i) {
      const std::string& expected = layout.expected[i];
      const size_t colon = expected.find(": ", expected.find(": ") + 2);
      const std::string prefix = path + ":" + expected.substr(0, colon + 2);
      EXPECT_EQ(printed[i].compare(0, prefix.size(), prefix), 0) << printed[i] << "\nwanted " << expected;
      EXPECT_NE(printed[i].find(expected.substr(colon + 2)), std::string::npos)
          << printed[i] << "\nwanted " << expected;
    }
  }
}

// The mistakes a person makes editing the sample by hand, one a file, each
// an edit of the sample's first `from` to `to`: the line it must be named
// at (counted from the edit's first line), and what it does to the skin
// beside what its author meant (the sample, or the sample with `from`
// made `meant`).
enum EditEffect {
  DrawsTheSame,   // nothing may be named: the pictures are the same, pixel for pixel
  SkinDiffers,    // named: the pictures differ from the meant ones
  NotInPicture,   // named: the name, script a browser would run, a colour no grid can give
};

struct SampleEdit {
  const char* what;
  std::string from;
  std::string to;
  int named;  // lines below the edit's first line; unused for DrawsTheSame
  EditEffect effect;
  const char* meant;  // null: the sample is what was meant
};

const SampleEdit SampleEdits[] = {
    // Keywords.
    {"a keyword in lower case", "\nLABELS:\nq w", "\nlabels:\nq w", 1, SkinDiffers, nullptr},
    {"a keyword indented", "\nTEXT-COLOR:", "\n  TEXT-COLOR:", 1, SkinDiffers, nullptr},
    {"a no-break space behind a keyword", "\nTEXT-COLOR:", "\nTEXT-COLOR:\xA0", 1, SkinDiffers, nullptr},
    {"an orientation keyword without its colon", "\nLANDSCAPE: ", "\nLANDSCAPE ", 1, SkinDiffers, nullptr},
    {"an :END missing: named at the keyword it swallows", ":END\n\nLANDSCAPE:", "\nLANDSCAPE:", 1, SkinDiffers,
     nullptr},
    // Grid rows.
    {"a key deleted from a row", "()S z x c", "()S x c", 0, SkinDiffers, nullptr},
    {"a key added to a row", "Q G H J K L", "Q G H J K L L", 0, SkinDiffers, nullptr},
    {"a tab for a blank in a label row", "()S z x", "()S\tz x", 0, SkinDiffers, nullptr},
    {"a no-break space for a blank in a label row", "()S z x", "()S\xA0z x", 0, SkinDiffers, nullptr},
    {"an empty line under LABELS:", "LABELS:\nq w", "LABELS:\n\nq w", 1, SkinDiffers, nullptr},
    {"a later place with another pattern letter", "N N N N P P X \n\nRELABEL:", "N N N N P P P \n\nRELABEL:", 0,
     NotInPicture, nullptr},
    {"a row's trailing blanks trimmed", "()S z x c v b n m , .   \n", "()S z x c v b n m , .\n", 0, DrawsTheSame,
     nullptr},
    {"a row padded with blanks", "()S z x c v b n m , .   \n", "()S z x c v b n m , .       \n", 0, DrawsTheSame,
     nullptr},
    // COLOR-KEY: rows.
    {"an empty line right after COLOR-KEY:", "COLOR-KEY:\n", "COLOR-KEY:\n\n", 1, SkinDiffers, nullptr},
    {"a comment line among the rows", "X 35 90 174       // function keys\n",
     "X 35 90 174       // function keys\n// and the letters:\n", 1, SkinDiffers, nullptr},
    {"a blank typed inside a number", "X 35 90 174", "X 35 90 17 4", 0, SkinDiffers, nullptr},
    {"commas between the numbers", "A 73 136 231", "A 73,136,231", 0, SkinDiffers, nullptr},
    {"a row's letter in the other case", "\nA 73 136 231", "\na 73 136 231", 1, SkinDiffers, nullptr},
    // One-line values.
    {"a blank typed inside a colour number", "0 0 64 ", "0 0 6 4 ", 0, SkinDiffers, nullptr},
    {"a colour value commented out keeps the colour", "TEXT-COLOR:\n0 0 64 ", "TEXT-COLOR:\n// 0 0 64 ", 0,
     DrawsTheSame, ""},
    {"the font commented out, which overrides f:", "TEXT-FONT:\nDejaVu Sans       //",
     "TEXT-FONT:\n// DejaVu Sans    //", 1, SkinDiffers, "//"},
    {"a font weight capitalised", "\nbold\n", "\nBold\n", 0, DrawsTheSame, nullptr},
    {"the database name commented out", "Sample Keyboard", "// Sample Keyboard", 0, NotInPicture, nullptr},
    // Label texts.
    {"'//' meant as characters", "Q:esc\n", "Q:a//b\n", 0, SkinDiffers, "Q:a&#47;&#47;b\n"},
    {"a comment behind a label text", "Q:esc\n", "Q:esc   // the escape key\n", 0, DrawsTheSame, nullptr},
    {"an ampersand in a label text", "Q:esc\n", "Q:R&D\n", 0, SkinDiffers, "Q:R&amp;D\n"},
    {"curly quotes pasted into markup", "Q:font-size=\"8\"", "Q:font-size=\x93" "8\x94", 0, SkinDiffers, nullptr},
    {"an event handler in a label", "Q:esc\n", "Q:<tspan onclick=\"alert(1)\">esc</tspan>\n", 0, NotInPicture,
     nullptr},
    {"script in a label", "Q:esc\n", "Q:esc<script>alert(1)</script>\n", 0, NotInPicture, nullptr},
    // Whole lines pasted, and editor habits.
    {"log lines pasted at the end", "0-9:fill=\"rgb(128,0,0)\"\n:END\n",
     "0-9:fill=\"rgb(128,0,0)\"\n:END\n2026-12-18 07:00:00 INFO worker started\n", 2, NotInPicture, nullptr},
    {"the file without its last line end", "0-9:fill=\"rgb(128,0,0)\"\n:END\n", "0-9:fill=\"rgb(128,0,0)\"\n:END", 0,
     DrawsTheSame, nullptr},
};

// The sample with `from` made `to` (the edited file) or `meant`.
std::string editedSample(const SampleEdit& edit, bool meant) {
  std::string text = readText(samplePath());
  const size_t at = text.find(edit.from);
  if (at == std::string::npos) return std::string();
  if (meant && !edit.meant) return text;
  return text.replace(at, edit.from.size(), meant ? edit.meant : edit.to);
}

// The line of the edited file where the edit's named line stands.
long editLine(const SampleEdit& edit) {
  const std::string sample = readText(samplePath());
  const size_t at = sample.find(edit.from);
  return static_cast<long>(std::count(sample.begin(), sample.begin() + static_cast<long>(at), '\n')) + 1 +
         edit.named;
}

TEST_F(KeylayoutTest, NamesEachMistakeInTheSampleAtItsLine) {
  for (const SampleEdit& edit : SampleEdits) {
    const std::string text = editedSample(edit, false);
    ASSERT_NE(text, "") << edit.what << ": the sample changed";
    const std::string path = write("edited.txt", text);
    const std::string printed = checkOutput({path});
    if (edit.effect == DrawsTheSame) {
      EXPECT_EQ(printed, "") << edit.what;
      continue;
    }
    const long line = editLine(edit);
    EXPECT_NE(printed.find(path + ":" + std::to_string(line) + ":"), std::string::npos)
        << edit.what << ": line " << line << " not named in\n" << printed;
  }
}

// A picture as rsvg-convert draws it, "" when it cannot.
std::string rendered(const std::string& folder, const std::string& svg) {
  const std::string path = folder + "/picture.svg";
  writeText(path, svg);
  if (runCommand("rsvg-convert --format=png --output=" + path + ".png " + path + " 2>/dev/null") != 0)
    return std::string();
  return readText(path + ".png");
}

// Whether the skins of two layout files differ in a pixel: the pictures as
// make-skin draws them (the visible ones with a font of the command line,
// which TEXT-FONT: overrides), each drawn by rsvg-convert where the SVGs
// differ.
bool skinPixelsDiffer(const std::string& folder, const std::string& layout, const std::string& meant) {
  static const std::vector<std::vector<std::string>> Pictures = {
      {"cs", "f:DejaVu Serif"}, {"rcs", "f:DejaVu Serif"}, {"i"}, {"ri"}};
  for (std::vector<std::string> arguments : Pictures) {
    arguments.push_back("g:" + layout);
    const std::string svg = keysvgOutput(arguments);
    arguments.back() = "g:" + meant;
    const std::string meantSvg = keysvgOutput(arguments);
    if (svg == meantSvg) continue;
    // A picture the renderer refuses ("") is another skin too.
    const std::string meantPixels = rendered(folder, meantSvg);
    EXPECT_NE(meantPixels, "") << meant << " does not render";
    if (rendered(folder, svg) != meantPixels) return true;
  }
  return false;
}

// What each finding of the table claims is true of the pixels: an edit
// named as changing the skin draws other pixels than what was meant, and
// one that draws what was meant, the same pixels.
TEST_F(KeylayoutTest, EditsNamedChangeThePixelsAndTheOthersDoNot) {
  if (runCommand("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "no rsvg-convert";
  for (const SampleEdit& edit : SampleEdits) {
    if (edit.effect == NotInPicture) continue;
    const std::string edited = write("edited.txt", editedSample(edit, false));
    const std::string meant = edit.meant ? write("meant.txt", editedSample(edit, true)) : samplePath();
    EXPECT_EQ(skinPixelsDiffer(folder, edited, meant), edit.effect == SkinDiffers) << edit.what;
  }
}

TEST_F(KeylayoutTest, ReadingWithAReportSetsTheSameLayout) {
  std::vector<std::string> paths = {samplePath()};
  int index = 0;
  for (const FaultyLayout& layout : FaultyLayouts)
    paths.push_back(write("layout" + std::to_string(index++) + ".txt", layout.contents));
  for (const SampleEdit& edit : SampleEdits)
    paths.push_back(write("layout" + std::to_string(index++) + ".txt", editedSample(edit, false)));
  for (const std::string& path : paths) {
    for (const bool turned : {false, true}) {
      EXPECT_EQ(drawnAfterReading(path, turned, true), drawnAfterReading(path, turned, false))
          << path << (turned ? " turned" : " upright");
    }
  }
}

TEST_F(KeylayoutTest, SampleAndPrintedLayoutsAreClean) {
  EXPECT_EQ(checkOutput({samplePath()}), "");
  EXPECT_EQ(checkOutput({samplePath()}, true), "");
  for (const bool turnedPart : {false, true}) {
    const std::string path = write("printed.txt", printedLayout(turnedPart));
    EXPECT_EQ(checkOutput({path}), "") << turnedPart;
    EXPECT_EQ(checkOutput({samplePath(), path}), "") << turnedPart;
  }
}

TEST_F(KeylayoutTest, PrintedLayoutDrawsTheBuiltInPicture) {
  const char Letters[] = "ciusnr";
  for (const bool turnedPart : {false, true}) {
    const std::string path = write("printed.txt", printedLayout(turnedPart));
    for (int mask = 0; mask < 64; ++mask) {
      std::string switches;
      for (int bit = 0; bit < 6; ++bit)
        if (mask >> bit & 1) switches += Letters[bit];
      std::vector<std::string> plain, withFile = {"g:" + path};
      if (!switches.empty()) {
        plain.push_back(switches);
        withFile.insert(withFile.begin(), switches);
      }
      EXPECT_EQ(keysvgOutput(withFile), keysvgOutput(plain)) << switches << " " << turnedPart;
    }
  }
}

TEST_F(KeylayoutTest, FindingInBothPicturesIsPrintedOnceAndTurnedOnlySkipsPortraitParts) {
  const std::string path = write("parts.txt",
                                 "GENERIC:\nLABLES:\nPORTRAIT:\nTEXT-COLOR:\n1 2\nLANDSCAPE:\n");
  EXPECT_EQ(linesOf(checkOutput({path})).size(), 2u) << checkOutput({path});
  const std::vector<std::string> turned = linesOf(checkOutput({path}, true));
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_NE(turned[0].find(":2: warning"), std::string::npos);
  // A misspelt end of the upright part hides the turned picture's part.
  const std::string misspelt = write("misspelt.txt", "PORTRAIT:\nTEXT-COLOR:\n1 2 3\n  LANDSCAPE:\n"
                                                     "TEXT-COLOR:\n4 5 6\n");
  const std::vector<std::string> hidden = linesOf(checkOutput({misspelt}, true));
  ASSERT_EQ(hidden.size(), 1u) << checkOutput({misspelt}, true);
  EXPECT_NE(hidden[0].find(":4: warning: the keyword LANDSCAPE: must start its line"), std::string::npos);
}

TEST_F(KeylayoutTest, ExitStatusAndMessages) {
  const std::string clean = write("clean.txt", "GENERIC:\n");
  const std::string faulty = write("faulty.txt", "LABLES:\n");
  struct Case {
    std::string arguments;
    int status;
    const char* message;  // a piece of what goes to standard error, or ""
  } cases[] = {
      {"check " + clean, 0, ""},
      {"check " + faulty, 1, ""},
      {"check -r " + clean + " " + faulty, 1, ""},
      {"check " + folder + "/missing.txt " + clean, 2, "cannot read"},
      {"check " + folder, 2, "cannot read"},  // a folder opens but cannot be read
      {"check", 2, "usage"},
      {"check -x " + clean, 2, "unknown option -x"},
      {"frob", 2, "unknown subcommand"},
      {"", 2, "no subcommand"},
      {"print", 0, ""},
      {"print -r", 0, ""},
      {"print extra", 2, "print takes no file"},
  };
  for (const Case& c : cases) {
    const std::string command =
        std::string(KEYLAYOUT_BINARY) + " " + c.arguments + " 2>" + folder + "/errors >/dev/null";
    EXPECT_EQ(runCommand(command), c.status) << c.arguments;
    EXPECT_NE(readText(folder + "/errors").find(c.message), std::string::npos) << c.arguments;
  }
}

// Standard output that cannot be written (here /dev/full) is a message on
// standard error and status 2, whatever the subcommand printed.
TEST_F(KeylayoutTest, StandardOutputThatCannotBeWritten) {
  const std::string clean = write("clean.txt", "GENERIC:\n");
  const std::string faulty = write("faulty.txt", "LABLES:\n");
  const std::string named = write("named.txt", "PALM-NAME:\nDeutsch\n");
  const struct {
    std::string arguments;
    const char* output;  // where standard output goes
    int status;
    const char* errors;
  } cases[] = {
      {"--help", "/dev/full", 2, "keylayout: cannot write standard output\n"},
      {"--version", "/dev/full", 2, "keylayout: cannot write standard output\n"},
      {"print", "/dev/full", 2, "keylayout: cannot write standard output\n"},
      {"print -r", "/dev/full", 2, "keylayout: cannot write standard output\n"},
      {"check " + faulty, "/dev/full", 2, "keylayout: cannot write standard output\n"},
      {"names " + named, "/dev/full", 2, "keylayout: cannot write standard output\n"},
      {"check " + clean, "/dev/full", 0, ""},  // nothing to write, nothing failed
      {"print", "/dev/null", 0, ""},           // control: the same run, written
  };
  for (const auto& c : cases) {
    const std::string command = std::string(KEYLAYOUT_BINARY) + " " + c.arguments + " >" + c.output + " 2>" + folder +
                                "/errors";
    EXPECT_EQ(runCommand(command), c.status) << c.arguments;
    EXPECT_EQ(readText(folder + "/errors"), c.errors) << c.arguments;
  }
}

// --version prints the one version line on standard output.
TEST_F(KeylayoutTest, VersionIsTheProjectVersion) {
  std::string output;
  EXPECT_EQ(runCommand(std::string(KEYLAYOUT_BINARY) + " --version 2>&1", &output), 0);
  EXPECT_EQ(output, "keylayout (palmkeys) " PALMKEYS_VERSION "\n");
}

// The names are the lines under the last PALM-NAME: and FILENAME: that
// keysvg reads as keywords, line ends dropped, in the files' order.
TEST_F(KeylayoutTest, NamesAreTheLastValueLinesTheReaderReads) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool turned;
    std::string printed;  // @0 stands for the path of file 0, @1 for that of file 1
  };
  const Case cases[] = {
      {"none", {"LABELS:\n"}, false, ""},
      {"both", {"PALM-NAME:  // a comment\n My name \nFILENAME:\nmine.prc\n"}, false,
       "@0:2: PALM-NAME:  My name \n@0:4: FILENAME: mine.prc\n"},
      {"CR LF", {"FILENAME:\r\ncrlf.prc\r\n"}, false, "@0:2: FILENAME: crlf.prc\n"},
      {"the last wins, an empty one too", {"FILENAME:\na.prc\nPALM-NAME:\nA\n", "FILENAME:\n\n"},
       false, "@0:4: PALM-NAME: A\n@1:2: FILENAME: \n"},
      {"a keyword on the last line has no value", {"FILENAME:\na.prc\n", "FILENAME:\n"}, false,
       "@0:2: FILENAME: a.prc\n"},
      {"a keyword as the value", {"PALM-NAME:\nFILENAME:\nb.prc\n"}, false,
       "@0:2: PALM-NAME: FILENAME:\n"},
      {"upright", {"PORTRAIT:\nFILENAME:\nup.prc\nLANDSCAPE:\nFILENAME:\nturned.prc\n"}, false,
       "@0:3: FILENAME: up.prc\n"},
      {"turned", {"PORTRAIT:\nFILENAME:\nup.prc\nLANDSCAPE:\nFILENAME:\nturned.prc\n"}, true,
       "@0:6: FILENAME: turned.prc\n"},
      {"inside a RELABEL: section", {"RELABEL:\nFILENAME:\nx.prc\n:END\n"}, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < c.files.size(); ++i)
      paths.push_back(write("names" + std::to_string(i) + ".txt", c.files[i]));
    const LayoutNames names = readLayoutNames(paths, c.turned);
    EXPECT_TRUE(names.unreadable.empty()) << c.what;
    std::string expected = c.printed;
    for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@'))
      expected.replace(at, 2, paths[static_cast<size_t>(expected[at + 1] - '0')]);
    EXPECT_EQ(captured([&](FILE* out) { printLayoutNames(out, names, paths); }), expected) << c.what;
  }
  // A value line longer than a line the reader reads: its first piece.
  const std::string path = write("long.txt", "FILENAME:\n" + std::string(300, 'x') + "\n");
  EXPECT_EQ(readLayoutNames({path}, false).fileName.value, std::string(LineBufferSize - 1, 'x'));
}

TEST_F(KeylayoutTest, NamesExitStatus) {
  const std::string named = write("named.txt", "FILENAME:\nn.prc\n");
  struct Case {
    std::string arguments;
    int status;
    const char* output;   // a piece of standard output, or ""
    const char* message;  // a piece of standard error, or ""
  } cases[] = {
      {"names " + named, 0, ":2: FILENAME: n.prc", ""},
      {"names -r -- " + named, 0, ":2: FILENAME: n.prc", ""},
      {"names " + named + " " + folder + "/missing.txt", 2, "", "cannot read"},
      {"names", 2, "", "usage"},
  };
  for (const Case& c : cases) {
    const std::string command = std::string(KEYLAYOUT_BINARY) + " " + c.arguments + " 2>" + folder +
                                "/errors >" + folder + "/output";
    EXPECT_EQ(runCommand(command), c.status) << c.arguments;
    EXPECT_NE(readText(folder + "/output").find(c.output), std::string::npos) << c.arguments;
    EXPECT_NE(readText(folder + "/errors").find(c.message), std::string::npos) << c.arguments;
    if (c.status != 0) {
      EXPECT_EQ(readText(folder + "/output"), "") << c.arguments;
    }
  }
}

// The examples saved as UTF-8 (with and without the byte-order mark) and
// with CR LF ends: the same findings (none), and converted, the same bytes.
TEST_F(KeylayoutTest, ExamplesReadTheSameInEveryEncoding) {
  for (const char* example : {"template", "layout", "german", "french", "spanish", "nordic"}) {
    const std::string original = PALMKEYS_SOURCE_DIR "/examples/" + std::string(example) + ".txt";
    const std::string bytes = readText(original);
    const std::string utf8 =
        handheldToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const std::string copies[] = {utf8, "\xEF\xBB\xBF" + utf8, crLf(bytes)};
    EXPECT_EQ(checkOutput({original}), "") << example;
    for (const std::string& copy : copies) {
      const std::string path = write("copy.txt", copy);
      EXPECT_EQ(checkOutput({path}), "") << example << " " << copy.substr(0, 3);
      EXPECT_EQ(checkOutput({path}, true), "") << example << " " << copy.substr(0, 3);
      if (copy == copies[2]) continue;  // a CR LF copy is no UTF-8 and is copied as it is
      const std::string converted = folder + "/converted.txt";
      EXPECT_EQ(runCommand(std::string(KEYLAYOUT_BINARY) + " convert " + path + " " + converted +
                           " >/dev/null"), 0) << example;
      EXPECT_EQ(readText(converted), bytes) << example << " " << copy.substr(0, 3);
    }
  }
}

TEST_F(KeylayoutTest, ConvertSaysWhatItDidAndRefusesWhatItCannot) {
  const std::string utf8 = write("utf8.txt", "\xEF\xBB\xBFPALM-NAME:\nF\xC3\xBCr \xE2\x82\xAC\n");
  const std::string snowman = write("snowman.txt", "PALM-NAME:\nSnow\xE2\x98\x83\n");
  const std::string output = folder + "/out.txt";
  struct Case {
    std::string arguments;
    int status;
    const char* printed;  // a piece of standard output and error, or ""
    std::string written;  // what OUTPUT holds afterwards ("-" for nothing)
  } cases[] = {
      {"convert " + utf8 + " " + output, 0,
       "utf8.txt: UTF-8 with a byte-order mark: read in the handheld's characters", "PALM-NAME:\nF\xFCr \x80\n"},
      // The character named at its line and column; OUTPUT not written.
      {"convert " + snowman + " " + folder + "/none.txt", 1, "snowman.txt:2:5: error: '\xE2\x98\x83' (U+2603)", "-"},
      {"convert " + utf8, 2, "convert takes FILE and OUTPUT", "-"},
      {"convert " + folder + "/missing.txt " + folder + "/none.txt", 2, "cannot read", "-"},
  };
  for (const Case& c : cases) {
    std::string printed;
    EXPECT_EQ(runCommand(std::string(KEYLAYOUT_BINARY) + " " + c.arguments + " 2>&1", &printed), c.status)
        << c.arguments;
    EXPECT_NE(printed.find(c.printed), std::string::npos) << c.arguments << "\n" << printed;
    if (c.written != "-") {
      EXPECT_EQ(readText(output), c.written) << c.arguments;
    }
  }
  EXPECT_FALSE(fileExists(folder + "/none.txt"));
}

// Names between the terminal's encoding and the handheld's, in a UTF-8 and
// an ASCII locale.
TEST_F(KeylayoutTest, NameTurnsBetweenTheTerminalAndTheHandheld) {
  struct Case {
    const char* locale;
    const char* direction;
    std::string text;
    int status;
    std::string printed;  // standard output, or a piece of standard error
  } cases[] = {
      {"C.UTF-8", "--to-handheld", "F\xC3\xBCr \xE2\x82\xAC", 0, "F\xFCr \x80\n"},
      {"C.UTF-8", "--to-handheld", "Snow \xE2\x98\x83", 1, "character 6 of the name: '\xE2\x98\x83' (U+2603)"},
      // Windows-1252's € read as ISO-8859-1: the trace of a wrong conversion.
      {"C.UTF-8", "--to-handheld", "\xC2\x80", 1, "U+0080 is a control character"},
      {"C", "--to-handheld", "F\xC3\xBCr", 1, "byte 0xC3 is no character of the terminal's encoding (ASCII)"},
      {"C", "--to-handheld", "-n plain", 0, "-n plain\n"},
      {"C.UTF-8", "--to-terminal", "F\xFCr \x80", 0, "F\xC3\xBCr \xE2\x82\xAC\n"},
      {"C.UTF-8", "--shown", "F\xFCr\x1B[2J 5%", 0, "F\xC3\xBCr%1B[2J 5%25\n"},
      {"C", "--shown", "F\xFCr\x1B", 0, "F%FCr%1B\n"},
  };
  for (const Case& c : cases) {
    const std::string text = write("text", c.text);
    std::string output;
    const int status = runCommand("LC_ALL=" + std::string(c.locale) + " " + KEYLAYOUT_BINARY + " name " +
                                      c.direction + " \"$(cat " + text + ")\" 2>&1", &output);
    EXPECT_EQ(status, c.status) << c.direction << " " << c.text;
    if (c.status == 0)
      EXPECT_EQ(output, c.printed) << c.direction << " " << c.text;
    else
      EXPECT_NE(output.find(c.printed), std::string::npos) << output;
  }
}

}  // namespace
