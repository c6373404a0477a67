/*
 * Loads each named file, looks inside its records and writes a listing to out, with failures going
 * to errors. One EnvelopeCoder serves all files in turn, so runList sets it up before the first
 * and releases it after the last. For each record, examineEnvelope streams the restored bytes
 * through keepHead, and the collected states and sizes then go to the writeDatabaseListing
 * overload that takes them.
 */
#include "palmdb/list.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace {

const char ListUsage[] = "usage: palmdb list FILE...\n";

// Reads one file and lists it; false (with the message written) when it
// cannot be read.
// A blank line parts the listings when one was written before.
bool listFile(const char* path, EnvelopeCoder* coder, TerminalEncoding terminal, bool* listedBefore, FILE* out,
              FILE* errors) {
  Database database;
  // Must come before loading: releaseDatabase below also runs when the file could not be opened
  // and nothing was filled in.
  initDatabase(&database);
  const bool ok = loadStoredDatabase("list", path, &database, errors);
  if (ok) {
    if (*listedBefore) fputc('\n', out);
    writeDatabaseListing(path, database, coder, terminal, out);
    *listedBefore = true;
  }
  releaseDatabase(&database);
  return ok;
}

}  // namespace


bool loadStoredDatabase(const char* command, const char* path, Database* database, FILE* errors) {
  FILE* in = fopen(path, "rb");
  if (!in) {
    fprintf(errors, "palmdb %s: %s: cannot open\n", command, path);
    return false;
  }
  LoadFailure failure;
  const bool ok = readDatabase(in, database, &failure);
  fclose(in);
  if (!ok) {
    char text[256];
    formatLoadFailure(failure, text, sizeof text);
    fprintf(errors, "palmdb %s: %s: %s\n", command, path, text);
  }
  return ok;
}

namespace {

// Where the first restored bytes go while the rest pass by.
struct RestoredHead {
  unsigned char* head;
  size_t headSize;
  size_t seen;
};

bool keepHead(void* context, const unsigned char* bytes, size_t size) {
  RestoredHead* kept = static_cast<RestoredHead*>(context);
  // seen counts bytes beyond headSize too, so this test keeps the subtraction below from wrapping.
  // With headSize 16 and pieces of 10, the first copies 10, the second 6, later ones nothing.
  if (kept->seen < kept->headSize) {
    const size_t n = std::min(size, kept->headSize - kept->seen);
    memcpy(kept->head + kept->seen, bytes, n);
  }
  kept->seen += size;
  // Going on after the head is full lets the stream be checked to its end.
  return true;
}

}  // namespace

EnvelopeState examineEnvelope(EnvelopeCoder* coder, const RecordBlock& block, uint32_t* originalSize,
                              unsigned char* head, size_t headSize) {
  const unsigned char* body = recordBody(&block);
  if (!hasEnvelopeMagic(body, block.size)) return PlainBody;
  if (!envelopeHeaderValid(body, block.size, originalSize)) return DamagedEnvelope;
  RestoredHead kept = {head, head ? headSize : 0, 0};
  return restoreEnvelopeInPieces(coder, body, block.size, keepHead, &kept) ? WholeEnvelope : DamagedEnvelope;
}

void writeDatabaseListing(const char* label, const Database& database, EnvelopeCoder* coder, TerminalEncoding terminal,
                          FILE* out) {
  std::vector<EnvelopeLook> looks;
  for (int32_t i = 0; i < database.recordCount; ++i) {
    uint32_t originalSize = 0;
    const EnvelopeState state = examineEnvelope(coder, *database.records[i], &originalSize);
    // The header's claimed size can be set before the stream proves damaged, so it counts only for
    // a whole envelope.
    looks.push_back({state, state == WholeEnvelope ? originalSize : 0});
  }
  writeDatabaseListing(label, database, looks, terminal, out);
}

int runList(int argc, const char* const* argv, TerminalEncoding terminal, FILE* out, FILE* errors) {
  int first = 0;
  if (argc >= 1 && (strcmp(argv[0], "-h") == 0 || strcmp(argv[0], "--help") == 0)) {
    fputs(ListUsage, out);
    return 0;
  }
  if (argc >= 1 && strcmp(argv[0], "--") == 0) first = 1;
  else if (argc >= 1 && argv[0][0] == '-' && argv[0][1] != '\0') first = argc;  // an unknown option
  // An unknown option set first to argc and so ends here like a missing file name; a lone "-" is
  // taken as a path.
  if (first >= argc) {
    fputs(ListUsage, errors);
    return 2;
  }
  EnvelopeCoder coder;
  initEnvelopeCoder(&coder);
  int status = 0;
  bool listedBefore = false;
  for (int i = first; i < argc; ++i)
    if (!listFile(argv[i], &coder, terminal, &listedBefore, out, errors)) status = 1;
  releaseEnvelopeCoder(&coder);
  return status;
}
