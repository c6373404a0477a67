// Windows: the real message box and file-open dialog.
#include "recsqueeze/platform.h"

#include <windows.h>
#include <commdlg.h>
#include <io.h>

#include <cstdlib>
#include <cstring>

namespace {

// Each text and pattern ends with a zero byte, the list with a second one
// (the literal's own terminator).
const char DialogFilter[] = "Palm databases\0*.prc;*.pdb\0All files\0*.*\0";

}  // namespace

void showPlatformMessage(const char* caption, const char* text) {
  MessageBoxA(nullptr, text, caption, 0);
}

bool askForExistingFile(const char* title, char* path, size_t pathSize) {
  if (pathSize < DialogPathLength + 1) return false;
  OPENFILENAMEA dialog;
  memset(&dialog, 0, sizeof dialog);
  // The size of the structure as Windows NT 4 knew it: 76 bytes on 32-bit
  // Windows; on 64-bit Windows its pointers make it larger.
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = nullptr;
  dialog.hInstance = nullptr;
  dialog.lpstrFilter = DialogFilter;
  dialog.nFilterIndex = 1;
  path[0] = '\0';
  dialog.lpstrFile = path;
  dialog.nMaxFile = static_cast<DWORD>(DialogPathLength);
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
