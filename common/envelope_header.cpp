#include "common/envelope_header.h"

#include <climits>
#include <cstring>

#include "common/byte_order.h"

const unsigned char EnvelopeMagic[8] = {0x6E, 0xA8, 0xC2, 0x63, 0x21, 0x7B, 0xAB, 0x04};

namespace {

// Deflate's densest code is a match of 258 bytes in 2 bits (1-bit length
// and distance codes), so no zlib stream of c bytes inflates to more than
// 1032 * c bytes.
const uint64_t LargestInflationRatio = 1032;

}  // namespace

bool hasEnvelopeMagic(const unsigned char* body, int32_t size) {
  return size >= static_cast<int32_t>(sizeof EnvelopeMagic) && memcmp(body, EnvelopeMagic, sizeof EnvelopeMagic) == 0;
}

bool envelopeHeaderValid(const unsigned char* body, int32_t size, uint32_t* originalSize) {
  if (size < static_cast<int32_t>(EnvelopeHeaderSize) || !hasEnvelopeMagic(body, size)) return false;
  const uint32_t c = readU32BE(body + 12);
  if (static_cast<uint64_t>(c) + EnvelopeHeaderSize != static_cast<uint64_t>(size)) return false;
  // An original size beyond the signed size field cannot be held.
  const uint32_t m = readU32BE(body + 8);
  if (m > static_cast<uint32_t>(INT32_MAX)) return false;
  // An original size that the stream cannot possibly fill would fail in
  // inflate anyway; refusing it first keeps a hostile envelope from
  // claiming gigabytes.
  if (m > c * LargestInflationRatio) return false;
  *originalSize = m;
  return true;
}
