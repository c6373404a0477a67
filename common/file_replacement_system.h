// What each system's source file (file_replacement_posix.cpp,
// file_replacement_win32.cpp) gives the steps every system shares
// (file_replacement.cpp): finding the file to replace, making the
// temporary file beside it, and the background sync.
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

// Waits for the background sync to finish what it does and ends its
// thread; false if any of its syncs failed. Harmless without one.
bool stopBackgroundSync(FileReplacement* replacement);

#endif
