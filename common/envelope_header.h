// The header of the compressed record envelope (see record_envelope.h),
// apart from the zlib stream it heads: what a reader needs to tell an
// envelope, without zlib.
#ifndef PALMKEYS_COMMON_ENVELOPE_HEADER_H
#define PALMKEYS_COMMON_ENVELOPE_HEADER_H

#include <cstdint>

const uint32_t EnvelopeHeaderSize = 16;
extern const unsigned char EnvelopeMagic[8];

// Whether body (size bytes) starts with the envelope's magic words: an
// envelope, whole or damaged, rather than a plain record.
bool hasEnvelopeMagic(const unsigned char* body, int32_t size);

// Whether body (size bytes) is an envelope that can be restored: both magic
// words, a compressed size that with the header makes up the whole body, an
// original size the size field can hold. Sets *originalSize then.
bool envelopeHeaderValid(const unsigned char* body, int32_t size, uint32_t* originalSize);

#endif
