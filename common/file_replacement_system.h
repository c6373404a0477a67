// What each system's source file (file_replacement_posix.cpp,
// file_replacement_win32.cpp) gives the steps every system shares
// (file_replacement.cpp): finding the file to replace and making the
// temporary file beside it.
#ifndef PALMKEYS_COMMON_FILE_REPLACEMENT_SYSTEM_H
#define PALMKEYS_COMMON_FILE_REPLACEMENT_SYSTEM_H

#include <cstdio>

#include "common/file_replacement.h"

// Sets the target, its permissions and whether it is written directly;
// false for what opening path for writing would refuse.
bool resolveReplacementTarget(FileReplacement* replacement, const char* path);

// Creates the temporary file in the target's folder and names it in
// tempPath; null (tempPath empty) if it cannot.
FILE* openReplacementTemporaryFile(FileReplacement* replacement);

#endif
