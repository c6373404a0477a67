// Windows: the real message box and file-open dialog.
#include "platform.h"

#include <windows.h>
#include <commdlg.h>
#include <io.h>

#include <cstdlib>
#include <cstring>

namespace {

// Each text and pattern ends with a zero byte, the list with a second one
// (the literal's own terminator).
const char kDialogFilter[] = "Palm databases\0*.prc;*.pdb\0All files\0*.*\0";

}  // namespace

void showPlatformMessage(const char* caption, const char* text) {
  MessageBoxA(nullptr, text, caption, 0);
}

bool askForExistingFile(const char* title, char* path, size_t pathSize) {
  if (pathSize < kDialogPathLength + 1) return false;
  OPENFILENAMEA dialog;
  memset(&dialog, 0, sizeof dialog);
  // The size of the structure as Windows NT 4 knew it: 76 bytes on 32-bit
  // Windows; on 64-bit Windows its pointers make it larger.
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = nullptr;
  dialog.hInstance = nullptr;
  dialog.lpstrFilter = kDialogFilter;
  dialog.nFilterIndex = 1;
  path[0] = '\0';
  dialog.lpstrFile = path;
  dialog.nMaxFile = static_cast<DWORD>(kDialogPathLength);
  dialog.lpstrFileTitle = nullptr;
  dialog.lpstrInitialDir = nullptr;
  dialog.lpstrTitle = title;
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;  // 0x1804
  return GetOpenFileNameA(&dialog) != 0;
}

bool isDirectoryPath(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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
  DWORD length = GetFullPathNameA(path, static_cast<DWORD>(sizeof replacement->targetPath),
                                  replacement->targetPath, nullptr);
  if (length == 0 || length >= sizeof replacement->targetPath) return false;
  char directory[kSystemPathSize];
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
  replacement->buffer = static_cast<char*>(malloc(kFileBufferSize));
  if (replacement->buffer) setvbuf(replacement->stream, replacement->buffer, _IOFBF, kFileBufferSize);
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
