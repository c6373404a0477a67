// palmbitmap-png BITMAP PNG: writes the preview of a Palm bitmap.
#include <cstdio>
#include <vector>

#include "palm_bitmap_png.h"

namespace {

// Bytes are appended chunk by chunk; the ferror check tells a read error from the end of the file,
// as fread stops on both.
bool readFile(const char* path, std::vector<unsigned char>* bytes) {
  FILE* in = fopen(path, "rb");
  if (!in) return false;
  unsigned char chunk[1 << 14];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  bool ok = !ferror(in);
  fclose(in);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: palmbitmap-png BITMAP PNG\n");
    return 2;
  }
  std::vector<unsigned char> bitmap;
  if (!readFile(argv[1], &bitmap)) {
    fprintf(stderr, "palmbitmap-png: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> png;
  // The encoder returns null on success, otherwise the text of its complaint. It runs before the
  // output is opened, so a rejected bitmap leaves an existing output file as it was.
  if (const char* reason = encodePalmBitmapPng(bitmap.data(), bitmap.size(), &png)) {
    fprintf(stderr, "palmbitmap-png: %s: %s\n", argv[1], reason);
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    fprintf(stderr, "palmbitmap-png: cannot write %s\n", argv[2]);
    return 1;
  }
  bool ok = fwrite(png.data(), 1, png.size(), out) == png.size();
  // Closing flushes the last buffered bytes and can fail by itself; either failure removes the
  // incomplete picture.
  ok = fclose(out) == 0 && ok;
  if (!ok) {
    remove(argv[2]);
    fprintf(stderr, "palmbitmap-png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
