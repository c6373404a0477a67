// Decodes an 8-bit Palm OS bitmap as palettize writes it (24-byte
// little-endian header, one palette index per pixel) back into colours
// through the Palm OS system palette, as a PNG picture: the preview of what
// the handheld will show.
#ifndef PALMKEYS_PALMDB_PNG_H
#define PALMKEYS_PALMDB_PNG_H

#include <cstddef>
#include <vector>

// Encodes the bitmap as an RGB PNG (8 bits a channel, no interlace). Returns
// null on success, else the reason the bitmap was refused.
const char* encodePalmBitmapPng(const unsigned char* bitmap, size_t size, std::vector<unsigned char>* png);

#endif
