// The palettize run: command line, reading the BMP, converting it, writing
// the Palm OS bitmap, and the one message every failure ends with.
#ifndef PALMKEYS_PALETTIZE_RUN_H
#define PALMKEYS_PALETTIZE_RUN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/file_replacement.h"
#include "common/palm_bitmap.h"
#include "palettize/bmp.h"
#include "palettize/rows.h"


// How a step of the run ended; the comment shows the message.
enum PalettizeStatus {
  PalettizeDone,
  InputNotOpened,        // "Cannot open %s.", the input path
  BmpHeaderShort,        // "Error reading 54 x 1 bytes."
  BmpUnsupported,        // "Unsupported input format"
  BufferNotAllocated,    // "Error allocating %lld bytes.", byteCount
  PixelsNotReached,      // "Error seeking!"
  BmpPixelsShort,        // "Error reading 1 x %lld bytes.", byteCount
  OutputNotOpened,       // "Cannot open %s.", the output path
  OutputNotWritten,      // "Error writing %s.", the output path
};

struct PalettizeFailure {
  PalettizeStatus status;
  int64_t byteCount;  // of the failed allocation or read
  const char* path;   // of the file that could not be opened or written
};

// The message for a failure, as snprintf writes it into text; returns the
// length the whole message has, which may exceed textSize - 1 for a long
// path.
int formatPalettizeFailure(const PalettizeFailure& failure, char* text, size_t textSize);

// Everything the run holds, in one record so that one routine can release
// it. Whoever releases a buffer or closes a file clears its field, so
// nothing is released twice.
struct PalettizeState {
  const char* inputPath;
  const char* outputPath;
  bool filterOn;
  FILE* inputFile;
  // Written to a temporary file beside the output path and renamed over it
  // only when every byte is written, so a failed write leaves whatever stood
  // at the output path as it was.
  FileReplacement output;
  BmpHeader header;
  uint8_t* inputPixels;    // all stored BMP rows, padding included
  uint8_t* outputIndices;  // one index a pixel, top row first
  FILE* errorStream;       // where the usage text and fatal errors go
  // Converts one row (convertRowWithCache, or the plain scan that the
  // benchmark measures against), on threadCount threads; 0 leaves the count
  // to pictureThreadCount.
  CachedRowConverter rowConverter;
  unsigned threadCount;
};

// Nothing open, nothing allocated, filter off, convertRowWithCache as
// converter, as many threads as pictureThreadCount picks.
void initPalettizeState(PalettizeState* state, FILE* errorStream);

// Arguments after the program name: "A B", "-x A B" (filter on only for
// exactly "-f") or "A B C" (C ignored). Returns false for any other count.
bool pickArguments(PalettizeState* state, int argc, const char* const* argv);

void printUsage(FILE* out);

// Reads the BMP header from in, checks it, allocates both buffers and seeks
// to the pixels, in this order, so that each failure is the first the file
// has.
PalettizeFailure readBmpHeader(FILE* in, PalettizeState* state);

// Reads every stored row after readBmpHeader, a megabyte at a time, and
// converts the rows (stride bytes each, padding never looked at) into one
// index a pixel on the state's threads, which start on the rows already
// read while the rest come in. The first stored row is the bottom of the
// picture: row r goes to output row height - 1 - r, so the output runs top
// to bottom. A file that ends short of the rows fails as one read of them
// all would.
PalettizeFailure readAndConvertPixels(FILE* in, PalettizeState* state);

// Writes the Palm bitmap header and the indices, each as one write; false
// if a write fails.
bool writePalmBitmap(FILE* out, const PalettizeState* state);

// Frees both buffers, closes every open file and removes an unfinished
// temporary output.
void releaseRun(PalettizeState* state);

// The whole run. Returns 0 after a complete conversion; 1 after the usage
// text or after "Fatal error: <message>." for a failure, everything
// released either way.
int runPalettize(PalettizeState* state, int argc, const char* const* argv);

#endif
