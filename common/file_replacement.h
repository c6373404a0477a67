// Replacing a file safely: the new contents go to a temporary file in the
// same directory as the file (the target of a symbolic link), which is
// renamed over it only once every byte is safely on disk, so that a failed
// or interrupted write leaves whatever stood there as it was. One source file
// per system implements it; nothing else knows which system it is.
#ifndef PALMKEYS_COMMON_FILE_REPLACEMENT_H
#define PALMKEYS_COMMON_FILE_REPLACEMENT_H

#include <cstddef>
#include <cstdio>

// Stream buffers for reading and writing whole files: large enough that a
// file of many small pieces costs few system calls.
const size_t FileBufferSize = 1 << 16;
// Room for a resolved path and for the temporary file beside it.
const size_t SystemPathSize = 4096;

// A file being replaced: the new contents go to a temporary file in the
// same directory as the file (the target of a symbolic link), which is
// renamed over it only once every byte is safely on disk.
struct FileReplacement {
  FILE* stream;                        // open while the contents are written
  char* buffer;                        // the stream's buffer, FileBufferSize bytes
  char targetPath[SystemPathSize];    // the file that will be replaced
  char tempPath[SystemPathSize];      // empty when no temporary file exists
  unsigned int permissions;            // of the target, given to the new file
};

void initFileReplacement(FileReplacement* replacement);
// Resolves path and opens a new temporary file beside its target for
// writing; false (nothing left behind) when that cannot be done.
bool beginFileReplacement(FileReplacement* replacement, const char* path);
// Hands what has been written so far to the system and, where the system
// allows, starts writing it to disk, so that the sync at the end has less
// to wait for. False if the write fails.
bool pushFileReplacement(FileReplacement* replacement);
// Flushes, syncs and closes the temporary file, gives it the target's
// permissions and renames it over the target. On failure the temporary file
// is removed and the target is untouched.
bool commitFileReplacement(FileReplacement* replacement);
// Closes and removes the temporary file if there is one; harmless to repeat.
void abandonFileReplacement(FileReplacement* replacement);

#endif
