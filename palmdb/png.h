// Decodes an 8-bit Palm OS bitmap as palettize writes it (24-byte
// little-endian header, one palette index per pixel) back into colours
// through the Palm OS system palette, as a PNG picture: the preview of what
// the handheld will show.
#ifndef PALMKEYS_PALMDB_PNG_H
#define PALMKEYS_PALMDB_PNG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most pixels a preview is made of: 4096 x 4096, many times a skin's
// largest picture (a few hundred pixels a side). It bounds the memory a
// preview takes (about 8 bytes a pixel) whatever a bitmap's header claims.
const uint64_t LargestPreviewPixels = uint64_t{4096} * 4096;

// Why a bitmap gets no preview.
enum PreviewRefusal {
  PreviewMade,
  ShortOfAHeader,      // fewer bytes than a bitmap header
  NotAnIndexedBitmap,  // not 8 bits a pixel, another header size, rows narrower than the width
  TooManyPixels,       // more than LargestPreviewPixels
  NotItsStatedSize,    // the indices do not fill exactly rowBytes x height bytes
  EmptyPicture,        // PNG has no empty pictures
  EncodingFailed,      // no memory for the compression
};

// Whether the bitmap of size bytes whose first bytes (the header, when
// size is long enough for one) are in bytes can be previewed: its header
// alone is read, so that a bitmap claiming too much is refused before
// anything is allocated for it.
PreviewRefusal checkPreview(const unsigned char* bytes, uint64_t size);

// The refusal in words, with what the header claims against the bytes the
// bitmap has.
std::string describePreviewRefusal(PreviewRefusal refusal, const unsigned char* bytes, uint64_t size);

// Encodes the bitmap as an RGB PNG (8 bits a channel, no interlace).
// PreviewMade on success.
PreviewRefusal encodePalmBitmapPng(const unsigned char* bitmap, size_t size, std::vector<unsigned char>* png);

#endif
