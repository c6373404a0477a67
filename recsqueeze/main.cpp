#include "recsqueeze/run.h"

// Program-wide, as the run's one state record; its paths and message take
// a few kilobytes.
static RunState runState;

int main(int argc, char** argv) {
  initRunState(&runState);
  return runRecsqueeze(&runState, argc - 1, argv + 1);
}
