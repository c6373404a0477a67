// The recsqueeze run: command line, the order of loading, processing and
// saving, the size summary, messages and fatal errors.
#ifndef PALMKEYS_RECSQUEEZE_RUN_H
#define PALMKEYS_RECSQUEEZE_RUN_H

#include <cstdint>
#include <cstdio>

#include "common/palm_database.h"
#include "common/file_replacement.h"
#include "common/record_envelope.h"
#include "recsqueeze/platform.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define RECSQUEEZE_PRINTF(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define RECSQUEEZE_PRINTF(formatIndex, firstArgument)
#endif

const size_t PathBufferSize = 1024;  // 1,023 characters and a terminator
const size_t MessageBufferSize = 2048;
const size_t OutputBufferSize = 1 << 20;

extern const char UsageCaption[];
extern const char UsageText[];
extern const char DialogTitle[];

// Everything the run holds, in one record.
struct RunState {
  char path[PathBufferSize];
  bool compressing;   // off with -u
  bool interactive;   // off with -n; governs showMessage only
  Database database;
  FILE* input;        // open only while the database is read
  char* inputBuffer;  // its buffer, FileBufferSize bytes
  // With more than one thread the bodies are read while the first records
  // are processed; what is left to read, and why reading them failed.
  BodyReading bodies;
  LoadFailure bodyFailure;
  size_t readPiece;  // bytes read at a time meanwhile; tests make it small
  FileReplacement output;
  // Bodies on their way to the output file, gathered so that they go out in
  // large writes; restored bodies are inflated straight into it.
  unsigned char* outputBuffer;  // OutputBufferSize bytes once allocated
  size_t outputUsed;
  EnvelopeCoder coder;
  // Threads that process the records: from the machine's cores, at most
  // MostThreads (recsqueeze/record_pool.h). With 1 the run makes no worker thread
  // and processes each record where it writes it; tests set it to run
  // either way.
  int threadCount;
  // Sums of the record sizes before and after processing. 64 bits: a
  // database of 65,535 records of up to 65,000 bytes holds over 4 GB.
  int64_t before;
  int64_t after;
  char message[MessageBufferSize];
};

void initRunState(RunState* state);

// Whether the arguments (program name excluded) ask for the usage box: more
// than three of them, or a single one like "-?", "x?", "-h" or "/H".
bool usageRequested(int argc, const char* const* argv);

// Every argument but the last is a switch ("-u", "-n"; others are ignored);
// the last is the path. Returns false, with the path left empty, when the
// path does not fit the path buffer.
bool takeArguments(RunState* state, int argc, const char* const* argv);

// Shows the file dialog; true when a file was chosen and is in path.
bool chooseDatabaseFile(char* path, size_t pathSize);

// Reads the database at state->path: with one thread the whole of it,
// with more everything but the bodies, which writeProcessedDatabase reads
// while the workers start on the first records. Ends the run through
// fatalError on any failure, leaving the file untouched.
void loadDatabase(RunState* state);
// Writes the database with every record compressed (or restored) to out, a
// seekable stream standing at its start: each body as soon as it has been
// processed, so that the restored database is never held whole. With one
// thread a restored body is inflated straight into the output buffer; with
// more, the workers of a RecordPool process the records a few batches ahead
// and the bodies are written in record order as the batches come back.
// Then, once every offset is known, the front part (header, entry list,
// info blocks) after a seek to 0. The stream is left at the end of what was written. When
// replacement is given (out is its stream), what has been written is handed
// on to it every few megabytes. Reads the bodies still to be read first
// (with the pool's workers, as they are read) and closes the input. Adds
// the record sizes before and after to the run's sums; afterwards the
// records hold no bodies. False when a write or a seek fails, or reading a
// body does (state->bodyFailure then says why).
bool writeProcessedDatabase(RunState* state, FILE* out, FileReplacement* replacement);
// Replaces the file at state->path with the processed database, written by
// writeProcessedDatabase; ends the run through fatalError on any failure,
// leaving the file as it was.
void processAndSaveDatabase(RunState* state);
// Frees every record and buffer, closes every file the run opened and
// removes an unfinished temporary file. Harmless to repeat.
void releaseAll(RunState* state);

// The summary's change in percent, with its integer rounding.
int64_t summaryChange(int64_t before, int64_t after);

// Without interactive, does nothing. Otherwise shows the formatted text,
// releases everything and ends the process with status 1.
void showMessage(RunState* state, const char* caption, const char* format, ...)
    RECSQUEEZE_PRINTF(3, 4);
// Shows the formatted text captioned "Error", releases everything and ends
// the process with status 1.
[[noreturn]] void fatalError(RunState* state, const char* format, ...) RECSQUEEZE_PRINTF(2, 3);

// The whole run; returns the exit status.
int runRecsqueeze(RunState* state, int argc, const char* const* argv);

#endif
