#include "recsqueeze/reference.h"

#include <cstdlib>
#include <cstring>

#include "common/record_envelope.h"

namespace {

// Replaces the block in *slot by a new block holding the original bytes
// when its body is an envelope that can be restored; the old block is
// freed then.
void restoreIntoOwnBlock(EnvelopeCoder* coder, RecordBlock** slot) {
  RecordBlock* old = *slot;
  uint32_t originalSize = 0;
  if (!envelopeHeaderValid(recordBody(old), old->size, &originalSize)) return;
  RecordBlock* fresh = allocateRecordBlock(originalSize);
  if (!fresh) return;
  if (!restoreEnvelope(coder, recordBody(old), old->size, recordBody(fresh))) {
    free(fresh);
    return;
  }
  // Every field of the old block but those that make the new one.
  unsigned char* body = recordBody(fresh);
  memcpy(fresh, old, sizeof(RecordBlock));
  fresh->size = static_cast<int32_t>(originalSize);
  fresh->ownAllocation = true;
  fresh->body = body;
  freeRecordBlock(old);
  *slot = fresh;
}

}  // namespace

void processRecordsInMemory(Database* database, const RecordRules& rules, int64_t* before, int64_t* after) {
  EnvelopeCoder coder;
  initEnvelopeCoder(&coder);
  *before = *after = 0;
  for (int32_t i = 0; i < database->recordCount; ++i) {
    RecordBlock** slot = &database->records[i];
    *before += (*slot)->size;
    if (compressesRecord(rules, i))
      compressRecord(&coder, recordBody(*slot), &(*slot)->size);
    else
      restoreIntoOwnBlock(&coder, slot);
    *after += (*slot)->size;
  }
  releaseEnvelopeCoder(&coder);
}
