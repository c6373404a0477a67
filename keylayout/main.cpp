// keylayout: checks keysvg layout files and prints the built-in layout.
#include <cstdio>

#include "keylayout/run.h"

int main(int argc, char** argv) {
  return runKeylayout(argc - 1, argv + 1, stdout, stderr);
}
