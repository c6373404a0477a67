// Fuzz target: restoreRecord on an arbitrary record body. A body that is
// restored is compressed again; when that gives an envelope, restoring it
// must give the restored bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/palm_database.h"
#include "common/record_envelope.h"

namespace {

EnvelopeCoder coder;  // reused across inputs, as the run reuses it across records
bool coderReady = false;

RecordBlock* blockWith(const uint8_t* data, size_t size) {
  RecordBlock* block = allocateRecordBlock(static_cast<int64_t>(size));
  if (!block) abort();
  if (size > 0) memcpy(recordBody(block), data, size);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!coderReady) {
    initEnvelopeCoder(&coder);
    coderReady = true;
  }
  RecordBlock* block = blockWith(data, size);
  RecordBlock* original = block;
  restoreRecord(&coder, &block);
  if (block == original) {
    // Left as it was: byte for byte.
    if (block->size != static_cast<int32_t>(size) ||
        (size > 0 && memcmp(recordBody(block), data, size) != 0))
      abort();
    free(block);
    return 0;
  }
  const int32_t restoredSize = block->size;
  RecordBlock* packed = blockWith(recordBody(block), static_cast<size_t>(restoredSize));
  compressRecord(&coder, recordBody(packed), &packed->size);
  if (packed->size != restoredSize) {
    restoreRecord(&coder, &packed);
    if (packed->size != restoredSize ||
        memcmp(recordBody(packed), recordBody(block), static_cast<size_t>(restoredSize)) != 0)
      abort();
  }
  free(packed);
  free(block);
  return 0;
}
