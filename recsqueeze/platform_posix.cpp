// POSIX systems: the message box and the file dialog become a console
// exchange on standard error and standard input; standard output is never
// written.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

const char kTempName[] = "/.recsqueeze-XXXXXX";

// Reads one line of at most limit characters into line. Returns the number
// of characters, or -1 at the end of input before any character. A longer
// line is consumed whole and reported as limit + 1.
long readLine(char* line, size_t limit) {
  size_t length = 0;
  bool tooLong = false;
  int c = getc(stdin);
  if (c == EOF) return -1;
  while (c != EOF && c != '\n') {
    if (length < limit)
      line[length++] = static_cast<char>(c);
    else
      tooLong = true;
    c = getc(stdin);
  }
  line[length] = '\0';
  if (tooLong) return static_cast<long>(limit) + 1;
  // A line typed on a system that ends lines with CR LF.
  if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
  return static_cast<long>(length);
}

bool isExistingFile(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && !S_ISDIR(status.st_mode);
}

void syncDirectoryOf(const char* path) {
  char directory[kSystemPathSize];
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

void showPlatformMessage(const char* caption, const char* text) {
  fprintf(stderr, "%s\n%s\n", caption, text);
  fflush(stderr);
}

bool askForExistingFile(const char* title, char* path, size_t pathSize) {
  if (pathSize < kDialogPathLength + 1) return false;
  for (;;) {
    fprintf(stderr, "%s: ", title);
    fflush(stderr);
    long length = readLine(path, kDialogPathLength);
    if (length <= 0) {
      path[0] = '\0';
      return false;
    }
    if (length > static_cast<long>(kDialogPathLength))
      fprintf(stderr, "The path is longer than %d characters.\n", static_cast<int>(kDialogPathLength));
    else if (isExistingFile(path))
      return true;
    else
      fprintf(stderr, "%s\nFile not found.\n", path);
  }
}

bool isDirectoryPath(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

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
      directoryLength + sizeof kTempName > sizeof replacement->tempPath) {
    free(resolved);
    return false;
  }
  memcpy(replacement->targetPath, resolved, length + 1);
  free(resolved);

  struct stat status;
  if (stat(replacement->targetPath, &status) != 0) return false;
  replacement->permissions = static_cast<unsigned int>(status.st_mode & 07777);

  char temp[kSystemPathSize];
  memcpy(temp, replacement->targetPath, directoryLength);
  memcpy(temp + directoryLength, kTempName, sizeof kTempName);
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
  replacement->buffer = static_cast<char*>(malloc(kFileBufferSize));
  if (replacement->buffer) setvbuf(replacement->stream, replacement->buffer, _IOFBF, kFileBufferSize);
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
