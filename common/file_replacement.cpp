// The steps of a file replacement that are the same on every system; the
// system's own source file finds the target and makes the temporary file.
#include "common/file_replacement.h"

#include <cstdlib>

#include "common/file_replacement_system.h"

void initFileReplacement(FileReplacement* replacement, const FileReplacementOptions& options) {
  replacement->options = options;
  replacement->stream = nullptr;
  replacement->buffer = nullptr;
  replacement->targetPath[0] = '\0';
  replacement->tempPath[0] = '\0';
  replacement->permissions = 0;
  replacement->keepsOwner = false;
  replacement->ownerId = 0;
  replacement->groupId = 0;
  replacement->direct = false;
  replacement->backgroundSync = nullptr;
  replacement->stepHook = nullptr;
}

bool beginFileReplacement(FileReplacement* replacement, const char* path) {
  abandonFileReplacement(replacement);
  replacement->direct = false;
  if (!path[0] || !resolveReplacementTarget(replacement, path)) return false;
  replacement->stream = replacement->direct ? fopen(path, "wb") : openReplacementTemporaryFile(replacement);
  if (!replacement->stream) {
    abandonFileReplacement(replacement);
    return false;
  }
  // Large writes mean few system calls; without a buffer of its own the
  // stream keeps its default size.
  replacement->buffer = static_cast<char*>(malloc(FileBufferSize));
  if (replacement->buffer) setvbuf(replacement->stream, replacement->buffer, _IOFBF, FileBufferSize);
  return true;
}

void abandonFileReplacement(FileReplacement* replacement) {
  // The thread syncs the stream's file: it ends before the file is closed.
  stopBackgroundSync(replacement);
  if (replacement->stream) {
    fclose(replacement->stream);
    replacement->stream = nullptr;
  }
  free(replacement->buffer);
  replacement->buffer = nullptr;
  if (replacement->tempPath[0]) {
    remove(replacement->tempPath);
    replacement->tempPath[0] = '\0';
  }
}
