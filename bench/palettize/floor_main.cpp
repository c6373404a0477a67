// The least any converter must do, as a process of its own so that the
// benchmark times it exactly as it times palettize:
//
//   palettize_floor [-plain] input output bytes
//
// Reads the whole input with one read and writes bytes bytes (palettize's
// output size) to output with one write, both buffers allocated as
// palettize allocates its own; with -plain, by malloc, as palettize did
// before (then every 4 KiB page of them is faulted in on its own). No
// conversion, no checks, no temporary file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/large_buffer.h"

unsigned char* allocate(bool plain, size_t size) {
  return plain ? static_cast<unsigned char*>(malloc(size > 0 ? size : 1)) : allocateLargeBuffer(size);
}

int main(int argc, char** argv) {
  const bool plain = argc == 5 && strcmp(argv[1], "-plain") == 0;
  if (argc != (plain ? 5 : 4)) {
    fprintf(stderr, "usage: palettize_floor [-plain] input output bytes\n");
    return 2;
  }
  argv += plain ? 1 : 0;
  FILE* in = fopen(argv[1], "rb");
  if (!in || fseek(in, 0, SEEK_END) != 0) return 3;
  const long length = ftell(in);
  if (length < 0 || fseek(in, 0, SEEK_SET) != 0) return 3;
  const size_t inputSize = static_cast<size_t>(length);
  const size_t outputSize = strtoul(argv[3], nullptr, 10);
  unsigned char* input = allocate(plain, inputSize);
  unsigned char* output = allocate(plain, outputSize);
  if (!input || !output || fread(input, 1, inputSize, in) != inputSize) return 3;
  fclose(in);
  // Something of the input in every byte, so that neither buffer is skipped.
  memset(output, inputSize > 0 ? input[inputSize / 2] : 0, outputSize);
  FILE* out = fopen(argv[2], "wb");
  if (!out || fwrite(output, 1, outputSize, out) != outputSize || fclose(out) != 0) return 3;
  free(input);
  free(output);
  return 0;
}
