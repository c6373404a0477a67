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

// Returns how many of the three numbers were read.
int readColourNumbers(const char* text, Colour* colour) {
  int32_t* const components[3] = {&colour->red, &colour->green, &colour->blue};
  return readDecimalIntegers(text, components);
}

// The copies live as long as the state; a later entry for the same code only
// repoints the table, so a text shared by a range stays valid for the others.
const char* storeText(std::deque<std::string>* store, const char* text) {
  store->emplace_back(text);
  return store->back().c_str();
}

// Reads one line (or piece) like readLine and counts lines: a piece that ends
// in LF ends its line. When reporting, the buffer is filled with LFs first:
// the last NUL in it is then the one behind the text, wherever NUL bytes in
// the text stand, and gives the length of what was read.
bool readCountedLine(LayoutReader* reader, char* buffer, int size) {
  if (!reader->report) return readLine(reader->in, buffer, size);
  memset(buffer, '\n', static_cast<size_t>(size));
  if (!readLine(reader->in, buffer, size)) return false;
  size_t length = static_cast<size_t>(size) - 1;
  while (length > 0 && buffer[length] != '\0') --length;
  reader->line = reader->nextLine;
  if (length > 0 && buffer[length - 1] == '\n') ++reader->nextLine;
  if (strlen(buffer) < length) noteFinding(reader, LayoutNulByte, reader->line, nullptr);
  return true;
}


// One grid line as read: how much of it went into the row and what was
// dropped behind the row's end (kept only when reporting).
struct GridLine {
  bool read;      // the file had a line for the row
  int written;    // characters stored before the row's end or the line's
  std::string dropped;
};

GridLine readGridLine(LayoutReader* reader, char* cells, int length) {
  GridLine result = {false, 0, std::string()};
  int position = 0;
  int c = 0;  // no character has stopped the row yet
  while (position < length) {
    c = getc(reader->in);
    if (c == EOF || c == '\n' || c == '\r') break;
    // A NUL byte is stored like any character; the row then ends there.
    cells[position++] = static_cast<char>(c);
  }
  result.read = c != EOF || position > 0;
  result.written = position;
  for (; position < length; ++position) cells[position] = ' ';
  // Drop the rest of a line that was too long, or the LF behind a CR.
  if (c != '\n' && c != EOF) {
    do {
      c = getc(reader->in);
      if (reader->report && c != '\n' && c != EOF) result.dropped += static_cast<char>(c);
    } while (c != '\n' && c != EOF);
    result.read = true;
  }
  if (result.read) reader->line = reader->nextLine;
  if (c == '\n') ++reader->nextLine;
  return result;
}

// Applies one keyword line; returns false when the line is no keyword that
// starts a value (orientation keywords count as applied).
bool applyKeyword(LayoutReader* reader, LayoutState* state, const char* line) {
  LayoutReport* report = reader->report;
  const char* keyword = findLayoutKeyword(line);  // the name the report gives
  // An orientation line starts a skip when it names the other
  // orientation; either way it sets nothing itself.
  if (isKeyword(line, "LANDSCAPE:")) {
    if (!state->TurnedLayout) skipOtherOrientation(reader, false);
  } else if (isKeyword(line, "PORTRAIT:")) {
    if (state->TurnedLayout) skipOtherOrientation(reader, true);
  } else if (isKeyword(line, "LABELS:")) {
    readGridSection(reader, state->LabelGrid, keyword, report ? report->labelRows : nullptr);
  } else if (isKeyword(line, "COLOR-PATTERN:")) {
    readGridSection(reader, state->ColourPatternGrid, keyword,
                    report ? report->patternRows : nullptr);
  } else if (isKeyword(line, "PALM-NAME:") || isKeyword(line, "FILENAME:")) {
    // Names for the tools that pack the pictures; the value line is dropped
    // whatever it holds, even if it is a keyword (a report notes it).
    char value[LineBufferSize];
    if (!readCountedLine(reader, value, sizeof value))
      noteFinding(reader, LayoutValueMissing, reader->line, keyword);
    else
      noteName(reader, keyword, value);
  } else if (isKeyword(line, "TEXT-FONT:")) {
    readFontLine(reader, keyword, state->TextFont, report ? &report->textFont : nullptr);
  } else if (isKeyword(line, "TEXT-FONT-STYLE:")) {
    readFontLine(reader, keyword, state->TextFontStyle,
                 report ? &report->textFontStyle : nullptr);
  } else if (isKeyword(line, "TEXT-FONT-WEIGHT:")) {
    readFontLine(reader, keyword, state->TextFontWeight,
                 report ? &report->textFontWeight : nullptr);
  } else if (isKeyword(line, "COLOR-KEY:")) {
    if (report) report->colourKeys = readerOrigin(reader);
    readColourKeyRows(reader, state->ColourKeyTable);
  } else if (isKeyword(line, "RELABEL:")) {
    readCodeTextSection(reader, keyword, state->RelabelTable, &state->TextStore,
                        report ? report->relabels : nullptr);
  } else if (isKeyword(line, "REFORMAT:")) {
    readCodeTextSection(reader, keyword, state->ReformatTable, &state->TextStore,
                        report ? report->reformats : nullptr);
  } else if (isKeyword(line, "BOUNDARY-COLOR:")) {
    readColourLine(reader, keyword, &state->BoundaryColour);
  } else if (isKeyword(line, "TEXT-COLOR:")) {
    readColourLine(reader, keyword, &state->TextColour);
  } else if (isKeyword(line, "BLANK-COLOR:")) {
    readColourLine(reader, keyword, &state->BlankColour);
  } else {
    return false;
  }
  return true;
}

}  // namespace

const char* const LayoutKeywords[LayoutKeywordCount] = {
    "LABELS:",          "COLOR-PATTERN:",  "COLOR-KEY:",  "TEXT-COLOR:", "BOUNDARY-COLOR:",
    "BLANK-COLOR:",     "TEXT-FONT:",      "TEXT-FONT-STYLE:",         "TEXT-FONT-WEIGHT:",
    "RELABEL:",         "REFORMAT:",       ":END",        "PALM-NAME:",  "FILENAME:",
    "PORTRAIT:",        "LANDSCAPE:",      "GENERIC:",
};

const char* findLayoutKeyword(const char* line) {
  for (const char* keyword : LayoutKeywords)
    if (isKeyword(line, keyword)) return keyword;
  return nullptr;
}

LayoutReader startLayoutReader(FILE* in, LayoutReport* report) {
  return {in, 0, 1, report, 0};
}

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

void skipOtherOrientation(LayoutReader* reader, bool turned) {
  const char* ownKeyword = turned ? "LANDSCAPE:" : "PORTRAIT:";
  char line[LineBufferSize];
  while (readCountedLine(reader, line, sizeof line)) {
    trimLine(line);
    if (isKeyword(line, "GENERIC:") || isKeyword(line, ownKeyword)) {
      ++reader->keywords;
      return;
    }
    // A misspelt end of the part is only seen here, when reporting.
    if (reader->report && line[0] != '\0' && !findLayoutKeyword(line))
      noteFinding(reader, LayoutSkippedLine, reader->line, turned ? "PORTRAIT:" : "LANDSCAPE:", line);
  }
}

void readGridSection(LayoutReader* reader, char (*grid)[GridRowSize], const char* keyword,
                     LayoutOrigin* origins) {
  const long start = reader->line;  // the keyword's line
  bool cutShort = false;
  for (int row = 0; row < GridRows; ++row) {
    char* cells = grid[row];
    // The row keeps its present length: the NUL behind it is never written.
    const void* end = memchr(cells, '\0', GridRowSize);
    const int length = end ? static_cast<int>(static_cast<const char*>(end) - cells)
                           : GridRowSize - 1;
    const GridLine read = readGridLine(reader, cells, length);
    if (!reader->report || cutShort) continue;
    if (!read.read) {
      noteFinding(reader, LayoutGridCutShort, start, keyword, std::string(), row);
      cutShort = true;
      continue;
    }
    if (origins) origins[row] = readerOrigin(reader);
    noteGridLine(reader, keyword, row, cells, length, read.written, read.dropped);
  }
}

void readColourKeyRows(LayoutReader* reader, ColourKey* table) {
  char line[LineBufferSize];
  int entry = 0;
  long firstLines[CodeCount] = {};  // per letter, where its row stood (report only)
  // The line that ends the rows (an empty line, a line that is no row, or a
  // 256th row) is consumed here and never reaches the keyword dispatch.
  while (readCountedLine(reader, line, sizeof line)) {
    if (entry == ColourKeyTableSize - 1) {
      noteFinding(reader, LayoutTooManyColourKeyRows, reader->line, "COLOR-KEY:",
                  trimmedCopy(line, strlen(line)));
      break;
    }
    if (!isColourKeyRow(line)) {
      noteColourKeyEnd(reader, line, entry);
      break;
    }
    const unsigned char letter = static_cast<unsigned char>(line[0]);
    table[entry].letter = letter;
    if (reader->report) reader->report->colourKeyRows[entry] = readerOrigin(reader);
    // The row's letter may be any character, a no-break space too.
    noteNoBreakSpace(reader, "COLOR-KEY:", line, strcspn(line, "/"), 2);
    const int count = readColourNumbers(line + 2, &table[entry].colour);
    noteColourNumbers(reader, "COLOR-KEY:", line + 2, count, table[entry].colour);
    if (firstLines[letter] != 0)
      noteFinding(reader, LayoutDuplicateColourKey, reader->line, "COLOR-KEY:", std::string(),
                  letter, firstLines[letter]);
    else
      firstLines[letter] = reader->line;
    ++entry;
  }
  table[entry].letter = 0;
  table[entry].colour = {255, 255, 255};
}

void readColourLine(LayoutReader* reader, const char* keyword, Colour* colour) {
  char line[LineBufferSize];
  if (!readCountedLine(reader, line, sizeof line)) {
    noteFinding(reader, LayoutValueMissing, reader->line, keyword);
    return;
  }
  const bool keywordValue = noteKeywordValue(reader, keyword, line);
  // An empty value keeps the colour, as if the keyword were not there.
  if (!keywordValue && noteEmptyValue(reader, keyword, line)) return;
  if (!keywordValue) noteNoBreakSpace(reader, keyword, line, strcspn(line, "/"));
  const char* p = line;
  while (isWhiteSpace(*p)) ++p;
  if (*p == 'b' || *p == 'B') {
    *colour = NoColour;
    if (!keywordValue && ((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z')))
      noteFinding(reader, LayoutColourWordIsNone, reader->line, keyword,
                  trimmedCopy(p, strlen(p)));
    return;
  }
  const int count = readColourNumbers(p, colour);
  if (!keywordValue) noteColourNumbers(reader, keyword, p, count, *colour);
}

void readFontLine(LayoutReader* reader, const char* keyword, char (&font)[FontNameSize],
                  LayoutOrigin* origin) {
  char line[LineBufferSize];
  if (!readCountedLine(reader, line, sizeof line)) {
    noteFinding(reader, LayoutValueMissing, reader->line, keyword);
    return;
  }
  if (!noteKeywordValue(reader, keyword, line) && !noteEmptyValue(reader, keyword, line))
    noteValueText(reader, keyword, line);
  trimLine(line);
  noteBytes(reader, line, strlen(line), Utf8Only);
  setFontName(font, line);
  if (origin) *origin = readerOrigin(reader);
}

void readCodeTextSection(LayoutReader* reader, const char* keyword, const char** table,
                         std::deque<std::string>* store, LayoutOrigin* origins) {
  const long start = reader->line;
  SwallowedKeywords swallowed;
  char line[CodeTextLineSize];
  while (readCountedLine(reader, line, sizeof line)) {
    noteCommentInValue(reader, keyword, line);
    trimLine(line);
    if (isKeyword(line, ":END")) {
      noteSectionEnd(reader, keyword, start, swallowed, true);
      return;
    }
    if (line[0] == '\0') continue;
    noteBytes(reader, line, strlen(line), strcmp(keyword, "RELABEL:") == 0 ? LabelText : Utf8Only);
    // Every index below is checked against the NUL before it is passed.
    const unsigned char first = static_cast<unsigned char>(line[0]);
    if (line[1] == ':') {
      table[first] = storeText(store, line + 2);
      noteOrigins(reader, origins, first, first);
    } else if (isCodeRangeEntry(line)) {
      const unsigned char last = static_cast<unsigned char>(line[2]);
      if (first > last) {  // a range written backwards sets nothing
        noteFinding(reader, LayoutCodeTextBackwardRange, reader->line, keyword, line);
        continue;
      }
      const char* text = storeText(store, line + 4);
      for (int code = first; code <= last; ++code) table[code] = text;
      noteOrigins(reader, origins, first, last);
    } else if (reader->report) {
      // The value lines of a swallowed keyword are no news.
      const bool afterKeyword = !swallowed.keywords.empty();
      noteSwallowed(reader, &swallowed, line);
      if (!afterKeyword && !findLayoutKeyword(line))
        noteFinding(reader, LayoutCodeTextNotEntry, reader->line, keyword, line);
    }
  }
  noteSectionEnd(reader, keyword, start, swallowed, false);
}

void readLayoutFile(LayoutReader* reader, LayoutState* state) {
  char line[LineBufferSize];
  while (readCountedLine(reader, line, sizeof line)) {
    trimLine(line);
    if (applyKeyword(reader, state, line)) {
      ++reader->keywords;
    } else if (isKeyword(line, "GENERIC:")) {
      ++reader->keywords;  // outside a skip it changes nothing
    } else if (line[0] != '\0') {
      // Anything else (a stray value, a misspelt keyword, ":END" with no
      // section open) is ignored; comments and empty lines trim to nothing.
      noteFinding(reader, LayoutStrayLine, reader->line, nullptr, line);
    }
  }
  if (reader->keywords == 0) noteFinding(reader, LayoutNoKeyword, 1, nullptr);
}

void readLayoutFile(FILE* in, LayoutState* state) {
  LayoutReader reader = startLayoutReader(in, nullptr);
  readLayoutFile(&reader, state);
}

bool isColourKeyRow(const char* line) {
  return line[0] != '\0' && line[0] != '\n' && line[0] != '\r' && line[1] == ' ';
}

bool isCodeRangeEntry(const char* line) {
  // Every index is checked against the NUL before it.
  return line[0] != '\0' && line[1] == '-' && line[2] != '\0' && line[3] == ':';
}
