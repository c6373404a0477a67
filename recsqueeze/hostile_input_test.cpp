// Hostile input: files that claim far more than they hold, and runs killed
// while they write. Every run must end quickly with its normal result or
// its error, and the file on disk must never be damaged.
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/palm_database.h"
#include "common/record_envelope.h"
#include "recsqueeze/squeeze.h"
#include "recsqueeze/test_util.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"
#include "tests/support/test_database.h"

namespace {

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeTempDir();
    work = dir + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  }
  void TearDown() override { removeTree(dir); }

  // Runs the program in the work directory, its peak memory measured.
  FinishedProgram run(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    options.folder = work;
    options.peakPath = dir + "/peak";
    return runProgram(RECSQUEEZE_BINARY, arguments, options);
  }

  std::string dir;
  std::string work;
};

// How much address space the process has ever had mapped, in KiB: it grows
// with every allocation, even one whose pages are never touched.
long peakVirtualKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 7, "VmPeak:") == 0) return atol(line.c_str() + 7);
  return -1;
}

// Restores, with the program's writer on one thread and on two, a database
// of envelopes that claim far more than their stream can hold, and tells
// how it went: 1 if one was changed, 2 if the peak address space grew by
// more than 64 MiB, else 0. Run in a child of its own, whose peak address
// space starts where it is.
int restoreHostileEnvelopes() {
  const Bytes text(3000, 'q');
  const Bytes stream = zlibStream(text);  // a few dozen bytes
  const uint32_t c = static_cast<uint32_t>(stream.size());
  TestDatabase described;
  described.records.resize(3);
  described.records[0].body = envelope(0xFFFFFFFFu, stream);  // 4 GiB
  described.records[1].body = envelope(0x7FFFFFFFu, stream);  // the largest size the record's size field holds
  described.records[2].body = envelope(c * 1032u + 1u, stream);
  const Bytes file = buildDatabase(described);
  long before = peakVirtualKiB();
  int failures = 0;
  for (int threads : {1, 2}) {
    Squeeze* squeeze = new Squeeze;
    initSqueeze(squeeze);
    squeeze->threadCount = threads;
    FILE* out = tmpfile();
    if (!out || !beginOnBytes(squeeze, file, false, 0) || !writeProcessedDatabase(squeeze, out, nullptr)) ++failures;
    Bytes written(file.size() + 1);
    if (out) {
      rewind(out);
      written.resize(fread(written.data(), 1, written.size(), out));
      fclose(out);
    }
    if (written != file) ++failures;
    releaseSqueeze(squeeze);
    delete squeeze;
  }
  long grown = peakVirtualKiB() - before;
  return failures > 0 ? 1 : grown > 64 * 1024 ? 2 : 0;
}

// An envelope may claim an original size of up to 4 GiB. No zlib stream
// inflates to more than 1032 times its length, so a claim beyond that is
// refused before anything is allocated for it; the record stays as it was.
TEST(HostileEnvelope, ClaimedSizeBeyondWhatTheStreamCanHoldReservesNothing) {
  const int status = runInChild(restoreHostileEnvelopes);
  ASSERT_LT(status, 200) << "ended by a signal";
  EXPECT_NE(status, 1) << "a hostile envelope was changed";
  EXPECT_NE(status, 2) << "a hostile envelope reserved its claimed size";
  EXPECT_EQ(status, 0);
}

// The bound never refuses a real stream: zlib's densest streams (long runs
// of one byte) come close to the ratio and are restored.
TEST(HostileEnvelope, DensestStreamsAreStillRestored) {
  EnvelopeCoder coder;
  initEnvelopeCoder(&coder);
  for (size_t n : {size_t{1}, size_t{258}, size_t{65000}, size_t{1} << 20, size_t{8} << 20}) {
    const Bytes original(n, 0);
    const Bytes packed = envelope(static_cast<uint32_t>(n), zlibStream(original));
    uint32_t claimed = 0;
    ASSERT_TRUE(envelopeHeaderValid(packed.data(), static_cast<int32_t>(packed.size()), &claimed)) << n;
    ASSERT_EQ(claimed, n);
    Bytes restored(n, 0xFF);
    ASSERT_TRUE(restoreEnvelope(&coder, packed.data(), static_cast<int32_t>(packed.size()), restored.data())) << n;
    EXPECT_EQ(restored, original) << n;
  }
  releaseEnvelopeCoder(&coder);
}

// Streams made before the child is forked, so that making them does not
// count in its peak address space.
Bytes largeStream;   // 96 MiB of zeros
Bytes patternStream; // 8 MiB of a repeating pattern

Bytes pattern() {
  Bytes bytes(8u << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 % 251);
  return bytes;
}

// Restores, with the program's writer on one thread and on two, a database
// of envelopes whose originals are far larger than what the writer and its
// workers hold at once, and a bomb whose stream holds far more than it
// claims, and tells how it went: 1 if a record came out wrong, 2 if the peak
// address space grew by more than 48 MiB while writing, else 0.
int restoreLargeEnvelopes() {
  // One malloc arena: each thread's own would reserve 64 MiB of address
  // space and hide what the writer asks for.
  mallopt(M_ARENA_MAX, 1);
  const Bytes small(3000, 'q');
  TestDatabase described;
  described.records.resize(4);
  described.records[0].body = envelope(96u << 20, largeStream);
  described.records[1].body = envelope(static_cast<uint32_t>(small.size()), zlibStream(small));
  described.records[2].body = envelope(8u << 20, patternStream);
  described.records[3].body = envelope(1u << 20, largeStream);  // 96 MiB behind a claim of 1: stays as it was
  const Bytes file = buildDatabase(described);
  int failures = 0;
  long grown = 0;
  for (int threads : {1, 2}) {
    const long before = peakVirtualKiB();
    Squeeze* squeeze = new Squeeze;
    initSqueeze(squeeze);
    squeeze->threadCount = threads;
    FILE* out = tmpfile();
    if (!out || !beginOnBytes(squeeze, file, false, 0) || !writeProcessedDatabase(squeeze, out, nullptr)) ++failures;
    releaseSqueeze(squeeze);
    delete squeeze;
    grown = std::max(grown, peakVirtualKiB() - before);
    // Read back (which holds every record) only once measured.
    Database written;
    initDatabase(&written);
    LoadFailure failure;
    if (out) rewind(out);
    if (!out || !readDatabase(out, &written, &failure) || written.recordCount != 4) {
      ++failures;
    } else {
      const RecordBlock* const* records = written.records;
      const auto is = [](const RecordBlock* block, const Bytes& bytes) {
        return block->size == static_cast<int32_t>(bytes.size()) &&
               memcmp(recordBody(block), bytes.data(), bytes.size()) == 0;
      };
      if (!is(records[0], Bytes(96u << 20, 0)) || !is(records[1], small) || !is(records[2], pattern()) ||
          !is(records[3], described.records[3].body))
        ++failures;
    }
    releaseDatabase(&written);
    if (out) fclose(out);
  }
  return failures > 0 ? 1 : grown > 48 * 1024 ? 2 : 0;
}

// An envelope may claim up to 1032 times its stream: a record whose original
// is larger than what the writer holds at once is restored a piece at a
// time straight into the output, by either writer, with the same bytes.
TEST(HostileEnvelope, LargeOriginalsAreRestoredInBoundedMemory) {
  largeStream = zlibStreamOfZeros({}, 96u << 20);
  patternStream = zlibStream(pattern());
  const int status = runInChild(restoreLargeEnvelopes);
  ASSERT_LT(status, 200) << "ended by a signal";
  EXPECT_NE(status, 1) << "a record came out wrong";
  EXPECT_NE(status, 2) << "a record was restored into memory of its own";
  EXPECT_EQ(status, 0);
}

// The entry list of 65,535 records takes half a megabyte; a file that
// claims them without holding them ends at once, and one that does hold
// them is processed.
TEST_F(HostileInput, DatabaseClaiming65535Records) {
  TestDatabase described;
  described.records.resize(1);
  described.records[0].body = zeros(5000);
  const Bytes one = buildDatabase(described);  // list at 78, body at 86

  Bytes countOnly(one.begin(), one.begin() + 78);
  writeU16BE(countOnly.data() + 76, 0xFFFF);

  // Every entry points at the one body: all records but the last are empty.
  Bytes sameOffset(one.begin(), one.begin() + 78);
  writeU16BE(sameOffset.data() + 76, 0xFFFF);
  const uint32_t bodyStart = 78 + 65535 * 8;
  for (uint32_t i = 0; i < 65535; ++i) {
    unsigned char entry[8] = {0, 0, 0, 0, 0x40, 0, 0, 0};
    writeU32BE(entry, bodyStart);
    writeU16BE(entry + 6, static_cast<uint16_t>(i));
    sameOffset.insert(sameOffset.end(), entry, entry + 8);
  }
  const Bytes body = zeros(5000);
  sameOffset.insert(sameOffset.end(), body.begin(), body.end());

  Bytes pastTheEnd = sameOffset;
  for (uint32_t i = 0; i < 65535; ++i) writeU32BE(pastTheEnd.data() + 78 + i * 8, 0xFFFFFF00u - i);
  Bytes lastPastTheEnd = sameOffset;
  writeU32BE(lastPastTheEnd.data() + 78 + 65534 * 8, static_cast<uint32_t>(sameOffset.size()) + 1);

  struct Case {
    const char* why;
    Bytes file;
    std::string err;  // empty: the run succeeds
  } cases[] = {
      {"count alone", countOnly, "Error\nError reading file.\n"},
      {"entries cut short", Bytes(sameOffset.begin(), sameOffset.begin() + 300000), "Error\nError reading file.\n"},
      {"every entry past the end", pastTheEnd, "Error\nData offset of record 0 lies beyond the end of the file.\n"},
      {"last entry past the end", lastPastTheEnd,
       "Error\nData offset of record 65534 lies beyond the end of the file.\n"},
      {"every entry at one offset", sameOffset, ""},
  };
  const std::string path = work + "/db.pdb";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (bool compressing : {true, false}) {
      writeFile(path, c.file);
      double started = monotonicSeconds();
      FinishedProgram result = run(compressing ? std::vector<std::string>{"-n", "db.pdb"}
                                        : std::vector<std::string>{"-n", "-u", "db.pdb"});
      EXPECT_LT(monotonicSeconds() - started, 20.0);
      EXPECT_EQ(result.errors, c.err);
      EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
      // A few times the file: the records and the written file's buffers.
      EXPECT_GT(result.peakResidentKiB, 0);
      EXPECT_LT(result.peakResidentKiB, 100 * 1024);
      if (!c.err.empty()) {
        EXPECT_EQ(readFile(path), c.file);
        continue;
      }
      Bytes written = readFile(path);
      // The empty records keep their entries; the last one holds the body,
      // compressed when compressing.
      ASSERT_GT(written.size(), static_cast<size_t>(bodyStart));
      EXPECT_EQ(readU32BE(written.data() + 78), bodyStart);
      EXPECT_EQ(readU32BE(written.data() + 78 + 65534 * 8), bodyStart);
      EXPECT_EQ(written.size(), compressing ? bodyStart + 16 + zlibStream(body).size() : sameOffset.size());
    }
  }
  EXPECT_EQ(listDirectory(work), std::vector<std::string>{"db.pdb"});
}

// The run is killed at many moments, from its start to after its end,
// while it writes an output of tens of megabytes. The file at the path is
// always either exactly the old one or exactly the complete new one.
// Temporary files that a killed run leaves beside it are removed between
// the runs; they never take the database's name.
TEST_F(HostileInput, KilledRunLeavesTheOldOrTheNewFile) {
  // Restoring a database of 400 records of 60,000 bytes (24 MB) from its
  // compressed form, and compressing it.
  TestDatabase described;
  described.records.resize(400);
  for (size_t i = 0; i < described.records.size(); ++i) {
    Bytes& b = described.records[i].body;
    b = noise(2000, static_cast<uint32_t>(i));
    b.resize(60000, static_cast<unsigned char>(i));
  }
  const Bytes plain = buildDatabase(described);
  const std::string path = work + "/db.pdb";
  writeFile(path, plain);
  ASSERT_EQ(run({"-n", "db.pdb"}).status, 0);
  const Bytes packed = readFile(path);
  ASSERT_LT(packed.size(), plain.size() / 5);

  // The uninterrupted runs give the new files and how long a run takes.
  struct Direction {
    std::vector<std::string> arguments;
    Bytes old;
    Bytes expected;
    double seconds;
  } directions[] = {
      {{"-n", "-u", "db.pdb"}, packed, {}, 0},
      {{"-n", "db.pdb"}, plain, {}, 0},
  };
  for (Direction& d : directions) {
    writeFile(path, d.old);
    double started = monotonicSeconds();
    ASSERT_EQ(run(d.arguments).status, 0);
    d.seconds = monotonicSeconds() - started;
    d.expected = readFile(path);
  }
  ASSERT_EQ(directions[0].expected, plain);

  int leftTemporary = 0;
  for (Direction& d : directions) {
    // From the very start on, a little later each time, until two runs in
    // a row were let finish: the kills fall before, during and after the
    // writing and the renaming, however fast the machine is.
    const double step = d.seconds / 12;
    int sawOld = 0, sawNew = 0, finishedInARow = 0;
    for (int k = 0; k < 40 && finishedInARow < 2; ++k) {
      SCOPED_TRACE(k);
      writeFile(path, d.old);
      ProgramOptions options;
      options.folder = work;
      const StartedProgram child = startProgram(RECSQUEEZE_BINARY, d.arguments, options);
      useconds_t delay = static_cast<useconds_t>(step * k * 1e6);
      if (delay > 0) usleep(delay);
      kill(child.pid, SIGKILL);
      FinishedProgram result = finishProgram(child);
      finishedInARow = result.status == 0 ? finishedInARow + 1 : 0;
      EXPECT_TRUE(result.status == 200 + SIGKILL || result.status == 0) << result.status;
      Bytes current = readFile(path);
      if (current == d.old) {
        ++sawOld;
      } else {
        EXPECT_EQ(current.size(), d.expected.size());
        EXPECT_TRUE(current == d.expected) << "the file is neither the old nor the new one";
        ++sawNew;
      }
      for (const std::string& name : listDirectory(work)) {
        if (name == "db.pdb") continue;
        EXPECT_EQ(name.compare(0, 12, ".recsqueeze-"), 0) << name;
        ++leftTemporary;
        unlink((work + "/" + name).c_str());
      }
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    RecordProperty(d.arguments.size() == 3 ? "restoring_runs_leaving_the_old_file" : "compressing_runs_leaving_the_old_file", sawOld);
    RecordProperty(d.arguments.size() == 3 ? "restoring_runs_leaving_the_new_file" : "compressing_runs_leaving_the_new_file", sawNew);
  }
  RecordProperty("killed_runs_leaving_a_temporary_file", leftTemporary);
}

}  // namespace
