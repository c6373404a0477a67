/*
 * Writes a LayoutState out as a layout file: introduction, font and colours, COLOR-KEY: rows, the
 * two grids, then the per-character texts. writeLayoutFile sets that order, while the small text
 * builders only return strings, so a single row, grid or entry can be had without writing a file.
 * The order matters, because a part keyword governs what follows it and the empty line that ends
 * the COLOR-KEY: rows comes from the text of the next section.
 */
#include "keylayout/print.h"

#include <cstring>

namespace {

void writeColour(FILE* out, const char* keyword, const char* comment, const Colour& colour) {
  fprintf(out, "%-16s// %s\n", keyword, comment);
  if (colour.red < 0)
    fputs("b\n", out);  // a negative red means none
  else
    fprintf(out, "%d %d %d\n", colour.red, colour.green, colour.blue);
}

// Walks a table indexed by character code, null where a character has no text. The keyword waits
// for the first entry and :END follows only if there was one, so an empty table writes nothing.
// The text esc at index 81 becomes the line Q:esc.
void writeCodeTexts(FILE* out, const char* keyword, const char* const* table) {
  bool any = false;
  for (int code = 1; code < CodeCount; ++code) {
    if (!table[code]) continue;
    if (!any) fprintf(out, "%s\n", keyword);
    any = true;
    fprintf(out, "%s\n", codeTextEntry(static_cast<unsigned char>(code), static_cast<unsigned char>(code), table[code]).c_str());
  }
  if (any) fputs(":END\n", out);
}

const char* const Introduction =
    "// A layout file for keysvg, written by keylayout print as a starting point.\n"
    "// keysvg reads it to the same picture it draws without it:\n"
    "//   keysvg g:layout.txt > keyboard.svg     keysvg r g:layout.txt > turned.svg\n"
    "// After a change, keylayout check layout.txt names every line keysvg passes over.\n"
    "//\n"
    "// A keyword stands alone, in upper case, at the start of its line; a // comment\n"
    "// may follow it. The lines below a keyword carry its value. keysvg reads\n"
    "// the handheld's characters, one byte each: ISO-8859-1 with the euro sign at\n"
    "// 128 (Windows-1252 writes it so). A file saved as UTF-8 works too: make-skin\n"
    "// and keylayout convert it first.\n"
    "\n"
    "// Names for the tools that pack the pictures; keysvg drops the line after each.\n"
    "// PALM-NAME:\n"
    "// My Keyboard\n"
    "// FILENAME:\n"
    "// my-keyboard.pdb\n"
    "\n";

const char* const GridComment =
    "\n"
    "// Grids: six raw lines of 24 or 26 characters, two per key: \"x \" is the key x,\n"
    "// \"xy\" a key split into x and y, two blanks a blank key. No comments here:\n"
    "// every character counts, trailing blanks too. The letters of COLOR-PATTERN:\n"
    "// pick each key's COLOR-KEY: row.\n";

const char* const TextsComment =
    "\n"
    "// Per-character texts, up to :END. RELABEL: c:text shows text on the key of c;\n"
    "// REFORMAT: c:attributes adds SVG attributes to its label; c-d:text sets the\n"
    "// characters c to d. Both are written into the picture as SVG markup, e.g.\n"
    "// RELABEL:\n"
    "// Q:esc\n"
    "// :END\n";

}  // namespace

std::string colourKeyRowText(const ColourKey& key) {
  // The longest row is a letter and three numbers of at most 11 characters, each after a blank: 1
  // + 3 * 12 = 37, so 64 bytes hold it with its terminator.
  char row[64];
  snprintf(row, sizeof row, "%c %d %d %d", static_cast<char>(key.letter), key.colour.red, key.colour.green,
           key.colour.blue);
  return row;
}

std::string codeTextEntry(unsigned char first, unsigned char last, const std::string& text) {
  std::string entry(1, static_cast<char>(first));
  // Equal ends give the short form Q:esc; a to c with the text x gives a-c:x.
  if (last != first) entry += std::string("-") + static_cast<char>(last);
  return entry + ":" + text;
}

std::string layoutGridText(const char* keyword, const char (*grid)[GridRowSize]) {
  std::string text = std::string(keyword) + "\n";
  for (int row = 0; row < GridRows; ++row) {
    // The search is bounded: a row without a terminator gives GridRowSize - 1 characters instead
    // of running on into the next row. Trailing blanks are kept, since they count in a grid.
    const void* end = memchr(grid[row], '\0', GridRowSize);
    const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - grid[row])
                              : GridRowSize - 1;
    text.append(grid[row], length);
    text += '\n';
  }
  return text;
}

void writeLayoutFile(FILE* out, const LayoutState& state, bool turnedPart) {
  fputs(Introduction, out);
  fprintf(out,
          "// The label font, %s unless keysvg's f: argument names another; a\n"
          "// family named here wins over both:\n// TEXT-FONT:\n// %s\n",
          state.TextFont, state.TextFont);
  fprintf(out, "TEXT-FONT-STYLE:\n%s\nTEXT-FONT-WEIGHT:\n%s\n\n", state.TextFontStyle,
          state.TextFontWeight);
  fputs("// Colours: red green blue, each 0 to 255, or b for none.\n", out);
  writeColour(out, "TEXT-COLOR:", "the labels", state.TextColour);
  writeColour(out, "BOUNDARY-COLOR:", "the outline path; b leaves it out", state.BoundaryColour);
  writeColour(out, "BLANK-COLOR:", "the margin keys under the c switch", state.BlankColour);
  fputs("\n// Pattern letter, one blank, red green blue. Keep the empty line behind\n"
        "// the last row: the line after the rows ends them and is dropped.\n"
        "COLOR-KEY:\n", out);
  // A zero letter ends the table early; the size bound covers a table with every entry used.
  for (int entry = 0; entry < ColourKeyTableSize && state.ColourKeyTable[entry].letter; ++entry) {
    fprintf(out, "%s\n", colourKeyRowText(state.ColourKeyTable[entry]).c_str());
  }
  // The newline that opens GridComment is the empty line that ends the COLOR-KEY: rows, so it must
  // stay first in that text.
  fputs(GridComment, out);
  if (turnedPart) fputs("\nLANDSCAPE:        // only the turned picture (keysvg's r) reads this part\n", out);
  const std::string grids =
      layoutGridText("LABELS:", state.LabelGrid) + layoutGridText("COLOR-PATTERN:", state.ColourPatternGrid);
  fwrite(grids.data(), 1, grids.size(), out);
  // Without this the RELABEL: and REFORMAT: texts below would belong to the turned picture alone.
  if (turnedPart) fputs("GENERIC:          // both pictures again\n", out);
  fputs(TextsComment, out);
  writeCodeTexts(out, "RELABEL:", state.RelabelTable);
  writeCodeTexts(out, "REFORMAT:", state.ReformatTable);
}
