// Fuzz target: a layout configuration file read on top of the built-in
// layout, then the whole picture drawn, upright and turned.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdio_ext.h>

#include "keysvg/layout.h"
#include "keysvg/layout_file.h"
#include "keysvg/run.h"

namespace {

// The picture goes nowhere, through a large buffer and without the
// stream's lock: the thousands of small writes per picture then cost little.
FILE* nullOutput() {
  static FILE* sink = nullptr;
  static char buffer[1 << 20];
  if (!sink) {
    sink = fopen("/dev/null", "w");
    if (sink) {
      setvbuf(sink, buffer, _IOFBF, sizeof buffer);
      __fsetlocking(sink, FSETLOCKING_BYCALLER);
    }
  }
  return sink;
}

void readAndDraw(const uint8_t* data, size_t size, bool turned) {
  static LayoutState state;  // large: keep it off the stack
  initLayoutState(&state);
  state.TurnedLayout = turned;
  // fmemopen refuses a zero-length buffer; an empty file reads as nothing.
  if (size > 0) {
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!in) return;
    readLayoutFile(in, &state);
    fclose(in);
  }
  writeSvgDocument(nullOutput(), &state);
  state.TextStore.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readAndDraw(data, size, false);
  readAndDraw(data, size, true);
  return 0;
}
