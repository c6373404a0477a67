// Converting all of a picture's rows, on several threads where that pays.
#ifndef PALMKEYS_PALETTIZE_ROWS_H
#define PALMKEYS_PALETTIZE_ROWS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "common/step_hook.h"
#include "palettize/quantize.h"

// Converts one row with the given last-colour entry (convertRowWithCache,
// or the plain scan that tests and the benchmark hold it against).
typedef void (*CachedRowConverter)(const uint8_t* pixels, uint16_t count, uint8_t* destination,
                                   bool filterOn, LastColourCache* cache);

// The most threads a RowConversion starts.
constexpr unsigned MaxRowThreads = 16;

// Threads worth using for a width x height picture: one per processor that
// the system reports, but no more than the picture has blocks of 2^16
// pixels, since starting a thread costs about what converting that many
// does; one where the count is unknown.
unsigned pictureThreadCount(uint16_t width, uint16_t height);

// A picture's rows being converted, possibly while they are still being
// read. The stored pixel rows (bmpStride(width) bytes each, padding never
// looked at) become one index a pixel, stored row r going to output row
// height - 1 - r, on threadCount threads (the calling one among them; 0
// counts as 1, more than MaxRowThreads as MaxRowThreads). The rows are
// shared out in small runs as the threads become free, each run once its
// rows have been read. Rows are independent, except through the
// last-colour entry, which never changes a result: each thread has its
// own, starting as InitialColourCache. Where a thread cannot be started
// the others convert its rows.
struct RowConversion {
  const uint8_t* pixels;
  uint16_t width;
  uint16_t height;
  bool filterOn;
  CachedRowConverter convert;
  uint8_t* indices;
  size_t stride;
  uint32_t rowsPerClaim;
  std::atomic<uint32_t> nextRow;   // the first stored row not yet handed out
  std::atomic<uint32_t> rowsRead;  // stored rows in pixels so far
  std::atomic<bool> abandoned;
  std::thread helpers[MaxRowThreads - 1];
  unsigned started;
  // Null in the program. A test may set it before the start, to hold the
  // threads where they wait for rows (common/step_hook.h).
  const StepHook* stepHook = nullptr;
};

// Starts the helper threads on the rows, of which rowsRead have been read.
void startRowConversion(RowConversion* conversion, const uint8_t* pixels, uint16_t width, uint16_t height,
                        bool filterOn, CachedRowConverter convert, unsigned threadCount, uint8_t* indices,
                        uint32_t rowsRead);
// Lets the threads have the first rowsRead stored rows.
void publishRowsRead(RowConversion* conversion, uint32_t rowsRead);
// Converts what is left on the calling thread too, every row having been
// published, and waits for the helpers; abandoning, stops them as soon as
// they finish the run of rows in hand and converts nothing more.
void finishRowConversion(RowConversion* conversion, bool abandon);

#endif
