/*
 * Runs palettize on the arguments after the program name and returns its status.
 */
#include <cstdio>

#include "palettize/run.h"

int main(int argc, char** argv) {
  PalettizeState state;
  initPalettizeState(&state, stderr);
  return runPalettize(&state, argc - 1, argv + 1);
}
