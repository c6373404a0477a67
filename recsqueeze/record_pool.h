// Worker threads that compress (or restore) a database's records ahead of
// the writer, which takes them back in record order. Each worker owns one
// EnvelopeCoder, so its zlib streams are reset, never made afresh, for every
// record, and the bytes come out exactly as from a single coder.
//
// The records are handed out in batches of consecutive records. A batch lies
// in one of a ring of slots, twice as many as there are workers, so that
// no more than that many batches are ever processed ahead of the writer. A
// compressed body stays where it was (compressRecord works in place); a
// restored one is inflated into its batch's slot, which holds about
// OutputBufferSize divided among the slots. A record whose original does
// not fit that is a batch of its own: a worker checks its stream a piece at
// a time, and the writer restores it a piece at a time straight into the
// output, so that memory stays bounded whatever size an envelope claims.
//
// The bodies may still be being read when the pool starts: a record is
// handed out only once its body is in (publishBodiesRead), and a worker
// waits for a batch's worth of them rather than take a few at a time.
#ifndef PALMKEYS_RECSQUEEZE_RECORD_POOL_H
#define PALMKEYS_RECSQUEEZE_RECORD_POOL_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/palm_database.h"
#include "common/record_envelope.h"
#include "common/step_hook.h"
#include "recsqueeze/rules.h"

// More threads than this gain little and cost a coder's zlib state each.
const int MostThreads = 8;
const int MostSlots = 2 * MostThreads;
// For publishBodiesRead and startRecordPool: every body has been read.
const uint64_t AllBodiesRead = UINT64_MAX;

// The threads this machine's cores allow, 1 to MostThreads.
int machineThreadCount();

enum SlotState { SlotFree, SlotWorking, SlotDone };

// Records [first, end) and where their restored bodies went. A record that
// was restored has its body pointed into bytes; any other keeps its own.
struct RecordBatch {
  SlotState state;
  int32_t first;
  int32_t end;
  uint64_t restoredBytes;  // what the batch's envelopes claim, fixed when it is formed
  // The batch is one record whose original does not fit a slot; once
  // processed, whether its stream restores, for the writer to restore it.
  bool restoresWhileWriting;
  unsigned char* bytes;    // capacity bytes: the slot's share of the arena, or its own
  uint64_t capacity;
  int64_t before;          // the sums of the record sizes before and after
  int64_t after;
};

struct RecordPool {
  Database* database;
  RecordRules rules;
  int workerCount;
  int slotCount;
  uint64_t batchBytes;     // input and restored bytes a batch may hold
  std::mutex lock;
  std::condition_variable canClaim;    // workers wait for room ahead and for bodies
  std::condition_variable batchDone;   // the writer waits for its next batch
  int32_t nextRecord;      // the first record not yet handed out
  uint64_t bodiesRead;     // bytes of the database's body buffer read, or AllBodiesRead
  int64_t batchesFormed;
  int64_t batchesWritten;
  bool stopping;
  uint64_t claimChanges;   // bodies published, batches written and the stop, counted
  RecordBatch slots[MostSlots];
  unsigned char* slotArena;  // batchBytes for each slot when restoring, else null
  EnvelopeCoder coders[MostThreads];
  std::thread workers[MostThreads];
  // Where the workers and the writer wait or take a batch (StepPoint); set
  // by tests before the pool starts, null in the program.
  const StepHook* stepHook = nullptr;
};

// Starts up to threadCount workers (at most MostThreads) on database's
// records, of whose body buffer bodiesRead bytes have been read (see
// BodyReading); false, with nothing left running, when none could be
// started.
bool startRecordPool(RecordPool* pool, Database* database, const RecordRules& rules, int threadCount,
                     uint64_t bodiesRead);
// Lets the workers have the records whose bodies lie within the first
// bodiesRead bytes of the body buffer (AllBodiesRead: all of them).
void publishBodiesRead(RecordPool* pool, uint64_t bodiesRead);
// Waits for the next batch in record order to be processed; null once
// every record has been handed back.
RecordBatch* nextProcessedBatch(RecordPool* pool);
// The next batch in record order if it has been processed, else null at
// once.
RecordBatch* readyProcessedBatch(RecordPool* pool);
// Hands the batch from nextProcessedBatch back once it has been written.
void finishBatch(RecordPool* pool, RecordBatch* batch);
// Stops the workers (those busy finish their batch first), waits for them
// and frees every coder and slot. Harmless to repeat.
void stopRecordPool(RecordPool* pool);

#endif
