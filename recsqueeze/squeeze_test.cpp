#include "recsqueeze/squeeze.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "recsqueeze/record_pool.h"
#include "recsqueeze/test_util.h"
#include "tests/support/files.h"
#include "tests/support/test_database.h"

namespace {

struct SqueezeHolder {
  std::unique_ptr<Squeeze> squeeze{new Squeeze};
  explicit SqueezeHolder(int threads) {
    initSqueeze(squeeze.get());
    squeeze->threadCount = threads;
  }
  ~SqueezeHolder() { releaseSqueeze(squeeze.get()); }
  Squeeze* operator->() { return squeeze.get(); }
  Squeeze* get() { return squeeze.get(); }
};

// One thread processes every record where it writes it; more hand them to
// the pool's workers. The counts every test of the writer runs with.
const int ThreadCounts[] = {1, 2, 3, MostThreads};

// A database whose records are given bodies, written by the streaming
// writer with every thread count and read back. The written file must be
// the one that processing in memory and writeDatabase give, with the same
// sums, whatever the count.
struct Processed {
  Database written;
  int64_t before = 0;
  int64_t after = 0;
  Processed(const TestDatabase& described, bool compressing) {
    initDatabase(&written);
    const Bytes file = buildDatabase(described);
    const Bytes expected = processedInMemory(file, compressing, &before, &after);
    for (int threads : ThreadCounts) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      SqueezeHolder s(threads);
      EXPECT_TRUE(beginOnBytes(s.get(), file, compressing, 0));
      EXPECT_EQ(writtenBytes(s.get()), expected);
      EXPECT_EQ(s->before, before);
      EXPECT_EQ(s->after, after);
    }
    LoadFailure failure;
    EXPECT_TRUE(loadBytes(expected, &written, &failure));
    EXPECT_EQ(written.recordCount, static_cast<int32_t>(described.records.size()));
  }
  ~Processed() { releaseDatabase(&written); }
  Bytes body(int i) {
    if (i >= written.recordCount) return Bytes();
    const RecordBlock* block = written.records[i];
    return Bytes(recordBody(block), recordBody(block) + block->size);
  }
};

Bytes envelopeOf(const Bytes& body) {
  EnvelopeCoder coder;
  initEnvelopeCoder(&coder);
  Bytes work = body;
  int32_t size = static_cast<int32_t>(work.size());
  compressRecord(&coder, work.data(), &size);
  releaseEnvelopeCoder(&coder);
  work.resize(static_cast<size_t>(size));
  return work;
}

// The envelope of an empty body as zlib makes it at its fastest level: a
// stream of 8 bytes (header, an empty final block, the check value of
// nothing), 24 bytes in all.
Bytes emptyEnvelope() {
  return envelope(0, {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
}

TEST(WriteProcessedDatabase, RecordZeroOfTheReaderDatabases) {
  const Bytes plain = zeros(1000);
  const Bytes packed = envelopeOf(plain);
  ASSERT_NE(plain, packed);
  struct Case {
    const char* type;
    const char* creator;
    Bytes recordZero;
    Bytes expectedZero;
  };
  const Case cases[] = {
      {"bibl", "Hyto", packed, plain},  // an envelope in record 0 is undone
      {"bibl", "Hyto", plain, plain},   // a plain record 0 stays plain
      {"xref", "Cewf", packed, plain},
      {"xref", "Cewf", emptyEnvelope(), {}},  // also the envelope of nothing
      {"bibl", "Hyto", emptyEnvelope(), {}},
      {"bibl", "Cewf", plain, packed},  // not a reader database: compressed
      {"bibl", "Cewf", emptyEnvelope(), emptyEnvelope()},  // too small to compress
      {"DATA", "Test", packed, packed}, // an envelope is not compressed again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.creator + ", record 0 of " + std::to_string(c.recordZero.size()));
    TestDatabase described;
    described.type = c.type;
    described.creator = c.creator;
    described.records.resize(3);
    described.records[0].body = c.recordZero;
    described.records[1].body = plain;
    described.records[2].body = noise(500, 1);
    Processed run(described, true);
    EXPECT_EQ(run.body(0), c.expectedZero);
    EXPECT_EQ(run.body(1), packed);
    EXPECT_EQ(run.body(2), noise(500, 1));
    EXPECT_EQ(run.before, static_cast<int64_t>(c.recordZero.size() + 1000 + 500));
    EXPECT_EQ(run.after, static_cast<int64_t>(c.expectedZero.size() + packed.size() + 500));
  }
}

// Compressing a reader database whose record 0 is the envelope of an empty
// body restores it to an empty record, on one core as on many: the one
// restore needs no room for nothing, where the workers once had none to
// give and left the envelope.
TEST(WriteProcessedDatabase, AnEmptyRecordZeroIsRestoredByEveryThreadCount) {
  for (const char* pair : {"xrefCewf", "biblHyto"}) {
    TestDatabase described;
    described.type = std::string(pair, 4);
    described.creator = std::string(pair + 4, 4);
    described.records.resize(2);
    described.records[0].body = emptyEnvelope();
    described.records[1].body = noise(360, 7);
    Processed run(described, true);
    EXPECT_EQ(run.body(0), Bytes()) << pair;
    EXPECT_EQ(run.body(1), noise(360, 7)) << pair;
  }
}

TEST(WriteProcessedDatabase, RestoringUndoesEveryEnvelope) {
  TestDatabase described;
  described.records.resize(4);
  described.records[0].body = envelopeOf(zeros(1000));
  described.records[1].body = noise(300, 2);
  described.records[2].body = envelopeOf(zeros(200));
  described.records[3].body = emptyEnvelope();
  Processed run(described, false);
  EXPECT_EQ(run.body(0), zeros(1000));
  EXPECT_EQ(run.body(1), noise(300, 2));
  EXPECT_EQ(run.body(2), zeros(200));
  EXPECT_EQ(run.body(3), Bytes());
  EXPECT_EQ(run.after, 1500);
}

// Every seventh record the envelope of an empty body, the rest as given.
TestDatabase withEmptyEnvelopes(TestDatabase described) {
  for (size_t i = 0; i < described.records.size(); i += 7) described.records[i].body = emptyEnvelope();
  return described;
}

// Record 0 of a reader database holding the envelope of an empty body
// among many records, which the workers share out in batches.
TestDatabase readerWithEmptyRecordZero(const char* type, const char* creator) {
  TestDatabase reader = manyRecords(300, 50, 3000);
  reader.type = type;
  reader.creator = creator;
  reader.records[0].body = emptyEnvelope();
  return reader;
}

// One thread processes every record where it writes it; more hand them to
// the pool's workers in batches, as many ahead of the writer as the slots
// allow, also while the bodies are still being read. Every count must write
// the same file with the same sums, however the bodies came in.
TEST(WriteProcessedDatabase, EveryThreadCountWritesTheSameFile) {
  TestDatabase reader = manyRecords(300, 50, 3000);
  reader.type = "bibl";
  reader.creator = "Hyto";
  reader.records[0].body = envelopeOf(zeros(2000));
  TestDatabase resources = manyRecords(400, 100, 20000);
  resources.resource = true;
  int64_t before = 0, after = 0;
  const Bytes small = buildDatabase(manyRecords(6000, 90, 300));  // more batches than slots
  const Bytes large = buildDatabase(manyRecords(200, 20000, 45000));
  const Bytes emptyEnvelopes = buildDatabase(withEmptyEnvelopes(manyRecords(500, 90, 3000)));
  struct Case {
    const char* why;
    Bytes file;
    bool compressing;
  };
  const Case cases[] = {
      {"small records", small, true},
      {"small records restored", processedInMemory(small, true, &before, &after), false},
      {"large records", large, true},
      {"large records restored", processedInMemory(large, true, &before, &after), false},
      {"record 0 restored while compressing", buildDatabase(reader), true},
      {"empty record 0 restored while compressing", buildDatabase(readerWithEmptyRecordZero("bibl", "Hyto")), true},
      {"empty record 0 restored while compressing, the other pair",
       buildDatabase(readerWithEmptyRecordZero("xref", "Cewf")), true},
      {"envelopes of empty bodies kept while compressing", emptyEnvelopes, true},
      {"envelopes of empty bodies restored", emptyEnvelopes, false},
      {"resources", buildDatabase(resources), true},
      {"one record", buildDatabase(manyRecords(1, 5000, 1)), true},
      {"no records", buildDatabase(TestDatabase()), true},
  };
  for (const Case& c : cases) {
    const Bytes expected = processedInMemory(c.file, c.compressing, &before, &after);
    // 0: every body read first; else the size of the pieces they are read in.
    for (size_t piece : {0, 1000, 65536})
      for (int threads : ThreadCounts) {
        SCOPED_TRACE(std::string(c.why) + ", threads " + std::to_string(threads) + ", piece " +
                     std::to_string(piece));
        SqueezeHolder s(threads);
        ASSERT_TRUE(beginOnBytes(s.get(), c.file, c.compressing, piece));
        EXPECT_EQ(writtenBytes(s.get()), expected);
        EXPECT_EQ(s->before, before);
        EXPECT_EQ(s->after, after);
        EXPECT_EQ(s->input, nullptr);  // closed once every body is in
      }
  }
}

// A write that fails ends the writing however many threads process the
// records; the workers still busy are waited for.
TEST(WriteProcessedDatabase, AFailedWriteEndsEveryThreadCount) {
  const Bytes file = buildDatabase(manyRecords(300, 10000, 10000));  // 3 MB, written long before the end
  int64_t before = 0, after = 0;
  const Bytes packed = processedInMemory(file, true, &before, &after);
  for (bool compressing : {true, false}) {
    const Bytes& input = compressing ? file : packed;
    for (int threads : {1, 2, 3}) {
      SqueezeHolder s(threads);
      ASSERT_TRUE(beginOnBytes(s.get(), input, compressing, 0));
      // Seeks on /dev/full succeed; every write fails.
      FILE* out = fopen("/dev/full", "wb");
      ASSERT_NE(out, nullptr);
      EXPECT_FALSE(writeProcessedDatabase(s.get(), out, nullptr)) << compressing << threads;
      EXPECT_EQ(s->bodyFailure.status, Loaded);
      fclose(out);
    }
  }
}

// The bytes of every body, which a failed read of them reports.
int64_t bodyBytes(const TestDatabase& described) {
  int64_t bytes = 0;
  for (const auto& record : described.records) bytes += static_cast<int64_t>(record.body.size());
  return bytes;
}

// A file that ends short of its bodies while they are read behind the
// workers (another program cut it): the writer stops and says why, in the
// words of a failed load.
TEST(WriteProcessedDatabase, AFileCutWhileItsBodiesAreReadEndsTheWriting) {
  const TestDatabase described = manyRecords(300, 10000, 10000);
  const Bytes file = buildDatabase(described);
  const int64_t bodies = bodyBytes(described);
  for (int threads : {1, 2, 3}) {
    SqueezeHolder s(threads);
    ASSERT_TRUE(beginOnBytes(s.get(), file, true, 65536));
    ASSERT_EQ(ftruncate(fileno(s->input), static_cast<off_t>(file.size() / 2)), 0);
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(writeProcessedDatabase(s.get(), out, nullptr)) << threads;
    fclose(out);
    char text[256];
    formatLoadFailure(s->bodyFailure, text, sizeof text);
    EXPECT_EQ(std::string(text), "Error reading 1 x " + std::to_string(bodies) + " bytes.") << threads;
  }
}

// Reading the database as stored and taking the rules: a failed load says
// why, and with one thread every body is in before the writing starts.
TEST(BeginSqueeze, ReadsTheFrontAndTakesTheRules) {
  TestDatabase described;
  described.resource = true;
  described.type = "skin";
  described.creator = "Kvth";
  described.records.resize(2);
  described.records[0].body = zeros(300);
  described.records[1].body = noise(10, 3);
  const Bytes file = buildDatabase(described);
  for (int threads : {1, 2}) {
    SqueezeHolder s(threads);
    LoadFailure failure;
    ASSERT_TRUE(beginSqueeze(s.get(), streamOf(file), true, &failure)) << threads;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s->database.header + TypeField), 4), "ski_");
    EXPECT_TRUE(s->rules.compressing);
    EXPECT_FALSE(s->rules.keepRecordZeroPlain);
    EXPECT_EQ(s->input == nullptr, threads == 1) << threads;
  }
  SqueezeHolder s(1);
  LoadFailure failure;
  EXPECT_FALSE(beginSqueeze(s.get(), streamOf(Bytes(file.begin(), file.begin() + 77)), true, &failure));
  EXPECT_EQ(failure.status, ListShort);
}

}  // namespace
