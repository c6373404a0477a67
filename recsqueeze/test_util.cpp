/*
 * Gives the squeeze tests their inputs and both results to compare. The same file bytes go two
 * ways: processed whole in memory for the expected file, and through a begun squeeze whose output
 * is read back from a temporary stream. Both need the same direction to be comparable.
 */
#include "recsqueeze/test_util.h"

#include <gtest/gtest.h>

#include "recsqueeze/reference.h"
#include "tests/support/test_database.h"

namespace {

// A body that compresses by an amount its seed chooses; every fifth one
// not at all.
Bytes partlyNoise(size_t size, uint32_t seed) {
  // Of 1000 bytes, seed 7 gives 1000 * 3 / 5 = 600 of noise, then 400 bytes of value 7; seed 4
  // gives no noise.
  Bytes body = noise(seed % 5 == 0 ? size : size * (seed % 4) / 5, seed);
  body.resize(size, static_cast<unsigned char>(seed));
  return body;
}

}  // namespace

TestDatabase manyRecords(size_t count, size_t smallest, size_t spread) {
  TestDatabase described;
  described.records.resize(count);
  // Sizes jump about within the range: with 50 and 3000, record 1 has 50 + 7919 % 3000 = 1969
  // bytes. A spread of 0 would divide by zero.
  for (size_t i = 0; i < count; ++i)
    described.records[i].body = partlyNoise(smallest + i * 7919 % spread, static_cast<uint32_t>(i));
  return described;
}

Bytes processedInMemory(const Bytes& file, bool compressing, int64_t* before, int64_t* after) {
  Database database;
  LoadFailure failure;
  *before = *after = 0;
  EXPECT_TRUE(loadBytes(file, &database, &failure));
  const RecordRules rules = takeRecordRules(database.header, compressing);
  processRecordsInMemory(&database, rules, before, after);
  Bytes out = saveBytes(&database);
  releaseDatabase(&database);
  return out;
}

bool beginOnBytes(Squeeze* squeeze, const Bytes& file, bool compressing, size_t piece) {
  FILE* stream = streamOf(file);
  if (!stream) return false;
  const int threads = squeeze->threadCount;
  squeeze->threadCount = 2;  // everything but the bodies
  if (piece > 0) squeeze->readPiece = piece;
  LoadFailure failure;
  const bool begun = beginSqueeze(squeeze, stream, compressing, &failure);
  // Put back before the writer runs, which picks its way of processing by this count.
  squeeze->threadCount = threads;
  return begun && (piece > 0 || readRemainingBodies(squeeze, &failure));
}

Bytes writtenBytes(Squeeze* squeeze) {
  Bytes bytes;
  FILE* out = tmpfile();
  if (!out) {
    ADD_FAILURE() << "no temporary stream";
    return bytes;
  }
  EXPECT_TRUE(writeProcessedDatabase(squeeze, out, nullptr));
  // The writer leaves the stream at the end of what it wrote.
  const long length = ftell(out);
  rewind(out);
  // ftell gives -1 on failure, which becomes an empty result.
  bytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
  if (!bytes.empty()) {
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  }
  fclose(out);
  return bytes;
}
