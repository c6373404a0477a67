// Fuzz target: restoreEnvelope, the one restoring every program uses, on an
// arbitrary record body, into a destination of exactly the size the header
// claims (none for an empty original), as the programs give it. The
// streaming restore (restoreEnvelopeInPieces) must agree with it: the same
// answer, and for a body that restores the same bytes in pieces no larger
// than promised, never more than the claimed size in all. A body that
// is restored is compressed again; when that gives an envelope, restoring
// it must give the restored bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/record_envelope.h"

namespace {

EnvelopeCoder coder;  // reused across inputs, as the run reuses it across records
bool coderReady = false;

// The original bytes of body, in an allocation of exactly their size (null
// for none); false when body is no envelope that restores.
bool restored(const unsigned char* body, int32_t size, unsigned char** original, uint32_t* originalSize) {
  *original = nullptr;
  *originalSize = 0;
  if (!envelopeHeaderValid(body, size, originalSize)) return false;
  if (*originalSize > 0) {
    *original = static_cast<unsigned char*>(malloc(*originalSize));
    if (!*original) abort();
  }
  if (restoreEnvelope(&coder, body, size, *original)) return true;
  free(*original);
  *original = nullptr;
  return false;
}

// Collects the pieces of a streaming restore, checking each one's size.
bool collectPiece(void* context, const unsigned char* bytes, size_t size) {
  if (size == 0 || size > RestoredPieceSize) abort();
  std::vector<unsigned char>* pieces = static_cast<std::vector<unsigned char>*>(context);
  pieces->insert(pieces->end(), bytes, bytes + size);
  return true;
}

// The streaming restore gives what the restore in memory gave.
void checkPieces(const unsigned char* body, int32_t size, bool wasRestored, const unsigned char* original,
                 uint32_t originalSize) {
  std::vector<unsigned char> pieces;
  const bool inPieces = restoreEnvelopeInPieces(&coder, body, size, collectPiece, &pieces);
  if (inPieces != wasRestored) abort();
  uint32_t claimed = 0;
  if (envelopeHeaderValid(body, size, &claimed) && pieces.size() > claimed) abort();
  if (inPieces && pieces.size() != originalSize) abort();
  if (inPieces && originalSize > 0 && memcmp(pieces.data(), original, originalSize) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) return 0;
  if (!coderReady) {
    initEnvelopeCoder(&coder);
    coderReady = true;
  }
  // A copy of its own size, so that a read beyond the body shows.
  std::vector<unsigned char> body(data, data + size);
  unsigned char* original = nullptr;
  uint32_t originalSize = 0;
  const bool wasRestored = restored(body.data(), static_cast<int32_t>(size), &original, &originalSize);
  checkPieces(body.data(), static_cast<int32_t>(size), wasRestored, original, originalSize);
  if (!wasRestored) {
    // Not restored: the body is as it was.
    if (size > 0 && memcmp(body.data(), data, size) != 0) abort();
    return 0;
  }
  // The original compressed again, in a body of its own size.
  std::vector<unsigned char> packed(original, original + originalSize);
  int32_t packedSize = static_cast<int32_t>(originalSize);
  compressRecord(&coder, packed.data(), &packedSize);
  if (packedSize != static_cast<int32_t>(originalSize)) {
    unsigned char* again = nullptr;
    uint32_t againSize = 0;
    if (!restored(packed.data(), packedSize, &again, &againSize) || againSize != originalSize ||
        (originalSize > 0 && memcmp(again, original, originalSize) != 0))
      abort();
    free(again);
  }
  free(original);
  return 0;
}
