#include "common/record_envelope.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/byte_order.h"

namespace {

// A fresh stream the first time, a reset one afterwards; false when zlib
// cannot give either (the record then stays as it was).
bool readyDeflater(EnvelopeCoder* coder) {
  if (coder->deflaterReady) {
    if (deflateReset(&coder->deflater) == Z_OK) return true;
    deflateEnd(&coder->deflater);
    coder->deflaterReady = false;
    return false;
  }
  memset(&coder->deflater, 0, sizeof coder->deflater);
  if (deflateInit(&coder->deflater, 9) != Z_OK) return false;
  coder->deflaterReady = true;
  return true;
}

bool readyInflater(EnvelopeCoder* coder) {
  if (coder->inflaterReady) {
    if (inflateReset(&coder->inflater) == Z_OK) return true;
    inflateEnd(&coder->inflater);
    coder->inflaterReady = false;
    return false;
  }
  memset(&coder->inflater, 0, sizeof coder->inflater);
  if (inflateInit(&coder->inflater) != Z_OK) return false;
  coder->inflaterReady = true;
  return true;
}

// Readies the inflater on the stream of the envelope in body; the original
// size it claims, which is all the output it may give. False when body is
// no envelope that can be restored, or zlib cannot give a stream.
bool startRestoring(EnvelopeCoder* coder, const unsigned char* body, int32_t size, uint32_t* originalSize) {
  if (!envelopeHeaderValid(body, size, originalSize) || !readyInflater(coder)) return false;
  coder->inflater.next_in = const_cast<unsigned char*>(body + EnvelopeHeaderSize);
  coder->inflater.avail_in = static_cast<uInt>(size) - EnvelopeHeaderSize;
  return true;
}

// Inflates the envelope in body into window, windowSize bytes at a time,
// handing each filled window to take (when given). The stored size is a
// hard limit: the output room given never passes it, so that a stream
// claiming less than it holds stops there, and fails. The last window (the
// only one when it holds the whole original) is inflated with Z_FINISH,
// which spares zlib its own copy of the window.
bool inflateEnvelope(EnvelopeCoder* coder, const unsigned char* body, int32_t size, unsigned char* window,
                     size_t windowSize, TakeRestoredPiece take, void* context) {
  uint32_t originalSize = 0;
  if (!startRestoring(coder, body, size, &originalSize)) return false;
  // zlib refuses a null output even when there is no room to fill; an
  // empty original still has its stream checked to its end.
  unsigned char none = 0;
  z_stream* stream = &coder->inflater;
  uint32_t remaining = originalSize;
  for (;;) {
    const bool last = remaining <= windowSize;
    const uint32_t room = last ? remaining : static_cast<uint32_t>(windowSize);
    stream->next_out = window ? window : &none;
    stream->avail_out = window ? room : 0;
    const int result = inflate(stream, last ? Z_FINISH : Z_NO_FLUSH);
    const uint32_t produced = room - stream->avail_out;
    remaining -= produced;
    if (take && produced > 0 && !take(context, window, produced)) return false;
    // A stream that ends short of the stored size is as damaged as one
    // that does not fit; Z_BUF_ERROR before the last window means the
    // input ran out.
    if (last || result != Z_OK) return result == Z_STREAM_END && remaining == 0;
  }
}

}  // namespace

void initEnvelopeCoder(EnvelopeCoder* coder) {
  memset(coder, 0, sizeof *coder);
}

void releaseEnvelopeCoder(EnvelopeCoder* coder) {
  if (coder->deflaterReady) deflateEnd(&coder->deflater);
  coder->deflaterReady = false;
  if (coder->inflaterReady) inflateEnd(&coder->inflater);
  coder->inflaterReady = false;
  free(coder->buffer);
  coder->buffer = nullptr;
  free(coder->piece);
  coder->piece = nullptr;
}

void compressRecord(EnvelopeCoder* coder, unsigned char* body, int32_t* size) {
  const int32_t n = *size;
  if (n < SmallestCompressedBody || n > LargestCompressedBody) return;
  if (!coder->buffer) {
    coder->buffer = static_cast<unsigned char*>(malloc(static_cast<size_t>(LargestCompressedBody)));
    if (!coder->buffer) return;
  }
  if (!readyDeflater(coder)) return;

  // An envelope is kept only when (c + 16) * 100 <= n * 96, that is when the
  // stream is at most n * 96 / 100 - 16 bytes (rounded down). Giving deflate
  // exactly that much room abandons a hopeless stream early; a stream that
  // fits comes out byte for byte as with more room.
  const uint32_t room = static_cast<uint32_t>(n) * 96u / 100u - EnvelopeHeaderSize;
  z_stream* stream = &coder->deflater;
  stream->next_in = body;
  stream->avail_in = static_cast<uInt>(n);
  stream->next_out = coder->buffer;
  stream->avail_out = room;
  if (deflate(stream, Z_FINISH) != Z_STREAM_END) return;
  const uint32_t c = room - stream->avail_out;
  if ((c + EnvelopeHeaderSize) * 100u > static_cast<uint32_t>(n) * 96u) return;

  memcpy(body, EnvelopeMagic, sizeof EnvelopeMagic);
  writeU32BE(body + 8, static_cast<uint32_t>(n));
  writeU32BE(body + 12, c);
  memcpy(body + EnvelopeHeaderSize, coder->buffer, c);
  *size = static_cast<int32_t>(c + EnvelopeHeaderSize);
}

bool restoreEnvelope(EnvelopeCoder* coder, const unsigned char* body, int32_t size, unsigned char* dest) {
  // The whole original in one step: the window is dest itself.
  return inflateEnvelope(coder, body, size, dest, SIZE_MAX, nullptr, nullptr);
}

bool restoreEnvelopeInPieces(EnvelopeCoder* coder, const unsigned char* body, int32_t size, TakeRestoredPiece take,
                             void* context) {
  if (!coder->piece) {
    coder->piece = static_cast<unsigned char*>(malloc(RestoredPieceSize));
    if (!coder->piece) return false;
  }
  return inflateEnvelope(coder, body, size, coder->piece, RestoredPieceSize, take, context);
}
