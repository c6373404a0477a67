// POSIX systems: mkstemp beside the target, rename; fsync when asked to,
// in the background as well while the file is written.
#include "common/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "common/file_replacement_system.h"
#include "common/step_hook.h"

struct BackgroundSync {
  std::mutex lock;
  std::condition_variable wake;
  std::thread thread;
  int descriptor = -1;
  const StepHook* hook = nullptr;
  bool requested = false;  // a push came since the last sync began
  bool stopping = false;
  bool failed = false;
};

namespace {

// Symbolic links followed one after another before the chain is taken for
// a loop, as the system does when it opens a path.
const int MostLinksFollowed = 40;
// mkstemp replaces these with characters that make the name new.
const char TemporaryNameEnd[] = "XXXXXX";

bool copyPath(char* destination, const char* source) {
  size_t length = strlen(source);
  if (length >= SystemPathSize) return false;
  memcpy(destination, source, length + 1);
  return true;
}

// The length of the folder part of path, its last '/' included; 0 if none.
size_t folderLength(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// path names no file yet, but may be a symbolic link (or a chain of them)
// to one that does not exist: target is then the file the last link names,
// which is what opening path for writing would create.
bool followLinksToNewFile(const char* path, char* target) {
  if (!copyPath(target, path)) return false;
  for (int followed = 0; followed < MostLinksFollowed; ++followed) {
    struct stat status;
    if (lstat(target, &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    char link[SystemPathSize];
    ssize_t length = readlink(target, link, sizeof link);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof link) return false;
    link[length] = '\0';
    // A relative link is relative to the folder that holds it.
    size_t kept = link[0] == '/' ? 0 : folderLength(target);
    if (kept + static_cast<size_t>(length) >= SystemPathSize) return false;
    memcpy(target + kept, link, static_cast<size_t>(length) + 1);
  }
  return false;
}

void syncFolderOf(const char* path) {
  char folder[SystemPathSize] = ".";
  size_t length = folderLength(path);
  if (length > 0) {
    memcpy(folder, path, length);
    folder[length] = '\0';
  }
  int descriptor = open(folder, O_RDONLY);
  if (descriptor < 0) return;
  // Until the folder is synced a power failure may undo the rename: the
  // old file then stands, complete, as does the new one after it. A
  // failure here is no reason to report the replacement as failed.
  fsync(descriptor);
  close(descriptor);
}

// What has been pushed is synced by a thread of its own: the writer goes
// on meanwhile, and the sync at the commit finds most of the file on disk
// already. Where the disk's cache is flushed by every sync (as a virtual
// machine's disk usually is), that flush was most of the commit's time.
// Only a sync reports a failed write to disk, and only once: a failure
// here is kept for the commit.
void syncLoop(BackgroundSync* sync) {
  std::unique_lock<std::mutex> held(sync->lock);
  for (;;) {
    sync->wake.wait(held, [sync] { return sync->requested || sync->stopping; });
    // What is left when stopping is the commit's to sync.
    if (sync->stopping) return;
    sync->requested = false;
    held.unlock();
    reachStep(sync->hook, SyncStarting, static_cast<uint64_t>(sync->descriptor));
    const bool synced = fdatasync(sync->descriptor) == 0;
    reachStep(sync->hook, SyncFinished, synced ? 1 : 0);
    held.lock();
    if (!synced) sync->failed = true;
  }
}

// Starts the thread at the first push; without one (the system refuses a
// thread) the pushes only hand the bytes on.
void requestBackgroundSync(FileReplacement* replacement) {
  BackgroundSync* sync = replacement->backgroundSync;
  if (!sync) {
    sync = new (std::nothrow) BackgroundSync;
    if (!sync) return;
    sync->descriptor = fileno(replacement->stream);
    sync->hook = replacement->stepHook;
    try {
      sync->thread = std::thread(syncLoop, sync);
    } catch (const std::system_error&) {
      delete sync;
      return;
    }
    replacement->backgroundSync = sync;
  }
  std::lock_guard<std::mutex> held(sync->lock);
  sync->requested = true;
  sync->wake.notify_one();
}

// A file the replacement takes the place of: its permissions, and its
// owner and group for the new file to keep.
void keepFileStatus(FileReplacement* replacement, const struct stat& status) {
  replacement->permissions = static_cast<unsigned int>(status.st_mode & 07777);
  replacement->keepsOwner = true;
  replacement->ownerId = static_cast<unsigned int>(status.st_uid);
  replacement->groupId = static_cast<unsigned int>(status.st_gid);
}

void takeNewFileStatus(FileReplacement* replacement) {
  replacement->permissions = static_cast<unsigned int>(0666 & ~currentUmask());
  replacement->keepsOwner = false;
}

// The target for replaceName: the path's own name, whatever stands there;
// only a folder is refused, and a file that may not be written.
bool resolveNameItself(FileReplacement* replacement, const char* path) {
  struct stat status;
  if (lstat(path, &status) != 0) {
    if (errno != ENOENT) return false;
    takeNewFileStatus(replacement);
  } else if (S_ISDIR(status.st_mode)) {
    return false;
  } else if (S_ISREG(status.st_mode)) {
    if (access(path, W_OK) != 0) return false;
    keepFileStatus(replacement, status);
  } else {
    // A link, device or pipe someone put there: the new file takes its
    // name and nothing of it.
    takeNewFileStatus(replacement);
  }
  return copyPath(replacement->targetPath, path);
}

// The new file takes the replaced file's owner and group where the system
// allows it (root can; a user can give a group of their own), then its
// permissions. Changing the owner clears the set-user-ID and set-group-ID
// bits, and the permissions given afterwards keep them only where owner
// and group are both the replaced file's: a file whose contents the caller
// chose never runs with another user's privileges.
bool giveOwnerAndPermissions(int descriptor, const FileReplacement* replacement) {
  mode_t permissions = static_cast<mode_t>(replacement->permissions);
  if (replacement->keepsOwner) {
    const uid_t owner = static_cast<uid_t>(replacement->ownerId);
    const gid_t group = static_cast<gid_t>(replacement->groupId);
    if (fchown(descriptor, owner, group) != 0) (void)fchown(descriptor, static_cast<uid_t>(-1), group);
    struct stat made;
    if (fstat(descriptor, &made) != 0 || made.st_uid != owner || made.st_gid != group)
      permissions &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
  }
  return fchmod(descriptor, permissions) == 0;
}

}  // namespace

// Sets the target, its permissions and whether it is written directly;
// false for what opening path for writing would refuse.
bool resolveReplacementTarget(FileReplacement* replacement, const char* path) {
  replacement->keepsOwner = false;
  if (replacement->options.replaceName) return resolveNameItself(replacement, path);
  struct stat status;
  if (stat(path, &status) != 0) {
    if (errno != ENOENT) return false;
    takeNewFileStatus(replacement);
    return followLinksToNewFile(path, replacement->targetPath);
  }
  if (S_ISDIR(status.st_mode) || access(path, W_OK) != 0) return false;
  if (!S_ISREG(status.st_mode)) {
    replacement->permissions = static_cast<unsigned int>(status.st_mode & 07777);
    replacement->direct = true;
    return copyPath(replacement->targetPath, path);
  }
  keepFileStatus(replacement, status);
  char* resolved = realpath(path, nullptr);
  if (!resolved) return false;
  bool fits = copyPath(replacement->targetPath, resolved);
  free(resolved);
  return fits;
}

// Creates the temporary file in the target's folder. Its name does not
// derive from the target's, so it fits the file system's name limit however
// long the target's name is.
FILE* openReplacementTemporaryFile(FileReplacement* replacement) {
  size_t kept = folderLength(replacement->targetPath);
  const char* prefix = replacement->options.temporaryPrefix;
  size_t prefixLength = strlen(prefix);
  if (kept + prefixLength + sizeof TemporaryNameEnd > SystemPathSize) return nullptr;
  char* temp = replacement->tempPath;
  memcpy(temp, replacement->targetPath, kept);
  memcpy(temp + kept, prefix, prefixLength);
  memcpy(temp + kept + prefixLength, TemporaryNameEnd, sizeof TemporaryNameEnd);
  int descriptor = mkstemp(temp);
  if (descriptor < 0) {
    temp[0] = '\0';
    return nullptr;
  }
  FILE* stream = fdopen(descriptor, "wb");
  if (!stream) close(descriptor);
  return stream;
}

void reserveFileReplacementSpace(FileReplacement* replacement, uint64_t bytes) {
#if defined(FALLOC_FL_KEEP_SIZE)
  if (!replacement->stream || replacement->direct || bytes == 0 || bytes > static_cast<uint64_t>(INT64_MAX)) return;
  // Only a hint: a file system without it (or without room) fails here or
  // when the data are written, as it would have anyway.
  (void)fallocate(fileno(replacement->stream), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
#else
  (void)replacement;
  (void)bytes;
#endif
}

bool pushFileReplacement(FileReplacement* replacement) {
  if (!replacement->stream || fflush(replacement->stream) != 0) return false;
  if (replacement->options.syncToDisk && !replacement->direct) requestBackgroundSync(replacement);
  return true;
}

bool stopBackgroundSync(FileReplacement* replacement) {
  BackgroundSync* sync = replacement->backgroundSync;
  if (!sync) return true;
  {
    std::lock_guard<std::mutex> held(sync->lock);
    sync->stopping = true;
    sync->wake.notify_one();
  }
  reachStep(sync->hook, SyncStopRequested, 0);
  sync->thread.join();
  const bool ok = !sync->failed;
  delete sync;
  replacement->backgroundSync = nullptr;
  return ok;
}

bool commitFileReplacement(FileReplacement* replacement) {
  FILE* stream = replacement->stream;
  if (!stream) return false;
  replacement->stream = nullptr;
  bool ok = stopBackgroundSync(replacement) && fflush(stream) == 0;
  if (!replacement->direct) {
    // Owner and permissions before the sync, so that it covers them too.
    ok = ok && giveOwnerAndPermissions(fileno(stream), replacement);
    if (replacement->options.syncToDisk) ok = ok && fsync(fileno(stream)) == 0;
  }
  // Closing may still report a failed write; the stream is gone either way.
  ok = fclose(stream) == 0 && ok;
  free(replacement->buffer);
  replacement->buffer = nullptr;
  if (replacement->direct) return ok;
  ok = ok && rename(replacement->tempPath, replacement->targetPath) == 0;
  if (!ok) {
    abandonFileReplacement(replacement);
    return false;
  }
  replacement->tempPath[0] = '\0';
  // The rename is durable only once the folder that holds the name is.
  if (replacement->options.syncToDisk) syncFolderOf(replacement->targetPath);
  return true;
}
