// Whether what a program wrote on a stream got out: a write to standard
// output may fail (a full disk, /dev/full) where nothing else tells of it,
// since the bytes wait in the stream's buffer until it is flushed.
#ifndef PALMKEYS_COMMON_OUTPUT_CHECK_H
#define PALMKEYS_COMMON_OUTPUT_CHECK_H

#include <cstdio>

// Flushes out; false when that or any earlier write on it failed.
inline bool outputWritten(FILE* out) {
  return fflush(out) == 0 && !ferror(out);
}

#endif
