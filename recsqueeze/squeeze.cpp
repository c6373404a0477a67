#include "recsqueeze/squeeze.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "recsqueeze/record_pool.h"

namespace {

// The written bodies are handed on for writing to disk every so often.
const uint64_t PushInterval = 4u << 20;

bool seekOutput(FILE* out, uint64_t offset) {
  return offset <= static_cast<uint64_t>(LONG_MAX) && fseek(out, static_cast<long>(offset), SEEK_SET) == 0;
}

void closeInput(Squeeze* squeeze) {
  if (squeeze->input) fclose(squeeze->input);
  squeeze->input = nullptr;
  free(squeeze->inputBuffer);
  squeeze->inputBuffer = nullptr;
}

bool bodiesLeft(const Squeeze* squeeze) {
  return squeeze->bodies.done < squeeze->bodies.total;
}

// How far the pool's workers may go in the body buffer.
uint64_t bodiesReadSoFar(const Squeeze* squeeze) {
  return bodiesLeft(squeeze) ? squeeze->bodies.done : AllBodiesRead;
}

// Reads up to most more body bytes, closing the input after the last;
// false, with the failure set, when the file ends short of them.
bool readSomeBodies(Squeeze* squeeze, size_t most, LoadFailure* failure) {
  if (!readMoreBodies(squeeze->input, &squeeze->bodies, &squeeze->database, most, failure)) return false;
  if (!bodiesLeft(squeeze)) closeInput(squeeze);
  return true;
}

// Writes what the output buffer holds to out.
bool flushOutput(Squeeze* squeeze, FILE* out) {
  const size_t used = squeeze->outputUsed;
  squeeze->outputUsed = 0;
  return used == 0 || fwrite(squeeze->outputBuffer, 1, used, out) == used;
}

// Space for size bytes at the end of the output buffer, written out first if
// they do not fit behind what it holds. Null when size is larger than the
// buffer or the buffer cannot be had; *ok becomes false when a write fails.
unsigned char* outputSpace(Squeeze* squeeze, FILE* out, size_t size, bool* ok) {
  if (size > OutputBufferSize) return nullptr;
  if (!squeeze->outputBuffer) {
    squeeze->outputBuffer = static_cast<unsigned char*>(malloc(OutputBufferSize));
    squeeze->outputUsed = 0;
    if (!squeeze->outputBuffer) return nullptr;
  }
  if (squeeze->outputUsed + size > OutputBufferSize && !flushOutput(squeeze, out)) {
    *ok = false;
    return nullptr;
  }
  return squeeze->outputBuffer + squeeze->outputUsed;
}

bool writeOutput(Squeeze* squeeze, FILE* out, const unsigned char* bytes, size_t size) {
  if (size == 0) return true;
  bool ok = true;
  if (unsigned char* space = outputSpace(squeeze, out, size, &ok)) {
    memcpy(space, bytes, size);
    squeeze->outputUsed += size;
    return true;
  }
  return ok && flushOutput(squeeze, out) && fwrite(bytes, 1, size, out) == size;
}

bool passPiece(void*, const unsigned char*, size_t) {
  return true;
}

// Where writeOutputPiece sends a restored record's pieces.
struct OutputPieces {
  Squeeze* squeeze;
  FILE* out;
};

bool writeOutputPiece(void* context, const unsigned char* bytes, size_t size) {
  const OutputPieces* pieces = static_cast<const OutputPieces*>(context);
  return writeOutput(pieces->squeeze, pieces->out, bytes, size);
}

// Restores the envelope in body, block's body, straight into the output;
// false, with nothing written, when it is no envelope that can be restored.
// *ok becomes false when a write fails.
bool restoreIntoOutput(Squeeze* squeeze, FILE* out, RecordBlock* block, const unsigned char* body, bool* ok) {
  uint32_t m = 0;
  if (!envelopeHeaderValid(body, block->size, &m)) return false;
  unsigned char* space = outputSpace(squeeze, out, m, ok);
  if (!*ok) return false;
  if (space || m == 0) {
    if (!restoreEnvelope(&squeeze->coder, body, block->size, space)) return false;
    squeeze->outputUsed += m;
  } else {
    // Larger than the buffer: the stream checked to its end first, so that
    // nothing is written of one that does not restore, then restored a
    // piece at a time into the output.
    if (!restoreEnvelopeInPieces(&squeeze->coder, body, block->size, passPiece, nullptr)) return false;
    OutputPieces pieces = {squeeze, out};
    *ok = restoreEnvelopeInPieces(&squeeze->coder, body, block->size, writeOutputPiece, &pieces);
    if (!*ok) return false;
  }
  block->size = static_cast<int32_t>(m);
  return true;
}

// Where the bodies stand: the offset of the next one, and up to where they
// have been handed on to the file replacement.
struct BodyPlacement {
  FILE* out;
  FileReplacement* replacement;
  uint64_t next;
  uint64_t pushed;
};

// Gives record i, whose body has just been written, its offset; once
// written, only the entry list still needs the block. False when the offset
// no longer fits its 32 bits.
bool placeWrittenRecord(Squeeze* squeeze, int32_t i, BodyPlacement* placement) {
  RecordBlock* block = squeeze->database.records[i];
  const bool fits = placement->next <= UINT32_MAX;
  block->offset = static_cast<uint32_t>(placement->next);
  placement->next += static_cast<uint64_t>(block->size);
  block->size = 0;
  block->body = nullptr;
  return fits;
}

// Every few megabytes what has been written is handed on to the file
// replacement; false when that fails.
bool pushWhenDue(Squeeze* squeeze, BodyPlacement* placement) {
  if (!placement->replacement || placement->next - placement->pushed < PushInterval) return true;
  placement->pushed = placement->next;
  return flushOutput(squeeze, placement->out) && pushFileReplacement(placement->replacement);
}

// One record's whole walk on one core, top-down: its body, the rule for
// it, compressed in place or restored straight into the output, written,
// and placed. Adds its sizes before and after to the sums. False when a
// write fails or its offset no longer fits.
bool squeezeRecord(Squeeze* squeeze, int32_t i, BodyPlacement* placement) {
  RecordBlock* block = squeeze->database.records[i];
  unsigned char* body = recordBody(block);
  squeeze->before += block->size;
  bool ok = true;
  if (compressesRecord(squeeze->rules, i)) {
    compressRecord(&squeeze->coder, body, &block->size);
    ok = writeOutput(squeeze, placement->out, body, static_cast<size_t>(block->size));
  } else if (!restoreIntoOutput(squeeze, placement->out, block, body, &ok) && ok) {
    ok = writeOutput(squeeze, placement->out, body, static_cast<size_t>(block->size));
  }
  squeeze->after += block->size;
  return ok && placeWrittenRecord(squeeze, i, placement) && pushWhenDue(squeeze, placement);
}

// The end of the run of records from first on whose bodies follow one
// another in memory, as restored bodies do in their slot, so that they go
// out in one write; *size becomes the run's bytes.
int32_t adjacentBodiesEnd(const Database* database, int32_t first, int32_t end, size_t* size) {
  const unsigned char* start = recordBody(database->records[first]);
  const unsigned char* next = start + database->records[first]->size;
  int32_t i = first + 1;
  while (i < end && recordBody(database->records[i]) == next) {
    next += database->records[i]->size;
    ++i;
  }
  *size = static_cast<size_t>(next - start);
  return i;
}

bool writePiece(void* context, const unsigned char* bytes, size_t size) {
  return fwrite(bytes, 1, size, static_cast<FILE*>(context)) == size;
}

// Restores the batch's one record, too large for a slot, a piece at a time
// into the output (a worker has checked its stream), and places it.
bool writeLargeRecord(Squeeze* squeeze, const RecordBatch* batch, BodyPlacement* placement) {
  RecordBlock* block = squeeze->database.records[batch->first];
  uint32_t m = 0;
  if (!envelopeHeaderValid(recordBody(block), block->size, &m) ||
      !restoreEnvelopeInPieces(&squeeze->coder, recordBody(block), block->size, writePiece, placement->out))
    return false;
  block->size = static_cast<int32_t>(m);
  return placeWrittenRecord(squeeze, batch->first, placement) && pushWhenDue(squeeze, placement);
}

// Writes a batch's bodies, each run of adjacent ones with one write (the
// stream's buffer gathers the small ones), and places its records.
bool writeBatch(Squeeze* squeeze, const RecordBatch* batch, BodyPlacement* placement) {
  if (batch->restoresWhileWriting) return writeLargeRecord(squeeze, batch, placement);
  for (int32_t i = batch->first; i < batch->end;) {
    size_t size = 0;
    const int32_t runEnd = adjacentBodiesEnd(&squeeze->database, i, batch->end, &size);
    if (size > 0 && fwrite(recordBody(squeeze->database.records[i]), 1, size, placement->out) != size)
      return false;
    for (; i < runEnd; ++i)
      if (!placeWrittenRecord(squeeze, i, placement)) return false;
    if (!pushWhenDue(squeeze, placement)) return false;
  }
  return true;
}

// Writes a batch the pool has processed and hands it back.
bool writeProcessedBatch(Squeeze* squeeze, RecordPool* pool, RecordBatch* batch, BodyPlacement* placement) {
  squeeze->before += batch->before;
  squeeze->after += batch->after;
  const bool ok = writeBatch(squeeze, batch, placement);
  finishBatch(pool, batch);
  return ok;
}

// Writes the batches of the pool's workers in record order. While bodies
// are left to read, they are read a piece at a time for the workers, and
// what they have finished meanwhile is written between the pieces.
bool writeBodiesFromPool(Squeeze* squeeze, RecordPool* pool, BodyPlacement* placement) {
  while (bodiesLeft(squeeze)) {
    if (!readSomeBodies(squeeze, squeeze->readPiece, &squeeze->bodyFailure)) return false;
    publishBodiesRead(pool, bodiesReadSoFar(squeeze));
    while (RecordBatch* batch = readyProcessedBatch(pool))
      if (!writeProcessedBatch(squeeze, pool, batch, placement)) return false;
  }
  while (RecordBatch* batch = nextProcessedBatch(pool))
    if (!writeProcessedBatch(squeeze, pool, batch, placement)) return false;
  return true;
}

// Processes every record and writes its body: by the pool's workers when
// there is more than one thread, else one by one where it is written, with
// no worker thread made, as on a machine of one core.
bool writeBodies(Squeeze* squeeze, BodyPlacement* placement) {
  Database* database = &squeeze->database;
  if (squeeze->threadCount > 1 && database->recordCount > 0) {
    const uint64_t bodiesRead = bodiesReadSoFar(squeeze);
    RecordPool pool;
    if (startRecordPool(&pool, database, squeeze->rules, squeeze->threadCount, bodiesRead)) {
      const bool ok = writeBodiesFromPool(squeeze, &pool, placement);
      stopRecordPool(&pool);
      return ok;
    }
  }
  if (!readRemainingBodies(squeeze, &squeeze->bodyFailure)) return false;
  bool ok = true;
  for (int32_t i = 0; ok && i < database->recordCount; ++i) ok = squeezeRecord(squeeze, i, placement);
  return ok;
}

}  // namespace

void initSqueeze(Squeeze* squeeze) {
  initDatabase(&squeeze->database);
  squeeze->rules = RecordRules{true, false};
  squeeze->input = nullptr;
  squeeze->inputBuffer = nullptr;
  squeeze->bodies = BodyReading{0, 0};
  squeeze->bodyFailure = LoadFailure{Loaded, 0, 0, 0};
  squeeze->readPiece = 1u << 20;
  squeeze->outputBuffer = nullptr;
  squeeze->outputUsed = 0;
  initEnvelopeCoder(&squeeze->coder);
  squeeze->threadCount = machineThreadCount();
  squeeze->bodiesStart = 0;
  squeeze->before = 0;
  squeeze->after = 0;
}

void releaseSqueeze(Squeeze* squeeze) {
  closeInput(squeeze);
  releaseDatabase(&squeeze->database);
  squeeze->bodies = BodyReading{0, 0};
  free(squeeze->outputBuffer);
  squeeze->outputBuffer = nullptr;
  squeeze->outputUsed = 0;
  releaseEnvelopeCoder(&squeeze->coder);
}

bool beginSqueeze(Squeeze* squeeze, FILE* in, bool compressing, LoadFailure* failure) {
  squeeze->input = in;
  squeeze->inputBuffer = static_cast<char*>(malloc(FileBufferSize));
  if (squeeze->inputBuffer) setvbuf(in, squeeze->inputBuffer, _IOFBF, FileBufferSize);
  // With one thread nothing could be done meanwhile: the whole database is
  // read now, before the output is opened.
  const bool whole = squeeze->threadCount <= 1;
  if (whole ? !readDatabase(in, &squeeze->database, failure)
            : !readDatabaseFront(in, &squeeze->database, &squeeze->bodies, failure))
    return false;
  squeeze->bodiesStart = firstBodyOffset(&squeeze->database);
  squeeze->rules = takeRecordRules(squeeze->database.header, compressing);
  if (whole || !bodiesLeft(squeeze)) closeInput(squeeze);
  return true;
}

bool readRemainingBodies(Squeeze* squeeze, LoadFailure* failure) {
  if (!bodiesLeft(squeeze)) {
    closeInput(squeeze);
    return true;
  }
  return readSomeBodies(squeeze, SIZE_MAX, failure);
}

bool writeProcessedDatabase(Squeeze* squeeze, FILE* out, FileReplacement* replacement) {
  BodyPlacement placement = {out, replacement, squeeze->bodiesStart, squeeze->bodiesStart};
  const bool ok = seekOutput(out, placement.next) && writeBodies(squeeze, &placement);
  // Back to the end at last, so that a stream whose length is its position
  // (open_memstream) holds the whole database.
  return ok && flushOutput(squeeze, out) && seekOutput(out, 0) && writeDatabaseFront(out, &squeeze->database) &&
         seekOutput(out, placement.next);
}
