#include "recsqueeze/record_pool.h"

#include <cstdlib>
#include <system_error>

#include "common/large_buffer.h"
#include "recsqueeze/squeeze.h"

namespace {

// Enough that a batch of a slot is never smaller than the largest body that
// can be compressed.
const uint64_t SmallestBatchBytes = 64u << 10;

// What processing record i takes: its body, and for an envelope that will
// be undone the bytes it claims; the claim is 0 otherwise.
uint64_t recordWork(const RecordPool* pool, int32_t i, uint64_t* claimed) {
  const RecordBlock* block = pool->database->records[i];
  uint32_t m = 0;
  *claimed = 0;
  if (!compressesRecord(pool->rules, i) &&
      envelopeHeaderValid(recordBody(block), block->size, &m))
    *claimed = m;
  return static_cast<uint64_t>(block->size) + *claimed;
}

// Whether the bodyBytes bytes from the start of record i's body have been
// read (where the body buffer holds that many).
bool readFrom(const RecordPool* pool, int32_t i, uint64_t bodyBytes) {
  if (pool->bodiesRead == AllBodiesRead) return true;
  const uint64_t start = static_cast<uint64_t>(recordBody(pool->database->records[i]) - pool->database->bodyBuffer);
  return start + bodyBytes <= pool->bodiesRead;
}

// Whether record i's body has been read.
bool recordRead(const RecordPool* pool, int32_t i) {
  return readFrom(pool, i, static_cast<uint64_t>(pool->database->records[i]->size));
}

// Whether a worker may form a batch from nextRecord on: when its first body
// and half a batch's worth from its start are in, so that batches are not
// formed one record at a time while the reading is just ahead.
bool batchReady(const RecordPool* pool) {
  const uint64_t size = static_cast<uint64_t>(pool->database->records[pool->nextRecord]->size);
  return readFrom(pool, pool->nextRecord, size > pool->batchBytes / 2 ? size : pool->batchBytes / 2);
}

// Hands the records from nextRecord on to batch, as many as batchBytes
// allows and have been read, at least one. Called with the lock held.
void formBatch(RecordPool* pool, RecordBatch* batch) {
  const int32_t count = pool->database->recordCount;
  int32_t i = pool->nextRecord;
  uint64_t work = 0;
  uint64_t restored = 0;
  batch->first = i;
  while (i < count && (i == batch->first || recordRead(pool, i))) {
    uint64_t claimed = 0;
    const uint64_t cost = recordWork(pool, i, &claimed);
    if (i > batch->first && work + cost > pool->batchBytes) break;
    work += cost;
    restored += claimed;
    ++i;
  }
  batch->end = i;
  // More than a slot holds is never the sum of several records' claims:
  // such a record forms a batch of its own.
  batch->restoresWhileWriting = restored > pool->batchBytes;
  batch->restoredBytes = batch->restoresWhileWriting ? 0 : restored;
  batch->before = 0;
  batch->after = 0;
  batch->state = SlotWorking;
  pool->nextRecord = i;
  ++pool->batchesFormed;
}

// Whether a worker has nothing left to claim: every record has been handed
// out, or the pool stops.
bool nothingLeftToClaim(const RecordPool* pool) {
  return pool->stopping || pool->nextRecord >= pool->database->recordCount;
}

// Whether a worker may claim a batch now: there is room ahead of the
// writer and its bodies have been read.
bool batchClaimable(const RecordPool* pool) {
  return pool->batchesFormed - pool->batchesWritten < pool->slotCount && batchReady(pool);
}

// The next batch for a worker, once there is room ahead of the writer and
// its bodies have been read; null when every record has been handed out or
// the pool stops. The step points are reached with the lock let go, so
// that a test can hold the worker there.
RecordBatch* claimBatch(RecordPool* pool) {
  std::unique_lock<std::mutex> held(pool->lock);
  while (!nothingLeftToClaim(pool) && !batchClaimable(pool)) {
    const uint64_t changes = pool->claimChanges;
    const uint64_t seen = pool->bodiesRead;
    held.unlock();
    reachStep(pool->stepHook, BatchAwaited, seen);
    held.lock();
    // What changed meanwhile (a test's hook holds the worker until it has)
    // is looked at before waiting for more.
    if (pool->claimChanges == changes) pool->canClaim.wait(held);
  }
  if (nothingLeftToClaim(pool)) return nullptr;
  RecordBatch* batch = &pool->slots[pool->batchesFormed % pool->slotCount];
  formBatch(pool, batch);
  const int64_t number = pool->batchesFormed - 1;
  held.unlock();
  reachStep(pool->stepHook, BatchClaimed, static_cast<uint64_t>(number));
  return batch;
}

// The slot's share of the pool's arena, batchBytes long; null without an
// arena.
unsigned char* slotHome(const RecordPool* pool, const RecordBatch* batch) {
  if (!pool->slotArena) return nullptr;
  return pool->slotArena + static_cast<uint64_t>(batch - pool->slots) * pool->batchBytes;
}

// Frees the slot's bytes when they are an allocation of their own rather
// than its share of the arena.
void freeSlotBytes(const RecordPool* pool, RecordBatch* batch) {
  if (batch->bytes != slotHome(pool, batch)) free(batch->bytes);
  batch->bytes = nullptr;
  batch->capacity = 0;
}

// Room in the slot for every restored body of the batch; a slot that
// cannot have it restores what fits and leaves the rest as it was, as the
// single-threaded run does when a body's own block cannot be had.
void readySlot(RecordPool* pool, RecordBatch* batch) {
  if (batch->restoredBytes <= batch->capacity) return;
  freeSlotBytes(pool, batch);
  batch->bytes = static_cast<unsigned char*>(malloc(batch->restoredBytes));
  batch->capacity = batch->bytes ? batch->restoredBytes : 0;
}

// Gives the slot its share of the arena back, freeing what it had instead.
void resetSlot(RecordPool* pool, RecordBatch* batch) {
  freeSlotBytes(pool, batch);
  batch->bytes = slotHome(pool, batch);
  batch->capacity = batch->bytes ? pool->batchBytes : 0;
}

// Restores the envelope in block into the slot behind used bytes; the block
// keeps its body when it holds no envelope that can be restored there.
void restoreIntoSlot(EnvelopeCoder* coder, RecordBatch* batch, RecordBlock* block, uint64_t* used) {
  uint32_t m = 0;
  if (!envelopeHeaderValid(recordBody(block), block->size, &m) || m > batch->capacity - *used) return;
  // An empty original needs no room, and a slot without any may have none.
  unsigned char* dest = m > 0 ? batch->bytes + *used : nullptr;
  if (!restoreEnvelope(coder, recordBody(block), block->size, dest)) return;
  if (dest) block->body = dest;
  block->size = static_cast<int32_t>(m);
  *used += m;
}

bool passPiece(void*, const unsigned char*, size_t) {
  return true;
}

// The record too large for a slot: its stream checked to its end, nothing
// kept; the writer restores it (or, when it does not restore, writes it as
// it was).
void checkLargeRecord(RecordPool* pool, EnvelopeCoder* coder, RecordBatch* batch) {
  const RecordBlock* block = pool->database->records[batch->first];
  uint32_t m = 0;
  envelopeHeaderValid(recordBody(block), block->size, &m);
  batch->restoresWhileWriting = restoreEnvelopeInPieces(coder, recordBody(block), block->size, passPiece, nullptr);
  batch->before += block->size;
  batch->after += batch->restoresWhileWriting ? static_cast<int64_t>(m) : block->size;
}

void processBatch(RecordPool* pool, EnvelopeCoder* coder, RecordBatch* batch) {
  if (batch->restoresWhileWriting) {
    checkLargeRecord(pool, coder, batch);
    return;
  }
  readySlot(pool, batch);
  uint64_t used = 0;
  for (int32_t i = batch->first; i < batch->end; ++i) {
    RecordBlock* block = pool->database->records[i];
    batch->before += block->size;
    if (compressesRecord(pool->rules, i))
      compressRecord(coder, recordBody(block), &block->size);
    else
      restoreIntoSlot(coder, batch, block, &used);
    batch->after += block->size;
  }
}

// Whether the writer's next batch, which lies in slot batch, has been
// processed, or every record has been handed out and written.
bool writerMayGoOn(const RecordPool* pool, const RecordBatch* batch) {
  return (pool->batchesWritten < pool->batchesFormed && batch->state == SlotDone) ||
         (pool->nextRecord >= pool->database->recordCount && pool->batchesWritten == pool->batchesFormed);
}

void workerLoop(RecordPool* pool, int index) {
  while (RecordBatch* batch = claimBatch(pool)) {
    processBatch(pool, &pool->coders[index], batch);
    std::lock_guard<std::mutex> held(pool->lock);
    batch->state = SlotDone;
    pool->batchDone.notify_one();
  }
  reachStep(pool->stepHook, PoolWorkerDone, 0);
}

// Starts worker index; false when the system refuses a thread, which the
// standard library reports by throwing.
bool startWorker(RecordPool* pool, int index) {
  try {
    pool->workers[index] = std::thread(workerLoop, pool, index);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace

int machineThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return cores < static_cast<unsigned>(MostThreads) ? static_cast<int>(cores) : MostThreads;
}

bool startRecordPool(RecordPool* pool, Database* database, const RecordRules& rules, int threadCount,
                     uint64_t bodiesRead) {
  const int workers = threadCount < 1 ? 1 : threadCount > MostThreads ? MostThreads : threadCount;
  pool->database = database;
  pool->rules = rules;
  pool->workerCount = 0;
  pool->slotCount = 2 * workers;
  pool->batchBytes = OutputBufferSize / static_cast<uint64_t>(pool->slotCount);
  if (pool->batchBytes < SmallestBatchBytes) pool->batchBytes = SmallestBatchBytes;
  pool->nextRecord = 0;
  pool->bodiesRead = bodiesRead;
  pool->batchesFormed = 0;
  pool->batchesWritten = 0;
  pool->stopping = false;
  pool->claimChanges = 0;
  // Restored bodies go to the slots: one arena for all of them, so that
  // its pages come in a few large faults (see allocateLargeBuffer).
  const uint64_t arenaBytes = pool->batchBytes * static_cast<uint64_t>(pool->slotCount);
  pool->slotArena = rules.compressing ? nullptr : allocateLargeBuffer(arenaBytes);
  for (RecordBatch& slot : pool->slots) {
    slot = RecordBatch{SlotFree, 0, 0, 0, false, nullptr, 0, 0, 0};
    if (&slot - pool->slots < pool->slotCount) resetSlot(pool, &slot);
  }
  for (EnvelopeCoder& coder : pool->coders) initEnvelopeCoder(&coder);
  while (pool->workerCount < workers && startWorker(pool, pool->workerCount)) ++pool->workerCount;
  if (pool->workerCount == 0) stopRecordPool(pool);
  return pool->workerCount > 0;
}

void publishBodiesRead(RecordPool* pool, uint64_t bodiesRead) {
  std::lock_guard<std::mutex> held(pool->lock);
  pool->bodiesRead = bodiesRead;
  ++pool->claimChanges;
  pool->canClaim.notify_all();
}

RecordBatch* nextProcessedBatch(RecordPool* pool) {
  std::unique_lock<std::mutex> held(pool->lock);
  RecordBatch* batch = &pool->slots[pool->batchesWritten % pool->slotCount];
  while (!writerMayGoOn(pool, batch)) {
    const int64_t number = pool->batchesWritten;
    held.unlock();
    reachStep(pool->stepHook, ProcessedBatchAwaited, static_cast<uint64_t>(number));
    held.lock();
    if (!writerMayGoOn(pool, batch)) pool->batchDone.wait(held);
  }
  return pool->batchesWritten < pool->batchesFormed ? batch : nullptr;
}

RecordBatch* readyProcessedBatch(RecordPool* pool) {
  std::lock_guard<std::mutex> held(pool->lock);
  RecordBatch* batch = &pool->slots[pool->batchesWritten % pool->slotCount];
  return pool->batchesWritten < pool->batchesFormed && batch->state == SlotDone ? batch : nullptr;
}

void finishBatch(RecordPool* pool, RecordBatch* batch) {
  std::lock_guard<std::mutex> held(pool->lock);
  batch->state = SlotFree;
  // A slot grown for one large record gives the memory back at once.
  if (batch->capacity > pool->batchBytes) resetSlot(pool, batch);
  ++pool->batchesWritten;
  ++pool->claimChanges;
  pool->canClaim.notify_all();
}

void stopRecordPool(RecordPool* pool) {
  {
    std::lock_guard<std::mutex> held(pool->lock);
    pool->stopping = true;
    ++pool->claimChanges;
    pool->canClaim.notify_all();
  }
  for (int i = 0; i < pool->workerCount; ++i) pool->workers[i].join();
  pool->workerCount = 0;
  for (EnvelopeCoder& coder : pool->coders) releaseEnvelopeCoder(&coder);
  for (RecordBatch& slot : pool->slots) freeSlotBytes(pool, &slot);
  free(pool->slotArena);
  pool->slotArena = nullptr;
}
