// The compressed record envelope: a 16-byte header (two magic words, the
// original size, the compressed size, all big-endian) followed by a zlib
// stream made at level 9. A record that cannot be compressed or restored
// stays exactly as it was; nothing here reports anything.
#ifndef PALMKEYS_COMMON_RECORD_ENVELOPE_H
#define PALMKEYS_COMMON_RECORD_ENVELOPE_H

#include <cstdint>

#include <zlib.h>

#include "common/envelope_header.h"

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

// Restores the envelope in body (size bytes) into dest: the one restoring
// of an envelope, wherever a record is restored. dest has room for the
// original size envelopeHeaderValid gives (null will do when that is 0).
// The stored size is a hard limit: inflating never writes beyond it, and
// a stream that would give more, or ends short of it, fails. False when
// body is no envelope that restores; what dest holds is then of no use and
// the record stays as it was.
bool restoreEnvelope(EnvelopeCoder* coder, const unsigned char* body, int32_t size, unsigned char* dest);

#endif
