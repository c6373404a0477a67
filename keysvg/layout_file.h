// Reader of layout configuration files.
//
// A layout file is a sequence of keyword lines ("LABELS:", "COLOR-KEY:",
// "RELABEL:", ...), each followed by the lines that carry its value, with
// "PORTRAIT:", "LANDSCAPE:" and "GENERIC:" marking parts that apply to one
// orientation or to both. Nothing is ever reported: unknown or malformed
// lines are ignored and unreadable values leave the layout as it was.
#ifndef PALMKEYS_KEYSVG_LAYOUT_FILE_H
#define PALMKEYS_KEYSVG_LAYOUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "keysvg/layout.h"

// Lines are read into fixed buffers; a longer line is read in pieces, and
// every piece counts as a line of its own.
constexpr int LineBufferSize = 256;        // keyword, value and skipped lines: 255 characters
constexpr int CodeTextLineSize = 32768;    // "RELABEL:" and "REFORMAT:" lines: 32767 characters

// Reads a layout configuration file from an open stream to its end and
// applies what it sets to state. Reads state->TurnedLayout to choose which
// orientation's sections apply. Never reports anything.
void readLayoutFile(FILE* in, LayoutState* state);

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
void skipOtherOrientation(FILE* in, bool turned);

// Reads six raw grid lines character by character into the rows of grid,
// each cut or padded with blanks to the row's present length.
void readGridSection(FILE* in, char (*grid)[GridRowSize]);

// Reads colour-key rows ("X R G B") into table until a line that is no row,
// and writes the terminator behind the last row read. table holds
// ColourKeyTableSize entries.
void readColourKeyRows(FILE* in, ColourKey* table);

// Reads one colour line: "b" or "B" for none, else up to three numbers.
void readColourLine(FILE* in, Colour* colour);

// Reads one font value line, trimmed, into font.
void readFontLine(FILE* in, char (&font)[FontNameSize]);

// Reads "c:text" and "c-d:text" entries up to ":END" into table (CodeCount
// entries). Each entry's text is a new copy kept in store; a range shares one.
void readCodeTextSection(FILE* in, const char** table, std::deque<std::string>* store);

#endif
