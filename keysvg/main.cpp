#include <cstdio>

#include "keysvg/layout.h"
#include "keysvg/run.h"

// Program-wide so that it lives until the process ends.
static LayoutState layoutState;

int main(int argc, char** argv) {
  initLayoutState(&layoutState);
  return runKeysvg(stdout, &layoutState, argc - 1, argv + 1);
}
