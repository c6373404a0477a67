/*
 * Carries one run from its arguments to its exit status. runRecsqueeze settles the path and the
 * switches, loadDatabase opens the file and begins the squeeze, and saveDatabase writes the result
 * through a file replacement and commits it. The steps share one RunState, which initRunState must
 * have filled first, and hand back a RecsqueezeFailure in which RecsqueezeDone means success.
 * Whatever a step leaves open stays in the state until releaseAll, which both endings after a load
 * reach.
 */
#include "recsqueeze/run.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "recsqueeze/platform.h"

const char UsageCaption[] = "recsqueeze Usage";
const char UsageText[] =
    "Usage:\nrecsqueeze [-u] [-n] filename\n"
    "Compress (uncompresses with -u, noninteractively with -n) the records.";
const char DialogTitle[] = "Select database to compress";

namespace {

// Room for "-u", "-n" and the path.
const int MostArguments = 3;

// For every status that needs no load detail, success included: failed(RecsqueezeDone) is how a
// step reports that it went well.
RecsqueezeFailure failed(RecsqueezeStatus status) {
  return RecsqueezeFailure{status, LoadFailure{Loaded, 0, 0, 0}};
}

RecsqueezeFailure notLoaded(const LoadFailure& load) {
  return RecsqueezeFailure{DatabaseNotLoaded, load};
}

// Shows the failure captioned "Error", with or without interactive,
// releases everything and gives the exit status.
int endWithFailure(RunState* state, const RecsqueezeFailure& failure) {
  formatRecsqueezeFailure(failure, state->path, state->message, sizeof state->message);
  showPlatformMessage("Error", state->message);
  releaseAll(state);
  return 1;
}

}  // namespace

// Leaves the squeeze and the output empty, so that releaseAll may follow even when nothing was
// opened.
void initRunState(RunState* state) {
  state->path[0] = '\0';
  state->compressing = true;
  state->interactive = true;
  initSqueeze(&state->squeeze);
  initFileReplacement(&state->output, FileReplacementOptions{".recsqueeze-", true});
  state->message[0] = '\0';
}

bool usageRequested(int argc, const char* const* argv) {
  if (argc > MostArguments) return true;
  if (argc != 1) return false;
  const char* argument = argv[0];
  // Only after this check is argument[1] sure to lie within the string. For a lone "?" it is the
  // terminator, so that counts as a path.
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
  // The terminator needs a byte as well: 1,023 characters fit the 1,024 bytes, 1,024 do not.
  if (length >= sizeof state->path) return false;
  memcpy(state->path, path, length + 1);
  return true;
}

bool chooseDatabaseFile(char* path, size_t pathSize) {
  return askForExistingFile(DialogTitle, path, pathSize);
}

RecsqueezeFailure loadDatabase(RunState* state) {
  // A directory may open for reading on some systems; it is no database.
  if (isDirectoryPath(state->path)) return failed(DatabaseNotOpened);
  FILE* in = fopen(state->path, "rb");
  if (!in) return failed(DatabaseNotOpened);
  LoadFailure load;
  // The squeeze holds the stream from here on, even when this fails, so it is not closed here but
  // by releaseAll. load is read only after a failure.
  if (!beginSqueeze(&state->squeeze, in, state->compressing, &load)) return notLoaded(load);
  return failed(RecsqueezeDone);
}

RecsqueezeFailure saveDatabase(RunState* state) {
  if (!beginFileReplacement(&state->output, state->path)) return failed(DatabaseNotOpened);
  if (!writeProcessedDatabase(&state->squeeze, state->output.stream, &state->output)) {
    // With several threads, bodies are still being read while the output is written, so the cause
    // may be the input. bodyFailure tells the two apart: it stays Loaded unless reading a body
    // failed.
    const LoadFailure& bodies = state->squeeze.bodyFailure;
    return bodies.status != Loaded ? notLoaded(bodies) : failed(DatabaseNotWritten);
  }
  if (!commitFileReplacement(&state->output)) return failed(DatabaseNotWritten);
  return failed(RecsqueezeDone);
}

void releaseAll(RunState* state) {
  releaseSqueeze(&state->squeeze);
  abandonFileReplacement(&state->output);
}

void formatRecsqueezeFailure(const RecsqueezeFailure& failure, const char* path, char* text, size_t textSize) {
  switch (failure.status) {
    case RecsqueezeDone:
      snprintf(text, textSize, "%s", "");
      return;
    case PathTooLong:
      // The path itself cannot be named, because takeArguments left it empty.
      snprintf(text, textSize, "Path is longer than %d characters.", static_cast<int>(PathBufferSize - 1));
      return;
    case DatabaseNotOpened:
      snprintf(text, textSize, "Cannot open %s.", path);
      return;
    case DatabaseNotLoaded:
      formatLoadFailure(failure.load, text, textSize);
      return;
    case DatabaseNotWritten:
      snprintf(text, textSize, "Error writing %s.", path);
      return;
  }
}

int64_t summaryChange(int64_t before, int64_t after) {
  if (before == 0) return 0;
  // Multiplies before dividing to keep the fraction, and adds half of before to round. The
  // division drops what remains toward zero: 100 to 28 bytes gives (-7200 + 50) / 100 = -71.
  return ((after - before) * 100 + before / 2) / before;
}

void showMessage(RunState* state, const char* caption, const char* format, ...) {
  if (!state->interactive) return;
  va_list arguments;
  va_start(arguments, format);
  // Text longer than the buffer is cut, with its terminator kept.
  vsnprintf(state->message, sizeof state->message, format, arguments);
  va_end(arguments);
  showPlatformMessage(caption, state->message);
}

int runRecsqueeze(RunState* state, int argc, const char* const* argv) {
  if (usageRequested(argc, argv)) {
    // showMessage is silent without this, and the usage must be shown whatever the state held.
    state->interactive = true;
    showMessage(state, UsageCaption, "%s", UsageText);
    return 1;
  }
  // takeArguments only ever turns these off, so they are set anew for a state that has been used
  // before.
  state->compressing = true;
  state->interactive = true;
  if (argc == 0) {
    // Choosing no file is not a failure: nothing has been opened yet, and the run ends without a
    // message.
    if (!chooseDatabaseFile(state->path, sizeof state->path)) return 0;
  } else if (!takeArguments(state, argc, argv)) {
    return endWithFailure(state, failed(PathTooLong));
  }
  RecsqueezeFailure failure = loadDatabase(state);
  if (failure.status == RecsqueezeDone) failure = saveDatabase(state);
  if (failure.status != RecsqueezeDone) return endWithFailure(state, failure);
  // Shown, as a failure is, before everything is let go.
  const Squeeze& squeeze = state->squeeze;
  // The casts match %lld, since int64_t is not long long on every platform.
  showMessage(state, "Done!", "Database data went from %lld bytes to %lld bytes, a %lld%% change.",
              static_cast<long long>(squeeze.before), static_cast<long long>(squeeze.after),
              static_cast<long long>(summaryChange(squeeze.before, squeeze.after)));
  releaseAll(state);
  return state->interactive ? 1 : 0;
}
