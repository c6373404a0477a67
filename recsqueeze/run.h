// The recsqueeze run: command line, loading the database from its file,
// saving it in place, the size summary, and the messages. Loading and
// saving return a failure; runRecsqueeze alone shows it and turns it into
// the exit status.
#ifndef PALMKEYS_RECSQUEEZE_RUN_H
#define PALMKEYS_RECSQUEEZE_RUN_H

#include <cstddef>
#include <cstdint>

#include "common/file_replacement.h"
#include "common/palm_database.h"
#include "recsqueeze/squeeze.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define RECSQUEEZE_PRINTF(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define RECSQUEEZE_PRINTF(formatIndex, firstArgument)
#endif

const size_t PathBufferSize = 1024;  // 1,023 characters and a terminator
const size_t MessageBufferSize = 2048;

extern const char UsageCaption[];
extern const char UsageText[];
extern const char DialogTitle[];

// How the run ended; the comment shows the message, captioned "Error".
enum RecsqueezeStatus {
  RecsqueezeDone,
  PathTooLong,         // "Path is longer than %d characters."
  DatabaseNotOpened,   // "Cannot open %s.", the path
  DatabaseNotLoaded,   // formatLoadFailure's message for load
  DatabaseNotWritten,  // "Error writing %s.", the path
};

struct RecsqueezeFailure {
  RecsqueezeStatus status;
  LoadFailure load;  // DatabaseNotLoaded: why
};

// Everything the run holds, in one record.
struct RunState {
  char path[PathBufferSize];
  bool compressing;   // off with -u
  bool interactive;   // off with -n; governs showMessage only
  Squeeze squeeze;
  FileReplacement output;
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

// Opens the database at state->path and begins its squeeze (beginSqueeze):
// with one thread the whole of it is read, with more everything but the
// bodies. A failure leaves the file untouched.
RecsqueezeFailure loadDatabase(RunState* state);
// Replaces the file at state->path with the processed database, written by
// writeProcessedDatabase into a temporary file beside it. A failure leaves
// the file as it was (the temporary file goes with releaseAll).
RecsqueezeFailure saveDatabase(RunState* state);
// Frees every record and buffer, closes every file the run opened and
// removes an unfinished temporary file. Harmless to repeat.
void releaseAll(RunState* state);

// The message of a failure, as the "Error" box shows it.
void formatRecsqueezeFailure(const RecsqueezeFailure& failure, const char* path, char* text, size_t textSize);

// The summary's change in percent, with its integer rounding.
int64_t summaryChange(int64_t before, int64_t after);

// Without interactive, does nothing. Otherwise formats the text into the
// run's message and shows it under caption.
void showMessage(RunState* state, const char* caption, const char* format, ...) RECSQUEEZE_PRINTF(3, 4);

// The whole run; returns the exit status: 1 after the usage box, a
// failure or an interactive run's summary, else 0.
int runRecsqueeze(RunState* state, int argc, const char* const* argv);

#endif
