// The least a program must do for recsqueeze's work, as a process of its
// own so that the benchmark can time it exactly as it times recsqueeze:
//
//   recsqueeze_bare [-u] database output
//
// Reads the database with one read, compresses every record body at level 9
// with one reset stream (with -u: inflates every envelope's stream with one
// reset stream), and writes the resulting bodies one after another to output,
// a new file, in large writes. Nothing more: no entry list, no checks beyond
// staying inside the file, no temporary file, no sync, no rename.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/palm_database.h"
#include "common/record_envelope.h"

namespace {

const size_t ChunkSize = 1 << 20;

struct Output {
  FILE* file;
  std::vector<unsigned char> chunk;
  size_t used;
};

// Space for size bytes at the end of the chunk, written out first if need be.
unsigned char* space(Output* out, size_t size) {
  if (out->used + size > out->chunk.size()) {
    if (fwrite(out->chunk.data(), 1, out->used, out->file) != out->used) exit(3);
    out->used = 0;
    if (size > out->chunk.size()) out->chunk.resize(size);
  }
  return out->chunk.data() + out->used;
}

void put(Output* out, const unsigned char* bytes, size_t size) {
  if (size == 0) return;
  memcpy(space(out, size), bytes, size);
  out->used += size;
}

}  // namespace

int main(int argc, char** argv) {
  const bool restoring = argc == 4 && strcmp(argv[1], "-u") == 0;
  if (argc != (restoring ? 4 : 3)) {
    fprintf(stderr, "usage: recsqueeze_bare [-u] database output\n");
    return 2;
  }
  FILE* in = fopen(argv[argc - 2], "rb");
  if (!in || fseek(in, 0, SEEK_END) != 0) return 3;
  const long length = ftell(in);
  if (length < 78 || fseek(in, 0, SEEK_SET) != 0) return 3;
  std::vector<unsigned char> file(static_cast<size_t>(length));
  if (fread(file.data(), 1, file.size(), in) != file.size()) return 3;
  fclose(in);

  const bool resource = (file[AttributesLowByte] & 1) != 0;
  const size_t entrySize = resource ? ResourceEntrySize : RecordEntrySize;
  const size_t count = readU16BE(file.data() + DatabaseHeaderSize);
  if (RecordListOffset + count * entrySize > file.size()) return 3;
  std::vector<uint32_t> offsets(count + 1);
  for (size_t i = 0; i < count; ++i) offsets[i] = readU32BE(file.data() + RecordListOffset + i * entrySize + (resource ? 6 : 0));
  offsets[count] = static_cast<uint32_t>(file.size());
  for (size_t i = 0; i < count; ++i)
    if (offsets[i] > offsets[i + 1]) return 3;

  Output out = {fopen(argv[argc - 1], "wb"), std::vector<unsigned char>(ChunkSize), 0};
  if (!out.file) return 3;
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if ((restoring ? inflateInit(&stream) : deflateInit(&stream, 9)) != Z_OK) return 3;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* body = file.data() + offsets[i];
    const uint32_t size = offsets[i + 1] - offsets[i];
    if (restoring) {
      if (size >= 16 && memcmp(body, EnvelopeMagic, sizeof EnvelopeMagic) == 0) {
        const uint32_t original = readU32BE(body + 8);
        inflateReset(&stream);
        stream.next_in = const_cast<unsigned char*>(body + 16);
        stream.avail_in = size - 16;
        stream.next_out = space(&out, original);
        stream.avail_out = original;
        if (inflate(&stream, Z_FINISH) == Z_STREAM_END) {
          out.used += original;
          continue;
        }
      }
    } else if (size >= 100 && size <= 65000) {
      // Room for the stream and the 16-byte envelope header in front.
      unsigned char* envelope = space(&out, size + 16);
      deflateReset(&stream);
      stream.next_in = const_cast<unsigned char*>(body);
      stream.avail_in = size;
      stream.next_out = envelope + 16;
      stream.avail_out = size;
      if (deflate(&stream, Z_FINISH) == Z_STREAM_END) {
        out.used += 16 + (size - stream.avail_out);
        continue;
      }
    }
    put(&out, body, size);
  }
  if (restoring)
    inflateEnd(&stream);
  else
    deflateEnd(&stream);
  if (fwrite(out.chunk.data(), 1, out.used, out.file) != out.used || fclose(out.file) != 0) return 3;
  return 0;
}
