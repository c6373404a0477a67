// Fuzz target: a whole Palm database file in memory, begun as the program
// begins it (every body read at once, or all but the bodies, which the
// writer then reads in pieces) and written by the program's own streaming
// writer (every record compressed, record 0 of the reader databases
// restored; or every record restored) into a stream in memory, on one
// thread or on a pool of workers; once in each direction. The written file
// must be byte for byte what processing every record in memory
// (recsqueeze/reference.h) and writeDatabase give, and must load again
// holding those records.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/palm_database.h"
#include "recsqueeze/reference.h"
#include "recsqueeze/squeeze.h"

namespace {

// Kept across inputs like the run keeps it across records: its zlib
// streams are reset, not made afresh, for every record. (The pool's
// workers make their coders afresh for every run.)
Squeeze squeeze;
bool squeezeReady = false;

struct MemoryFile {
  char* bytes;
  size_t size;
};

FILE* streamOn(const uint8_t* data, size_t size) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) abort();
  return in;
}

// The database as stored, whole.
bool loadFrom(const uint8_t* data, size_t size, Database* database, LoadFailure* failure) {
  FILE* in = streamOn(data, size);
  initDatabase(database);
  bool loaded = readDatabase(in, database, failure);
  fclose(in);
  return loaded;
}

MemoryFile written(bool (*write)(FILE*, Database*), Database* database) {
  MemoryFile file = {nullptr, 0};
  FILE* out = open_memstream(&file.bytes, &file.size);
  if (!out) abort();
  bool ok = write(out, database);
  // The stream's length is where it stands when it is closed.
  if (fclose(out) != 0 || !ok) abort();
  return file;
}

bool writeThroughTheProgram(FILE* out, Database*) {
  return writeProcessedDatabase(&squeeze, out, nullptr);
}

void checkRecordsAgain(const MemoryFile& saved, const Database& processed) {
  Database again;
  LoadFailure failure;
  if (!loadFrom(reinterpret_cast<uint8_t*>(saved.bytes), saved.size, &again, &failure)) abort();
  if (again.recordCount != processed.recordCount) abort();
  if (memcmp(again.header, processed.header, DatabaseHeaderSize) != 0) abort();
  for (int32_t i = 0; i < again.recordCount; ++i) {
    const RecordBlock* a = again.records[i];
    const RecordBlock* b = processed.records[i];
    if (a->size != b->size || memcmp(recordBody(a), recordBody(b), static_cast<size_t>(a->size)) != 0)
      abort();
    if (processed.resourceDatabase ? memcmp(a->type, b->type, 4) != 0 || a->id != b->id
                                   : a->attributes != b->attributes || memcmp(a->uniqueId, b->uniqueId, 3) != 0)
      abort();
  }
  releaseDatabase(&again);
}

// Begins the squeeze as the program does for threads threads; with
// inPieces, everything but the bodies is read first whatever the count,
// and the writer reads the bodies piece bytes at a time.
bool begin(const uint8_t* data, size_t size, bool compressing, int threads, bool inPieces, size_t piece,
           LoadFailure* failure) {
  initDatabase(&squeeze.database);
  squeeze.readPiece = piece;
  squeeze.threadCount = inPieces ? 2 : threads;
  const bool begun = beginSqueeze(&squeeze, streamOn(data, size), compressing, failure) &&
                     (inPieces || readRemainingBodies(&squeeze, failure));
  squeeze.threadCount = threads;
  return begun;
}

void squeezeOnce(const uint8_t* data, size_t size, bool compressing) {
  // One thread (the records processed where they are written), or a pool
  // of two or three workers, with every body read first or read in pieces
  // behind the workers: all must write the same file.
  const int threads = 1 + static_cast<int>(size % 3);
  const bool inPieces = (size / 3) % 2 == 1;
  squeeze.before = squeeze.after = 0;
  LoadFailure failure;
  if (!begin(data, size, compressing, threads, inPieces, 1 + size % 5000, &failure)) {
    char text[256];
    formatLoadFailure(failure, text, sizeof text);
    releaseSqueeze(&squeeze);
    return;
  }
  MemoryFile streamed = written(writeThroughTheProgram, &squeeze.database);
  if (squeeze.input) abort();  // every body read, the stream closed
  releaseSqueeze(&squeeze);

  Database expected;
  if (!loadFrom(data, size, &expected, &failure)) abort();
  const RecordRules rules = takeRecordRules(expected.header, compressing);
  int64_t before = 0, after = 0;
  processRecordsInMemory(&expected, rules, &before, &after);
  if (before != squeeze.before || after != squeeze.after) abort();
  MemoryFile whole = written(writeDatabase, &expected);
  if (whole.size != streamed.size || memcmp(whole.bytes, streamed.bytes, whole.size) != 0) abort();
  checkRecordsAgain(streamed, expected);
  free(whole.bytes);
  free(streamed.bytes);
  releaseDatabase(&expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // fmemopen refuses an empty buffer; an empty file is a short header.
  if (size == 0) return 0;
  if (!squeezeReady) {
    initSqueeze(&squeeze);
    squeezeReady = true;
  }
  squeezeOnce(data, size, true);
  squeezeOnce(data, size, false);
  return 0;
}
