#include "labels.h"

void writeKeyLabel(FILE* out, const LayoutState& state, unsigned char character,
                   const KeyOutline& outline, double x, const KeyBox& box) {
  // Labels are not drawn yet.
  (void)out;
  (void)state;
  (void)character;
  (void)outline;
  (void)x;
  (void)box;
}
