// What recsqueeze needs from the system it runs on besides replacing a file
// (common/file_replacement.h): a message the user sees and the choice of a
// file. One source file per system implements it; nothing else knows which
// system it is.
#ifndef PALMKEYS_RECSQUEEZE_PLATFORM_H
#define PALMKEYS_RECSQUEEZE_PLATFORM_H

#include <cstddef>
#include <cstdio>

// The file dialog never returns more than this many characters.
const size_t DialogPathLength = 260;

// Shows text under caption and waits until the user has seen it.
void showPlatformMessage(const char* caption, const char* text);

// Asks the user for an existing file; false when the user declined or the
// question failed. path must hold DialogPathLength + 1 characters.
bool askForExistingFile(const char* title, char* path, size_t pathSize);

bool isDirectoryPath(const char* path);

#endif
