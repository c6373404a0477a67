#include "keysvg/layout_file.h"

#include <cstring>

namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isKeyword(const char* line, const char* keyword) { return strcmp(line, keyword) == 0; }

// One decimal integer at *cursor, after optional white space and sign, the
// way "%d" reads it; on success *cursor moves behind it. Values beyond the
// 32-bit range are clamped rather than left to overflow.
bool readDecimalInteger(const char** cursor, int32_t* value) {
  const char* p = *cursor;
  while (isWhiteSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!isDigit(*p)) return false;
  const int64_t limit = int64_t{INT32_MAX} + 1;  // magnitude of INT32_MIN
  int64_t magnitude = 0;
  for (; isDigit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > limit) magnitude = limit;  // keeps the product in range
  }
  if (negative)
    *value = static_cast<int32_t>(-magnitude);
  else
    *value = static_cast<int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
  *cursor = p;
  return true;
}

void readColourNumbers(const char* text, Colour* colour) {
  int32_t* const components[3] = {&colour->red, &colour->green, &colour->blue};
  readDecimalIntegers(text, components);
}

// The copies live as long as the state; a later entry for the same code only
// repoints the table, so a text shared by a range stays valid for the others.
const char* storeText(std::deque<std::string>* store, const char* text) {
  store->emplace_back(text);
  return store->back().c_str();
}

}  // namespace

bool readLine(FILE* in, char* buffer, int size) {
  // fgets keeps NUL bytes in the buffer but everything after reads the text
  // only up to the first one, so a NUL ends the line's text while the rest
  // of the line (up to the LF or the buffer's limit) is consumed with it.
  return fgets(buffer, size, in) != nullptr;
}

void trimLine(char* line) {
  char* comment = strstr(line, "//");
  if (comment) *comment = '\0';
  size_t length = strlen(line);
  while (length > 0 && isWhiteSpace(line[length - 1])) --length;
  line[length] = '\0';
}

int readDecimalIntegers(const char* text, int32_t* const values[3]) {
  const char* cursor = text;
  int count = 0;
  while (count < 3 && readDecimalInteger(&cursor, values[count])) ++count;
  return count;
}

void skipOtherOrientation(FILE* in, bool turned) {
  const char* ownKeyword = turned ? "LANDSCAPE:" : "PORTRAIT:";
  char line[LineBufferSize];
  while (readLine(in, line, sizeof line)) {
    trimLine(line);
    if (isKeyword(line, "GENERIC:") || isKeyword(line, ownKeyword)) return;
  }
}

void readGridSection(FILE* in, char (*grid)[GridRowSize]) {
  for (int row = 0; row < GridRows; ++row) {
    char* cells = grid[row];
    // The row keeps its present length: the NUL behind it is never written.
    const void* end = memchr(cells, '\0', GridRowSize);
    const int length = end ? static_cast<int>(static_cast<const char*>(end) - cells)
                           : GridRowSize - 1;
    int position = 0;
    int c = 0;  // no character has stopped the row yet
    while (position < length) {
      c = getc(in);
      if (c == EOF || c == '\n' || c == '\r') break;
      // A NUL byte is stored like any character; the row then ends there.
      cells[position++] = static_cast<char>(c);
    }
    for (; position < length; ++position) cells[position] = ' ';
    // Drop the rest of a line that was too long, or the LF behind a CR.
    if (c != '\n' && c != EOF) {
      do c = getc(in);
      while (c != '\n' && c != EOF);
    }
  }
}

void readColourKeyRows(FILE* in, ColourKey* table) {
  char line[LineBufferSize];
  int entry = 0;
  // The line that ends the rows (an empty line, a line that is no row, or a
  // 256th row) is consumed here and never reaches the keyword dispatch.
  while (readLine(in, line, sizeof line)) {
    if (entry == ColourKeyTableSize - 1) break;
    if (line[0] == '\0' || line[0] == '\n' || line[0] == '\r' || line[1] != ' ') break;
    table[entry].letter = static_cast<unsigned char>(line[0]);
    readColourNumbers(line + 2, &table[entry].colour);
    ++entry;
  }
  table[entry].letter = 0;
  table[entry].colour = {255, 255, 255};
}

void readColourLine(FILE* in, Colour* colour) {
  char line[LineBufferSize];
  if (!readLine(in, line, sizeof line)) return;
  const char* p = line;
  while (isWhiteSpace(*p)) ++p;
  if (*p == 'b' || *p == 'B') {
    *colour = NoColour;
    return;
  }
  readColourNumbers(p, colour);
}

void readFontLine(FILE* in, char (&font)[FontNameSize]) {
  char line[LineBufferSize];
  if (!readLine(in, line, sizeof line)) return;
  trimLine(line);
  setFontName(font, line);
}

void readCodeTextSection(FILE* in, const char** table, std::deque<std::string>* store) {
  char line[CodeTextLineSize];
  while (readLine(in, line, sizeof line)) {
    trimLine(line);
    if (isKeyword(line, ":END")) return;
    if (line[0] == '\0') continue;
    // Every index below is checked against the NUL before it is passed.
    const unsigned char first = static_cast<unsigned char>(line[0]);
    if (line[1] == ':') {
      table[first] = storeText(store, line + 2);
    } else if (line[1] == '-' && line[2] != '\0' && line[3] == ':') {
      const unsigned char last = static_cast<unsigned char>(line[2]);
      if (first > last) continue;  // a range written backwards sets nothing
      const char* text = storeText(store, line + 4);
      for (int code = first; code <= last; ++code) table[code] = text;
    }
  }
}

void readLayoutFile(FILE* in, LayoutState* state) {
  char line[LineBufferSize];
  while (readLine(in, line, sizeof line)) {
    trimLine(line);
    // An orientation line starts a skip when it names the other
    // orientation; either way it sets nothing itself.
    if (isKeyword(line, "LANDSCAPE:")) {
      if (!state->TurnedLayout) skipOtherOrientation(in, false);
    } else if (isKeyword(line, "PORTRAIT:")) {
      if (state->TurnedLayout) skipOtherOrientation(in, true);
    } else if (isKeyword(line, "LABELS:")) {
      readGridSection(in, state->LabelGrid);
    } else if (isKeyword(line, "COLOR-PATTERN:")) {
      readGridSection(in, state->ColourPatternGrid);
    } else if (isKeyword(line, "PALM-NAME:") || isKeyword(line, "FILENAME:")) {
      // Names for the tools that pack the pictures; the value line is dropped
      // whatever it holds, even if it is a keyword.
      readLine(in, line, sizeof line);
    } else if (isKeyword(line, "TEXT-FONT:")) {
      readFontLine(in, state->TextFont);
    } else if (isKeyword(line, "TEXT-FONT-STYLE:")) {
      readFontLine(in, state->TextFontStyle);
    } else if (isKeyword(line, "TEXT-FONT-WEIGHT:")) {
      readFontLine(in, state->TextFontWeight);
    } else if (isKeyword(line, "COLOR-KEY:")) {
      readColourKeyRows(in, state->ColourKeyTable);
    } else if (isKeyword(line, "RELABEL:")) {
      readCodeTextSection(in, state->RelabelTable, &state->TextStore);
    } else if (isKeyword(line, "REFORMAT:")) {
      readCodeTextSection(in, state->ReformatTable, &state->TextStore);
    } else if (isKeyword(line, "BOUNDARY-COLOR:")) {
      readColourLine(in, &state->BoundaryColour);
    } else if (isKeyword(line, "TEXT-COLOR:")) {
      readColourLine(in, &state->TextColour);
    } else if (isKeyword(line, "BLANK-COLOR:")) {
      readColourLine(in, &state->BlankColour);
    }
    // Anything else ("GENERIC:" outside a skip, comments, empty lines, stray
    // values) is ignored.
  }
}
