#include <cstdio>

#include "palettize/run.h"

// Program-wide, so that the fatal-error routine can release what it holds.
static PalettizeState runState;

int main(int argc, char** argv) {
  initPalettizeState(&runState, stderr);
  return runPalettize(&runState, argc - 1, argv + 1);
}
