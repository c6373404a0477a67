#include "keysvg/layout_file.h"

#include <cstring>
#include <utility>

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

void record(LayoutReader* reader, LayoutProblem problem, long line, const char* keyword,
            std::string text = std::string(), long number = 0, long other = 0) {
  if (!reader->report) return;
  reader->report->findings.push_back(
      {problem, reader->report->file, line, keyword, std::move(text), number, other});
}

LayoutOrigin here(const LayoutReader* reader) {
  return {reader->report ? reader->report->file : 0, reader->line};
}

// Length of a byte sequence that is well-formed UTF-8 of two to four bytes
// at text, or 0. Single bytes above 0x7F are plain ISO-8859-1 characters.
int utf8SequenceLength(const unsigned char* text, size_t available) {
  const unsigned char lead = text[0];
  int length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || static_cast<size_t>(length) > available) return 0;
  for (int i = 1; i < length; ++i)
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  return length;
}

enum ByteCheck {
  Utf8Only,       // values that are no label
  GridLabels,     // label characters: code 128 is the euro sign
  LabelText,      // relabel texts, written into the picture as they stand
};

// Reports the UTF-8 sequences in a value (once per line) and the control
// bytes in labels, which renderers draw in different ways or not at all.
void checkBytes(LayoutReader* reader, const char* text, size_t length, ByteCheck check) {
  if (!reader->report) return;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  long sequences = 0;
  std::string first;
  for (size_t i = 0; i < length; ++i) {
    const int sequence = utf8SequenceLength(bytes + i, length - i);
    if (sequence > 0) {
      if (sequences++ == 0) first.assign(text + i, static_cast<size_t>(sequence));
      i += static_cast<size_t>(sequence) - 1;
      continue;
    }
    const unsigned char byte = bytes[i];
    if (check == Utf8Only || (byte == '\t' && check == LabelText)) continue;
    if (byte == 0x80 && check == GridLabels) continue;
    if ((byte >= 0x01 && byte <= 0x1F) || (byte >= 0x80 && byte <= 0x9F))
      record(reader, LayoutControlByte, reader->line, nullptr, std::string(), byte);
  }
  if (sequences > 0) record(reader, LayoutUtf8Bytes, reader->line, nullptr, first, sequences);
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
  if (strlen(buffer) < length) record(reader, LayoutNulByte, reader->line, nullptr);
  return true;
}

// The trimmed copy of a line, for recognising keywords without changing it.
std::string trimmedCopy(const char* text, size_t length) {
  std::string copy(text, length);
  trimLine(&copy[0]);
  return std::string(copy.c_str());
}

// A keyword read as a one-line value is lost as a keyword.
bool reportKeywordValue(LayoutReader* reader, const char* keyword, const char* line) {
  if (!reader->report) return false;
  const char* taken = findLayoutKeyword(trimmedCopy(line, strlen(line)).c_str());
  if (!taken) return false;
  record(reader, LayoutValueIsKeyword, reader->line, keyword, taken);
  return true;
}

void checkColourNumbers(LayoutReader* reader, const char* keyword, const char* text,
                        int count, const Colour& colour) {
  if (!reader->report) return;
  if (count == 0) {
    record(reader, LayoutColourUnreadable, reader->line, keyword,
           trimmedCopy(text, strlen(text)));
    return;
  }
  if (count < 3) record(reader, LayoutColourIncomplete, reader->line, keyword, std::string(), count);
  const int32_t values[3] = {colour.red, colour.green, colour.blue};
  for (int i = 0; i < count; ++i) {
    if (values[i] >= 0 && values[i] <= 255) continue;
    record(reader, LayoutColourOutOfRange, reader->line, keyword, std::string(), values[i], i);
    return;
  }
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

void initLayoutReport(LayoutReport* report) {
  report->file = 0;
  report->findings.clear();
  const LayoutOrigin builtIn = {0, 0};
  for (LayoutOrigin& origin : report->labelRows) origin = builtIn;
  for (LayoutOrigin& origin : report->patternRows) origin = builtIn;
  report->colourKeys = builtIn;
  report->textFont = builtIn;
  report->textFontStyle = builtIn;
  report->textFontWeight = builtIn;
  for (LayoutOrigin& origin : report->relabels) origin = builtIn;
  for (LayoutOrigin& origin : report->reformats) origin = builtIn;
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
  }
}

namespace {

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

bool isBlankText(const std::string& text) {
  for (char c : text)
    if (!isWhiteSpace(c)) return false;
  return true;
}

void reportGridLine(LayoutReader* reader, const char* keyword, int row, const char* cells,
                    int length, const GridLine& read) {
  const long line = reader->line;
  const std::string whole = std::string(cells, static_cast<size_t>(read.written)) + read.dropped;
  const char* taken = findLayoutKeyword(trimmedCopy(whole.data(), whole.size()).c_str());
  if (taken) {
    record(reader, LayoutGridRowIsKeyword, line, keyword, taken, row);
    return;
  }
  if (memchr(cells, '\0', static_cast<size_t>(read.written)))
    record(reader, LayoutNulByte, line, keyword, std::string(), row);
  checkBytes(reader, whole.data(), whole.size(),
             strcmp(keyword, "LABELS:") == 0 ? GridLabels : Utf8Only);
  if (whole.find("//") != std::string::npos)
    record(reader, LayoutGridRowComment, line, keyword, std::string(), row);
  if (!isBlankText(read.dropped))
    record(reader, LayoutGridRowTooLong, line, keyword, read.dropped, row,
           length + static_cast<long>(read.dropped.size()));
  else if (read.written < length)
    record(reader, LayoutGridRowShort, line, keyword, std::string(), row, read.written);
}

}  // namespace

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
      record(reader, LayoutGridCutShort, start, keyword, std::string(), row);
      cutShort = true;
      continue;
    }
    if (origins) origins[row] = here(reader);
    reportGridLine(reader, keyword, row, cells, length, read);
  }
}

namespace {

// The line that ended the colour-key rows is consumed with them.
void reportColourKeyEnd(LayoutReader* reader, const char* line) {
  if (!reader->report) return;
  const std::string trimmed = trimmedCopy(line, strlen(line));
  if (trimmed.empty()) return;  // an empty line or a comment: the intended end
  const char* taken = findLayoutKeyword(trimmed.c_str());
  record(reader, taken ? LayoutColourKeyRowsLost : LayoutNotAColourKeyRow, reader->line,
         "COLOR-KEY:", taken ? std::string(taken) : trimmed);
}

}  // namespace

void readColourKeyRows(LayoutReader* reader, ColourKey* table) {
  char line[LineBufferSize];
  int entry = 0;
  long firstLines[CodeCount] = {};  // per letter, where its row stood (report only)
  // The line that ends the rows (an empty line, a line that is no row, or a
  // 256th row) is consumed here and never reaches the keyword dispatch.
  while (readCountedLine(reader, line, sizeof line)) {
    if (entry == ColourKeyTableSize - 1) {
      record(reader, LayoutTooManyColourKeyRows, reader->line, "COLOR-KEY:",
             trimmedCopy(line, strlen(line)));
      break;
    }
    if (line[0] == '\0' || line[0] == '\n' || line[0] == '\r' || line[1] != ' ') {
      reportColourKeyEnd(reader, line);
      break;
    }
    const unsigned char letter = static_cast<unsigned char>(line[0]);
    table[entry].letter = letter;
    const int count = readColourNumbers(line + 2, &table[entry].colour);
    checkColourNumbers(reader, "COLOR-KEY:", line + 2, count, table[entry].colour);
    if (firstLines[letter] != 0)
      record(reader, LayoutDuplicateColourKey, reader->line, "COLOR-KEY:", std::string(), letter,
             firstLines[letter]);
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
    record(reader, LayoutValueMissing, reader->line, keyword);
    return;
  }
  const bool keywordValue = reportKeywordValue(reader, keyword, line);
  const char* p = line;
  while (isWhiteSpace(*p)) ++p;
  if (*p == 'b' || *p == 'B') {
    *colour = NoColour;
    if (!keywordValue && ((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z')))
      record(reader, LayoutColourWordIsNone, reader->line, keyword, trimmedCopy(p, strlen(p)));
    return;
  }
  const int count = readColourNumbers(p, colour);
  if (!keywordValue) checkColourNumbers(reader, keyword, p, count, *colour);
}

void readFontLine(LayoutReader* reader, const char* keyword, char (&font)[FontNameSize],
                  LayoutOrigin* origin) {
  char line[LineBufferSize];
  if (!readCountedLine(reader, line, sizeof line)) {
    record(reader, LayoutValueMissing, reader->line, keyword);
    return;
  }
  reportKeywordValue(reader, keyword, line);
  trimLine(line);
  checkBytes(reader, line, strlen(line), Utf8Only);
  setFontName(font, line);
  if (origin) *origin = here(reader);
}

namespace {

// A keyword inside a RELABEL: or REFORMAT: section is no entry and is
// dropped; it is reported at ":END", or with the section if no ":END" comes.
struct SwallowedKeywords {
  std::vector<std::pair<const char*, long>> keywords;
};

void noteSwallowed(LayoutReader* reader, SwallowedKeywords* swallowed, const char* line) {
  const char* taken = findLayoutKeyword(line);
  if (taken) swallowed->keywords.emplace_back(taken, reader->line);
}

void reportSwallowed(LayoutReader* reader, const char* keyword, long start,
                     const SwallowedKeywords& swallowed, bool ended) {
  if (!reader->report) return;
  if (ended) {
    for (const auto& taken : swallowed.keywords)
      record(reader, LayoutCodeTextKeyword, taken.second, keyword, taken.first, 0, start);
    return;
  }
  std::string list;
  for (const auto& taken : swallowed.keywords) {
    if (!list.empty()) list += ", ";
    list += std::string(taken.first) + " (line " + std::to_string(taken.second) + ")";
  }
  record(reader, LayoutCodeTextUnended, start, keyword, list);
}

void setOrigins(LayoutReader* reader, LayoutOrigin* origins, int first, int last) {
  if (!origins || !reader->report) return;
  for (int code = first; code <= last; ++code) origins[code] = here(reader);
}

}  // namespace

void readCodeTextSection(LayoutReader* reader, const char* keyword, const char** table,
                         std::deque<std::string>* store, LayoutOrigin* origins) {
  const long start = reader->line;
  SwallowedKeywords swallowed;
  char line[CodeTextLineSize];
  while (readCountedLine(reader, line, sizeof line)) {
    trimLine(line);
    if (isKeyword(line, ":END")) {
      reportSwallowed(reader, keyword, start, swallowed, true);
      return;
    }
    if (line[0] == '\0') continue;
    checkBytes(reader, line, strlen(line), strcmp(keyword, "RELABEL:") == 0 ? LabelText : Utf8Only);
    // Every index below is checked against the NUL before it is passed.
    const unsigned char first = static_cast<unsigned char>(line[0]);
    if (line[1] == ':') {
      table[first] = storeText(store, line + 2);
      setOrigins(reader, origins, first, first);
    } else if (line[1] == '-' && line[2] != '\0' && line[3] == ':') {
      const unsigned char last = static_cast<unsigned char>(line[2]);
      if (first > last) {  // a range written backwards sets nothing
        record(reader, LayoutCodeTextBackwardRange, reader->line, keyword, line);
        continue;
      }
      const char* text = storeText(store, line + 4);
      for (int code = first; code <= last; ++code) table[code] = text;
      setOrigins(reader, origins, first, last);
    } else if (reader->report) {
      // The value lines of a swallowed keyword are no news.
      const bool afterKeyword = !swallowed.keywords.empty();
      noteSwallowed(reader, &swallowed, line);
      if (!afterKeyword && !findLayoutKeyword(line))
        record(reader, LayoutCodeTextNotEntry, reader->line, keyword, line);
    }
  }
  reportSwallowed(reader, keyword, start, swallowed, false);
}

namespace {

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
    // whatever it holds, even if it is a keyword.
    char value[LineBufferSize];
    if (!readCountedLine(reader, value, sizeof value))
      record(reader, LayoutValueMissing, reader->line, keyword);
    else
      reportKeywordValue(reader, keyword, value);
  } else if (isKeyword(line, "TEXT-FONT:")) {
    readFontLine(reader, keyword, state->TextFont, report ? &report->textFont : nullptr);
  } else if (isKeyword(line, "TEXT-FONT-STYLE:")) {
    readFontLine(reader, keyword, state->TextFontStyle,
                 report ? &report->textFontStyle : nullptr);
  } else if (isKeyword(line, "TEXT-FONT-WEIGHT:")) {
    readFontLine(reader, keyword, state->TextFontWeight,
                 report ? &report->textFontWeight : nullptr);
  } else if (isKeyword(line, "COLOR-KEY:")) {
    if (report) report->colourKeys = here(reader);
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
      record(reader, LayoutStrayLine, reader->line, nullptr, line);
    }
  }
  if (reader->keywords == 0) record(reader, LayoutNoKeyword, 1, nullptr);
}

void readLayoutFile(FILE* in, LayoutState* state) {
  LayoutReader reader = startLayoutReader(in, nullptr);
  readLayoutFile(&reader, state);
}
