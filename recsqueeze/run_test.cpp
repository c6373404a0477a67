#include "recsqueeze/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "recsqueeze/record_pool.h"
#include "tests/support/files.h"
#include "tests/support/test_database.h"

namespace {

struct State {
  std::unique_ptr<RunState> state{new RunState};
  State() { initRunState(state.get()); }
  ~State() { releaseAll(state.get()); }
  RunState* operator->() { return state.get(); }
  RunState* get() { return state.get(); }
};

TEST(UsageRequested, ArgumentTable) {
  struct Case {
    std::vector<const char*> arguments;
    bool expected;
  };
  const Case cases[] = {
      {{"-?"}, true},
      {{"/?"}, true},
      {{"x?"}, true},
      {{"-h"}, true},
      {{"/H"}, true},
      {{"-help"}, true},
      {{"/hx"}, true},
      {{"?"}, false},  // the path "?"
      {{"h"}, false},
      {{"-u"}, false},
      {{""}, false},
      {{}, false},
      {{"-h", "x"}, false},  // only a single argument asks
      {{"-n", "-u", "x"}, false},
      {{"-n", "a", "b", "c"}, true},  // more than three
      {{"a", "b", "c", "d", "e"}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(usageRequested(static_cast<int>(c.arguments.size()), c.arguments.data()), c.expected)
        << (c.arguments.empty() ? "(none)" : c.arguments[0]);
}

TEST(TakeArguments, SwitchesAndPath) {
  struct Case {
    std::vector<const char*> arguments;
    bool compressing;
    bool interactive;
    const char* path;
  };
  const Case cases[] = {
      {{"db.pdb"}, true, true, "db.pdb"},
      {{"-u"}, true, true, "-u"},  // the last argument is the path
      {{"-u", "db.pdb"}, false, true, "db.pdb"},
      {{"-n", "db.pdb"}, true, false, "db.pdb"},
      {{"-n", "-u", "db.pdb"}, false, false, "db.pdb"},
      {{"-u", "-n", "db.pdb"}, false, false, "db.pdb"},
      {{"-U", "db.pdb"}, true, true, "db.pdb"},
      {{"--u", "db.pdb"}, true, true, "db.pdb"},
      {{"-un", "db.pdb"}, true, true, "db.pdb"},
      {{"-n", "-n"}, true, false, "-n"},
      {{"x", "-u", "my file.pdb"}, false, true, "my file.pdb"},
  };
  for (const Case& c : cases) {
    State s;
    ASSERT_TRUE(takeArguments(s.get(), static_cast<int>(c.arguments.size()), c.arguments.data()));
    EXPECT_EQ(s->compressing, c.compressing) << c.path;
    EXPECT_EQ(s->interactive, c.interactive) << c.path;
    EXPECT_STREQ(s->path, c.path);
  }
}

TEST(TakeArguments, PathsUpTo1023Characters) {
  State s;
  std::string longest(1023, 'p');
  const char* fits[] = {longest.c_str()};
  ASSERT_TRUE(takeArguments(s.get(), 1, fits));
  EXPECT_EQ(std::string(s->path), longest);
  std::string tooLong(1024, 'p');
  const char* refused[] = {"-n", tooLong.c_str()};
  EXPECT_FALSE(takeArguments(s.get(), 2, refused));
  EXPECT_STREQ(s->path, "");
}

TEST(SummaryChange, IntegerArithmetic) {
  struct Case {
    int64_t before;
    int64_t after;
    int64_t expected;
  };
  const Case cases[] = {
      {100, 28, -71},   {1000, 1005, 1},  {1000, 995, 0},   {1000, 500, -49},
      {0, 0, 0},        {1000, 2000, 100}, {3, 2, -33},
      {22100000, 34340, -99},                  // beyond what 32 bits hold
      {65535LL * 65000, 65535LL * 101, -99},
  };
  for (const Case& c : cases) EXPECT_EQ(summaryChange(c.before, c.after), c.expected) << c.before << " " << c.after;
}

TEST(ShowMessage, NothingWithoutInteractive) {
  State s;
  s->interactive = false;
  showMessage(s.get(), "Done!", "%s", "not shown");
  SUCCEED();
}

TEST(ShowMessage, InteractiveEndsTheRunWithStatus1) {
  EXPECT_EXIT(
      {
        State s;
        showMessage(s.get(), "Done!", "Database data went from %d bytes.", 5);
      },
      ::testing::ExitedWithCode(1), "Done!\nDatabase data went from 5 bytes.\n");
}

TEST(FatalError, ShownAlsoWithoutInteractive) {
  EXPECT_EXIT(
      {
        State s;
        s->interactive = false;
        fatalError(s.get(), "Cannot open %s.", "x.pdb");
      },
      ::testing::ExitedWithCode(1), "Error\nCannot open x.pdb.\n");
}

// writeProcessedDatabase into a temporary stream; the bytes it wrote.
Bytes writtenBytes(RunState* state) {
  Bytes bytes;
  FILE* out = tmpfile();
  if (!out) {
    ADD_FAILURE() << "no temporary stream";
    return bytes;
  }
  EXPECT_TRUE(writeProcessedDatabase(state, out, nullptr));
  // The writer leaves the stream at the end of what it wrote.
  const long length = ftell(out);
  rewind(out);
  bytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
  if (!bytes.empty()) {
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  }
  fclose(out);
  return bytes;
}

// A database whose records are given bodies, written by the run's streaming
// writer and read back. The written file must be the one that processing in
// memory and writeDatabase give, with the same sums.
struct Processed {
  State s;
  Database written;
  Processed(const TestDatabase& described, bool compressing) {
    initDatabase(&written);
    const Bytes file = buildDatabase(described);
    LoadFailure failure;
    s->compressing = compressing;
    EXPECT_TRUE(loadBytes(file, compressing, &s->database, &failure));
    const Bytes bytes = writtenBytes(s.get());
    int64_t before = 0, after = 0;
    EXPECT_EQ(bytes, processedInMemory(file, compressing, &before, &after));
    EXPECT_EQ(s->before, before);
    EXPECT_EQ(s->after, after);
    EXPECT_TRUE(loadBytes(bytes, compressing, &written, &failure));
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
      {"bibl", "Cewf", plain, packed},  // not a reader database: compressed
      {"DATA", "Test", packed, packed}, // an envelope is not compressed again
  };
  for (const Case& c : cases) {
    TestDatabase described;
    described.type = c.type;
    described.creator = c.creator;
    described.records.resize(3);
    described.records[0].body = c.recordZero;
    described.records[1].body = plain;
    described.records[2].body = noise(500, 1);
    Processed run(described, true);
    EXPECT_EQ(run.body(0), c.expectedZero) << c.type << c.creator;
    EXPECT_EQ(run.body(1), packed) << c.type << c.creator;
    EXPECT_EQ(run.body(2), noise(500, 1));
    EXPECT_EQ(run.s->before, static_cast<int64_t>(c.recordZero.size() + 1000 + 500));
    EXPECT_EQ(run.s->after, static_cast<int64_t>(c.expectedZero.size() + packed.size() + 500));
  }
}

TEST(WriteProcessedDatabase, RestoringUndoesEveryEnvelope) {
  TestDatabase described;
  described.records.resize(3);
  described.records[0].body = envelopeOf(zeros(1000));
  described.records[1].body = noise(300, 2);
  described.records[2].body = envelopeOf(zeros(200));
  Processed run(described, false);
  EXPECT_EQ(run.body(0), zeros(1000));
  EXPECT_EQ(run.body(1), noise(300, 2));
  EXPECT_EQ(run.body(2), zeros(200));
  EXPECT_EQ(run.s->after, 1500);
}

// A body that compresses by an amount its seed chooses; every fifth one
// not at all.
Bytes partlyNoise(size_t size, uint32_t seed) {
  Bytes body = noise(seed % 5 == 0 ? size : size * (seed % 4) / 5, seed);
  body.resize(size, static_cast<unsigned char>(seed));
  return body;
}

TestDatabase manyRecords(size_t count, size_t smallest, size_t spread) {
  TestDatabase described;
  described.records.resize(count);
  for (size_t i = 0; i < count; ++i)
    described.records[i].body = partlyNoise(smallest + i * 7919 % spread, static_cast<uint32_t>(i));
  return described;
}

// Reads everything of file but the bodies into the run, as loadDatabase
// does for more than one thread, and leaves the bodies to the writer, read
// piece bytes at a time. The run owns the stream.
bool loadFrontOnly(const Bytes& file, RunState* state, size_t piece) {
  FILE* stream = tmpfile();
  if (!stream) return false;
  if (!file.empty()) fwrite(file.data(), 1, file.size(), stream);
  rewind(stream);
  state->input = stream;
  state->readPiece = piece;
  LoadFailure failure;
  return readDatabaseFront(stream, state->compressing, &state->database, &state->bodies, &failure);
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
      {"resources", buildDatabase(resources), true},
      {"one record", buildDatabase(manyRecords(1, 5000, 1)), true},
      {"no records", buildDatabase(TestDatabase()), true},
  };
  for (const Case& c : cases) {
    const Bytes expected = processedInMemory(c.file, c.compressing, &before, &after);
    // 0: every body read first; else the size of the pieces they are read in.
    for (size_t piece : {0, 1000, 65536})
      for (int threads : {1, 2, 3, MostThreads}) {
        SCOPED_TRACE(std::string(c.why) + ", threads " + std::to_string(threads) + ", piece " +
                     std::to_string(piece));
        State s;
        s->compressing = c.compressing;
        s->threadCount = threads;
        LoadFailure failure;
        if (piece == 0)
          ASSERT_TRUE(loadBytes(c.file, c.compressing, &s->database, &failure));
        else
          ASSERT_TRUE(loadFrontOnly(c.file, s.get(), piece));
        EXPECT_EQ(writtenBytes(s.get()), expected);
        EXPECT_EQ(s->before, before);
        EXPECT_EQ(s->after, after);
        EXPECT_EQ(s->input, nullptr);  // closed once every body is in
      }
  }
}

// A write that fails ends the run however many threads process the
// records; the workers still busy are waited for.
TEST(WriteProcessedDatabase, AFailedWriteEndsEveryThreadCount) {
  const Bytes file = buildDatabase(manyRecords(300, 10000, 10000));  // 3 MB, written long before the end
  int64_t before = 0, after = 0;
  const Bytes packed = processedInMemory(file, true, &before, &after);
  for (bool compressing : {true, false}) {
    const Bytes& input = compressing ? file : packed;
    for (int threads : {1, 2, 3}) {
      State s;
      s->compressing = compressing;
      s->threadCount = threads;
      LoadFailure failure;
      ASSERT_TRUE(loadBytes(input, compressing, &s->database, &failure));
      // Seeks on /dev/full succeed; every write fails.
      FILE* out = fopen("/dev/full", "wb");
      ASSERT_NE(out, nullptr);
      EXPECT_FALSE(writeProcessedDatabase(s.get(), out, nullptr)) << compressing << threads;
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
TEST(WriteProcessedDatabase, AFileCutWhileItsBodiesAreReadEndsTheRun) {
  const TestDatabase described = manyRecords(300, 10000, 10000);
  const Bytes file = buildDatabase(described);
  const int64_t bodies = bodyBytes(described);
  for (int threads : {1, 2, 3}) {
    State s;
    s->threadCount = threads;
    ASSERT_TRUE(loadFrontOnly(file, s.get(), 65536));
    ASSERT_EQ(ftruncate(fileno(s->input), static_cast<off_t>(file.size() / 2)), 0);
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(writeProcessedDatabase(s.get(), out, nullptr)) << threads;
    fclose(out);
    char text[MessageBufferSize];
    formatLoadFailure(s->bodyFailure, text, sizeof text);
    EXPECT_EQ(std::string(text), "Error reading 1 x " + std::to_string(bodies) + " bytes.") << threads;
  }
}

// The same through the whole save: the message of a failed load, and the
// temporary file gone.
TEST(ProcessAndSaveDatabase, AFileCutWhileItsBodiesAreReadIsReported) {
  const TestDatabase described = manyRecords(300, 10000, 10000);
  const Bytes file = buildDatabase(described);
  const int64_t bodies = bodyBytes(described);
  const std::string folder = makeTempDir();
  const std::string path = folder + "/cut.pdb";
  writeFile(path, file);
  EXPECT_EXIT(
      {
        State s;
        s->threadCount = 2;
        snprintf(s->path, sizeof s->path, "%s", path.c_str());
        loadDatabase(s.get());
        if (truncate(path.c_str(), static_cast<off_t>(file.size() / 2)) != 0) exit(3);
        processAndSaveDatabase(s.get());
      },
      ::testing::ExitedWithCode(1), "Error\nError reading 1 x " + std::to_string(bodies) + " bytes.\n");
  EXPECT_EQ(listDirectory(folder), std::vector<std::string>{"cut.pdb"});
  removeTree(folder);
}

TEST(ReleaseAll, HarmlessToRepeat) {
  TestDatabase described;
  described.records.resize(2);
  described.records[0].body = zeros(300);
  Processed run(described, true);
  releaseAll(run.s.get());
  EXPECT_EQ(run.s->database.records, nullptr);
  releaseAll(run.s.get());
}

}  // namespace
