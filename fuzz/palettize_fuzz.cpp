// Fuzz target: a whole BMP file in memory through palettize's checks and
// conversion, with the black-artefact filter off and on. Small pictures
// are also converted with the plain palette scan, which must give the same
// bytes (the unit tests compare the two on every colour; here the filter
// and the last-colour entry meet arbitrary rows). The scan is slow, so
// larger pictures are converted the fast way alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "palettize/quantize.h"
#include "palettize/run.h"

namespace {

const size_t CheckedPixels = 64;

void convert(const uint8_t* data, size_t size, bool filterOn) {
  MemoryConversion fast;
  convertBmpInMemory(data, size, filterOn, convertRow, &fast);
  if (fast.outputSize > PalmBitmapHeaderSize + CheckedPixels) {
    free(fast.output);
    return;
  }
  MemoryConversion plain;
  convertBmpInMemory(data, size, filterOn, convertRowByScan, &plain);
  if (fast.failure != plain.failure || fast.byteCount != plain.byteCount ||
      fast.outputSize != plain.outputSize ||
      (fast.outputSize > 0 && memcmp(fast.output, plain.output, fast.outputSize) != 0))
    abort();
  free(fast.output);
  free(plain.output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  resetLastColourCache();
  convert(data, size, false);
  convert(data, size, true);
  return 0;
}
