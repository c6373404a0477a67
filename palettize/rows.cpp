#include "palettize/rows.h"

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>

#include "palettize/bmp.h"

namespace {

constexpr uint64_t PixelsPerThread = 1 << 16;
// Rows are handed out in runs of about this many pixels: few enough claims
// to cost nothing, small enough that a thread slowed by other work on the
// machine leaves its share to the others.
constexpr uint32_t PixelsPerClaim = 1 << 15;

// Takes runs of rows until none is left, each once it has been read, or
// until the conversion is abandoned.
void convertClaimedRows(RowConversion* work) {
  LastColourCache cache = InitialColourCache;
  for (;;) {
    uint32_t first = work->nextRow.fetch_add(work->rowsPerClaim, std::memory_order_relaxed);
    if (first >= work->height) break;
    uint32_t end = first + work->rowsPerClaim < work->height ? first + work->rowsPerClaim : work->height;
    // The reading is a piece of a megabyte ahead at most: a short wait.
    for (uint32_t read; (read = work->rowsRead.load(std::memory_order_acquire)) < end;) {
      if (work->abandoned.load(std::memory_order_acquire)) {
        reachStep(work->stepHook, RowThreadDone, 0);
        return;
      }
      reachStep(work->stepHook, RowsAwaited, read);
      std::this_thread::yield();
    }
    for (size_t r = first; r < end; ++r) {
      size_t outputRow = work->height - 1 - r;
      work->convert(work->pixels + r * work->stride, work->width, work->indices + outputRow * work->width,
                    work->filterOn, &cache);
    }
  }
  reachStep(work->stepHook, RowThreadDone, 0);
}

// std::thread reports a thread it cannot start (no memory for its stack,
// too many threads) only by throwing; that is caught here and nowhere else,
// and the rows are left to the threads that did start.
bool startThread(std::thread* thread, RowConversion* work) {
  try {
    *thread = std::thread(convertClaimedRows, work);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

unsigned pictureThreadCount(uint16_t width, uint16_t height) {
  uint64_t blocks = static_cast<uint64_t>(width) * height / PixelsPerThread;
  unsigned processors = std::thread::hardware_concurrency();
  unsigned count = processors < MaxRowThreads ? processors : MaxRowThreads;
  if (blocks < count) count = static_cast<unsigned>(blocks);
  return count > 0 ? count : 1;
}

void startRowConversion(RowConversion* conversion, const uint8_t* pixels, uint16_t width, uint16_t height,
                        bool filterOn, CachedRowConverter convert, unsigned threadCount, uint8_t* indices,
                        uint32_t rowsRead) {
  conversion->pixels = pixels;
  conversion->width = width;
  conversion->height = height;
  conversion->filterOn = filterOn;
  conversion->convert = convert;
  conversion->indices = indices;
  conversion->stride = bmpStride(width);
  conversion->rowsPerClaim = width >= PixelsPerClaim ? 1 : PixelsPerClaim / (width > 0 ? width : 1);
  conversion->nextRow.store(0, std::memory_order_relaxed);
  conversion->rowsRead.store(rowsRead, std::memory_order_relaxed);
  conversion->abandoned.store(false, std::memory_order_relaxed);
  if (threadCount > MaxRowThreads) threadCount = MaxRowThreads;
  conversion->started = 0;
  while (conversion->started + 1 < threadCount && startThread(&conversion->helpers[conversion->started], conversion))
    ++conversion->started;
}

void publishRowsRead(RowConversion* conversion, uint32_t rowsRead) {
  conversion->rowsRead.store(rowsRead, std::memory_order_release);
}

void finishRowConversion(RowConversion* conversion, bool abandon) {
  if (abandon)
    conversion->abandoned.store(true, std::memory_order_release);
  else
    convertClaimedRows(conversion);
  for (unsigned i = 0; i < conversion->started; ++i) conversion->helpers[i].join();
  conversion->started = 0;
}
