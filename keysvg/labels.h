// The label of a key part: its character, a symbol standing for it, or an icon.
#ifndef PALMKEYS_KEYSVG_LABELS_H
#define PALMKEYS_KEYSVG_LABELS_H

#include <cstdio>
#include <string>

#include "keysvg/keyboard.h"
#include "keysvg/layout.h"

// Writes the label of one key part after its paths. x is the key part's
// position in its row (before any turning), box the clamped box of its
// outline. Writes nothing for character 0 or under CrispMode.
void writeKeyLabel(FILE* out, const LayoutState& state, unsigned char character,
                   const KeyOutline& outline, double x, const KeyBox& box);

// What the label of a special key shows, as UTF-8 text, for a character
// that stands for a symbol: "←" for B, "↵" for R, "⇧" for S,
// "caps" for C, two marks like the icon for M, ... Empty for a character
// that shows itself (any other, the euro sign and "&", "<", ">" included).
std::string keySymbolText(unsigned char character);

#endif
