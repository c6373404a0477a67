// The palettize run: command line, reading the BMP, converting it, writing
// the Palm OS bitmap, and the fatal-error routine that ends every failure.
#ifndef PALMKEYS_PALETTIZE_RUN_H
#define PALMKEYS_PALETTIZE_RUN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/palm_bitmap.h"
#include "palettize/bmp.h"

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

// Converts the stored pixel rows (stride bytes each, padding never looked
// at) into one index a pixel. The first stored row is the bottom of the
// picture: row r goes to output row height - 1 - r, so the output runs top
// to bottom.
void convertPicture(const uint8_t* pixels, const BmpHeader& header, bool filterOn,
                    RowConverter rowConverter, uint8_t* indices);

// The fatal error that converting a BMP held in memory ended with.
enum BmpFailure {
  BmpConverted,
  BmpHeaderShort,       // "Error reading 54 x 1 bytes."
  BmpUnsupported,       // "Unsupported input format"
  BmpAllocationFailed,  // "Error allocating %ld bytes.", byteCount
  BmpSeekFailed,        // "Error seeking!"
  BmpPixelsShort,       // "Error reading 1 x %ld bytes.", byteCount
};

struct MemoryConversion {
  BmpFailure failure;
  int64_t byteCount;  // of the failed allocation or read
  uint8_t* output;    // header and indices, as the file would hold them; owned
  size_t outputSize;
};

// The run's checks and conversion on a whole BMP file held in memory. The pixel rows are converted where they lie, and the output
// is allocated only once they are known to be there, so memory stays
// bounded by the input; otherwise the failures are those of the run, in
// its order. The caller frees result->output.
void convertBmpInMemory(const uint8_t* file, size_t size, bool filterOn, RowConverter rowConverter,
                        MemoryConversion* result);

// The whole run. Returns 0 after a complete conversion and 1 after the
// usage text; every other failure ends in fatalError.
int runPalettize(PalettizeState* state, int argc, const char* const* argv);

#endif
