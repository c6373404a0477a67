#include "palmdb/run.h"

#include <cstring>
#include <vector>

#include "palmdb/extract.h"
#include "palmdb/list.h"
#include "palmdb/pack.h"
#include "palmdb/png.h"

namespace {

const char Usage[] =
    "usage: palmdb pack [-n NAME] OUTPUT ID:BITMAP...\n"
    "       palmdb png BITMAP PNG\n"
    "       palmdb list FILE...\n"
    "       palmdb extract [-f] FILE DIR\n";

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

int runPack(int argc, const char* const* argv, uint32_t palmDate, FILE* errors) {
  SkinPackRun run;
  char error[512];
  if (!parseSkinPackArguments(argc, argv, &run, error, sizeof error)) {
    fprintf(errors, "palmdb pack: %s\n", error);
    return 2;
  }
  return runSkinPack(run, palmDate, errors);
}

int runPng(int argc, const char* const* argv, FILE* errors) {
  if (argc != 2) {
    fprintf(errors, "usage: palmdb png BITMAP PNG\n");
    return 2;
  }
  std::vector<unsigned char> bitmap;
  if (!readFile(argv[0], &bitmap)) {
    fprintf(errors, "palmdb png: cannot read %s\n", argv[0]);
    return 1;
  }
  std::vector<unsigned char> png;
  if (const char* reason = encodePalmBitmapPng(bitmap.data(), bitmap.size(), &png)) {
    fprintf(errors, "palmdb png: %s: %s\n", argv[0], reason);
    return 1;
  }
  FILE* out = fopen(argv[1], "wb");
  bool ok = out && fwrite(png.data(), 1, png.size(), out) == png.size();
  if (out) ok = fclose(out) == 0 && ok;
  if (!ok) {
    if (out) remove(argv[1]);
    fprintf(errors, "palmdb png: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

}  // namespace

int runPalmdb(int argc, const char* const* argv, uint32_t palmDate, FILE* out, FILE* errors) {
  if (argc >= 1 && (strcmp(argv[0], "-h") == 0 || strcmp(argv[0], "--help") == 0)) {
    fputs(Usage, out);
    return 0;
  }
  if (argc >= 1 && strcmp(argv[0], "pack") == 0) return runPack(argc - 1, argv + 1, palmDate, errors);
  if (argc >= 1 && strcmp(argv[0], "png") == 0) return runPng(argc - 1, argv + 1, errors);
  if (argc >= 1 && strcmp(argv[0], "list") == 0) return runList(argc - 1, argv + 1, out, errors);
  if (argc >= 1 && strcmp(argv[0], "extract") == 0) return runExtract(argc - 1, argv + 1, out, errors);
  fputs(Usage, errors);
  return 2;
}
