// Decodes an 8-bit Palm OS bitmap as palettize writes it (24-byte
// little-endian header, one palette index per pixel) back into colours
// through the Palm OS system palette, and writes it as a PNG picture.
//
// usage: palmbitmap-png BITMAP PNG
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "palette.h"

namespace {

constexpr size_t BitmapHeaderSize = 24;

// The low byte comes first: 0xA0 0x00 reads as 160.
uint16_t readU16le(const unsigned char* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void putU32be(std::vector<unsigned char>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<unsigned char>(value >> shift));
}

// A PNG chunk: length, type, data, CRC of type and data.
void putChunk(std::vector<unsigned char>* png, const char* type, const std::vector<unsigned char>& data) {
  // The length counts the data alone, while the CRC below also covers the four type letters; an
  // empty IEND chunk thus has length 0 but a CRC over 4 bytes.
  putU32be(png, static_cast<uint32_t>(data.size()));
  size_t typeAt = png->size();
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data.begin(), data.end());
  uLong crc = crc32(0L, png->data() + typeAt, static_cast<uInt>(4 + data.size()));
  putU32be(png, static_cast<uint32_t>(crc));
}

// Appends to bytes, and returns false also when reading breaks off midway, so a partial file is
// not taken for a whole one.
bool readFile(const char* path, std::vector<unsigned char>* bytes) {
  FILE* in = fopen(path, "rb");
  if (!in) return false;
  unsigned char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  bool ok = !ferror(in);
  fclose(in);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: palmbitmap-png BITMAP PNG\n");
    return 2;
  }
  std::vector<unsigned char> bitmap;
  if (!readFile(argv[1], &bitmap)) {
    fprintf(stderr, "palmbitmap-png: cannot read %s\n", argv[1]);
    return 1;
  }
  // Must come before the header fields are read and before the header size is subtracted from the
  // file size, which would wrap around for a shorter file.
  if (bitmap.size() < BitmapHeaderSize) {
    fprintf(stderr, "palmbitmap-png: %s is shorter than a bitmap header\n", argv[1]);
    return 1;
  }
  const uint32_t width = readU16le(&bitmap[0]);
  const uint32_t height = readU16le(&bitmap[2]);
  const uint32_t rowBytes = readU16le(&bitmap[4]);
  // Rows may be padded, so rowBytes decides how much data is needed: width 10, rowBytes 12 and
  // height 3 need 36 bytes behind the header. Extra bytes after them are accepted and ignored.
  if (bitmap[8] != 8 || rowBytes < width || width == 0 || height == 0 ||
      bitmap.size() - BitmapHeaderSize < static_cast<size_t>(rowBytes) * height) {
    fprintf(stderr, "palmbitmap-png: %s is not an 8-bit bitmap of its stated size\n", argv[1]);
    return 1;
  }

  // Scan lines of filter type 0 followed by RGB triples.
  std::vector<unsigned char> raw;
  // Each line takes one filter byte and three bytes per pixel: 31 bytes for a width of 10.
  raw.reserve(static_cast<size_t>(height) * (1 + 3 * width));
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    // Rows are found by rowBytes but read only up to width, which drops the padding from the
    // picture.
    const unsigned char* row = &bitmap[BitmapHeaderSize + static_cast<size_t>(y) * rowBytes];
    for (uint32_t x = 0; x < width; ++x) {
      // An index can be any byte value, so the palette needs all 256 entries.
      const PaletteEntry& colour = PalmPalette[row[x]];
      raw.push_back(colour.red);
      raw.push_back(colour.green);
      raw.push_back(colour.blue);
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    fprintf(stderr, "palmbitmap-png: compression failed\n");
    return 1;
  }
  // Without this cut the unused rest of the worst-case buffer would end up in the IDAT chunk.
  packed.resize(packedSize);

  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  putU32be(&header, width);
  putU32be(&header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filters, no interlace
  putChunk(&png, "IHDR", header);
  putChunk(&png, "IDAT", packed);
  putChunk(&png, "IEND", {});

  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    fprintf(stderr, "palmbitmap-png: cannot write %s\n", argv[2]);
    return 1;
  }
  bool ok = fwrite(png.data(), 1, png.size(), out) == png.size();
  // Buffered bytes may reach the disk only at fclose, so its result counts too; it stands first so
  // that the file is closed even after a short write.
  ok = fclose(out) == 0 && ok;
  if (!ok) {
    remove(argv[2]);
    fprintf(stderr, "palmbitmap-png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
