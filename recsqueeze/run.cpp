#include "recsqueeze/run.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "recsqueeze/record_pool.h"

const char UsageCaption[] = "recsqueeze Usage";
const char UsageText[] =
    "Usage:\nrecsqueeze [-u] [-n] filename\n"
    "Compress (uncompresses with -u, noninteractively with -n) the records.";
const char DialogTitle[] = "Select database to compress";

namespace {

const int MostArguments = 3;
// The written bodies are handed on for writing to disk every so often.
const uint64_t PushInterval = 4u << 20;

bool seekOutput(FILE* out, uint64_t offset) {
  return offset <= static_cast<uint64_t>(LONG_MAX) && fseek(out, static_cast<long>(offset), SEEK_SET) == 0;
}

[[noreturn]] void showAndExit(RunState* state, const char* caption) {
  showPlatformMessage(caption, state->message);
  releaseAll(state);
  exit(1);
}

// Writes what the output buffer holds to out.
bool flushOutput(RunState* state, FILE* out) {
  const size_t used = state->outputUsed;
  state->outputUsed = 0;
  return used == 0 || fwrite(state->outputBuffer, 1, used, out) == used;
}

// Space for size bytes at the end of the output buffer, written out first if
// they do not fit behind what it holds. Null when size is larger than the
// buffer or the buffer cannot be had; *ok becomes false when a write fails.
unsigned char* outputSpace(RunState* state, FILE* out, size_t size, bool* ok) {
  if (size > OutputBufferSize) return nullptr;
  if (!state->outputBuffer) {
    state->outputBuffer = static_cast<unsigned char*>(malloc(OutputBufferSize));
    state->outputUsed = 0;
    if (!state->outputBuffer) return nullptr;
  }
  if (state->outputUsed + size > OutputBufferSize && !flushOutput(state, out)) {
    *ok = false;
    return nullptr;
  }
  return state->outputBuffer + state->outputUsed;
}

bool writeOutput(RunState* state, FILE* out, const unsigned char* bytes, size_t size) {
  if (size == 0) return true;
  bool ok = true;
  if (unsigned char* space = outputSpace(state, out, size, &ok)) {
    memcpy(space, bytes, size);
    state->outputUsed += size;
    return true;
  }
  return ok && flushOutput(state, out) && fwrite(bytes, 1, size, out) == size;
}

// Restores the envelope in block straight into the output; false, with
// nothing written, when block holds no envelope that can be restored. *ok
// becomes false when a write fails.
bool restoreIntoOutput(RunState* state, FILE* out, RecordBlock* block, bool* ok) {
  uint32_t m = 0;
  if (!envelopeHeaderValid(recordBody(block), block->size, &m)) return false;
  unsigned char* space = outputSpace(state, out, m, ok);
  if (!*ok) return false;
  if (space) {
    if (!inflateEnvelope(&state->coder, recordBody(block), block->size, space, m)) return false;
    state->outputUsed += m;
  } else {
    // Larger than the buffer: a block of its own, as the original needs.
    unsigned char* alone = static_cast<unsigned char*>(malloc(m > 0 ? m : 1));
    if (!alone) return false;
    bool restored = inflateEnvelope(&state->coder, recordBody(block), block->size, alone, m);
    if (restored) *ok = writeOutput(state, out, alone, m);
    free(alone);
    if (!restored) return false;
  }
  block->size = static_cast<int32_t>(m);
  return true;
}

// Compresses (or restores) record i and sends its body to the output, adding
// its sizes before and after to the run's sums. False when a write fails.
bool processAndWriteRecord(RunState* state, FILE* out, int32_t i) {
  RecordBlock* block = state->database.records[i];
  state->before += block->size;
  bool ok = true;
  if (compressesRecord(&state->database, state->compressing, i)) {
    compressRecord(&state->coder, recordBody(block), &block->size);
    ok = writeOutput(state, out, recordBody(block), static_cast<size_t>(block->size));
  } else if (!restoreIntoOutput(state, out, block, &ok) && ok) {
    ok = writeOutput(state, out, recordBody(block), static_cast<size_t>(block->size));
  }
  state->after += block->size;
  return ok;
}

// Where the bodies stand: the offset of the next one, and up to where they
// have been handed on to the file replacement.
struct BodyWriter {
  FILE* out;
  FileReplacement* replacement;
  uint64_t next;
  uint64_t pushed;
};

// Gives record i, whose body has just been written, its offset; once
// written, only the entry list still needs the block. False when the offset
// no longer fits its 32 bits.
bool placeWrittenRecord(RunState* state, int32_t i, BodyWriter* writer) {
  RecordBlock* block = state->database.records[i];
  const bool fits = writer->next <= UINT32_MAX;
  block->offset = static_cast<uint32_t>(writer->next);
  writer->next += static_cast<uint64_t>(block->size);
  block->size = 0;
  block->body = nullptr;
  return fits;
}

// Every few megabytes what has been written is handed on to the file
// replacement; false when that fails.
bool pushWhenDue(RunState* state, BodyWriter* writer) {
  if (!writer->replacement || writer->next - writer->pushed < PushInterval) return true;
  writer->pushed = writer->next;
  return flushOutput(state, writer->out) && pushFileReplacement(writer->replacement);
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

// Writes a batch's bodies, each run of adjacent ones with one write (the
// stream's buffer gathers the small ones), and places its records.
bool writeBatch(RunState* state, const RecordBatch* batch, BodyWriter* writer) {
  for (int32_t i = batch->first; i < batch->end;) {
    size_t size = 0;
    const int32_t runEnd = adjacentBodiesEnd(&state->database, i, batch->end, &size);
    if (size > 0 && fwrite(recordBody(state->database.records[i]), 1, size, writer->out) != size) return false;
    for (; i < runEnd; ++i)
      if (!placeWrittenRecord(state, i, writer)) return false;
    if (!pushWhenDue(state, writer)) return false;
  }
  return true;
}

// Writes a batch the pool has processed and hands it back.
bool writeProcessedBatch(RunState* state, RecordPool* pool, RecordBatch* batch, BodyWriter* writer) {
  state->before += batch->before;
  state->after += batch->after;
  const bool ok = writeBatch(state, batch, writer);
  finishBatch(pool, batch);
  return ok;
}

[[noreturn]] void fatalLoadFailure(RunState* state, const LoadFailure& failure) {
  char text[MessageBufferSize];
  formatLoadFailure(failure, text, sizeof text);
  fatalError(state, "%s", text);
}

void closeInput(RunState* state) {
  if (state->input) fclose(state->input);
  state->input = nullptr;
  free(state->inputBuffer);
  state->inputBuffer = nullptr;
}

bool bodiesLeft(const RunState* state) {
  return state->bodies.done < state->bodies.total;
}

// How far the pool's workers may go in the body buffer.
uint64_t bodiesReadSoFar(const RunState* state) {
  return bodiesLeft(state) ? state->bodies.done : AllBodiesRead;
}

// Reads up to most more body bytes, closing the input after the last;
// false, with state->bodyFailure set, when the file ends short of them.
bool readSomeBodies(RunState* state, size_t most) {
  if (!readMoreBodies(state->input, &state->bodies, &state->database, most, &state->bodyFailure)) return false;
  if (!bodiesLeft(state)) closeInput(state);
  return true;
}

// Writes the batches of the pool's workers in record order. While bodies
// are left to read, they are read a piece at a time for the workers, and
// what they have finished meanwhile is written between the pieces.
bool writeBodiesFromPool(RunState* state, RecordPool* pool, BodyWriter* writer) {
  while (bodiesLeft(state)) {
    if (!readSomeBodies(state, state->readPiece)) return false;
    publishBodiesRead(pool, bodiesReadSoFar(state));
    while (RecordBatch* batch = readyProcessedBatch(pool))
      if (!writeProcessedBatch(state, pool, batch, writer)) return false;
  }
  while (RecordBatch* batch = nextProcessedBatch(pool))
    if (!writeProcessedBatch(state, pool, batch, writer)) return false;
  return true;
}

// Processes every record and writes its body: by the pool's workers when
// the run has more than one thread, else one by one where it is written,
// with no worker thread made, as on a machine of one core.
bool writeBodies(RunState* state, BodyWriter* writer) {
  Database* database = &state->database;
  if (state->threadCount > 1 && database->recordCount > 0) {
    RecordPool pool;
    if (startRecordPool(&pool, database, state->compressing, state->threadCount, bodiesReadSoFar(state))) {
      const bool ok = writeBodiesFromPool(state, &pool, writer);
      stopRecordPool(&pool);
      return ok;
    }
  }
  if (!readSomeBodies(state, SIZE_MAX)) return false;
  bool ok = true;
  for (int32_t i = 0; ok && i < database->recordCount; ++i)
    ok = processAndWriteRecord(state, writer->out, i) && placeWrittenRecord(state, i, writer) &&
         pushWhenDue(state, writer);
  return ok;
}

}  // namespace

void initRunState(RunState* state) {
  state->path[0] = '\0';
  state->compressing = true;
  state->interactive = true;
  initDatabase(&state->database);
  state->input = nullptr;
  state->inputBuffer = nullptr;
  state->bodies = BodyReading{0, 0};
  state->bodyFailure = LoadFailure{Loaded, 0, 0};
  state->readPiece = 1u << 20;
  initFileReplacement(&state->output, FileReplacementOptions{".recsqueeze-", true});
  state->outputBuffer = nullptr;
  state->outputUsed = 0;
  initEnvelopeCoder(&state->coder);
  state->threadCount = machineThreadCount();
  state->before = 0;
  state->after = 0;
  state->message[0] = '\0';
}

bool usageRequested(int argc, const char* const* argv) {
  if (argc > MostArguments) return true;
  if (argc != 1) return false;
  const char* argument = argv[0];
  if (argument[0] == '\0') return false;
  if (argument[1] == '?') return true;
  return (argument[0] == '-' || argument[0] == '/') && (argument[1] == 'h' || argument[1] == 'H');
}

bool takeArguments(RunState* state, int argc, const char* const* argv) {
  for (int i = 0; i + 1 < argc; ++i) {
    if (strcmp(argv[i], "-u") == 0) state->compressing = false;
    if (strcmp(argv[i], "-n") == 0) state->interactive = false;
  }
  state->path[0] = '\0';
  if (argc < 1) return false;
  const char* path = argv[argc - 1];
  size_t length = strlen(path);
  if (length >= sizeof state->path) return false;
  memcpy(state->path, path, length + 1);
  return true;
}

bool chooseDatabaseFile(char* path, size_t pathSize) {
  return askForExistingFile(DialogTitle, path, pathSize);
}

void loadDatabase(RunState* state) {
  // A directory may open for reading on some systems; it is no database.
  if (isDirectoryPath(state->path)) fatalError(state, "Cannot open %s.", state->path);
  state->input = fopen(state->path, "rb");
  if (!state->input) fatalError(state, "Cannot open %s.", state->path);
  state->inputBuffer = static_cast<char*>(malloc(FileBufferSize));
  if (state->inputBuffer) setvbuf(state->input, state->inputBuffer, _IOFBF, FileBufferSize);
  LoadFailure failure;
  bool ok = readDatabaseFront(state->input, state->compressing, &state->database, &state->bodies, &failure);
  // With one thread nothing could be done meanwhile: the bodies are read
  // now, before the temporary file is made.
  if (ok && state->threadCount <= 1)
    ok = readMoreBodies(state->input, &state->bodies, &state->database, SIZE_MAX, &failure);
  if (!ok) fatalLoadFailure(state, failure);
  if (!bodiesLeft(state)) closeInput(state);
}

bool writeProcessedDatabase(RunState* state, FILE* out, FileReplacement* replacement) {
  Database* database = &state->database;
  // The bodies go behind the front part, whose size the count and the info
  // blocks fix; the front follows once every body's offset is known.
  const uint64_t first = firstBodyOffset(database);
  BodyWriter writer = {out, replacement, first, first};
  const bool ok = seekOutput(out, first) && writeBodies(state, &writer);
  // Back to the end at last, so that a stream whose length is its position
  // (open_memstream) holds the whole database.
  return ok && flushOutput(state, out) && seekOutput(out, 0) && writeDatabaseFront(out, database) &&
         seekOutput(out, writer.next);
}

void processAndSaveDatabase(RunState* state) {
  if (!beginFileReplacement(&state->output, state->path)) fatalError(state, "Cannot open %s.", state->path);
  if (!writeProcessedDatabase(state, state->output.stream, &state->output)) {
    if (state->bodyFailure.status != Loaded) fatalLoadFailure(state, state->bodyFailure);
    fatalError(state, "Error writing %s.", state->path);
  }
  if (!commitFileReplacement(&state->output)) fatalError(state, "Error writing %s.", state->path);
}

void releaseAll(RunState* state) {
  releaseDatabase(&state->database);
  closeInput(state);
  state->bodies = BodyReading{0, 0};
  abandonFileReplacement(&state->output);
  free(state->outputBuffer);
  state->outputBuffer = nullptr;
  state->outputUsed = 0;
  releaseEnvelopeCoder(&state->coder);
}

int64_t summaryChange(int64_t before, int64_t after) {
  if (before == 0) return 0;
  return ((after - before) * 100 + before / 2) / before;
}

void showMessage(RunState* state, const char* caption, const char* format, ...) {
  if (!state->interactive) return;
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(state->message, sizeof state->message, format, arguments);
  va_end(arguments);
  showAndExit(state, caption);
}

void fatalError(RunState* state, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(state->message, sizeof state->message, format, arguments);
  va_end(arguments);
  showAndExit(state, "Error");
}

int runRecsqueeze(RunState* state, int argc, const char* const* argv) {
  if (usageRequested(argc, argv)) {
    state->interactive = true;
    showMessage(state, UsageCaption, "%s", UsageText);
    return 1;
  }
  state->compressing = true;
  state->interactive = true;
  if (argc == 0) {
    if (!chooseDatabaseFile(state->path, sizeof state->path)) return 0;
  } else if (!takeArguments(state, argc, argv)) {
    fatalError(state, "Path is longer than %d characters.", static_cast<int>(PathBufferSize - 1));
  }
  loadDatabase(state);
  processAndSaveDatabase(state);
  releaseAll(state);
  showMessage(state, "Done!", "Database data went from %lld bytes to %lld bytes, a %lld%% change.",
              static_cast<long long>(state->before), static_cast<long long>(state->after),
              static_cast<long long>(summaryChange(state->before, state->after)));
  return 0;
}
