// Converting all of a picture's rows, on several threads where that pays.
#ifndef PALMKEYS_PALETTIZE_ROWS_H
#define PALMKEYS_PALETTIZE_ROWS_H

#include <cstdint>

#include "palettize/quantize.h"

// Converts one row with the given last-colour entry (convertRowWithCache,
// or convertRowByScanWithCache for the plain scan).
typedef void (*CachedRowConverter)(const uint8_t* pixels, uint16_t count, uint8_t* destination,
                                   bool filterOn, LastColourCache* cache);

// The most threads convertRowsInParallel starts.
constexpr unsigned MaxRowThreads = 16;

// Threads worth using for a width x height picture: one per processor that
// the system reports, but no more than the picture has blocks of 2^16
// pixels, since starting a thread costs about what converting that many
// does; one where the count is unknown.
unsigned pictureThreadCount(uint16_t width, uint16_t height);

// Converts the stored pixel rows (bmpStride(width) bytes each, padding never
// looked at) into one index a pixel as convertPicture in palettize/run.cpp
// does, stored row r to output row height - 1 - r, on threadCount threads
// (the calling one among them; 0 counts as 1, more than MaxRowThreads as
// MaxRowThreads). The rows are shared out in small runs as the threads
// become free. Rows are independent, except through the last-colour entry,
// which never changes a result: each thread has its own, starting as
// resetLastColourCache leaves it, and the program-wide lastColourCache is
// neither read nor written. Where a thread cannot be started the others
// convert its rows.
void convertRowsInParallel(const uint8_t* pixels, uint16_t width, uint16_t height, bool filterOn,
                           CachedRowConverter convert, unsigned threadCount, uint8_t* indices);

#endif
