/*
 * Appends a file to the caller's vector in chunks, so bytes already there stay in front and count
 * towards the limit.
 */
#include "palmdb/whole_file.h"

#include <cstdio>

bool readWholeFile(const char* path, size_t sizeLimit, std::vector<unsigned char>* bytes) {
  FILE* in = fopen(path, "rb");
  if (!in) return false;
  unsigned char chunk[1 << 14];
  size_t n;
  while (bytes->size() <= sizeLimit && (n = fread(chunk, 1, sizeof chunk, in)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + n);
  bool ok = !ferror(in);
  fclose(in);
  return ok;
}
