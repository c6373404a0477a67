// The points where a thread of the programs waits for another, or is about
// to act on what another handed it, made visible to tests. A test's hook
// may hold the thread at such a point until the test lets it go on, and so
// run the threads in the order the test chooses: a thread that runs ahead
// of what it was given then does so every time, not once in a thousand
// runs. The programs leave the hook null, and a point costs them the test
// of one pointer.
//
// Each threaded part names its points here and takes a `const StepHook*`
// beside its other state, set by a test before its threads start.
#ifndef PALMKEYS_COMMON_STEP_HOOK_H
#define PALMKEYS_COMMON_STEP_HOOK_H

#include <cstdint>

enum StepPoint {
  // palettize's row conversion (palettize/rows.cpp), on its threads.
  RowsAwaited,    // the thread's run of rows is not all read; value: the rows read as it saw them
  RowThreadDone,  // no rows left for the thread, or the conversion abandoned
  // The file replacement's background sync (common/file_replacement_posix.cpp).
  SyncStarting,       // on the sync thread, before it syncs; value: the descriptor
  SyncFinished,       // on the sync thread, after it; value: 1 if the sync succeeded
  SyncStopRequested,  // on the thread that commits or abandons, before it waits for the sync thread
  // recsqueeze's record pool (recsqueeze/record_pool.cpp). A batch's value
  // is its number in record order, from 0.
  BatchAwaited,           // on a worker: no batch may be claimed now; value: the body bytes read as it saw them
  BatchClaimed,           // on a worker: it formed a batch and has not processed it yet; value: the batch
  PoolWorkerDone,         // on a worker: every record handed out, or the pool stopping
  ProcessedBatchAwaited,  // on the writer: its next batch is not processed yet; value: that batch
};

struct StepHook {
  void (*reached)(void* context, StepPoint point, uint64_t value);
  void* context;
};

inline void reachStep(const StepHook* hook, StepPoint point, uint64_t value) {
  if (hook) hook->reached(hook->context, point, value);
}

#endif
