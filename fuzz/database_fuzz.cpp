// Fuzz target: a whole Palm database file in memory, loaded, every record
// compressed (and record 0 of the reader databases restored) or restored,
// and saved, as the run does it; once in each direction. The saved file
// must load again and hold the processed records exactly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/palm_database.h"
#include "recsqueeze/run.h"

namespace {

// Kept across inputs like the run keeps it across records: its zlib
// streams are reset, not made afresh, for every record.
RunState state;
bool stateReady = false;

void checkSaved(const unsigned char* saved, size_t savedSize, const Database& processed) {
  FILE* in = fmemopen(const_cast<unsigned char*>(saved), savedSize, "rb");
  if (!in) abort();
  Database again;
  initDatabase(&again);
  LoadFailure failure;
  // Read in the direction that renames nothing back: compressing again
  // would rename a plain type, restoring a compressed one; compare the rest.
  if (!readDatabase(in, true, &again, &failure)) abort();
  fclose(in);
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

void squeeze(const uint8_t* data, size_t size, bool compressing) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return;
  state.compressing = compressing;
  state.before = state.after = 0;
  initDatabase(&state.database);
  LoadFailure failure;
  bool loaded = readDatabase(in, compressing, &state.database, &failure);
  fclose(in);
  if (loaded) {
    processRecords(&state);
    char* saved = nullptr;
    size_t savedSize = 0;
    FILE* out = open_memstream(&saved, &savedSize);
    if (!out) abort();
    bool written = writeDatabase(out, &state.database);
    fclose(out);
    if (!written) abort();
    checkSaved(reinterpret_cast<unsigned char*>(saved), savedSize, state.database);
    free(saved);
  } else {
    char text[MessageBufferSize];
    formatLoadFailure(failure, text, sizeof text);
  }
  releaseDatabase(&state.database);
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
