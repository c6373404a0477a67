// POSIX systems: mkstemp beside the target, fsync, rename.
#include "common/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

const char TempName[] = "/.recsqueeze-XXXXXX";

void syncDirectoryOf(const char* path) {
  char directory[SystemPathSize];
  const char* slash = strrchr(path, '/');
  if (!slash) return;
  size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (length >= sizeof directory) return;
  memcpy(directory, path, length);
  directory[length] = '\0';
  int fd = open(directory, O_RDONLY);
  if (fd < 0) return;
  fsync(fd);  // only makes the rename durable sooner; the data are synced
  close(fd);
}

}  // namespace

void initFileReplacement(FileReplacement* replacement) {
  replacement->stream = nullptr;
  replacement->buffer = nullptr;
  replacement->targetPath[0] = '\0';
  replacement->tempPath[0] = '\0';
  replacement->permissions = 0;
}

bool beginFileReplacement(FileReplacement* replacement, const char* path) {
  abandonFileReplacement(replacement);
  // A symbolic link is followed, so that its target is rewritten and the
  // link stays a link.
  char* resolved = realpath(path, nullptr);
  if (!resolved) return false;
  size_t length = strlen(resolved);
  const char* slash = strrchr(resolved, '/');
  size_t directoryLength = slash ? static_cast<size_t>(slash - resolved) : 0;
  // The temporary name does not derive from the file's own, so it fits the
  // file system's name limit however long that is.
  if (length >= sizeof replacement->targetPath || !slash ||
      directoryLength + sizeof TempName > sizeof replacement->tempPath) {
    free(resolved);
    return false;
  }
  memcpy(replacement->targetPath, resolved, length + 1);
  free(resolved);

  struct stat status;
  if (stat(replacement->targetPath, &status) != 0) return false;
  replacement->permissions = static_cast<unsigned int>(status.st_mode & 07777);

  char temp[SystemPathSize];
  memcpy(temp, replacement->targetPath, directoryLength);
  memcpy(temp + directoryLength, TempName, sizeof TempName);
  int fd = mkstemp(temp);
  if (fd < 0) return false;
  memcpy(replacement->tempPath, temp, strlen(temp) + 1);
  replacement->stream = fdopen(fd, "wb");
  if (!replacement->stream) {
    close(fd);
    abandonFileReplacement(replacement);
    return false;
  }
  // Large writes mean few system calls; without a buffer of its own the
  // stream keeps its default size.
  replacement->buffer = static_cast<char*>(malloc(FileBufferSize));
  if (replacement->buffer) setvbuf(replacement->stream, replacement->buffer, _IOFBF, FileBufferSize);
  return true;
}

bool pushFileReplacement(FileReplacement* replacement) {
  if (!replacement->stream || fflush(replacement->stream) != 0) return false;
#ifdef SYNC_FILE_RANGE_WRITE
  // Linux: start writeback without waiting for it.
  sync_file_range(fileno(replacement->stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return true;
}

bool commitFileReplacement(FileReplacement* replacement) {
  if (!replacement->stream || !replacement->tempPath[0]) return false;
  FILE* stream = replacement->stream;
  bool ok = fflush(stream) == 0;
  ok = ok && fsync(fileno(stream)) == 0;
  ok = ok && fchmod(fileno(stream), static_cast<mode_t>(replacement->permissions)) == 0;
  // Closing may still report a failed write; the stream is gone either way.
  ok = fclose(stream) == 0 && ok;
  replacement->stream = nullptr;
  free(replacement->buffer);
  replacement->buffer = nullptr;
  ok = ok && rename(replacement->tempPath, replacement->targetPath) == 0;
  if (!ok) {
    abandonFileReplacement(replacement);
    return false;
  }
  replacement->tempPath[0] = '\0';
  syncDirectoryOf(replacement->targetPath);
  return true;
}

void abandonFileReplacement(FileReplacement* replacement) {
  if (replacement->stream) {
    fclose(replacement->stream);
    replacement->stream = nullptr;
  }
  free(replacement->buffer);
  replacement->buffer = nullptr;
  if (replacement->tempPath[0]) {
    unlink(replacement->tempPath);
    replacement->tempPath[0] = '\0';
  }
}
