// What the layout reader passes over, for a checker of layout files.
//
// keysvg reads layout files silently: a line it cannot use is ignored and a
// value it cannot read leaves the layout as it was. A checker hands the
// reader a LayoutReport to learn what was passed over and where each value
// now in the layout came from; the reader reads exactly the same bytes and
// sets exactly the same layout either way. The reader only records facts;
// wording them for a layout author is the checker's business.
#ifndef PALMKEYS_KEYSVG_LAYOUT_REPORT_H
#define PALMKEYS_KEYSVG_LAYOUT_REPORT_H

#include <string>
#include <vector>

#include "keysvg/layout.h"

enum LayoutProblem {
  // Lines the keyword loop passes over.
  LayoutStrayLine,            // text: the trimmed line, neither keyword, comment nor blank
  LayoutNoKeyword,            // the whole file held no keyword (line 1)
  // One-line values (colours, fonts, PALM-NAME:, FILENAME:).
  LayoutValueIsKeyword,       // text: the keyword read as the value of `keyword`
  LayoutValueMissing,         // the file ended before the value line (line of `keyword`)
  LayoutColourUnreadable,     // text: the value line, neither numbers nor "b"
  LayoutColourIncomplete,     // number: how many of the three numbers were read
  LayoutColourOutOfRange,     // number: the value; other: 0 red, 1 green, 2 blue
  LayoutColourWordIsNone,     // text: a word starting with b, read as "b" (no colour)
  // COLOR-KEY: rows.
  LayoutColourKeyRowsLost,    // text: a keyword that ended the rows and was consumed with them
  LayoutNotAColourKeyRow,     // text: a line that ended the rows and was dropped
  LayoutTooManyColourKeyRows, // text: the 256th row, dropped
  LayoutDuplicateColourKey,   // number: the letter; other: the line of its first row
  // LABELS: and COLOR-PATTERN: grids.
  LayoutGridCutShort,         // number: rows read before the file ended
  LayoutGridRowIsKeyword,     // text: the keyword read as row `number`
  LayoutGridRowTooLong,       // number: row; other: its length; text: the part dropped
  LayoutGridRowShort,         // number: row; other: the characters written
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

struct LayoutReport {
  int file;  // set by the caller before each file: stamped on what follows
  std::vector<LayoutFinding> findings;
  LayoutOrigin labelRows[GridRows];
  LayoutOrigin patternRows[GridRows];
  LayoutOrigin colourKeys;  // the COLOR-KEY: line of the rows in use
  LayoutOrigin textFont;
  LayoutOrigin textFontStyle;
  LayoutOrigin textFontWeight;
  LayoutOrigin relabels[CodeCount];
  LayoutOrigin reformats[CodeCount];
};

// Every origin built in, no findings, file 0.
void initLayoutReport(LayoutReport* report);

#endif
