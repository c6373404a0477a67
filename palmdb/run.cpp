/*
 * Turns one palmdb command line into an exit status. runSubcommand answers help and version
 * requests itself, then matches the first argument by name and hands the rest to that subcommand's
 * function. The functions here check their arguments before they touch a file: a wrong form gives
 * 2 with the usage, a failure in the work gives 1. The status travels back through runPalmdb,
 * which looks at out only once the subcommand is done, so a lost output is noticed whichever
 * branch printed it.
 */
#include "palmdb/run.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/file_replacement.h"
#include "common/output_check.h"
#include "palmdb/bmpcheck.h"
#include "palmdb/extract.h"
#include "palmdb/list.h"
#include "palmdb/pack.h"
#include "palmdb/png.h"
#include "palmdb/skin_layout.h"
#include "palmdb/whole_file.h"
#include "palmkeys_version.h"

namespace {

const char PackUsage[] = "usage: palmdb pack [-n NAME] OUTPUT ID:BITMAP...\n";
const char PngUsage[] = "usage: palmdb png BITMAP PNG\n";
const char BmpCheckUsage[] = "usage: palmdb bmpcheck BMP WIDTH HEIGHT\n";
const char SkinLayoutUsage[] = "usage: palmdb skinlayout\n";
const char Usage[] =
    "usage: palmdb pack [-n NAME] OUTPUT ID:BITMAP...\n"
    "       palmdb png BITMAP PNG\n"
    "       palmdb list FILE...\n"
    "       palmdb extract [-f] FILE DIR\n"
    "       palmdb bmpcheck BMP WIDTH HEIGHT\n"
    "       palmdb skinlayout\n";

bool isHelp(const char* argument) {
  return strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0;
}

// A picture side as palettize's 16-bit fields hold it: decimal, 0 to 65535.
bool parseSide(const char* text, int32_t* side) {
  // The loop below would let an empty text through as 0.
  if (*text == '\0') return false;
  int32_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Checked after each digit, so value is at most 65535 when the next one is added: 65535 * 10 +
    // 9 = 655359 still fits, and no run of digits can overflow. "65536" passes through 6553 and is
    // refused at its last digit.
    if (value > 65535) return false;
  }
  *side = value;
  return true;
}

int runPack(int argc, const char* const* argv, uint32_t palmDate, FILE* errors) {
  SkinPackRun run;
  char error[512];
  // A fault in the arguments is reported here with the usage and gives 2; runSkinPack gets errors
  // for its own messages, and its status is passed on as it is.
  if (!parseSkinPackArguments(argc, argv, &run, error, sizeof error)) {
    fprintf(errors, "palmdb pack: %s\n%s", error, PackUsage);
    return 2;
  }
  return runSkinPack(run, palmDate, errors);
}

int runPng(int argc, const char* const* argv, FILE* errors) {
  if (argc != 2) {
    fprintf(errors, "palmdb png: takes a bitmap and a PNG\n%s", PngUsage);
    return 2;
  }
  // The header first, against the file's size: a bitmap claiming more
  // than a preview may have, or more than the file holds, is refused
  // before the rest is read.
  std::vector<unsigned char> bitmap;
  struct stat status;
  // With a limit of 0 reading stops after the first chunk, at most 16384 bytes, so the full size
  // has to come from stat.
  if (!readWholeFile(argv[0], 0, &bitmap) || stat(argv[0], &status) != 0) {
    fprintf(errors, "palmdb png: cannot read %s\n", argv[0]);
    return 1;
  }
  uint64_t size = static_cast<uint64_t>(status.st_size);
  PreviewRefusal refusal = checkPreview(bitmap.data(), size);
  std::vector<unsigned char> png;
  if (refusal == PreviewMade) {
    // readWholeFile appends: without this the beginning read above would stand in front of the
    // whole file.
    bitmap.clear();
    if (!readWholeFile(argv[0], static_cast<size_t>(status.st_size), &bitmap)) {
      fprintf(errors, "palmdb png: cannot read %s\n", argv[0]);
      return 1;
    }
    // The file may have changed since stat, so from here on the size is that of the bytes really
    // held.
    size = bitmap.size();
    refusal = encodePalmBitmapPng(bitmap.data(), bitmap.size(), &png);
  }
  // Reached from either check; bitmap and size are still the ones the refusal was decided on.
  if (refusal != PreviewMade) {
    fprintf(errors, "palmdb png: %s: %s\n", argv[0], describePreviewRefusal(refusal, bitmap.data(), size).c_str());
    return 1;
  }
  // Replaced as every other output is: a failed write leaves what stood
  // there, a device is written directly, a link is followed.
  FileReplacement replacement;
  initFileReplacement(&replacement, FileReplacementOptions{".palmdb-", false});
  // Each step runs only if the one before it succeeded, so a short write never reaches the commit.
  const bool ok = beginFileReplacement(&replacement, argv[1]) &&
                  fwrite(png.data(), 1, png.size(), replacement.stream) == png.size() &&
                  commitFileReplacement(&replacement);
  // Runs after success and failure alike, once ok is settled.
  abandonFileReplacement(&replacement);
  if (!ok) {
    fprintf(errors, "palmdb png: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

int runBmpCheck(int argc, const char* const* argv, FILE* errors) {
  int32_t width = 0, height = 0;
  // The count is tested first, so argv[1] and argv[2] are read only when they exist; the message
  // below repeats that test to tell the two faults apart.
  if (argc != 3 || !parseSide(argv[1], &width) || !parseSide(argv[2], &height)) {
    fprintf(errors, "palmdb bmpcheck: %s\n%s",
            argc != 3 ? "takes a BMP, a width and a height" : "a side is not a number of 0 to 65535",
            BmpCheckUsage);
    return 2;
  }
  std::vector<unsigned char> file;
  // SIZE_MAX sets no limit: the check gets the complete file.
  if (!readWholeFile(argv[0], SIZE_MAX, &file)) {
    fprintf(errors, "palmdb bmpcheck: cannot read %s\n", argv[0]);
    return 1;
  }
  const BmpCheck check = checkBmp24(file.data(), file.size(), width, height);
  if (check.status == BmpFits) return 0;
  char reason[256];
  formatBmpCheck(check, width, height, reason, sizeof reason);
  fprintf(errors, "palmdb bmpcheck: %s: not an uncompressed 24-bit BMP as palettize needs: %s\n", argv[0],
          reason);
  return 1;
}

int runSkinLayout(int argc, FILE* out, FILE* errors) {
  if (argc != 0) {
    fprintf(errors, "palmdb skinlayout: takes no argument\n%s", SkinLayoutUsage);
    return 2;
  }
  writeSkinLayout(out);
  return 0;
}

int runSubcommand(int argc, const char* const* argv, uint32_t palmDate, TerminalEncoding terminal, FILE* out,
                  FILE* errors) {
  if (argc < 1) {
    fputs(Usage, errors);
    return 2;
  }
  const char* subcommand = argv[0];
  // Help for the program, or for one subcommand ("palmdb png -h").
  const char* help = isHelp(subcommand) ? Usage : nullptr;
  // Decided before any subcommand runs, so "palmdb pack -h" never reaches runPack. For list and
  // extract help stays null here, and they receive the -h as their own first argument.
  if (argc >= 2 && isHelp(argv[1])) {
    if (strcmp(subcommand, "pack") == 0) help = PackUsage;
    if (strcmp(subcommand, "png") == 0) help = PngUsage;
    if (strcmp(subcommand, "bmpcheck") == 0) help = BmpCheckUsage;
    if (strcmp(subcommand, "skinlayout") == 0) help = SkinLayoutUsage;
  }
  if (help) {
    fputs(help, out);
    return 0;
  }
  if (strcmp(subcommand, "--version") == 0) {
    fputs("palmdb (palmkeys) " PALMKEYS_VERSION "\n", out);
    return 0;
  }
  // The subcommand's name is dropped, so argv[0] is the first real argument in the functions
  // called below.
  if (strcmp(subcommand, "pack") == 0) return runPack(argc - 1, argv + 1, palmDate, errors);
  if (strcmp(subcommand, "png") == 0) return runPng(argc - 1, argv + 1, errors);
  if (strcmp(subcommand, "list") == 0) return runList(argc - 1, argv + 1, terminal, out, errors);
  if (strcmp(subcommand, "extract") == 0) return runExtract(argc - 1, argv + 1, out, errors);
  if (strcmp(subcommand, "bmpcheck") == 0) return runBmpCheck(argc - 1, argv + 1, errors);
  if (strcmp(subcommand, "skinlayout") == 0) return runSkinLayout(argc - 1, out, errors);
  fprintf(errors, "palmdb: unknown subcommand %s\n%s", subcommand, Usage);
  return 2;
}

}  // namespace

int runPalmdb(int argc, const char* const* argv, uint32_t palmDate, TerminalEncoding terminal, FILE* out,
              FILE* errors) {
  const int status = runSubcommand(argc, argv, palmDate, terminal, out, errors);
  // Asked after every run, even a failed one, since a subcommand may have printed something before
  // it failed.
  if (outputWritten(out)) return status;
  fputs("palmdb: cannot write standard output\n", errors);
  // Only a success is turned into 1; a status that already tells of a failure, such as 2, is kept.
  return status == 0 ? 1 : status;
}
