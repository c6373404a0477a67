/*
 * Turns a palette-indexed bitmap into a PNG held in memory. checkPreview judges the header against
 * the size before anything is allocated, and encodePalmBitmapPng starts with that check, expands
 * the indices to RGB, compresses them with zlib and wraps the result in chunks.
 * describePreviewRefusal puts a refusal into words and has to be given the same bytes and size
 * that were refused.
 */
#include "palmdb/png.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/palette.h"
#include "palmdb/pack.h"

namespace {

// PNG numbers are big-endian, so the highest byte goes first: 13 becomes 0, 0, 0, 13.
void putU32be(std::vector<unsigned char>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<unsigned char>(value >> shift));
}

// A PNG chunk: length, type, data, CRC of type and data.
void putChunk(std::vector<unsigned char>* png, const char* type, const unsigned char* data, size_t size) {
  // The length counts the data alone, without the type or the CRC.
  putU32be(png, static_cast<uint32_t>(size));
  // A position rather than a pointer, since the inserts below may move the vector's storage.
  size_t typeAt = png->size();
  png->insert(png->end(), type, type + 4);
  if (size > 0) png->insert(png->end(), data, data + size);
  uLong crc = crc32(0L, png->data() + typeAt, static_cast<uInt>(4 + size));
  putU32be(png, static_cast<uint32_t>(crc));
}

}  // namespace

PreviewRefusal checkPreview(const unsigned char* bytes, uint64_t size) {
  if (size < PalmBitmapHeaderSize) return ShortOfAHeader;
  const PalmBitmapHeader info = readPalmBitmapHeader(bytes);
  // Widened before multiplying, so that two large 16-bit claims cannot overflow an int.
  const uint64_t indexBytes = static_cast<uint64_t>(info.rowBytes) * info.height;
  // The header's own rules, on the size it states.
  if (!isCompletePalmBitmap(info, PalmBitmapHeaderSize + indexBytes)) return NotAnIndexedBitmap;
  // Tested before the real size, so an oversized claim is reported as such however few bytes are
  // there: 4097 x 4096 is 16,781,312, above the limit of 16,777,216.
  if (static_cast<uint64_t>(info.width) * info.height > LargestPreviewPixels) return TooManyPixels;
  if (!isCompletePalmBitmap(info, size)) return NotItsStatedSize;
  if (info.width == 0 || info.height == 0) return EmptyPicture;
  return PreviewMade;
}

std::string describePreviewRefusal(PreviewRefusal refusal, const unsigned char* bytes, uint64_t size) {
  if (refusal == PreviewMade) return "";
  if (refusal == ShortOfAHeader) return "shorter than a bitmap header";
  if (refusal == NotAnIndexedBitmap) return "not a complete 8-bit bitmap of its stated size";
  if (refusal == EmptyPicture) return "an empty bitmap";
  if (refusal == EncodingFailed) return "out of memory for the preview";
  // The refusals left both come after the header check, so a full header is there to read and the
  // subtraction of its size below cannot wrap.
  const PalmBitmapHeader info = readPalmBitmapHeader(bytes);
  char text[200];
  if (refusal == TooManyPixels)
    snprintf(text, sizeof text, "claims %u x %u pixels, more than the %llu (4096 x 4096) a preview is made of",
             info.width, info.height, static_cast<unsigned long long>(LargestPreviewPixels));
  else
    snprintf(text, sizeof text, "claims %u x %u pixels in rows of %u bytes, %llu bytes after the header, but has %llu",
             info.width, info.height, info.rowBytes,
             static_cast<unsigned long long>(info.rowBytes) * info.height,
             static_cast<unsigned long long>(size - PalmBitmapHeaderSize));
  return text;
}

PreviewRefusal encodePalmBitmapPng(const unsigned char* bitmap, size_t size, std::vector<unsigned char>* png) {
  const PreviewRefusal refusal = checkPreview(bitmap, size);
  // png is first touched after compression has succeeded, so a refusal leaves the caller's vector
  // as it was.
  if (refusal != PreviewMade) return refusal;
  const PalmBitmapHeader info = readPalmBitmapHeader(bitmap);

  // Scan lines of filter type 0 followed by RGB triples, and their
  // compressed form: the two large buffers, asked for so that memory that
  // cannot be had is a refusal (checkPreview has bounded their size).
  const size_t rawSize = static_cast<size_t>(info.height) * (1 + 3 * static_cast<size_t>(info.width));
  // The worst case for this input, so compress2 cannot run out of room.
  uLongf packedSize = compressBound(static_cast<uLong>(rawSize));
  unsigned char* raw = static_cast<unsigned char*>(malloc(rawSize));
  unsigned char* packedBytes = raw ? static_cast<unsigned char*>(malloc(packedSize)) : nullptr;
  // The second buffer is requested only if the first was had, so this one test covers both; free
  // accepts null.
  if (!packedBytes) {
    free(raw);
    return EncodingFailed;
  }
  unsigned char* at = raw;
  for (uint32_t y = 0; y < info.height; ++y) {
    *at++ = 0;
    // Rows are rowBytes apart, not width, which skips any padding at their ends.
    const unsigned char* row = bitmap + PalmBitmapHeaderSize + static_cast<size_t>(y) * info.rowBytes;
    for (uint32_t x = 0; x < info.width; ++x) {
      const PaletteEntry& colour = PalmPalette[row[x]];
      *at++ = colour.red;
      *at++ = colour.green;
      *at++ = colour.blue;
    }
  }
  // packedSize goes in as the buffer's capacity and comes out as the bytes used, which the IDAT
  // chunk needs.
  const bool packed = compress2(packedBytes, &packedSize, raw, static_cast<uLong>(rawSize), 9) == Z_OK;
  free(raw);
  if (!packed) {
    free(packedBytes);
    return EncodingFailed;
  }

  png->assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  std::vector<unsigned char> header;
  putU32be(&header, info.width);
  putU32be(&header, info.height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filters, no interlace
  putChunk(png, "IHDR", header.data(), header.size());
  putChunk(png, "IDAT", packedBytes, packedSize);
  free(packedBytes);
  putChunk(png, "IEND", nullptr, 0);
  return PreviewMade;
}
