// The compressed record envelope: a 16-byte header (two magic words, the
// original size, the compressed size, all big-endian) followed by a zlib
// stream made at level 9. A record that cannot be compressed or restored
// stays exactly as it was; nothing here reports anything.
#ifndef PALMKEYS_RECSQUEEZE_ENVELOPE_H
#define PALMKEYS_RECSQUEEZE_ENVELOPE_H

#include <cstdint>

#include <zlib.h>

#include "common/envelope_header.h"
#include "common/palm_database.h"

const int32_t SmallestCompressedBody = 100;
const int32_t LargestCompressedBody = 65000;

// The zlib streams and the output buffer, made once and reset for every
// record. zlib clears about 256 KiB of state for each new deflate stream;
// a reset stream produces the same bytes without that cost.
struct EnvelopeCoder {
  z_stream deflater;
  bool deflaterReady;
  z_stream inflater;
  bool inflaterReady;
  unsigned char* buffer;  // LargestCompressedBody bytes once allocated
};

void initEnvelopeCoder(EnvelopeCoder* coder);
// Ends both streams and frees the buffer; harmless to repeat.
void releaseEnvelopeCoder(EnvelopeCoder* coder);

// Replaces the body by an envelope when the envelope is at most 96% of it.
// The body is rewritten in place; size becomes the envelope's length.
void compressRecord(EnvelopeCoder* coder, unsigned char* body, int32_t* size);

// Replaces the block in *slot by a new block holding the original bytes when
// its body is a valid envelope; the old block is freed then.
void restoreRecord(EnvelopeCoder* coder, RecordBlock** slot);

// Inflates the stream of the envelope in body into dest, which has room for
// exactly originalSize bytes (as envelopeHeaderValid gave it). True when the
// stream is whole and fills dest exactly; otherwise what dest holds is of no
// use and the record must stay as it was.
bool inflateEnvelope(EnvelopeCoder* coder, const unsigned char* body, int32_t size, unsigned char* dest,
                     uint32_t originalSize);

#endif
