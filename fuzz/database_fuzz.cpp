// Fuzz target: a whole Palm database file in memory, loaded (whole, or all
// but the bodies, which the writer then reads in pieces) and written by
// the run's own streaming writer (every record compressed, record 0 of the
// reader databases restored; or every record restored) into a stream in
// memory; once in each direction. The written file must be byte for byte
// what processing every record in memory with a fresh coder and
// writeDatabase give, and must load again holding those records.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/palm_database.h"
#include "common/record_envelope.h"
#include "recsqueeze/run.h"

namespace {

// Kept across inputs like the run keeps it across records: its zlib
// streams are reset, not made afresh, for every record. (The pool's
// workers make their coders afresh for every run.)
RunState state;
bool stateReady = false;

struct MemoryFile {
  char* bytes;
  size_t size;
};

bool loadFrom(const unsigned char* data, size_t size, bool compressing, Database* database,
              LoadFailure* failure) {
  FILE* in = fmemopen(const_cast<unsigned char*>(data), size, "rb");
  if (!in) abort();
  initDatabase(database);
  bool loaded = readDatabase(in, compressing, database, failure);
  fclose(in);
  return loaded;
}

// Every record processed in memory, one by one, with a coder of its own made
// afresh; the sums of the sizes before and after.
void processInMemory(Database* database, bool compressing, int64_t* before, int64_t* after) {
  EnvelopeCoder coder;
  initEnvelopeCoder(&coder);
  *before = *after = 0;
  for (int32_t i = 0; i < database->recordCount; ++i) {
    RecordBlock** slot = &database->records[i];
    *before += (*slot)->size;
    if (compressing && !(i == 0 && database->keepRecordZeroPlain))
      compressRecord(&coder, recordBody(*slot), &(*slot)->size);
    else
      restoreRecord(&coder, slot);
    *after += (*slot)->size;
  }
  releaseEnvelopeCoder(&coder);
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

bool writeThroughTheRun(FILE* out, Database*) {
  return writeProcessedDatabase(&state, out, nullptr);
}

void checkRecordsAgain(const MemoryFile& saved, const Database& processed) {
  Database again;
  LoadFailure failure;
  // Read in the direction that renames nothing back: compressing again
  // would rename a plain type, restoring a compressed one; compare the rest.
  if (!loadFrom(reinterpret_cast<unsigned char*>(saved.bytes), saved.size, true, &again, &failure)) abort();
  if (again.recordCount != processed.recordCount) abort();
  if (memcmp(again.header, processed.header, TypeField) != 0) abort();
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

// Everything but the bodies read into the run, as for more than one
// thread; the writer reads the bodies piece bytes at a time and closes the
// stream.
bool loadFrontInto(const uint8_t* data, size_t size, size_t piece, LoadFailure* failure) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) abort();
  state.input = in;
  state.readPiece = piece;
  initDatabase(&state.database);
  return readDatabaseFront(in, state.compressing, &state.database, &state.bodies, failure);
}

void squeeze(const uint8_t* data, size_t size, bool compressing) {
  state.compressing = compressing;
  // One thread (the records processed where they are written), or a pool
  // of two or three workers, with every body read first or read in pieces
  // behind the workers: all must write the same file.
  state.threadCount = 1 + static_cast<int>(size % 3);
  const bool inPieces = (size / 3) % 2 == 1;
  state.before = state.after = 0;
  state.bodies = BodyReading{0, 0};
  LoadFailure failure;
  const bool loaded = inPieces ? loadFrontInto(data, size, 1 + size % 5000, &failure)
                               : loadFrom(data, size, compressing, &state.database, &failure);
  if (!loaded) {
    char text[MessageBufferSize];
    formatLoadFailure(failure, text, sizeof text);
    releaseAll(&state);
    return;
  }
  MemoryFile streamed = written(writeThroughTheRun, &state.database);
  if (state.input) abort();  // every body read, the stream closed
  releaseDatabase(&state.database);

  Database expected;
  if (!loadFrom(data, size, compressing, &expected, &failure)) abort();
  int64_t before = 0, after = 0;
  processInMemory(&expected, compressing, &before, &after);
  if (before != state.before || after != state.after) abort();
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
  if (!stateReady) {
    initRunState(&state);
    stateReady = true;
  }
  squeeze(data, size, true);
  squeeze(data, size, false);
  return 0;
}
