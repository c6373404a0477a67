// palettize with the plain scan as its search: the reference the benchmark
// measures the real program against.
#include <cstdio>

#include "palettize/quantize.h"
#include "palettize/run.h"

static PalettizeState runState;

int main(int argc, char** argv) {
  initPalettizeState(&runState, stderr);
  runState.rowConverter = convertRowByScan;
  return runPalettize(&runState, argc - 1, argv + 1);
}
