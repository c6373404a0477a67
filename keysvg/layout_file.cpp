#include "layout_file.h"

void readLayoutFile(FILE* in, LayoutState* state) {
  // Configuration files are not read yet.
  (void)in;
  (void)state;
}
