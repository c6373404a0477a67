// What the layout reader passes over, for a checker of layout files.
//
// keysvg reads layout files silently: a line it cannot use is ignored and a
// value it cannot read leaves the layout as it was. A checker hands the
// reader a LayoutReport to learn what was passed over, where each value
// now in the layout came from and the names for the tools that pack the
// pictures; the reader reads exactly the same bytes and sets exactly the
// same layout either way. The reader only notes facts (the note functions
// below, each doing nothing without a report); wording them for a layout
// author is the checker's business.
#ifndef PALMKEYS_KEYSVG_LAYOUT_REPORT_H
#define PALMKEYS_KEYSVG_LAYOUT_REPORT_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "keysvg/layout.h"

enum LayoutProblem {
  // Lines the keyword loop passes over.
  LayoutStrayLine,            // text: the trimmed line, neither keyword, comment nor blank
  LayoutNoKeyword,            // the whole file held no keyword (line 1)
  LayoutSkippedLine,          // text: a trimmed line no keyword in the other orientation's part,
                              // which the reader skips; keyword: the part's keyword
  // One-line values (colours, fonts, PALM-NAME:, FILENAME:).
  LayoutValueIsKeyword,       // text: the keyword read as the value of `keyword`
  LayoutValueMissing,         // the file ended before the value line (line of `keyword`)
  LayoutColourUnreadable,     // text: the value line, neither numbers nor "b"
  LayoutColourIncomplete,     // number: how many of the three numbers were read
  LayoutColourOutOfRange,     // number: the value; other: 0 red, 1 green, 2 blue
  LayoutColourWordIsNone,     // text: a word starting with b, read as "b" (no colour)
  LayoutColourExtra,          // text: what follows the third number, which the reader drops
  LayoutValueEmpty,           // text: the value line trimmed of blanks: a comment, or empty
  LayoutCommentInValue,       // text: what "//" right behind a character cut from a value
  LayoutNoBreakSpace,         // number: the column of a no-break space (0xA0) that is no blank;
                              // other: the grid row, or -1
  // COLOR-KEY: rows.
  LayoutColourKeyRowsLost,    // text: a keyword that ended the rows and was consumed with them
  LayoutNotAColourKeyRow,     // text: a line that ended the rows and was dropped
  LayoutColourKeyRowsEnd,     // text: the empty or comment line that ended them; number: rows read
  LayoutTooManyColourKeyRows, // text: the 256th row, dropped
  LayoutDuplicateColourKey,   // number: the letter; other: the line of its first row
  // LABELS: and COLOR-PATTERN: grids.
  LayoutGridCutShort,         // number: rows read before the file ended
  LayoutGridRowIsKeyword,     // text: the keyword read as row `number`
  LayoutGridRowTooLong,       // number: row; other: its length; text: the part dropped
  LayoutGridRowShort,         // number: row; other: its length; text: the characters written
  LayoutGridRowComment,       // number: row; "//" read as labels
  // RELABEL: and REFORMAT: sections.
  LayoutCodeTextUnended,      // text: swallowed keywords "NAME (line N), ..."; line: the section's
  LayoutCodeTextKeyword,      // text: a keyword read inside the section; other: the section's line
  LayoutCodeTextNotEntry,     // text: a line that is no "c:text" or "c-d:text" entry
  LayoutCodeTextBackwardRange,  // text: the entry
  // Bytes.
  LayoutUtf8Bytes,            // text: the first UTF-8 sequence of the line; number: how many
  LayoutNulByte,              // the line's text ends at a NUL byte
  LayoutControlByte,          // number: a control byte in a label or label text
  LayoutNameControl,          // number: the first control byte in a PALM-NAME: or FILENAME: value
};

struct LayoutFinding {
  LayoutProblem problem;
  int file;             // LayoutReport::file when it was recorded
  long line;            // 1-based line of the file
  const char* keyword;  // the section or value keyword concerned, or null
  std::string text;
  long number;
  long other;
};

// Where a value in the layout was set: file index and line; line 0 means
// it is still the built-in value.
struct LayoutOrigin {
  int file;
  long line;
};

// A name for the tools that pack the pictures (PALM-NAME:, FILENAME:): the
// line under the last such keyword read, as the reader reads it (its first
// LineBufferSize - 1 characters, up to a NUL byte), without its LF or CR LF.
struct LayoutName {
  LayoutOrigin origin;  // line 0: no file sets it
  std::string value;
};

struct LayoutReport {
  int file;  // set by the caller before each file: stamped on what follows
  std::vector<LayoutFinding> findings;
  LayoutOrigin labelRows[GridRows];
  LayoutOrigin patternRows[GridRows];
  LayoutOrigin colourKeys;  // the COLOR-KEY: line of the rows in use
  LayoutOrigin colourKeyRows[ColourKeyTableSize];  // each row in use
  LayoutOrigin textFont;
  LayoutOrigin textFontStyle;
  LayoutOrigin textFontWeight;
  LayoutOrigin relabels[CodeCount];
  LayoutOrigin reformats[CodeCount];
  LayoutName palmName;
  LayoutName fileName;
};

// Every origin built in, no names, no findings, file 0.
void initLayoutReport(LayoutReport* report);

// --- Noting while reading ------------------------------------------------
// Each takes the reader (keysvg/layout_file.h) and does nothing when it
// has no report; the reader's line is the line of the text read last.
struct LayoutReader;

// Notes a finding, stamped with the report's file.
void noteFinding(LayoutReader* reader, LayoutProblem problem, long line, const char* keyword,
                 std::string text = std::string(), long number = 0, long other = 0);

// Where the text read last stands: the report's file and the reader's line.
LayoutOrigin readerOrigin(const LayoutReader* reader);

// The trimmed copy (trimLine) of a line, for findings that quote it.
std::string trimmedCopy(const char* text, size_t length);

enum ByteCheck {
  Utf8Only,   // values that are no label
  GridLabels, // label characters: code 128 is the euro sign
  LabelText,  // relabel texts, written into the picture as they stand
};

// The UTF-8 sequences in a value (noted once per line) and the control
// bytes in labels, which renderers draw in different ways or not at all.
void noteBytes(LayoutReader* reader, const char* text, size_t length, ByteCheck check);

// A keyword read as a one-line value is lost as a keyword; returns whether
// the line was one.
bool noteKeywordValue(LayoutReader* reader, const char* keyword, const char* line);

// Colour numbers that could not be read, or lie outside 0 to 255; count is
// how many readDecimalIntegers read.
void noteColourNumbers(LayoutReader* reader, const char* keyword, const char* text, int count,
                       const Colour& colour);

// One grid line as read into a row of length characters: written of them
// from the file, dropped what stood behind the row's end.
void noteGridLine(LayoutReader* reader, const char* keyword, int row, const char* cells,
                  int length, int written, const std::string& dropped);

// The line that ended the colour-key rows, consumed with them, after rows
// rows.
void noteColourKeyEnd(LayoutReader* reader, const char* line, int rows);

// A value line that is empty or a comment (the value commented out).
// Returns whether it was.
bool noteEmptyValue(LayoutReader* reader, const char* keyword, const char* line);

// A "//" right behind a character of a value line, which cuts the value
// there as a comment.
void noteCommentInValue(LayoutReader* reader, const char* keyword, const char* line);

// What a value line holds that the reader passes over or would not be
// seen as written: a "//" right behind a character (cut as a comment) and
// a no-break space, which looks blank but is a character.
void noteValueText(LayoutReader* reader, const char* keyword, const char* line);

// A no-break space in a grid row (row: its index) or a colour value,
// from text[from] on.
void noteNoBreakSpace(LayoutReader* reader, const char* keyword, const char* text, size_t length,
                      size_t from = 0, long row = -1);

// Keywords inside a RELABEL: or REFORMAT: section are no entries and are
// dropped; they are noted at ":END", or with the section if none comes.
struct SwallowedKeywords {
  std::vector<std::pair<const char*, long>> keywords;  // keyword, line
};
void noteSwallowed(LayoutReader* reader, SwallowedKeywords* swallowed, const char* line);
void noteSectionEnd(LayoutReader* reader, const char* keyword, long start,
                    const SwallowedKeywords& swallowed, bool ended);

// The text read last set the entries first to last of origins.
void noteOrigins(LayoutReader* reader, LayoutOrigin* origins, int first, int last);

// The value line of a PALM-NAME: or FILENAME: keyword, which keysvg drops.
void noteName(LayoutReader* reader, const char* keyword, const char* line);

#endif
