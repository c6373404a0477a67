// Windows: GetTempFileNameA beside the target, _commit, MoveFileExA.
#include "common/file_replacement.h"

#include <windows.h>
#include <io.h>

#include <cstdlib>
#include <cstring>

void initFileReplacement(FileReplacement* replacement) {
  replacement->stream = nullptr;
  replacement->buffer = nullptr;
  replacement->targetPath[0] = '\0';
  replacement->tempPath[0] = '\0';
  replacement->permissions = 0;
}

bool beginFileReplacement(FileReplacement* replacement, const char* path) {
  abandonFileReplacement(replacement);
  DWORD length = GetFullPathNameA(path, static_cast<DWORD>(sizeof replacement->targetPath),
                                  replacement->targetPath, nullptr);
  if (length == 0 || length >= sizeof replacement->targetPath) return false;
  char directory[SystemPathSize];
  memcpy(directory, replacement->targetPath, length + 1);
  char* slash = strrchr(directory, '\\');
  char* other = strrchr(directory, '/');
  if (other && (!slash || other > slash)) slash = other;
  if (!slash) return false;
  slash[1] = '\0';
  // GetTempFileNameA creates the file, so the name is ours alone.
  char temp[MAX_PATH];
  if (GetTempFileNameA(directory, "rsq", 0, temp) == 0) return false;
  memcpy(replacement->tempPath, temp, strlen(temp) + 1);
  replacement->stream = fopen(replacement->tempPath, "wb");
  if (!replacement->stream) {
    abandonFileReplacement(replacement);
    return false;
  }
  replacement->buffer = static_cast<char*>(malloc(FileBufferSize));
  if (replacement->buffer) setvbuf(replacement->stream, replacement->buffer, _IOFBF, FileBufferSize);
  return true;
}

bool pushFileReplacement(FileReplacement* replacement) {
  return replacement->stream && fflush(replacement->stream) == 0;
}

bool commitFileReplacement(FileReplacement* replacement) {
  if (!replacement->stream || !replacement->tempPath[0]) return false;
  FILE* stream = replacement->stream;
  bool ok = fflush(stream) == 0;
  ok = ok && _commit(_fileno(stream)) == 0;
  ok = fclose(stream) == 0 && ok;
  replacement->stream = nullptr;
  free(replacement->buffer);
  replacement->buffer = nullptr;
  ok = ok && MoveFileExA(replacement->tempPath, replacement->targetPath,
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) {
    abandonFileReplacement(replacement);
    return false;
  }
  replacement->tempPath[0] = '\0';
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
    DeleteFileA(replacement->tempPath);
    replacement->tempPath[0] = '\0';
  }
}
