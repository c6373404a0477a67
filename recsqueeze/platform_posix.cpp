// POSIX systems: the message box and the file dialog become a console
// exchange on standard error and standard input; standard output is never
// written.
#include "recsqueeze/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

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

}  // namespace

void showPlatformMessage(const char* caption, const char* text) {
  fprintf(stderr, "%s\n%s\n", caption, text);
  fflush(stderr);
}

bool askForExistingFile(const char* title, char* path, size_t pathSize) {
  if (pathSize < DialogPathLength + 1) return false;
  for (;;) {
    fprintf(stderr, "%s: ", title);
    fflush(stderr);
    long length = readLine(path, DialogPathLength);
    if (length <= 0) {
      path[0] = '\0';
      return false;
    }
    if (length > static_cast<long>(DialogPathLength))
      fprintf(stderr, "The path is longer than %d characters.\n", static_cast<int>(DialogPathLength));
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
