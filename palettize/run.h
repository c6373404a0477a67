// The palettize run: command line, reading the BMP, converting it, writing
// the Palm OS bitmap, and the fatal-error routine that ends every failure.
#ifndef PALMKEYS_PALETTIZE_RUN_H
#define PALMKEYS_PALETTIZE_RUN_H

#include <cstdint>
#include <cstdio>

// Converts one row of pixels into palette indices (convertRow, or the plain
// scan that the benchmark measures against).
typedef void (*RowConverter)(const uint8_t* pixels, uint16_t count, uint8_t* destination,
                             bool filterOn);

// Everything the run holds, in one record so that the fatal-error routine
// can release it. Whoever releases a buffer or closes a file clears its
// field, so nothing is released twice.
struct PalettizeState {
  const char* inputPath;
  const char* outputPath;
  bool filterOn;
  FILE* inputFile;
  // The output is written to a temporary file beside the output path and
  // renamed over it only when every byte is written, so a failed write
  // leaves whatever stood at the output path as it was.
  FILE* outputFile;
  char* temporaryPath;   // owned; set while the temporary file exists
  char* linkTarget;      // owned; the file an output path that is a symbolic link names
  uint8_t* inputPixels;  // all stored BMP rows, padding included
  uint8_t* outputIndices;  // one index a pixel, top row first
  FILE* errorStream;     // where the usage text and fatal errors go
  RowConverter rowConverter;
};

// Nothing open, nothing allocated, filter off, convertRow as converter.
void initPalettizeState(PalettizeState* state, FILE* errorStream);

// Arguments after the program name: "A B", "-x A B" (filter on only for
// exactly "-f") or "A B C" (C ignored). Returns false for any other count.
bool pickArguments(PalettizeState* state, int argc, const char* const* argv);

void printUsage(FILE* out);

// Frees both buffers, closes every open file and removes an unfinished
// temporary output.
void releaseRun(PalettizeState* state);

// Prints "Fatal error: <message>.", releases the run and ends the process
// with status 1. A message longer than the usual buffer is printed whole.
[[noreturn]] void fatalError(PalettizeState* state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The whole run. Returns 0 after a complete conversion and 1 after the
// usage text; every other failure ends in fatalError.
int runPalettize(PalettizeState* state, int argc, const char* const* argv);

#endif
