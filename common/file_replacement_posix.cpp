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

struct BackgroundSync {
  std::mutex lock;
  std::condition_variable wake;
  std::thread thread;
  int descriptor = -1;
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
  fsync(descriptor);  // only makes the rename durable sooner; the data are synced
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
    const bool synced = fdatasync(sync->descriptor) == 0;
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

}  // namespace

// Sets the target, its permissions and whether it is written directly;
// false for what opening path for writing would refuse.
bool resolveReplacementTarget(FileReplacement* replacement, const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) {
    if (errno != ENOENT) return false;
    replacement->permissions = static_cast<unsigned int>(0666 & ~currentUmask());
    return followLinksToNewFile(path, replacement->targetPath);
  }
  if (S_ISDIR(status.st_mode) || access(path, W_OK) != 0) return false;
  replacement->permissions = static_cast<unsigned int>(status.st_mode & 07777);
  if (!S_ISREG(status.st_mode)) {
    replacement->direct = true;
    return copyPath(replacement->targetPath, path);
  }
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
    if (replacement->options.syncToDisk) ok = ok && fsync(fileno(stream)) == 0;
    ok = ok && fchmod(fileno(stream), static_cast<mode_t>(replacement->permissions)) == 0;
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
  if (replacement->options.syncToDisk) syncFolderOf(replacement->targetPath);
  return true;
}
