// The label of a key part: its character, a symbol standing for it, or an icon.
#ifndef PALMKEYS_KEYSVG_LABELS_H
#define PALMKEYS_KEYSVG_LABELS_H

#include <cstdio>

#include "keysvg/keyboard.h"
#include "keysvg/layout.h"

// Writes the label of one key part after its paths. x is the key part's
// position in its row (before any turning), box the clamped box of its
// outline. Writes nothing for character 0 or under CrispMode.
void writeKeyLabel(FILE* out, const LayoutState& state, unsigned char character,
                   const KeyOutline& outline, double x, const KeyBox& box);

#endif
