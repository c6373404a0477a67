// What recsqueeze needs from the system it runs on: a message the user
// sees, the choice of a file, and replacing a file safely. One source file
// per system implements it; nothing else knows which system it is.
#ifndef PALMKEYS_RECSQUEEZE_PLATFORM_H
#define PALMKEYS_RECSQUEEZE_PLATFORM_H

#include <cstddef>
#include <cstdio>

// The file dialog never returns more than this many characters.
const size_t kDialogPathLength = 260;
// Stream buffers for reading and writing database files: large enough that
// a database of many small records costs few system calls.
const size_t kFileBufferSize = 1 << 16;
// Room for a resolved path and for the temporary file beside it.
const size_t kSystemPathSize = 4096;

// Shows text under caption and waits until the user has seen it.
void showPlatformMessage(const char* caption, const char* text);

// Asks the user for an existing file; false when the user declined or the
// question failed. path must hold kDialogPathLength + 1 characters.
bool askForExistingFile(const char* title, char* path, size_t pathSize);

bool isDirectoryPath(const char* path);

// A file being replaced: the new contents go to a temporary file in the
// same directory as the file (the target of a symbolic link), which is
// renamed over it only once every byte is safely on disk.
struct FileReplacement {
  FILE* stream;                        // open while the contents are written
  char* buffer;                        // the stream's buffer, kFileBufferSize bytes
  char targetPath[kSystemPathSize];    // the file that will be replaced
  char tempPath[kSystemPathSize];      // empty when no temporary file exists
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
