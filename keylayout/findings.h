// What keylayout says about a layout file: findings, worded for the layout
// author, in the form editors and build tools read ("FILE:LINE: warning: TEXT").
#ifndef PALMKEYS_KEYLAYOUT_FINDINGS_H
#define PALMKEYS_KEYLAYOUT_FINDINGS_H

#include <cstdio>
#include <string>
#include <vector>

#include "keysvg/layout_report.h"

enum Severity {
  SeverityWarning,  // the picture will not be what the file seems to say
  SeverityError,    // the picture will surely be broken, or the file is no layout file
};

struct Finding {
  int file;
  long line;
  Severity severity;
  std::string text;
  long column;  // in characters from 1, as the author's editor counts; 0 when not named
  int kind;     // findings of one kind share it (FindingKind): a flood of them is summarised
};

// The kind of a finding: the reader's problem, keylayout's own problem
// after them, then the file's encoding.
enum FindingKind {
  KindOfCheck = 100,     // + CheckProblem
  KindOfEncoding = 200,  // the file's encoding or line ends
  KindOfUnheld,          // a character the handheld has not
  KindOfFlood,           // the line that summarises a flood
};

// How many findings of one kind in one file are printed before one line
// says how many more there are.
const size_t FloodNamed = 10;

// The problems that keylayout finds in the layout as read, beyond what the
// reader passes over.
enum CheckProblem {
  CheckPatternLetterMissing,  // code: the key's character; letter: its pattern letter
  CheckPaletteFold,           // code and other: two characters on one palette index
  CheckFontReplaced,          // text: the family asked for; detail: what is drawn instead
  CheckFontValue,             // keyword names TEXT-FONT-STYLE: or -WEIGHT:; text: the value
  CheckMarkupIllFormed,       // keyword, code; detail: the XML parser's message
  CheckLabelTooWide,          // keyword, code; number: estimated width, other: key width
  CheckMarkupTooCostly,       // keyword, code; number: the most elements a picture may draw
  CheckMarkupScript,          // keyword, code; detail: what runs script (scriptIn)
  CheckColourKeyCase,         // code: the row's letter, which no key has; other: the letter keys have
  CheckPatternOverridden,     // code: the character; text: the letters here and at its first place;
                              // number: the line of its first place; width: that place's row
};

struct CheckFinding {
  CheckProblem problem;
  LayoutOrigin origin;
  const char* keyword;
  unsigned char code;
  unsigned char other;
  std::string text;
  std::string detail;
  double number;
  double width;
};

// A character as a layout author recognises it in a message: 'a', 'é'
// (written as UTF-8), or its code for blanks and control characters.
std::string describeCharacter(unsigned char code);

// The known keyword nearest to a line that is none (a misspelling, lower
// case, a missing colon), or null when none is near.
const char* nearestKeyword(const std::string& line);

// The one place each problem is worded.
Finding formatReaderFinding(const LayoutFinding& finding);
Finding formatCheckFinding(const CheckFinding& finding);

// Whether the reader's finding is about nothing that changes the picture:
// a grid row cut short by an editor's trimming of its trailing blanks
// (keysvg pads it with blanks again), or a skipped line that is not the
// misspelt keyword which would have ended the skip.
bool changesNothing(const LayoutFinding& finding);

// Drops what only repeats another finding: the value lines under a
// misspelt or lost keyword, and everything but the verdict in a file that holds no
// keyword at all. findings are in the reader's order.
std::vector<LayoutFinding> dropEchoes(const std::vector<LayoutFinding>& findings);

// Sorted by file and line, the first of equal findings kept (the same
// finding comes from both orientations): every finding.
std::vector<Finding> distinctFindings(std::vector<Finding> findings);

// distinctFindings, and of each kind in a file the first FloodNamed, then
// one line saying how many more follow: what printFindings prints.
std::vector<Finding> orderFindings(std::vector<Finding> findings);

// Prints the ordered findings as "NAME:LINE: warning: TEXT" lines
// ("NAME:LINE:COLUMN: ..." where a finding names its column). Returns
// how many were printed.
int printFindings(FILE* out, std::vector<Finding> findings, const std::vector<std::string>& names);

#endif
