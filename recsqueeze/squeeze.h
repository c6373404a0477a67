// One database squeezed from a stream into a stream: read (everything but
// the bodies first), every record compressed or restored by the run's
// rules, and written with its new offsets. Nothing here knows paths,
// messages or the process: a failure is returned, and the run (run.h)
// reports it. The program reads from the database file and writes to its
// replacement; tests and fuzz targets use streams in memory.
#ifndef PALMKEYS_RECSQUEEZE_SQUEEZE_H
#define PALMKEYS_RECSQUEEZE_SQUEEZE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/file_replacement.h"
#include "common/palm_database.h"
#include "common/record_envelope.h"
#include "recsqueeze/rules.h"

// Restored bodies on one core, and the pool's slots together, hold about
// this much at a time.
const size_t OutputBufferSize = 1 << 20;

struct Squeeze {
  Database database;
  RecordRules rules;
  // The stream the database is read from, with its buffer, open until the
  // last body is in. With more than one thread the bodies are read while
  // the first records are processed: what is left to read, how much at a
  // time (tests make it small), and why reading them failed.
  FILE* input;
  char* inputBuffer;  // FileBufferSize bytes
  BodyReading bodies;
  LoadFailure bodyFailure;
  size_t readPiece;
  // Bodies on their way to the output, gathered so that they go out in
  // large writes; on one core restored bodies are inflated straight into
  // it.
  unsigned char* outputBuffer;  // OutputBufferSize bytes once allocated
  size_t outputUsed;
  EnvelopeCoder coder;
  // Threads that process the records: from the machine's cores, at most
  // MostThreads (recsqueeze/record_pool.h). With 1 no worker thread is made
  // and each record is processed where it is written; tests set it to run
  // either way.
  int threadCount;
  // Where the bodies go in the written file: behind the front part, whose
  // size the count and the info blocks fix (firstBodyOffset); the front
  // follows once every body's offset is known.
  uint64_t bodiesStart;
  // Sums of the record sizes before and after processing. 64 bits: a
  // database of 65,535 records of up to 65,000 bytes holds over 4 GB.
  int64_t before;
  int64_t after;
};

void initSqueeze(Squeeze* squeeze);
// Frees the records and buffers and closes the input; harmless to repeat.
void releaseSqueeze(Squeeze* squeeze);

// Takes in (a seekable stream at the database's start; the squeeze closes
// it) and reads everything but the bodies, as stored; takes the rules for
// the direction (renaming the type) from the header. With one thread the
// bodies are read too, since nothing could be done meanwhile; with more,
// writeProcessedDatabase reads them while the workers start on the first
// records. False, with the failure, when the database cannot be read;
// what was read stays for releaseSqueeze.
bool beginSqueeze(Squeeze* squeeze, FILE* in, bool compressing, LoadFailure* failure);
// Reads every body still to be read and closes the input.
bool readRemainingBodies(Squeeze* squeeze, LoadFailure* failure);

// Writes the database with every record compressed (or restored) to out, a
// seekable stream standing at its start: each body as soon as it has been
// processed, so that the restored database is never held whole. With one
// thread a restored body is inflated straight into the output buffer; with
// more, the workers of a RecordPool process the records a few batches ahead
// and the bodies are written in record order as the batches come back.
// Then, once every offset is known, the front part (header, entry list,
// info blocks) after a seek to 0. The stream is left at the end of what
// was written. When replacement is given (out is its stream), what has
// been written is handed on to it every few megabytes. Reads the bodies
// still to be read first (with the pool's workers, as they are read) and
// closes the input. Adds the record sizes before and after to the sums;
// afterwards the records hold no bodies. False when a write or a seek
// fails, or reading a body does (bodyFailure then says why).
bool writeProcessedDatabase(Squeeze* squeeze, FILE* out, FileReplacement* replacement);

#endif
