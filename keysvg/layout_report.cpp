/*
 * Turns lines the layout reader has just read into a list of findings, and records which file and
 * line last set each layout value. The note functions share the report that hangs on the reader
 * and leave early when there is none. Findings pass through noteFinding, which stamps the report's
 * current file, while most line numbers come from reader->line, so a note has to be made before
 * the reader moves on to another line. RELABEL: and REFORMAT: sections work in two steps:
 * noteSwallowed collects keywords and noteSectionEnd turns them into findings once the section's
 * end is known.
 */
#include "keysvg/layout_report.h"

#include <cstring>

#include "common/handheld_charset.h"
#include "keysvg/layout_file.h"

namespace {

// Length of a well-formed UTF-8 sequence of two to four bytes at text, or
// 0. Single bytes above 0x7F are plain characters of the handheld's set.
size_t utf8SequenceLength(const unsigned char* text, size_t available) {
  size_t at = 0;
  uint32_t codePoint = 0;
  // An ASCII byte returns 0 rather than 1, so noteBytes goes on to test it as a single byte. The
  // caller must have at least one byte available, as text[0] is read first.
  if (text[0] < 0x80 || !readUtf8(text, available, &at, &codePoint)) return 0;
  return at;
}

bool isBlankText(const std::string& text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') return false;
  // Empty text counts as blank; noteGridLine relies on this when a row lost nothing.
  return true;
}

// The text without its leading and trailing white space.
std::string blankTrimmed(const char* text) {
  std::string copy = text;
  const size_t start = copy.find_first_not_of(" \t\n\v\f\r");
  // Without this exit an all-blank text would reach substr with npos as its start, which throws.
  if (start == std::string::npos) return std::string();
  return copy.substr(start, copy.find_last_not_of(" \t\n\v\f\r") - start + 1);
}

// Where the text before a comment ends (the line's end when none).
size_t commentStart(const char* text) {
  const char* comment = strstr(text, "//");
  return comment ? static_cast<size_t>(comment - text) : strlen(text);
}

// Skips one number as readDecimalIntegers reads it; false when none.
bool skipNumber(const char** cursor) {
  // Works on a copy, so the caller's cursor stays put when no digit follows the blanks and sign.
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  *cursor = p;
  return true;
}

}  // namespace

void initLayoutReport(LayoutReport* report) {
  report->file = 0;
  report->findings.clear();
  const LayoutOrigin builtIn = {0, 0};
  for (LayoutOrigin& origin : report->labelRows) origin = builtIn;
  for (LayoutOrigin& origin : report->patternRows) origin = builtIn;
  report->colourKeys = builtIn;
  for (LayoutOrigin& origin : report->colourKeyRows) origin = builtIn;
  report->textFont = builtIn;
  report->textFontStyle = builtIn;
  report->textFontWeight = builtIn;
  for (LayoutOrigin& origin : report->relabels) origin = builtIn;
  for (LayoutOrigin& origin : report->reformats) origin = builtIn;
  report->palmName = {builtIn, std::string()};
  report->fileName = {builtIn, std::string()};
}

void noteFinding(LayoutReader* reader, LayoutProblem problem, long line, const char* keyword,
                 std::string text, long number, long other) {
  if (!reader->report) return;
  // The text is owned by the finding, but keyword is stored as a bare pointer and must outlive the
  // report's findings.
  reader->report->findings.push_back(
      {problem, reader->report->file, line, keyword, std::move(text), number, other});
}

LayoutOrigin readerOrigin(const LayoutReader* reader) {
  return {reader->report ? reader->report->file : 0, reader->line};
}

std::string trimmedCopy(const char* text, size_t length) {
  std::string copy(text, length);
  trimLine(&copy[0]);
  // Building from c_str() cuts the string at the first NUL, so its size matches the trimmed text.
  // A NUL inside the input ends the copy too.
  return std::string(copy.c_str());
}

void noteBytes(LayoutReader* reader, const char* text, size_t length, ByteCheck check) {
  if (!reader->report) return;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  long sequences = 0;
  std::string first;
  for (size_t i = 0; i < length; ++i) {
    const size_t sequence = utf8SequenceLength(bytes + i, length - i);
    if (sequence > 0) {
      // Only the first sequence is quoted; the rest are counted, giving one finding per call
      // however many there are.
      if (sequences++ == 0) first.assign(text + i, sequence);
      // The loop's own ++i adds the last step. Skipping the whole sequence also keeps its later
      // bytes from being taken for control bytes: in E2 82 AC, the 82 would otherwise match the
      // 0x80 to 0x9F range below.
      i += sequence - 1;
      continue;
    }
    const unsigned char byte = bytes[i];
    if (check == Utf8Only || (byte == '\t' && check == LabelText)) continue;
    if (byte == 0x80 && check == GridLabels) continue;
    if ((byte >= 0x01 && byte <= 0x1F) || (byte >= 0x80 && byte <= 0x9F))
      noteFinding(reader, LayoutControlByte, reader->line, nullptr, std::string(), byte);
  }
  if (sequences > 0) noteFinding(reader, LayoutUtf8Bytes, reader->line, nullptr, first, sequences);
}

bool noteKeywordValue(LayoutReader* reader, const char* keyword, const char* line) {
  if (!reader->report) return false;
  // The trimmed copy dies at the end of this statement, so the returned keyword must not point
  // into it.
  const char* taken = findLayoutKeyword(trimmedCopy(line, strlen(line)).c_str());
  if (!taken) return false;
  noteFinding(reader, LayoutValueIsKeyword, reader->line, keyword, taken);
  return true;
}

void noteColourNumbers(LayoutReader* reader, const char* keyword, const char* text, int count,
                       const Colour& colour) {
  if (!reader->report) return;
  if (count == 0) {
    noteFinding(reader, LayoutColourUnreadable, reader->line, keyword,
                trimmedCopy(text, strlen(text)));
    return;
  }
  if (count < 3)
    noteFinding(reader, LayoutColourIncomplete, reader->line, keyword, std::string(), count);
  const char* rest = text;
  // Walks over the numbers already read to find what follows them. For "255 0 0 40" with count 3,
  // rest ends at " 40" and the extra text is "40".
  for (int i = 0; i < count; ++i) skipNumber(&rest);
  const std::string extra = count == 3 ? trimmedCopy(rest, strlen(rest)) : std::string();
  if (!extra.empty())
    noteFinding(reader, LayoutColourExtra, reader->line, keyword, blankTrimmed(extra.c_str()));
  const int32_t values[3] = {colour.red, colour.green, colour.blue};
  // Looks only at the components read from this line, and stops at the first one out of range:
  // "300 -5 0" notes 300 with index 0 and leaves -5 unmentioned.
  for (int i = 0; i < count; ++i) {
    if (values[i] >= 0 && values[i] <= 255) continue;
    noteFinding(reader, LayoutColourOutOfRange, reader->line, keyword, std::string(), values[i],
                i);
    return;
  }
}

void noteGridLine(LayoutReader* reader, const char* keyword, int row, const char* cells,
                  int length, int written, const std::string& dropped) {
  if (!reader->report) return;
  const long line = reader->line;
  // A full row reads its line's end with what it drops: the CR of a CR LF
  // end is no character of the row.
  const bool crLf = !dropped.empty() && dropped.back() == '\r';
  const std::string lost = crLf ? dropped.substr(0, dropped.size() - 1) : dropped;
  // Joins the kept and dropped parts so that a keyword, a "//" or a UTF-8 sequence split by the
  // row's end is still recognised.
  const std::string whole = std::string(cells, static_cast<size_t>(written)) + lost;
  const char* taken = findLayoutKeyword(trimmedCopy(whole.data(), whole.size()).c_str());
  if (taken) {
    noteFinding(reader, LayoutGridRowIsKeyword, line, keyword, taken, row);
    return;
  }
  if (memchr(cells, '\0', static_cast<size_t>(written)))
    noteFinding(reader, LayoutNulByte, line, keyword, std::string(), row);
  noteBytes(reader, whole.data(), whole.size(),
            strcmp(keyword, "LABELS:") == 0 ? GridLabels : Utf8Only);
  noteNoBreakSpace(reader, keyword, whole.data(), whole.size(), 0, row);
  if (whole.find("//") != std::string::npos)
    noteFinding(reader, LayoutGridRowComment, line, keyword, std::string(), row);
  // Blanks beyond the row's end are no finding. The length noted is that of the whole line: a row
  // of 10 that lost "xy" gives 12.
  if (!isBlankText(lost))
    noteFinding(reader, LayoutGridRowTooLong, line, keyword, lost, row,
                length + static_cast<long>(lost.size()));
  else if (written < length)
    noteFinding(reader, LayoutGridRowShort, line, keyword,
                std::string(cells, static_cast<size_t>(written)), row, length);
}

void noteColourKeyEnd(LayoutReader* reader, const char* line, int rows) {
  if (!reader->report) return;
  const std::string trimmed = trimmedCopy(line, strlen(line));
  // An empty line or a comment: the intended end, unless rows follow it.
  if (trimmed.empty()) {
    // Quotes the line through blankTrimmed, because trimmed is empty here even when the line held
    // a comment.
    noteFinding(reader, LayoutColourKeyRowsEnd, reader->line, "COLOR-KEY:", blankTrimmed(line),
                rows);
    return;
  }
  const char* taken = findLayoutKeyword(trimmed.c_str());
  noteFinding(reader, taken ? LayoutColourKeyRowsLost : LayoutNotAColourKeyRow, reader->line,
              "COLOR-KEY:", taken ? std::string(taken) : trimmed);
}

void noteSwallowed(LayoutReader* reader, SwallowedKeywords* swallowed, const char* line) {
  if (!reader->report) return;
  const char* taken = findLayoutKeyword(line);
  // Kept with its own line number instead of being noted at once, since the kind of finding
  // depends on whether the section ends properly.
  if (taken) swallowed->keywords.emplace_back(taken, reader->line);
}

void noteSectionEnd(LayoutReader* reader, const char* keyword, long start,
                    const SwallowedKeywords& swallowed, bool ended) {
  if (!reader->report) return;
  if (ended) {
    // A closed section gives one finding per keyword, at the keyword's line, with the section's
    // line as the other number.
    for (const auto& taken : swallowed.keywords)
      noteFinding(reader, LayoutCodeTextKeyword, taken.second, keyword, taken.first, 0, start);
    return;
  }
  std::string list;
  for (const auto& taken : swallowed.keywords) {
    if (!list.empty()) list += ", ";
    list += std::string(taken.first) + " (line " + std::to_string(taken.second) + ")";
  }
  noteFinding(reader, LayoutCodeTextUnended, start, keyword, list);
}

void noteOrigins(LayoutReader* reader, LayoutOrigin* origins, int first, int last) {
  if (!origins || !reader->report) return;
  // Both ends are included, and a later entry for the same code overwrites the earlier origin. The
  // range must lie within the array.
  for (int code = first; code <= last; ++code) origins[code] = readerOrigin(reader);
}

void noteName(LayoutReader* reader, const char* keyword, const char* line) {
  if (!reader->report) return;
  // The result is ignored on purpose: a keyword standing here is still recorded as the name below.
  noteKeywordValue(reader, keyword, line);
  std::string value = line;
  // LF goes before CR, so "X\r\n" becomes "X". Other blanks at either end stay part of the name.
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  LayoutName& name =
      strcmp(keyword, "PALM-NAME:") == 0 ? reader->report->palmName : reader->report->fileName;
  name = {readerOrigin(reader), value};
  // The whole line is the name: a value commented out names the database so.
  if (blankTrimmed(value.c_str()).compare(0, 2, "//") == 0)
    noteFinding(reader, LayoutValueEmpty, reader->line, keyword, blankTrimmed(value.c_str()));
  // Terminals act on control characters (an escape sequence may clear the
  // screen) wherever a tool prints the name.
  for (const char c : value) {
    // Plain char may be signed; the cast keeps bytes from 0x80 up positive for the lookup and the
    // finding.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (isTypableOnHandheld(handheldCodePoint(byte))) continue;
    noteFinding(reader, LayoutNameControl, reader->line, keyword, std::string(), byte);
    // One finding per name is enough, so only the first such byte is noted.
    break;
  }
}

bool noteEmptyValue(LayoutReader* reader, const char* keyword, const char* line) {
  // Also false for an empty line when there is no report, so the result cannot serve as a general
  // test for emptiness.
  if (!reader->report || !trimmedCopy(line, strlen(line)).empty()) return false;
  noteFinding(reader, LayoutValueEmpty, reader->line, keyword, blankTrimmed(line));
  return true;
}

void noteCommentInValue(LayoutReader* reader, const char* keyword, const char* line) {
  if (!reader->report) return;
  const size_t cut = commentStart(line);
  // "b//x" is noted with column 2, "b //x" is not. A comment at the very start has no character
  // before it and is left to noteEmptyValue.
  const bool characterBefore = cut > 0 && line[cut - 1] != ' ' && line[cut - 1] != '\t';
  if (line[cut] != '\0' && characterBefore)
    noteFinding(reader, LayoutCommentInValue, reader->line, keyword, blankTrimmed(line + cut),
                static_cast<long>(cut) + 1);
}

void noteValueText(LayoutReader* reader, const char* keyword, const char* line) {
  noteCommentInValue(reader, keyword, line);
  // The length stops at the comment, so no-break spaces inside it are not noted.
  noteNoBreakSpace(reader, keyword, line, commentStart(line));
}

void noteNoBreakSpace(LayoutReader* reader, const char* keyword, const char* text, size_t length,
                      size_t from, long row) {
  // The second test also keeps length - from, an unsigned difference, from wrapping round.
  if (!reader->report || from >= length) return;
  // Finds the first one only. The column noted counts from the start of text, not from the search
  // offset: index 4 gives column 5.
  const void* found = memchr(text + from, 0xA0, length - from);
  if (found)
    noteFinding(reader, LayoutNoBreakSpace, reader->line, keyword, std::string(),
                static_cast<const char*>(found) - text + 1, row);
}
