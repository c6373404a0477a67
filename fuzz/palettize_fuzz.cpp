// Fuzz target: a whole BMP file through palettize's own reader, conversion
// and writer, with the black-artefact filter off and on. The bytes are read
// through a stream on them (fmemopen) and the bitmap is written to a stream
// in memory (open_memstream); it must be one complete Palm bitmap, and each
// failure must have its message. Small pictures are also converted with the
// plain palette scan, which must give the same bytes (the unit tests compare
// the two on every colour; here the filter and the last-colour entry meet
// arbitrary rows). The scan is slow, so larger pictures are converted the
// fast way alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/palm_bitmap.h"
#include "palettize/bmp.h"
#include "palettize/reference.h"
#include "palettize/run.h"

namespace {

const size_t CheckedPixels = 64;
// The reader asks for both buffers before it reads the rows, as the program
// must (which failure it reports depends on that order). A header claiming
// more than this is passed over: it would only measure the allocator, and
// the fuzzer takes an allocation beyond its memory limit for a failure.
const int64_t MostClaimedBytes = 64 << 20;

struct Outcome {
  PalettizeFailure failure;
  std::vector<uint8_t> output;
};

bool claimsTooMuch(const uint8_t* data, size_t size) {
  if (size < BmpHeaderSize) return false;
  BmpHeader header = parseBmpHeader(data);
  return inputPixelBytes(header.width, header.height) + outputIndexBytes(header.width, header.height) >
         MostClaimedBytes;
}

Outcome convert(const uint8_t* data, size_t size, bool filterOn, CachedRowConverter rowConverter) {
  // fmemopen needs at least one byte; the reader never reads past size.
  static uint8_t none[1];
  FILE* in = fmemopen(size > 0 ? const_cast<uint8_t*>(data) : none, size, "rb");
  char* written = nullptr;
  size_t writtenSize = 0;
  FILE* out = open_memstream(&written, &writtenSize);
  if (!in || !out) abort();
  PalettizeState state;
  initPalettizeState(&state, stderr);
  state.filterOn = filterOn;
  state.rowConverter = rowConverter;
  Outcome outcome;
  outcome.failure = readBmpHeader(in, &state);
  if (outcome.failure.status == PalettizeDone) outcome.failure = readAndConvertPixels(in, &state);
  if (outcome.failure.status == PalettizeDone && !writePalmBitmap(out, &state)) abort();
  releaseRun(&state);
  fclose(in);
  fclose(out);
  outcome.output.assign(written, written + writtenSize);
  free(written);
  return outcome;
}

void check(const uint8_t* data, size_t size, bool filterOn) {
  Outcome fast = convert(data, size, filterOn, convertRowWithCache);
  if (fast.failure.status != PalettizeDone) {
    char message[256];
    fast.failure.path = "in.bmp";
    if (formatPalettizeFailure(fast.failure, message, sizeof message) <= 0 || !fast.output.empty()) abort();
    return;
  }
  if (fast.output.size() < PalmBitmapHeaderSize ||
      !isCompletePalmBitmap(readPalmBitmapHeader(fast.output.data()), fast.output.size()))
    abort();
  if (fast.output.size() > PalmBitmapHeaderSize + CheckedPixels) return;
  Outcome plain = convert(data, size, filterOn, convertRowByScanWithCache);
  if (plain.failure.status != PalettizeDone || plain.output != fast.output) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (claimsTooMuch(data, size)) return 0;
  check(data, size, false);
  check(data, size, true);
  return 0;
}
