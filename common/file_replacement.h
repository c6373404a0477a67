// Replacing a file safely: the new contents go to a temporary file in the
// same directory as the file (the target of a symbolic link), which is
// renamed over it only once every byte is written, so that a failed or
// interrupted write leaves whatever stood there as it was. A path that does
// not name a file yet gets a new one the same way. file_replacement.cpp has
// the steps every system shares, one source file per system the rest;
// nothing else knows which system it is.
#ifndef PALMKEYS_COMMON_FILE_REPLACEMENT_H
#define PALMKEYS_COMMON_FILE_REPLACEMENT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Stream buffers for reading and writing whole files: large enough that a
// file of many small pieces costs few system calls.
const size_t FileBufferSize = 1 << 16;
// Room for a resolved path and for the temporary file beside it.
const size_t SystemPathSize = 4096;

struct FileReplacementOptions {
  // The temporary file's name is this and six characters that make it new
  // (".recsqueeze-" gives ".recsqueeze-Xy3k9Q"); a run killed while it
  // writes leaves that file behind. Windows uses its first three letters
  // after the dot.
  const char* temporaryPrefix;
  // Whether the data and the rename are synced to disk before the commit
  // returns, so that not even a power failure can leave a damaged file.
  bool syncToDisk;
  // Whether the path's own name is replaced whatever stands there (a
  // symbolic link, a device, a pipe): a link is then replaced, never
  // followed, and nothing is written through it. For files written into a
  // folder where someone else may have put names of their own.
  bool replaceName = false;
};

struct StepHook;

// A thread that syncs what has been pushed while the writing goes on
// (POSIX systems; see pushFileReplacement).
struct BackgroundSync;

// A file being replaced. Whoever closes or removes something clears its
// field, so abandoning twice is harmless.
struct FileReplacement {
  FileReplacementOptions options;
  FILE* stream;                     // open while the contents are written
  char* buffer;                     // the stream's buffer, FileBufferSize bytes
  char targetPath[SystemPathSize];  // the file that will be replaced or created
  char tempPath[SystemPathSize];    // empty when no temporary file exists
  unsigned int permissions;         // given to the new file
  // The owner and group of the file replaced, which the new file gets
  // where the system allows it (keepsOwner false for a new file).
  bool keepsOwner;
  unsigned int ownerId;
  unsigned int groupId;
  // A device or pipe (such as /dev/null or /dev/stdout) cannot be replaced
  // by renaming: it is written directly, and never replaced.
  bool direct;
  BackgroundSync* backgroundSync;   // made at the first push that syncs
  // Null in the programs; a test may set it after initFileReplacement to
  // follow the background sync step by step (see common/step_hook.h).
  const StepHook* stepHook;
};

void initFileReplacement(FileReplacement* replacement, const FileReplacementOptions& options);

// Opens the stream the new contents go to; false (nothing left behind) where
// opening path for writing would fail: an empty path, a directory, a file
// without write permission, a missing folder. A symbolic link is followed,
// also to a file that does not exist yet, so that the link stays a link
// (unless the options say replaceName); an existing file's permissions are
// kept, and its owner and group where the system allows it (as root); a
// new file gets the usual ones for new files; a hard link is split off.
// Set-user-ID and set-group-ID bits are kept only with the owner and group
// both kept, so that a file never gains another owner's privileges.
bool beginFileReplacement(FileReplacement* replacement, const char* path);

// Reserves the disk space of the new contents when their size is known
// before they are written. Where the system allows (Linux), the blocks are
// then allocated at once rather than when the data are flushed, which a
// file system such as ext4 otherwise starts doing, and waits for, when the
// temporary file is renamed over an existing one. Only a hint: nothing
// fails without it, and the file's size stays what is written.
void reserveFileReplacementSpace(FileReplacement* replacement, uint64_t bytes);

// Hands what has been written so far to the system and, when the options
// ask for syncing and the system allows, has a thread of the replacement's
// own sync it to disk while the writing goes on, so that the sync at the
// commit has only what came after the last push to wait for. False if the
// write fails; a failed sync in the background fails the commit.
bool pushFileReplacement(FileReplacement* replacement);

// Flushes and closes the stream (syncing it if the options say so) and
// renames the temporary file over the target. On failure the temporary file
// is removed and the target is untouched.
bool commitFileReplacement(FileReplacement* replacement);

// Closes the stream and removes the temporary file if there is one.
void abandonFileReplacement(FileReplacement* replacement);

#endif
