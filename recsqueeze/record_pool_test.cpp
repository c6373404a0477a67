#include "recsqueeze/record_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/step_hook.h"
#include "recsqueeze/test_util.h"
#include "tests/support/test_database.h"

namespace {

// The order the test runs the pool's threads in. A worker that finds no
// batch to claim is held where it would wait (BatchAwaited) until the test
// changes what it may see, which it counts in generations; with holdClaims,
// a worker that has formed a batch is held before processing it until the
// writer waits for that batch (ProcessedBatchAwaited). The test acts only
// when every worker is held or done: the workers have then done all that
// what the test handed them allows, so a worker that runs ahead of it has
// done so by then, every time, whatever the timing.
struct PoolSchedule {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t generation = 0;
  std::map<std::thread::id, uint64_t> awaiting;  // the generation each held worker saw
  bool holdClaims = false;
  std::set<uint64_t> heldClaims;  // batches formed, their workers held before processing them
  std::set<uint64_t> letGo;       // batches the writer waited for, their workers let go
  int done = 0;
  bool releaseAll = false;  // the schedule is over: nothing is held any more
};

void followSchedule(void* context, StepPoint point, uint64_t value) {
  PoolSchedule* s = static_cast<PoolSchedule*>(context);
  std::unique_lock<std::mutex> held(s->lock);
  if (point == BatchAwaited) {
    const std::thread::id self = std::this_thread::get_id();
    const uint64_t seen = s->generation;
    s->awaiting[self] = seen;
    s->changed.notify_all();
    s->changed.wait(held, [&] { return s->generation > seen || s->releaseAll; });
    s->awaiting.erase(self);
  } else if (point == BatchClaimed && s->holdClaims) {
    s->heldClaims.insert(value);
    s->changed.notify_all();
    s->changed.wait(held, [&] { return s->letGo.count(value) > 0 || s->releaseAll; });
    s->heldClaims.erase(value);
  } else if (point == PoolWorkerDone) {
    ++s->done;
  } else if (point == ProcessedBatchAwaited) {
    s->letGo.insert(value);
  }
  s->changed.notify_all();
}

// Waits until every worker is held having seen the latest change, or is
// done; false after twenty seconds (the schedule went wrong: the test
// fails rather than hangs).
bool awaitSettled(PoolSchedule* s, int workers) {
  std::unique_lock<std::mutex> held(s->lock);
  return s->changed.wait_for(held, std::chrono::seconds(20), [&] {
    int settled = s->done + static_cast<int>(s->heldClaims.size());
    for (const auto& worker : s->awaiting) settled += worker.second == s->generation ? 1 : 0;
    return settled == workers;
  });
}

// Lets the workers held where they wait look again.
void nextGeneration(PoolSchedule* s) {
  std::lock_guard<std::mutex> held(s->lock);
  ++s->generation;
  s->changed.notify_all();
}

void releaseSchedule(PoolSchedule* s) {
  std::lock_guard<std::mutex> held(s->lock);
  s->releaseAll = true;
  s->changed.notify_all();
}

// A database whose front has been read and whose bodies the test reads a
// piece at a time, as the writer does. The bytes not read yet are filler,
// so that a record processed before its body is in comes out wrong.
struct HeldBackBodies {
  Database database;
  BodyReading bodies = {0, 0};
  FILE* in;
  std::vector<uint64_t> bodyEnds;  // where each record's body ends in the body buffer
  explicit HeldBackBodies(const Bytes& file) : in(streamOf(file)) {
    initDatabase(&database);
    LoadFailure failure;
    EXPECT_TRUE(in && readDatabaseFront(in, &database, &bodies, &failure));
    if (bodies.total > 0) memset(database.bodyBuffer, 0xCD, bodies.total);
    for (int32_t i = 0; i < database.recordCount; ++i) {
      const RecordBlock* block = database.records[i];
      bodyEnds.push_back(static_cast<uint64_t>(recordBody(block) - database.bodyBuffer) +
                         static_cast<uint64_t>(block->size));
    }
  }
  ~HeldBackBodies() {
    releaseDatabase(&database);
    if (in) fclose(in);
  }
  bool readPiece(size_t piece) {
    LoadFailure failure;
    return readMoreBodies(in, &bodies, &database, piece, &failure);
  }
  // The first record whose body is not wholly read yet.
  int32_t firstUnread() const {
    int32_t i = 0;
    while (i < database.recordCount && bodyEnds[static_cast<size_t>(i)] <= bodies.done) ++i;
    return i;
  }
};

// The bodies of a batch the pool has processed, appended to bodies.
void takeBodies(const Database& database, const RecordBatch* batch, std::vector<Bytes>* bodies) {
  for (int32_t i = batch->first; i < batch->end; ++i) {
    const RecordBlock* block = database.records[i];
    bodies->emplace_back(recordBody(block), recordBody(block) + block->size);
  }
}

// Every record's body as processing the file in memory leaves it.
std::vector<Bytes> processedBodies(const Bytes& file, bool compressing) {
  int64_t before = 0, after = 0;
  const Bytes processed = processedInMemory(file, compressing, &before, &after);
  Database database;
  LoadFailure failure;
  std::vector<Bytes> bodies;
  EXPECT_TRUE(loadBytes(processed, &database, &failure));
  for (int32_t i = 0; i < database.recordCount; ++i) {
    const RecordBlock* block = database.records[i];
    bodies.emplace_back(recordBody(block), recordBody(block) + block->size);
  }
  releaseDatabase(&database);
  return bodies;
}

// Whether bodies are every record's body as processing file in memory
// leaves it; says which record differs.
void expectProcessedBodies(const std::vector<Bytes>& bodies, const Bytes& file, bool compressing) {
  const std::vector<Bytes> expected = processedBodies(file, compressing);
  ASSERT_EQ(bodies.size(), expected.size()) << "records written";
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (bodies[i] == expected[i]) continue;
    ADD_FAILURE() << "record " << i << " written wrong";
    return;
  }
}

struct Direction {
  const char* why;
  bool compressing;
  Bytes file;
};

// About 1.8 MB of records of 100 to 5,100 bytes, more batches than the
// slots hold at every thread count, compressed and restored.
std::vector<Direction> bothDirections() {
  const Bytes plain = buildDatabase(manyRecords(700, 100, 5000));
  int64_t before = 0, after = 0;
  return {{"compressing", true, plain}, {"restoring", false, processedInMemory(plain, true, &before, &after)}};
}

const int PoolThreadCounts[] = {2, 3, MostThreads};

// The reading and the writer held back: the test reads the bodies a piece
// at a time and takes a batch back only when every slot is taken (or every
// body is in), and after each step lets the workers run until each of them
// waits. No record may have been handed out before its body was wholly
// read, and no more batches formed than the slots hold, at any step.
TEST(RecordPool, WorkersStayBehindTheReadingAndTheWriter) {
  // Not a divisor of any body's size: pieces end inside bodies.
  const size_t piece = 16411;
  for (const Direction& direction : bothDirections())
    for (int threads : PoolThreadCounts) {
      SCOPED_TRACE(std::string(direction.why) + ", threads " + std::to_string(threads));
      HeldBackBodies read(direction.file);
      PoolSchedule schedule;
      const StepHook hook = {followSchedule, &schedule};
      RecordPool pool;
      pool.stepHook = &hook;
      const RecordRules rules = takeRecordRules(read.database.header, direction.compressing);
      ASSERT_TRUE(startRecordPool(&pool, &read.database, rules, threads, 0));
      std::vector<Bytes> written;
      for (;;) {
        const bool settled = awaitSettled(&schedule, pool.workerCount);
        EXPECT_TRUE(settled) << "the workers never all waited with " << read.bodies.done << " body bytes read";
        int64_t ahead = 0;
        int32_t handedOut = 0;
        {
          std::lock_guard<std::mutex> held(pool.lock);
          ahead = pool.batchesFormed - pool.batchesWritten;
          handedOut = pool.nextRecord;
        }
        EXPECT_LE(ahead, pool.slotCount) << "batches formed ahead of the writer";
        const int32_t unread = read.firstUnread();
        EXPECT_LE(handedOut, unread) << "record " << unread << " handed out with only " << read.bodies.done
                                     << " body bytes read";
        if (!settled || HasFailure()) break;
        const bool allRead = read.bodies.done == read.bodies.total;
        RecordBatch* batch = ahead == pool.slotCount || allRead ? readyProcessedBatch(&pool) : nullptr;
        if (batch) {
          takeBodies(read.database, batch, &written);
          finishBatch(&pool, batch);
        } else if (!allRead) {
          ASSERT_TRUE(read.readPiece(piece));
          // As the writer does: the last bodies are handed out once
          // every one is in, however few are left.
          const bool last = read.bodies.done == read.bodies.total;
          publishBodiesRead(&pool, last ? AllBodiesRead : read.bodies.done);
        } else {
          break;
        }
        nextGeneration(&schedule);
      }
      // Whatever happened, the workers are let go and end.
      releaseSchedule(&schedule);
      stopRecordPool(&pool);
      if (!HasFailure()) {
        expectProcessedBodies(written, direction.file, direction.compressing);
      }
    }
}

// Every worker held once it has formed a batch, before processing it: the
// writer must find no batch ready, and must wait for its next one; only
// then (ProcessedBatchAwaited) does the test let that batch's worker go.
// A writer that takes a batch before its worker has finished it takes it
// while the worker is still held, every time.
TEST(RecordPool, TheWriterTakesOnlyProcessedBatches) {
  for (const Direction& direction : bothDirections())
    for (int threads : PoolThreadCounts) {
      SCOPED_TRACE(std::string(direction.why) + ", threads " + std::to_string(threads));
      HeldBackBodies read(direction.file);
      ASSERT_TRUE(read.readPiece(SIZE_MAX));
      PoolSchedule schedule;
      schedule.holdClaims = true;
      const StepHook hook = {followSchedule, &schedule};
      RecordPool pool;
      pool.stepHook = &hook;
      const RecordRules rules = takeRecordRules(read.database.header, direction.compressing);
      ASSERT_TRUE(startRecordPool(&pool, &read.database, rules, threads, AllBodiesRead));
      std::vector<Bytes> written;
      for (;;) {
        const bool settled = awaitSettled(&schedule, pool.workerCount);
        EXPECT_TRUE(settled) << "the workers never all waited with " << written.size() << " records written";
        if (!settled) break;
        const RecordBatch* ready = readyProcessedBatch(&pool);
        EXPECT_EQ(ready, nullptr) << "a batch found ready while its worker was held";
        RecordBatch* batch = nextProcessedBatch(&pool);
        if (!batch) break;
        uint64_t number = 0;
        {
          std::lock_guard<std::mutex> held(pool.lock);
          number = static_cast<uint64_t>(pool.batchesWritten);
        }
        {
          std::lock_guard<std::mutex> held(schedule.lock);
          EXPECT_EQ(schedule.letGo.count(number), 1u) << "batch " << number << " taken while its worker was held";
        }
        if (HasFailure()) break;
        takeBodies(read.database, batch, &written);
        finishBatch(&pool, batch);
        nextGeneration(&schedule);
      }
      releaseSchedule(&schedule);
      stopRecordPool(&pool);
      if (!HasFailure()) {
        expectProcessedBodies(written, direction.file, direction.compressing);
      }
    }
}

}  // namespace
