#include "common/record_envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/test_database.h"

namespace {

struct Coder {
  EnvelopeCoder coder;
  Coder() { initEnvelopeCoder(&coder); }
  ~Coder() { releaseEnvelopeCoder(&coder); }
};

// compressRecord on a copy of body; returns the body as it comes out.
Bytes compressed(EnvelopeCoder* coder, const Bytes& body) {
  Bytes work = body;
  int32_t size = static_cast<int32_t>(work.size());
  compressRecord(coder, work.data(), &size);
  work.resize(static_cast<size_t>(size));
  return work;
}

// The envelope as one fresh stream per record makes it, with as much room as
// the body is long, kept only when it is at most 96% of the body.
Bytes referenceEnvelope(const Bytes& body, uint32_t* streamLength) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  *streamLength = UINT32_MAX;
  if (n < 100 || n > 65000) return body;
  Bytes out(16 + n);
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
  stream.next_in = const_cast<unsigned char*>(body.data());
  stream.avail_in = n;
  stream.next_out = out.data() + 16;
  stream.avail_out = n;
  int result = deflate(&stream, Z_FINISH);
  uint32_t c = n - stream.avail_out;
  deflateEnd(&stream);
  *streamLength = result == Z_STREAM_END ? c : UINT32_MAX;
  if (result != Z_STREAM_END || (c + 16) * 100 > n * 96) return body;
  memcpy(out.data(), EnvelopeMagic, 8);
  writeU32BE(out.data() + 8, n);
  writeU32BE(out.data() + 12, c);
  out.resize(16 + c);
  return out;
}

// restoreEnvelope as every caller uses it: the original size from the
// header, a destination of exactly that many bytes (none for an empty
// original), so that a write beyond it shows under the address sanitizer.
// False, with restored left empty, when body is not restored.
bool restore(EnvelopeCoder* coder, const Bytes& body, Bytes* restored) {
  restored->clear();
  uint32_t originalSize = 0;
  if (!envelopeHeaderValid(body.data(), static_cast<int32_t>(body.size()), &originalSize)) return false;
  std::unique_ptr<unsigned char[]> dest(originalSize > 0 ? new unsigned char[originalSize] : nullptr);
  if (!restoreEnvelope(coder, body.data(), static_cast<int32_t>(body.size()), dest.get())) return false;
  restored->assign(dest.get(), dest.get() + originalSize);
  return true;
}

// n bytes whose first k are noise and the rest zeros: the more noise, the
// longer the stream.
Bytes mixed(size_t n, size_t k, uint32_t seed) {
  Bytes body = noise(k, seed);
  body.resize(n, 0);
  return body;
}

TEST(CompressRecord, HundredZeroBytesMakeThe28ByteEnvelope) {
  Coder c;
  const Bytes expected = {0x6E, 0xA8, 0xC2, 0x63, 0x21, 0x7B, 0xAB, 0x04, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00,
                          0x00, 0x0C, 0x78, 0xDA, 0x63, 0x60, 0xA0, 0x3D, 0x00, 0x00, 0x00, 0x64, 0x00, 0x01};
  EXPECT_EQ(compressed(&c.coder, zeros(100)), expected);
  // The same again on the reused stream.
  EXPECT_EQ(compressed(&c.coder, zeros(100)), expected);
}

TEST(CompressRecord, OnlyBodiesOf100To65000BytesAreTried) {
  Coder c;
  EXPECT_EQ(compressed(&c.coder, zeros(99)), zeros(99));
  EXPECT_EQ(compressed(&c.coder, zeros(100)).size(), 28u);
  EXPECT_LT(compressed(&c.coder, zeros(65000)).size(), 200u);
  EXPECT_EQ(compressed(&c.coder, zeros(65001)), zeros(65001));
  EXPECT_EQ(compressed(&c.coder, zeros(0)), zeros(0));
}

TEST(CompressRecord, EnvelopeKeptUpTo96PercentOfTheBody) {
  // For each size, find bodies whose stream is exactly at the limit and one
  // byte beyond it: the first is kept, the second is not.
  struct Case {
    size_t n;
    uint32_t limit;  // longest stream kept
  };
  const Case cases[] = {{100, 80}, {1000, 944}, {65000, 62384}};
  Coder c;
  for (const Case& test : cases) {
    bool sawLimit = false;
    bool sawBeyond = false;
    // The stream grows with the amount of noise; search for the amount that
    // reaches the limit, then look around it.
    size_t low = 0;
    size_t high = test.n;
    uint32_t length = 0;
    while (low < high) {
      size_t middle = (low + high) / 2;
      referenceEnvelope(mixed(test.n, middle, 7), &length);
      if (length < test.limit) low = middle + 1; else high = middle;
    }
    for (uint32_t seed = 7; seed < 40 && !(sawLimit && sawBeyond); ++seed) {
      for (size_t k = low > 6 ? low - 6 : 0; k < low + 6 && k <= test.n; ++k) {
        Bytes body = mixed(test.n, k, seed);
        Bytes expected = referenceEnvelope(body, &length);
        Bytes actual = compressed(&c.coder, body);
        ASSERT_EQ(actual, expected) << test.n << " " << k << " " << seed;
        if (length == test.limit) {
          sawLimit = true;
          EXPECT_EQ(actual.size(), test.limit + 16u);
        }
        if (length == test.limit + 1) {
          sawBeyond = true;
          EXPECT_EQ(actual, body);
        }
      }
    }
    EXPECT_TRUE(sawLimit) << test.n;
    EXPECT_TRUE(sawBeyond) << test.n;
  }
}

TEST(CompressRecord, ReusedStreamGivesTheBytesOfAFreshStream) {
  Coder c;
  uint32_t length;
  for (uint32_t i = 0; i < 300; ++i) {
    size_t n = 90 + (i * 7919u) % 5000;
    Bytes body = mixed(n, (i * 31u) % n, i);
    if (i % 5 == 0) body = noise(n, i);                 // fails, leaving the stream mid-way
    if (i % 7 == 0) for (size_t j = 0; j < n; ++j) body[j] = static_cast<unsigned char>("Palm text "[j % 10]);
    ASSERT_EQ(compressed(&c.coder, body), referenceEnvelope(body, &length)) << i;
  }
}

TEST(CompressRecord, AnEnvelopeIsWrappedAgainOnlyWhenThatPays) {
  Coder c;
  Bytes once = compressed(&c.coder, zeros(20000));
  ASSERT_EQ(memcmp(once.data(), EnvelopeMagic, 8), 0);
  EXPECT_EQ(compressed(&c.coder, once), once);  // a stream does not shrink again
  Bytes text;
  for (int i = 0; i < 400; ++i) text.insert(text.end(), {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  Bytes doubled = envelope(static_cast<uint32_t>(text.size()), text);  // a stored, uncompressed "stream"
  Bytes wrapped = compressed(&c.coder, doubled);
  ASSERT_LT(wrapped.size(), doubled.size());
  Bytes restored;
  ASSERT_TRUE(restore(&c.coder, wrapped, &restored));
  EXPECT_EQ(restored, doubled);  // one restoring pass undoes the outer envelope only
}

TEST(RestoreEnvelope, GivesBackTheOriginalAndCompressesToTheSameEnvelope) {
  Coder c;
  for (uint32_t i = 0; i < 50; ++i) {
    Bytes original = mixed(100 + i * 977, i * 300, i);
    Bytes packed = compressed(&c.coder, original);
    ASSERT_NE(packed, original) << i;
    Bytes restored;
    ASSERT_TRUE(restore(&c.coder, packed, &restored)) << i;
    EXPECT_EQ(restored, original);
    EXPECT_EQ(compressed(&c.coder, restored), packed);
  }
}

// An empty original needs no destination at all; its stream is still
// checked to its end. zlib's empty streams at level 9 and at its fastest
// level both restore.
TEST(RestoreEnvelope, OriginalSizeZeroGivesAnEmptyRecord) {
  Coder c;
  for (const Bytes& stream : {zlibStream({}), Bytes{0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}}) {
    const Bytes body = envelope(0, stream);
    for (bool withRoom : {false, true}) {
      unsigned char room = 0x5A;
      unsigned char* dest = withRoom ? &room : nullptr;
      EXPECT_TRUE(restoreEnvelope(&c.coder, body.data(), static_cast<int32_t>(body.size()), dest));
      EXPECT_EQ(room, 0x5A);  // nothing written
    }
    Bytes damaged = body;
    damaged.back() ^= 1;  // the check value of nothing is 1
    EXPECT_FALSE(restoreEnvelope(&c.coder, damaged.data(), static_cast<int32_t>(damaged.size()), nullptr));
  }
}

TEST(RestoreEnvelope, DamagedEnvelopesAreNotRestored) {
  const Bytes text = mixed(3000, 1000, 3);
  const Bytes stream = zlibStream(text);
  const uint32_t m = static_cast<uint32_t>(text.size());
  Bytes badMagic = envelope(m, stream);
  badMagic[7] ^= 1;
  Bytes badSecondWord = envelope(m, stream);
  badSecondWord[4] = 0;
  Bytes longer = envelope(m, stream);
  longer.push_back(0);  // compressed size + 16 no longer the record size
  Bytes shorter = envelope(m, stream);
  shorter.pop_back();
  Bytes badCheck = envelope(m, stream);
  badCheck.back() ^= 0xFF;
  Bytes badData = envelope(m, stream);
  badData[40] ^= 0x55;
  Bytes hugeCompressedSize = envelope(m, stream);
  writeU32BE(hugeCompressedSize.data() + 12, 0xFFFFFFF0);  // + 16 wraps in 32 bits
  const Bytes rows[] = {
      Bytes(EnvelopeMagic, EnvelopeMagic + 8),        // shorter than a header
      envelope(0, {}),                                   // 16 bytes, empty stream
      envelope(100, {}),                                 // 16 bytes, empty stream
      badMagic,
      badSecondWord,
      longer,
      shorter,
      badCheck,
      badData,
      hugeCompressedSize,
      envelope(m + 1, stream),                           // stream ends short of the stored size
      envelope(m - 1, stream),                           // stream does not fit the stored size
      envelope(0x80000000u, stream),                     // stored size beyond the size field
      envelope(m, zlibStream(Bytes(m, 'x'))) ,           // fine: control row, restored
  };
  Coder c;
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    Bytes restored;
    const bool control = i + 1 == sizeof rows / sizeof rows[0];
    EXPECT_EQ(restore(&c.coder, rows[i], &restored), control) << i;
    EXPECT_EQ(restored, control ? Bytes(m, 'x') : Bytes()) << i;
  }
}

TEST(RestoreEnvelope, PlainRecordsAreNoEnvelopes) {
  Coder c;
  for (const Bytes& body : {Bytes{}, zeros(15), zeros(16), noise(500, 1)}) {
    Bytes restored;
    EXPECT_FALSE(restore(&c.coder, body, &restored));
    unsigned char room[600];
    EXPECT_FALSE(restoreEnvelope(&c.coder, body.data(), static_cast<int32_t>(body.size()), room));
  }
}

// What a streaming restore handed on: every byte, the largest piece.
struct Pieces {
  Bytes bytes;
  size_t largest = 0;
  size_t refuseAfter = SIZE_MAX;  // the take refuses once this many bytes came
};

bool takePiece(void* context, const unsigned char* bytes, size_t size) {
  Pieces* pieces = static_cast<Pieces*>(context);
  pieces->bytes.insert(pieces->bytes.end(), bytes, bytes + size);
  pieces->largest = std::max(pieces->largest, size);
  return pieces->bytes.size() <= pieces->refuseAfter;
}

// The streaming restore agrees with the restore in memory on every body,
// whole or damaged, in pieces of at most RestoredPieceSize bytes, and never
// hands on more than the stored size: a stream that holds more stops there.
TEST(RestoreEnvelopeInPieces, AgreesWithTheRestoreInMemory) {
  const size_t piece = RestoredPieceSize;
  const Bytes big = mixed(static_cast<uint32_t>(3 * piece + 7), 5000, 9);
  const Bytes bigStream = zlibStream(big);
  const uint32_t m = static_cast<uint32_t>(big.size());
  Bytes badCheck = envelope(m, bigStream);
  badCheck.back() ^= 0xFF;
  const Bytes rows[] = {
      envelope(0, zlibStream({})),                       // empty original
      envelope(1, zlibStream({'a'})),                    // one byte
      envelope(static_cast<uint32_t>(piece), zlibStream(Bytes(piece, 'p'))),          // exactly one piece
      envelope(static_cast<uint32_t>(piece + 1), zlibStream(Bytes(piece + 1, 'p'))),  // one byte into a second
      envelope(m, bigStream),                            // several pieces
      envelope(static_cast<uint32_t>(piece + 1), bigStream),  // the stream holds far more than it claims
      envelope(m - 1, bigStream),                        // one byte more than it claims
      envelope(m + 1, bigStream),                        // ends short of its claim
      badCheck,                                          // every byte, then a wrong check value
      noise(500, 1),                                     // no envelope
  };
  Coder c;
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    Bytes restored;
    const bool inMemory = restore(&c.coder, rows[i], &restored);
    Pieces pieces;
    const int32_t size = static_cast<int32_t>(rows[i].size());
    EXPECT_EQ(restoreEnvelopeInPieces(&c.coder, rows[i].data(), size, takePiece, &pieces), inMemory) << i;
    EXPECT_LE(pieces.largest, piece) << i;
    uint32_t claimed = 0;
    if (envelopeHeaderValid(rows[i].data(), static_cast<int32_t>(rows[i].size()), &claimed)) {
      EXPECT_LE(pieces.bytes.size(), claimed) << i;
    }
    if (inMemory) {
      EXPECT_EQ(pieces.bytes, restored) << i;
    }
  }
}

// A take that refuses a piece ends the restore there, as a failure.
TEST(RestoreEnvelopeInPieces, RefusedPieceStopsTheRestore) {
  const Bytes original(4 * RestoredPieceSize, 'r');
  const Bytes body = envelope(static_cast<uint32_t>(original.size()), zlibStream(original));
  Coder c;
  Pieces pieces;
  pieces.refuseAfter = RestoredPieceSize;
  EXPECT_FALSE(restoreEnvelopeInPieces(&c.coder, body.data(), static_cast<int32_t>(body.size()), takePiece, &pieces));
  EXPECT_EQ(pieces.bytes.size(), 2 * RestoredPieceSize);
}

}  // namespace
