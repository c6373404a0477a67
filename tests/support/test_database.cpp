/*
 * Lays out a Palm database image in memory from a plain description, and moves such images through
 * the database reader and writer by way of temporary files. The payloads that go into records come
 * from here too: zeros, reproducible noise, zlib streams and the envelope around them. Sizes and
 * offsets are computed as the image grows and are not checked against the limits of their fields.
 * The zlib helpers use EXPECT_EQ, so a failure there is recorded in the running test and execution
 * goes on.
 */
#include "tests/support/test_database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/envelope_header.h"

namespace {

// Big-endian, as every number in a Palm database.
void appendU16BE(Bytes* out, uint32_t value) {
  unsigned char bytes[2];
  writeU16BE(bytes, static_cast<uint16_t>(value));
  out->insert(out->end(), bytes, bytes + 2);
}

void appendU32BE(Bytes* out, uint32_t value) {
  unsigned char bytes[4];
  writeU32BE(bytes, value);
  out->insert(out->end(), bytes, bytes + 4);
}

// A type or creator code fills exactly four bytes: a shorter one is padded with spaces, a longer
// one cut.
void putCode(Bytes* out, const std::string& code) {
  for (size_t i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(i < code.size() ? code[i] : ' '));
}

}  // namespace

Bytes buildDatabase(const TestDatabase& database) {
  Bytes out;
  // The name field is always 32 bytes, padded with NULs; a name of 32 or more characters fills it
  // and leaves no terminator.
  for (size_t i = 0; i < 32; ++i)
    out.push_back(static_cast<unsigned char>(i < database.name.size() ? database.name[i] : 0));
  appendU16BE(&out, database.resource ? 0x0001 : 0x0008);  // attributes
  appendU16BE(&out, 3);                                    // version
  appendU32BE(&out, 0xB5F1A2C3);                           // creation date
  appendU32BE(&out, 0xB5F1A2C4);                           // modification date
  appendU32BE(&out, 0);                                    // last backup
  appendU32BE(&out, 17);                                   // modification number
  const uint32_t count = static_cast<uint32_t>(database.records.size());
  // The header takes 78 bytes and an entry 10 in a resource database, 8 otherwise. Two plain
  // records end the list at 78 + 16 = 94, and 2 filler bytes then put the first block at 96.
  const uint32_t listEnd = 78 + count * (database.resource ? 10 : 8);
  // From here next is the file offset of the next block. It must advance in the order the blocks
  // are appended below: app info, sort info, bodies.
  uint32_t next = listEnd + static_cast<uint32_t>(database.fillerBytes);
  // An offset of 0 marks an absent block; a block that is present but empty shares its offset with
  // whatever follows it.
  const uint32_t appInfoOffset = database.hasAppInfo ? next : 0;
  if (database.hasAppInfo) next += static_cast<uint32_t>(database.appInfo.size());
  const uint32_t sortInfoOffset = database.hasSortInfo ? next : 0;
  if (database.hasSortInfo) next += static_cast<uint32_t>(database.sortInfo.size());
  appendU32BE(&out, appInfoOffset);
  appendU32BE(&out, sortInfoOffset);
  putCode(&out, database.type);
  putCode(&out, database.creator);
  appendU32BE(&out, 0x00ABCDEF);  // unique id seed
  appendU32BE(&out, 0);           // next record list
  appendU16BE(&out, count);
  for (const TestRecord& record : database.records) {
    if (database.resource) {
      putCode(&out, record.type);
      appendU16BE(&out, record.id);
      appendU32BE(&out, next);
    } else {
      appendU32BE(&out, next);
      out.push_back(record.attributes);
      // The 24-bit unique id is split into its top byte and its low 16 bits: 0x012345 gives 01,
      // then 23 45.
      out.push_back(static_cast<unsigned char>(record.uniqueId >> 16));
      appendU16BE(&out, record.uniqueId & 0xFFFF);
    }
    next += static_cast<uint32_t>(record.body.size());
  }
  out.insert(out.end(), database.fillerBytes, 0);
  if (database.hasAppInfo) out.insert(out.end(), database.appInfo.begin(), database.appInfo.end());
  if (database.hasSortInfo) out.insert(out.end(), database.sortInfo.begin(), database.sortInfo.end());
  for (const TestRecord& record : database.records) out.insert(out.end(), record.body.begin(), record.body.end());
  return out;
}

Bytes zeros(size_t count) {
  return Bytes(count, 0);
}

// A xorshift generator: the same seed gives the same bytes on every run, and the top byte of each
// state is taken.
Bytes noise(size_t count, uint32_t seed) {
  Bytes out(count);
  // Adding 1 keeps seed 0 from giving state 0, which the shifts and exclusive ors could never
  // leave.
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < count; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    out[i] = static_cast<unsigned char>(state >> 24);
  }
  return out;
}

// The caller closes the stream, which also deletes the temporary file behind it.
FILE* streamOf(const Bytes& file) {
  FILE* stream = tmpfile();
  if (!stream) return nullptr;
  if (!file.empty()) fwrite(file.data(), 1, file.size(), stream);
  rewind(stream);
  return stream;
}

bool loadBytes(const Bytes& file, Database* database, LoadFailure* failure) {
  FILE* stream = streamOf(file);
  // False here leaves database and failure untouched, unlike a false from the reader.
  if (!stream) return false;
  initDatabase(database);
  bool ok = readDatabase(stream, database, failure);
  fclose(stream);
  return ok;
}

// Gives no bytes when the stream cannot be made, the writer fails or the reading back falls short.
Bytes saveBytes(Database* database) {
  FILE* stream = tmpfile();
  Bytes out;
  if (!stream) return out;
  if (writeDatabase(stream, database)) {
    // The length is taken from the position, so the writer has to leave the stream at the end of
    // what it wrote.
    long length = ftell(stream);
    rewind(stream);
    out.resize(static_cast<size_t>(length));
    if (length > 0 && fread(out.data(), 1, out.size(), stream) != out.size()) out.clear();
  }
  fclose(stream);
  return out;
}

// Layout: 8 magic bytes, the original size at 8, the stream's size at 12, both big-endian, and the
// stream from 16. The original size is written as given, even when it disagrees with the stream.
Bytes envelope(uint32_t original, const Bytes& stream) {
  Bytes out(EnvelopeMagic, EnvelopeMagic + 8);
  out.resize(16);
  writeU32BE(out.data() + 8, original);
  writeU32BE(out.data() + 12, static_cast<uint32_t>(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

Bytes zlibStreamOfZeros(const Bytes& start, size_t count) {
  z_stream stream;
  // Zeroed allocator fields make zlib use its own default allocation functions.
  memset(&stream, 0, sizeof stream);
  EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
  const Bytes zeroes(size_t{1} << 20, 0);
  Bytes out;
  unsigned char room[1 << 16];
  size_t given = 0;
  for (;;) {
    // Only the first round can take start; later ones reuse the one block of zeros. With 10 bytes
    // of start and a count of 3000000 the rounds take 10, 1048576, 1048576 and 902838 bytes.
    const Bytes& piece = given == 0 && !start.empty() ? start : zeroes;
    const size_t n = std::min(piece.size(), count - given);
    stream.next_in = const_cast<unsigned char*>(piece.data());
    stream.avail_in = static_cast<uInt>(n);
    given += n;
    const int flush = given == count ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer means deflate may hold more, so it is called again until it leaves
    // room; stopping earlier would lose output.
    do {
      stream.next_out = room;
      stream.avail_out = sizeof room;
      deflate(&stream, flush);
      out.insert(out.end(), room, room + (sizeof room - stream.avail_out));
    } while (stream.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&stream);
  return out;
}

Bytes zlibStream(const Bytes& data) {
  // Room for the worst case; compress2 then sets length to the size really used, and the vector is
  // cut to it.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out(length);
  EXPECT_EQ(compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
  out.resize(length);
  return out;
}

