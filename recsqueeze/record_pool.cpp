#include "recsqueeze/record_pool.h"

#include <cstdlib>
#include <system_error>

#include "recsqueeze/run.h"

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
  if (!compressesRecord(pool->database, pool->compressing, i) &&
      envelopeHeaderValid(recordBody(block), block->size, &m))
    *claimed = m;
  return static_cast<uint64_t>(block->size) + *claimed;
}

// Hands the records from nextRecord on to batch, as many as batchBytes
// allows and at least one. Called with the lock held.
void formBatch(RecordPool* pool, RecordBatch* batch) {
  const int32_t count = pool->database->recordCount;
  int32_t i = pool->nextRecord;
  uint64_t work = 0;
  uint64_t restored = 0;
  batch->first = i;
  while (i < count) {
    uint64_t claimed = 0;
    const uint64_t cost = recordWork(pool, i, &claimed);
    if (i > batch->first && work + cost > pool->batchBytes) break;
    work += cost;
    restored += claimed;
    ++i;
  }
  batch->end = i;
  batch->restoredBytes = restored;
  batch->before = 0;
  batch->after = 0;
  batch->state = SlotWorking;
  pool->nextRecord = i;
  ++pool->batchesFormed;
}

// The next batch for a worker, once there is room ahead of the writer; null
// when every record has been handed out or the pool stops.
RecordBatch* claimBatch(RecordPool* pool) {
  std::unique_lock<std::mutex> held(pool->lock);
  pool->slotFreed.wait(held, [pool] {
    return pool->stopping || pool->nextRecord >= pool->database->recordCount ||
           pool->batchesFormed - pool->batchesWritten < pool->slotCount;
  });
  if (pool->stopping || pool->nextRecord >= pool->database->recordCount) return nullptr;
  RecordBatch* batch = &pool->slots[pool->batchesFormed % pool->slotCount];
  formBatch(pool, batch);
  return batch;
}

// Room in the slot for every restored body of the batch; a slot that
// cannot have it restores what fits and leaves the rest as it was, as the
// single-threaded run does when a body's own block cannot be had.
void readySlot(RecordBatch* batch) {
  if (batch->restoredBytes <= batch->capacity) return;
  free(batch->bytes);
  batch->bytes = static_cast<unsigned char*>(malloc(batch->restoredBytes));
  batch->capacity = batch->bytes ? batch->restoredBytes : 0;
}

// Restores the envelope in block into the slot behind used bytes; the block
// keeps its body when it holds no envelope that can be restored there.
void restoreIntoSlot(EnvelopeCoder* coder, RecordBatch* batch, RecordBlock* block, uint64_t* used) {
  uint32_t m = 0;
  if (!envelopeHeaderValid(recordBody(block), block->size, &m) || m > batch->capacity - *used) return;
  unsigned char* dest = batch->bytes + *used;
  if (!inflateEnvelope(coder, recordBody(block), block->size, dest, m)) return;
  block->body = dest;
  block->size = static_cast<int32_t>(m);
  *used += m;
}

void processBatch(RecordPool* pool, EnvelopeCoder* coder, RecordBatch* batch) {
  readySlot(batch);
  uint64_t used = 0;
  for (int32_t i = batch->first; i < batch->end; ++i) {
    RecordBlock* block = pool->database->records[i];
    batch->before += block->size;
    if (compressesRecord(pool->database, pool->compressing, i))
      compressRecord(coder, recordBody(block), &block->size);
    else
      restoreIntoSlot(coder, batch, block, &used);
    batch->after += block->size;
  }
}

void workerLoop(RecordPool* pool, int index) {
  while (RecordBatch* batch = claimBatch(pool)) {
    processBatch(pool, &pool->coders[index], batch);
    std::lock_guard<std::mutex> held(pool->lock);
    batch->state = SlotDone;
    pool->batchDone.notify_one();
  }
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

bool compressesRecord(const Database* database, bool compressing, int32_t i) {
  return compressing && !(i == 0 && database->keepRecordZeroPlain);
}

bool startRecordPool(RecordPool* pool, Database* database, bool compressing, int threadCount) {
  const int workers = threadCount < 1 ? 1 : threadCount > MostThreads ? MostThreads : threadCount;
  pool->database = database;
  pool->compressing = compressing;
  pool->workerCount = 0;
  pool->slotCount = 2 * workers;
  pool->batchBytes = OutputBufferSize / static_cast<uint64_t>(pool->slotCount);
  if (pool->batchBytes < SmallestBatchBytes) pool->batchBytes = SmallestBatchBytes;
  pool->nextRecord = 0;
  pool->batchesFormed = 0;
  pool->batchesWritten = 0;
  pool->stopping = false;
  for (RecordBatch& slot : pool->slots) slot = RecordBatch{SlotFree, 0, 0, 0, nullptr, 0, 0, 0};
  for (EnvelopeCoder& coder : pool->coders) initEnvelopeCoder(&coder);
  while (pool->workerCount < workers && startWorker(pool, pool->workerCount)) ++pool->workerCount;
  return pool->workerCount > 0;
}

RecordBatch* nextProcessedBatch(RecordPool* pool) {
  std::unique_lock<std::mutex> held(pool->lock);
  RecordBatch* batch = &pool->slots[pool->batchesWritten % pool->slotCount];
  pool->batchDone.wait(held, [pool, batch] {
    const bool allHandedOut = pool->nextRecord >= pool->database->recordCount;
    return (pool->batchesWritten < pool->batchesFormed && batch->state == SlotDone) ||
           (allHandedOut && pool->batchesWritten == pool->batchesFormed);
  });
  return pool->batchesWritten < pool->batchesFormed ? batch : nullptr;
}

void finishBatch(RecordPool* pool, RecordBatch* batch) {
  std::lock_guard<std::mutex> held(pool->lock);
  batch->state = SlotFree;
  // A slot grown for one large record gives the memory back at once.
  if (batch->capacity > pool->batchBytes) {
    free(batch->bytes);
    batch->bytes = nullptr;
    batch->capacity = 0;
  }
  ++pool->batchesWritten;
  pool->slotFreed.notify_all();
}

void stopRecordPool(RecordPool* pool) {
  {
    std::lock_guard<std::mutex> held(pool->lock);
    pool->stopping = true;
    pool->slotFreed.notify_all();
  }
  for (int i = 0; i < pool->workerCount; ++i) pool->workers[i].join();
  pool->workerCount = 0;
  for (EnvelopeCoder& coder : pool->coders) releaseEnvelopeCoder(&coder);
  for (RecordBatch& slot : pool->slots) {
    free(slot.bytes);
    slot.bytes = nullptr;
    slot.capacity = 0;
  }
}
