// palettize with the plain scan as its search: the reference the benchmark
// measures the real program against.
#include <cstdio>

#include "palettize/reference.h"
#include "palettize/run.h"

int main(int argc, char** argv) {
  PalettizeState state;
  initPalettizeState(&state, stderr);
  state.rowConverter = convertRowByScanWithCache;
  return runPalettize(&state, argc - 1, argv + 1);
}
