// The compressed record envelope: a 16-byte header (two magic words, the
// original size, the compressed size, all big-endian) followed by a zlib
// stream made at level 9. A record that cannot be compressed or restored
// stays exactly as it was; nothing here reports anything.
#ifndef PALMKEYS_COMMON_RECORD_ENVELOPE_H
#define PALMKEYS_COMMON_RECORD_ENVELOPE_H

#include <cstddef>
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
  unsigned char* piece;   // RestoredPieceSize bytes once a restore streams
};

// How much of a restored record a streaming restore holds at once.
const size_t RestoredPieceSize = 1 << 16;

// Takes the next piece of a record being restored; false stops the restore,
// which then fails.
typedef bool (*TakeRestoredPiece)(void* context, const unsigned char* bytes, size_t size);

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

// The same restore with the restored bytes handed to take a piece at a
// time (at most RestoredPieceSize bytes each, in order), so that a record
// of any size is restored, or checked, in bounded memory. The same rules:
// the stored size is a limit that inflating stops at, and the restore
// fails (take having had some pieces perhaps) when the stream gives more
// or less. False too when the piece buffer cannot be had.
bool restoreEnvelopeInPieces(EnvelopeCoder* coder, const unsigned char* body, int32_t size, TakeRestoredPiece take,
                             void* context);

#endif
