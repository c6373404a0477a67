// Windows: GetTempFileNameA beside the target, MoveFileExA; _commit when
// asked to sync.
#include "common/file_replacement.h"

#include <windows.h>
#include <io.h>

#include <cstdlib>
#include <cstring>

#include "common/file_replacement_system.h"

namespace {

// Devices (NUL, CON, COM1) have full paths of this form.
const char DevicePrefix[] = "\\\\.\\";

}  // namespace

// Sets the target and whether it is written directly; false for what
// opening path for writing would refuse: a directory or a read-only file.
bool resolveReplacementTarget(FileReplacement* replacement, const char* path) {
  DWORD length = GetFullPathNameA(path, static_cast<DWORD>(sizeof replacement->targetPath),
                                  replacement->targetPath, nullptr);
  if (length == 0 || length >= sizeof replacement->targetPath) return false;
  if (strncmp(replacement->targetPath, DevicePrefix, sizeof DevicePrefix - 1) == 0) {
    replacement->direct = true;
    return true;
  }
  DWORD attributes = GetFileAttributesA(replacement->targetPath);
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// GetTempFileNameA creates the file in the target's folder, so the name is
// ours alone; it takes the first three letters of the prefix.
FILE* openReplacementTemporaryFile(FileReplacement* replacement) {
  char folder[SystemPathSize];
  memcpy(folder, replacement->targetPath, strlen(replacement->targetPath) + 1);
  char* slash = strrchr(folder, '\\');
  char* other = strrchr(folder, '/');
  if (other && (!slash || other > slash)) slash = other;
  if (!slash) return nullptr;
  slash[1] = '\0';
  const char* prefix = replacement->options.temporaryPrefix;
  if (prefix[0] == '.') ++prefix;
  char letters[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 3 && prefix[i] && prefix[i] != '-'; ++i) letters[i] = prefix[i];
  // The name is the folder and 12 characters more, which a MAX_PATH buffer
  // does not hold for a folder of over 247 characters (wine makes such
  // names, where Windows refuses them): it goes straight into tempPath.
  if (strlen(folder) + 14 > sizeof replacement->tempPath) return nullptr;
  if (GetTempFileNameA(folder, letters, 0, replacement->tempPath) == 0) {
    replacement->tempPath[0] = '\0';
    return nullptr;
  }
  return fopen(replacement->tempPath, "wb");
}

// Windows: a push only hands the bytes on; the commit syncs them all.
bool pushFileReplacement(FileReplacement* replacement) {
  return replacement->stream && fflush(replacement->stream) == 0;
}

void reserveFileReplacementSpace(FileReplacement*, uint64_t) {}

bool stopBackgroundSync(FileReplacement*) {
  return true;
}

bool commitFileReplacement(FileReplacement* replacement) {
  FILE* stream = replacement->stream;
  if (!stream) return false;
  replacement->stream = nullptr;
  bool syncing = replacement->options.syncToDisk && !replacement->direct;
  bool ok = fflush(stream) == 0;
  if (syncing) ok = ok && _commit(_fileno(stream)) == 0;
  ok = fclose(stream) == 0 && ok;
  free(replacement->buffer);
  replacement->buffer = nullptr;
  if (replacement->direct) return ok;
  // rename() does not replace an existing file on Windows.
  DWORD flags = MOVEFILE_REPLACE_EXISTING | (syncing ? MOVEFILE_WRITE_THROUGH : 0);
  ok = ok && MoveFileExA(replacement->tempPath, replacement->targetPath, flags) != 0;
  if (!ok) {
    abandonFileReplacement(replacement);
    return false;
  }
  replacement->tempPath[0] = '\0';
  return true;
}
