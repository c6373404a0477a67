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

struct RowWork {
  const uint8_t* pixels;
  uint16_t width;
  uint16_t height;
  bool filterOn;
  CachedRowConverter convert;
  uint8_t* indices;
  size_t stride;
  uint32_t rowsPerClaim;
  std::atomic<uint32_t> nextRow;
};

void convertClaimedRows(RowWork* work) {
  LastColourCache cache = {0, 0, 0, 255};
  for (;;) {
    uint32_t first = work->nextRow.fetch_add(work->rowsPerClaim, std::memory_order_relaxed);
    if (first >= work->height) return;
    uint32_t end = first + work->rowsPerClaim < work->height ? first + work->rowsPerClaim : work->height;
    for (size_t r = first; r < end; ++r) {
      size_t outputRow = work->height - 1 - r;
      work->convert(work->pixels + r * work->stride, work->width, work->indices + outputRow * work->width,
                    work->filterOn, &cache);
    }
  }
}

// std::thread reports a thread it cannot start (no memory for its stack,
// too many threads) only by throwing; that is caught here and nowhere else,
// and the rows are left to the threads that did start.
bool startThread(std::thread* thread, RowWork* work) {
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

void convertRowsInParallel(const uint8_t* pixels, uint16_t width, uint16_t height, bool filterOn,
                           CachedRowConverter convert, unsigned threadCount, uint8_t* indices) {
  RowWork work;
  work.pixels = pixels;
  work.width = width;
  work.height = height;
  work.filterOn = filterOn;
  work.convert = convert;
  work.indices = indices;
  work.stride = bmpStride(width);
  work.rowsPerClaim = width >= PixelsPerClaim ? 1 : PixelsPerClaim / (width > 0 ? width : 1);
  work.nextRow.store(0, std::memory_order_relaxed);

  if (threadCount > MaxRowThreads) threadCount = MaxRowThreads;
  std::thread helpers[MaxRowThreads - 1];
  unsigned started = 0;
  while (started + 1 < threadCount && startThread(&helpers[started], &work)) ++started;
  convertClaimedRows(&work);
  for (unsigned i = 0; i < started; ++i) helpers[i].join();
}
