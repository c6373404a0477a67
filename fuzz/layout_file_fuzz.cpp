// Fuzz target: a layout configuration file read on top of the built-in
// layout, then the whole picture drawn, upright and turned.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "layout.h"
#include "layout_file.h"
#include "run.h"

namespace {

FILE* nullOutput() {
  static FILE* sink = fopen("/dev/null", "w");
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
