// Reader of layout configuration files.
#ifndef PALMKEYS_KEYSVG_LAYOUT_FILE_H
#define PALMKEYS_KEYSVG_LAYOUT_FILE_H

#include <cstdio>

#include "layout.h"

// Reads a layout configuration file from an open stream to its end and
// applies what it sets to state. Reads state->TurnedLayout to choose which
// orientation's sections apply. Never reports anything.
void readLayoutFile(FILE* in, LayoutState* state);

#endif
