#include "recsqueeze/run.h"

// Program-wide so that it lives until the process ends, also through a
// fatal error.
static RunState runState;

int main(int argc, char** argv) {
  initRunState(&runState);
  return runRecsqueeze(&runState, argc - 1, argv + 1);
}
