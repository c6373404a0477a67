// recsqueeze with its thread count forced to 1, as it runs on a machine of
// one core, so that the benchmark can time the threaded program against it:
//
//   recsqueeze_single [-u] [-n] filename
//
// The program has no switch for the thread count; this is its main with
// the squeeze's count set before the run.
#include "recsqueeze/run.h"

// Program-wide, as in the program's own main.
static RunState runState;

int main(int argc, char** argv) {
  initRunState(&runState);
  runState.squeeze.threadCount = 1;
  return runRecsqueeze(&runState, argc - 1, argv + 1);
}
