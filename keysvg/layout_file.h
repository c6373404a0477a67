// Reader of layout configuration files.
//
// A layout file is a sequence of keyword lines ("LABELS:", "COLOR-KEY:",
// "RELABEL:", ...), each followed by the lines that carry its value, with
// "PORTRAIT:", "LANDSCAPE:" and "GENERIC:" marking parts that apply to one
// orientation or to both. keysvg reports nothing: unknown or malformed
// lines are ignored and unreadable values leave the layout as it was. A
// checker gives the reader a LayoutReport and learns what was passed over;
// the bytes read and the layout set are the same either way.
#ifndef PALMKEYS_KEYSVG_LAYOUT_FILE_H
#define PALMKEYS_KEYSVG_LAYOUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "keysvg/layout.h"
#include "keysvg/layout_report.h"

// Lines are read into fixed buffers; a longer line is read in pieces, and
// every piece counts as a line of its own.
constexpr int LineBufferSize = 256;        // keyword, value and skipped lines: 255 characters
constexpr int CodeTextLineSize = 32768;    // "RELABEL:" and "REFORMAT:" lines: 32767 characters

// Every keyword a layout file knows, ":END" included.
constexpr int LayoutKeywordCount = 17;
extern const char* const LayoutKeywords[LayoutKeywordCount];

// The keyword that a trimmed line is, or null.
const char* findLayoutKeyword(const char* line);

// The reader's state: the stream, the line count, and where to report what
// is passed over (null: nowhere, as in keysvg).
struct LayoutReader {
  FILE* in;
  long line;      // line of the text read last (1-based; 0 before the first)
  long nextLine;  // line the next read starts in
  LayoutReport* report;
  int keywords;   // keyword lines met
};

LayoutReader startLayoutReader(FILE* in, LayoutReport* report);

// Reads a layout configuration file from an open stream to its end and
// applies what it sets to state. Reads state->TurnedLayout to choose which
// orientation's sections apply. The first form reports nothing.
void readLayoutFile(FILE* in, LayoutState* state);
void readLayoutFile(LayoutReader* reader, LayoutState* state);

// Reads one line, LF included, or its next size - 1 characters if it is
// longer. The text ends at the first NUL byte, which may come before the LF.
// Returns false at the end of the stream (or on a read error) when nothing
// was read.
bool readLine(FILE* in, char* buffer, int size);

// Cuts the line at the first "//" and removes trailing white space (blank,
// tab, LF, VT, FF, CR). Leading white space is kept.
void trimLine(char* line);

// Reads up to three decimal integers, each optionally signed and preceded by
// white space, into values[0..2], stopping at the first that cannot be read;
// the values not read keep what they held. Values beyond the 32-bit range
// are clamped to it. Returns how many were read.
int readDecimalIntegers(const char* text, int32_t* const values[3]);

// Drops lines up to and including the next "GENERIC:" line or the keyword
// of the running orientation ("LANDSCAPE:" when turned, else "PORTRAIT:"),
// or to the end of the stream. Nothing in between is interpreted.
void skipOtherOrientation(LayoutReader* reader, bool turned);

// Reads six raw grid lines character by character into the rows of grid,
// each cut or padded with blanks to the row's present length. keyword names
// the grid and origins (one per row) learn where each row came from; both
// serve only the report.
void readGridSection(LayoutReader* reader, char (*grid)[GridRowSize], const char* keyword,
                     LayoutOrigin* origins);

// Reads colour-key rows ("X R G B") into table until a line that is no row,
// and writes the terminator behind the last row read. table holds
// ColourKeyTableSize entries.
void readColourKeyRows(LayoutReader* reader, ColourKey* table);

// Whether a line as read (NUL-terminated) is a COLOR-KEY: row: a letter,
// then a blank; any other line ends the rows.
bool isColourKeyRow(const char* line);

// Reads one colour line: "b" or "B" for none, else up to three numbers.
void readColourLine(LayoutReader* reader, const char* keyword, Colour* colour);

// Reads one font value line, trimmed, into font; origin (may be null) learns
// where it came from.
void readFontLine(LayoutReader* reader, const char* keyword, char (&font)[FontNameSize],
                  LayoutOrigin* origin);

// Reads "c:text" and "c-d:text" entries up to ":END" into table (CodeCount
// entries). Each entry's text is a new copy kept in store; a range shares one.
void readCodeTextSection(LayoutReader* reader, const char* keyword, const char** table,
                         std::deque<std::string>* store, LayoutOrigin* origins);

// Whether an entry line (NUL-terminated) is a range "c-d:text", not a
// single "c:text".
bool isCodeRangeEntry(const char* line);

#endif
