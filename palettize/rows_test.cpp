#include "palettize/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/step_hook.h"
#include "palettize/bmp.h"
#include "palettize/quantize.h"
#include "palettize/reference.h"

namespace {

// Stored rows of a width x height picture with many colours, runs of one
// colour (where the last-colour entry answers) and pure black pixels (for
// the filter); the row padding is 0xEE, which no index comes from.
std::vector<uint8_t> storedRows(uint16_t width, uint16_t height) {
  size_t stride = bmpStride(width);
  std::vector<uint8_t> pixels(stride * height + 1, 0xEE);
  uint32_t state = 99u + width * 7u + height;
  for (size_t r = 0; r < height; ++r)
    for (size_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[r * stride + 3 * x];
      state = state * 1664525u + 1013904223u;
      bool black = (state >> 28) == 0, same = x > 0 && (state >> 28) < 5;
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(black ? 0 : same ? p[c - 3] : state >> (8 + 7 * c));
    }
  pixels.pop_back();  // exactly sized, so that a read past the end shows under the sanitizer
  return pixels;
}

// The conversion on one thread with one entry, as the program made it
// before it had threads.
std::vector<uint8_t> convertOneThread(const std::vector<uint8_t>& pixels, uint16_t width, uint16_t height,
                                      bool filterOn) {
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  resetLastColourCache();
  for (size_t r = 0; r < height; ++r)
    convertRow(pixels.data() + r * bmpStride(width), width, indices.data() + (height - 1 - r) * width, filterOn);
  return indices;
}

TEST(RowsTest, ThreadsGiveTheOneThreadIndices) {
  struct Size {
    uint16_t width, height;
  } sizes[] = {
      {1, 1}, {1, 300},   // one pixel a row: many rows a claim
      {300, 1},           // one row: the other threads find nothing to do
      {5, 7}, {33, 129},  // odd widths, with row padding
      {17, 2000}, {1000, 61},
  };
  for (const Size& s : sizes)
    for (bool filterOn : {false, true})
      for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height << (filterOn ? " filtered" : "") << ", "
                                        << threads << " threads");
        std::vector<uint8_t> pixels = storedRows(s.width, s.height);
        std::vector<uint8_t> expected = convertOneThread(pixels, s.width, s.height, filterOn);
        std::vector<uint8_t> indices(expected.size() + 1, 0x5A);
        convertRowsInParallel(pixels.data(), s.width, s.height, filterOn, convertRowWithCache, threads,
                              indices.data());
        EXPECT_EQ(indices.back(), 0x5A) << "wrote past the picture";
        indices.pop_back();
        EXPECT_EQ(indices, expected);
      }
}

// Rows converted while they are still coming in: each piece is copied in
// and published in turn, so a thread that took a row before it was
// published would convert the filler and give other indices.
TEST(RowsTest, RowsAreConvertedOnlyOnceRead) {
  const uint16_t width = 37, height = 900;
  const size_t stride = bmpStride(width);
  const std::vector<uint8_t> stored = storedRows(width, height);
  for (bool filterOn : {false, true})
    for (unsigned threads : {2u, 3u, 8u})
      for (uint32_t piece : {1u, 7u, 250u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, pieces of " << piece << " rows"
                                        << (filterOn ? ", filtered" : ""));
        std::vector<uint8_t> pixels(stored.size(), 0xCD);
        std::vector<uint8_t> indices(static_cast<size_t>(width) * height, 0x5A);
        RowConversion conversion;
        startRowConversion(&conversion, pixels.data(), width, height, filterOn, convertRowWithCache, threads,
                           indices.data(), 0);
        for (uint32_t row = 0; row < height; row += piece) {
          const uint32_t rows = height - row < piece ? height - row : piece;
          std::copy(stored.begin() + row * stride, stored.begin() + (row + rows) * stride,
                    pixels.begin() + row * stride);
          publishRowsRead(&conversion, row + rows);
        }
        finishRowConversion(&conversion, false);
        EXPECT_EQ(indices, convertOneThread(stored, width, height, filterOn));
      }
}

// The reading held back: the test publishes the rows one at a time, and
// after each it lets the threads run until every one of them waits for a
// row not read yet (held in the hook until the next is published) or has
// none left. Only then does the test look at the indices and copy the next
// row in. A thread that converts a row before it is read has by then
// written that row's indices, whatever the timing: the fault shows at
// every run.
struct HeldBackReading {
  std::mutex lock;
  std::condition_variable changed;
  std::thread::id reader;
  uint32_t published = 0;
  // The rows read as each held thread saw them.
  std::map<std::thread::id, uint32_t> heldAt;
  unsigned done = 0;
  bool releaseAll = false;  // the schedule is over: nothing is held any more
};

void holdWhereRowsAreAwaited(void* context, StepPoint point, uint64_t value) {
  HeldBackReading* reading = static_cast<HeldBackReading*>(context);
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> held(reading->lock);
  if (self == reading->reader) return;
  if (point == RowThreadDone) ++reading->done;
  if (point == RowsAwaited) {
    reading->heldAt[self] = static_cast<uint32_t>(value);
    reading->changed.notify_all();
    reading->changed.wait(held, [&] { return reading->published > value || reading->releaseAll; });
    reading->heldAt.erase(self);
  }
  reading->changed.notify_all();
}

// Whether every helper thread is held having seen all the published rows,
// or is done.
bool allSettled(const HeldBackReading& reading, unsigned helpers) {
  unsigned settled = reading.done;
  for (const auto& held : reading.heldAt) settled += held.second == reading.published ? 1 : 0;
  return settled == helpers;
}

TEST(RowsTest, NoRowIsConvertedBeforeItIsRead) {
  struct Picture {
    uint16_t width, height;
    const char* claims;
  } pictures[] = {
      {37, 900, "runs of 885 rows"},
      {16384, 12, "runs of 2 rows"},
      {40000, 5, "runs of 1 row"},
  };
  const uint8_t unconverted = 0x5A;
  for (const Picture& picture : pictures)
    for (unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << picture.width << " x " << picture.height << " (" << picture.claims << "), "
                                      << threads << " threads");
      const uint16_t width = picture.width, height = picture.height;
      const size_t stride = bmpStride(width);
      const std::vector<uint8_t> stored = storedRows(width, height);
      // Rows not read yet hold a colour whose index is not the one the
      // untouched indices hold.
      std::vector<uint8_t> pixels(stored.size(), 0xCD);
      uint8_t fillerIndex;
      convertRow(pixels.data(), 1, &fillerIndex, false);
      ASSERT_NE(fillerIndex, unconverted);
      std::vector<uint8_t> indices(static_cast<size_t>(width) * height, unconverted);
      HeldBackReading reading;
      reading.reader = std::this_thread::get_id();
      const StepHook hook = {holdWhereRowsAreAwaited, &reading};
      RowConversion conversion;
      conversion.stepHook = &hook;
      startRowConversion(&conversion, pixels.data(), width, height, false, convertRowWithCache, threads,
                         indices.data(), 0);
      for (uint32_t read = 0; read <= height; ++read) {
        std::unique_lock<std::mutex> held(reading.lock);
        const bool settled = reading.changed.wait_for(held, std::chrono::seconds(20),
                                                      [&] { return allSettled(reading, conversion.started); });
        EXPECT_TRUE(settled) << "the threads never all waited at " << read << " rows read";
        // Stored row r is output row height - 1 - r.
        uint32_t early = height;
        for (uint32_t r = read; r < height && early == height; ++r)
          if (indices[(height - 1 - r) * size_t{width}] != unconverted) early = r;
        EXPECT_EQ(early, height) << "row " << early << " converted with only " << read << " rows read";
        if (!settled || early != height || read == height) break;
        std::copy(stored.begin() + read * stride, stored.begin() + (read + 1) * stride, pixels.begin() + read * stride);
        publishRowsRead(&conversion, read + 1);
        reading.published = read + 1;
        reading.changed.notify_all();
      }
      // Whatever happened, the threads are let go and end.
      {
        std::lock_guard<std::mutex> held(reading.lock);
        reading.releaseAll = true;
        reading.changed.notify_all();
      }
      publishRowsRead(&conversion, height);
      finishRowConversion(&conversion, false);
      if (!HasFailure()) {
        EXPECT_EQ(indices, convertOneThread(stored, width, height, false));
      }
    }
}

// Abandoned before any row is read (the file ended short): the threads
// stop and nothing is converted.
TEST(RowsTest, AnAbandonedConversionConvertsNothingUnread) {
  const std::vector<uint8_t> pixels = storedRows(20, 500);
  std::vector<uint8_t> indices(20 * 500, 0x5A);
  RowConversion conversion;
  startRowConversion(&conversion, pixels.data(), 20, 500, false, convertRowWithCache, 4, indices.data(), 0);
  finishRowConversion(&conversion, true);
  EXPECT_EQ(indices, std::vector<uint8_t>(20 * 500, 0x5A));
}

TEST(RowsTest, PlainScanAndEmptyPictures) {
  std::vector<uint8_t> pixels = storedRows(9, 40);
  std::vector<uint8_t> expected = convertOneThread(pixels, 9, 40, true);
  std::vector<uint8_t> indices(expected.size());
  convertRowsInParallel(pixels.data(), 9, 40, true, convertRowByScanWithCache, 2, indices.data());
  EXPECT_EQ(indices, expected);
  // Nothing to convert: nothing read or written.
  uint8_t untouched = 0x5A;
  convertRowsInParallel(nullptr, 0, 0, false, convertRowWithCache, 2, &untouched);
  convertRowsInParallel(nullptr, 0, 100, true, convertRowWithCache, 2, &untouched);
  EXPECT_EQ(untouched, 0x5A);
}

TEST(RowsTest, ThreadCount) {
  EXPECT_EQ(pictureThreadCount(0, 0), 1u);
  EXPECT_EQ(pictureThreadCount(255, 255), 1u);  // under 2^16 pixels: not worth a thread
  unsigned big = pictureThreadCount(4096, 4096);
  EXPECT_GE(big, 1u);
  EXPECT_LE(big, MaxRowThreads);
  if (std::thread::hardware_concurrency() >= 2) {
    EXPECT_GE(big, 2u);
  }
  EXPECT_LE(pictureThreadCount(256, 512), 2u);  // two blocks of 2^16 pixels
}

}  // namespace
