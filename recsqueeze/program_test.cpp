// The program as a user starts it: exit statuses, messages on standard
// error, and the file on disk after every kind of failure.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "common/palm_database.h"
#include "common/record_envelope.h"
#include "recsqueeze/run.h"
#include "recsqueeze/test_util.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"
#include "tests/support/test_database.h"

namespace {

// Gives each test a fresh temporary folder with an empty work folder inside, and runs the built
// program there as a separate process, so relative paths resolve against work. A typical test
// builds a database in memory, writes it to work, runs the program, then compares status, standard
// error and the bytes now on disk. Two tests instead drive RunState within the test process, which
// lets them read the byte totals and choose the thread count. Because work holds just what a test
// put there, listing it afterwards also reveals a temporary file left behind.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeTempDir();
    work = dir + "/work";
    // A fatal failure here makes the framework skip the test body, so no test runs without its
    // folder. Files that must not show up in workEntries() go into dir, beside work.
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  }
  void TearDown() override { removeTree(dir); }

  // Runs the program in the work directory with arguments and standard
  // input; fileLimit, when given, caps the size of files it writes.
  FinishedProgram run(const std::vector<std::string>& arguments, const std::string& input = "",
                      long long fileLimit = -1) {
    ProgramOptions options;
    options.folder = work;
    options.standardInput = input;
    options.captureOutput = true;
    // The default of -1 stands for no cap; FailedWritesLoseNothing passes real limits to make the
    // program's writes fail partway.
    options.fileSizeLimit = fileLimit;
    return runProgram(RECSQUEEZE_BINARY, arguments, options);
  }

  std::vector<std::string> workEntries() { return listDirectory(work); }

  std::string dir;
  std::string work;
};

// The percentage is passed in rather than computed, so a test states the expected figure itself
// instead of repeating the program's arithmetic. The leading "Done!" is the caption line that
// showPlatformMessage prints before the text.
std::string summary(long long before, long long after, long long change) {
  return "Done!\nDatabase data went from " + std::to_string(before) + " bytes to " + std::to_string(after) +
         " bytes, a " + std::to_string(change) + "% change.\n";
}

// Describes eight resources that shrink well overall but not individually. The four types are used
// twice each, and ids run from 1000 to 1007. Bodies 2 and 5 are noise, 1,400 of 6,528 bytes in
// total, so a run meets both bodies that compress and bodies that do not.
TestDatabase compressibleResources() {
  TestDatabase described;
  described.resource = true;
  described.type = "skin";
  described.creator = "Kvth";
  const char* types[] = {"Tbmp", "tAIB", "skin", "tSTR"};
  for (uint16_t i = 0; i < 8; ++i) {
    TestRecord r;
    r.type = types[i % 4];
    r.id = static_cast<uint16_t>(1000 + i);
    r.body = i % 3 == 2 ? noise(700, i) : zeros(500 + 100 * i);
    // Appends i letters, making the lengths uneven: body 0 stays at 500 bytes, body 2 becomes 702
    // and body 7 becomes 1,207.
    r.body.resize(r.body.size() + i, 'k');
    described.records.push_back(r);
  }
  return described;
}

// Has the layout showPlatformMessage gives on the console: caption, line break, text, line break.
const std::string UsageBox = std::string(UsageCaption) + "\n" + UsageText + "\n";

TEST_F(Program, UsageBox) {
  // "x?" shows that the first character need not be a dash or slash, while the lone "?" of the
  // next test is taken as a path. The last two cases have four and five arguments and get the box
  // even though they contain -n, so -n does not silence it.
  const std::vector<std::vector<std::string>> cases = {
      {"-?"}, {"/?"}, {"x?"}, {"-h"}, {"/H"}, {"-help"}, {"-n", "a", "b", "c"}, {"a", "b", "-n", "c", "d"},
  };
  for (const auto& arguments : cases) {
    FinishedProgram result = run(arguments);
    EXPECT_EQ(result.status, 1) << arguments[0];
    EXPECT_EQ(result.errors, UsageBox) << arguments[0];
    EXPECT_EQ(result.output, "");
  }
}

TEST_F(Program, LastArgumentIsAlwaysThePath) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // The message ends with a full stop after the path, which is why the directory "." yields
  // "Cannot open ..". The 1,024-character path is one beyond the limit;
  // LastArgumentIsAlwaysThePath thus covers the refused side and LongestPathAndLongestName the
  // accepted one.
  const Case cases[] = {
      {{"?"}, "Error\nCannot open ?.\n"},
      {{"-u"}, "Error\nCannot open -u.\n"},
      {{"-n", "missing.pdb"}, "Error\nCannot open missing.pdb.\n"},
      {{"-u", "-n", "-x"}, "Error\nCannot open -x.\n"},
      {{std::string(1024, 'p')}, "Error\nPath is longer than 1023 characters.\n"},
      {{"-n", std::string(5000, 'p')}, "Error\nPath is longer than 1023 characters.\n"},
      {{"."}, "Error\nCannot open ..\n"},  // a directory
  };
  for (const Case& c : cases) {
    FinishedProgram result = run(c.arguments);
    // Twenty characters identify the case without printing a path of 5,000 characters on failure.
    EXPECT_EQ(result.status, 1) << c.arguments.back().substr(0, 20);
    EXPECT_EQ(result.errors, c.err) << c.arguments.back().substr(0, 20);
    EXPECT_EQ(result.output, "");
  }
}

TEST_F(Program, CompressThenRestoreGivesBackTheFile) {
  const Bytes original = buildDatabase(compressibleResources());
  const std::string path = work + "/skin.prc";
  writeFile(path, original);
  FinishedProgram compressing = run({"-n", "skin.prc"});
  EXPECT_EQ(compressing.status, 0);
  EXPECT_EQ(compressing.errors, "");
  EXPECT_EQ(compressing.output, "");
  Bytes packed = readFile(path);
  // Fatal, because the next check reads bytes 60 to 63 of the packed file, and the restoring loop
  // is pointless if nothing was compressed.
  ASSERT_LT(packed.size(), original.size() / 2);
  // Bytes 60 to 63 hold the database type. Compressing turns "skin" into "ski_", and the
  // comparison with the original below proves that restoring brings the last letter back.
  EXPECT_EQ(std::string(packed.begin() + 60, packed.begin() + 64), "ski_");

  // Both orders of the two switches must work. The packed file is written again on each pass
  // because the pass before replaced it with the restored one.
  for (auto arguments : {std::vector<std::string>{"-n", "-u", "skin.prc"}, {"-u", "-n", "skin.prc"}}) {
    writeFile(path, packed);
    FinishedProgram restoring = run(arguments);
    EXPECT_EQ(restoring.status, 0);
    EXPECT_EQ(restoring.errors, "");
    EXPECT_EQ(readFile(path), original);
  }
  // The replacement must leave no second file beside the database.
  EXPECT_EQ(workEntries(), std::vector<std::string>{"skin.prc"});
}

TEST_F(Program, InteractiveRunEndsWithTheSummaryBox) {
  TestDatabase described;
  described.records.resize(2);
  described.records[0].body = zeros(100);
  described.records[1].body = noise(900, 1);
  writeFile(work + "/a.pdb", buildDatabase(described));
  FinishedProgram result = run({"a.pdb"});
  // Without -n even a successful run exits with 1, so the status alone does not tell success from
  // failure here; the box text does.
  EXPECT_EQ(result.status, 1);
  // The noise stays at its 900 bytes and the 100 zeros shrink to 28, which gives 928.
  EXPECT_EQ(result.errors, summary(1000, 928, -6));
  EXPECT_EQ(result.output, "");

  // With no records the total before is 0, so the percentage must not be found by dividing by it.
  // The unknown switch -x does not stop the run or silence the box.
  writeFile(work + "/empty.pdb", buildDatabase(TestDatabase()));
  result = run({"-x", "empty.pdb"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, summary(0, 0, 0));
  EXPECT_EQ(readFile(work + "/empty.pdb"), buildDatabase(TestDatabase()));
}

TEST_F(Program, SummaryOfALargeDatabase) {
  TestDatabase described;
  // 340 bodies of 65,000 bytes make 22,100,000. A hundred times that is 2,210,000,000, more than a
  // signed 32-bit integer holds (2,147,483,647), so percentage arithmetic done in 32 bits would
  // fail here. Each body shrinks to 101 bytes: 340 x 101 = 34,340.
  described.records.resize(340);
  for (TestRecord& r : described.records) r.body = zeros(65000);
  writeFile(work + "/large.pdb", buildDatabase(described));
  FinishedProgram result = run({"large.pdb"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "Done!\nDatabase data went from 22100000 bytes to 34340 bytes, a -99% change.\n");
}

TEST_F(Program, FatalErrorsLeaveTheFileUntouched) {
  TestDatabase described;
  described.records.resize(3);
  described.records[0].body = zeros(300);
  described.records[1].body = zeros(400);
  described.records[2].body = zeros(500);
  const Bytes good = buildDatabase(described);  // entries at 78, 86, 94; bodies from 102
  Bytes falls = good;
  // Record 0 starts at 102, so 101 for record 1 makes the offsets fall by one byte.
  writeU32BE(falls.data() + 86, 101);
  Bytes beyond = good;
  writeU32BE(beyond.data() + 94, static_cast<uint32_t>(good.size() + 1));
  Bytes appInHeader = good;
  writeU32BE(appInHeader.data() + AppInfoOffsetField, 40);
  Bytes appBeyondFirst = good;
  // 103 is one past the start of the first body at 102, so the block would begin inside record
  // data.
  writeU32BE(appBeyondFirst.data() + AppInfoOffsetField, 103);
  TestDatabase padded = described;
  // The filler opens a gap from 102 to 112 where both info blocks may lie. Sort info at 104 is
  // then wrong for just one reason: it comes before the application info at 106.
  padded.fillerBytes = 10;  // first body at 112
  Bytes sortBelowApp = buildDatabase(padded);
  writeU32BE(sortBelowApp.data() + AppInfoOffsetField, 106);
  writeU32BE(sortBelowApp.data() + SortInfoOffsetField, 104);
  struct Case {
    Bytes file;
    std::string message;
  };
  // The cut files end at different reading steps: 75 bytes is one short of the first read of 76,
  // 77 cuts the record count that follows, and 93 cuts the second entry, which spans 86 to 93. At
  // 500 bytes the entries are complete and record 1 at 402 is still inside, but record 2 at 802 is
  // not.
  const Case cases[] = {
      {Bytes(good.begin(), good.begin() + 75), "Error reading 76 x 1 bytes."},
      {Bytes(good.begin(), good.begin() + 77), "Error reading file."},
      {Bytes(good.begin(), good.begin() + 93), "Error reading file."},
      {falls, "Data offset of record 1 lies below that of the record before it."},
      {beyond, "Data offset of record 2 lies beyond the end of the file."},
      {Bytes(good.begin(), good.begin() + 500), "Data offset of record 2 lies beyond the end of the file."},
      {appInHeader, "Application info offset 40 lies outside the database's data."},
      {appBeyondFirst, "Application info offset 103 lies outside the database's data."},
      {sortBelowApp, "Sort info offset 104 lies outside the database's data."},
  };
  const std::string path = work + "/bad.pdb";
  for (const Case& c : cases) {
    writeFile(path, c.file);
    // Compressing and restoring must refuse the file alike, and -n must not suppress an error
    // message.
    for (auto arguments : {std::vector<std::string>{"bad.pdb"}, {"-n", "bad.pdb"}, {"-u", "-n", "bad.pdb"}}) {
      FinishedProgram result = run(arguments);
      EXPECT_EQ(result.status, 1) << c.message;
      EXPECT_EQ(result.errors, "Error\n" + c.message + "\n");
      EXPECT_EQ(readFile(path), c.file) << c.message;
    }
  }
  EXPECT_EQ(workEntries(), std::vector<std::string>{"bad.pdb"});
}

// The run writes each body as soon as it is processed; the file must be
// the one that processing everything in memory and then saving gives.
TEST_F(Program, WritingAsRecordsAreProcessedGivesTheSameFile) {
  // Combines the parts that shift offsets in the output: filler, both info blocks and an empty
  // body among full ones.
  TestDatabase described = compressibleResources();
  described.fillerBytes = 2;
  described.hasAppInfo = true;
  described.appInfo = noise(30, 8);
  described.hasSortInfo = true;
  described.sortInfo = zeros(300);
  described.type = "rsrc";
  described.creator = "Mx8r";
  described.records[3].body.clear();
  const Bytes plain = buildDatabase(described);
  const std::string path = work + "/db.prc";
  for (bool compressing : {true, false}) {
    // The restoring pass takes the file that the compressing pass left on disk, so true must come
    // first in the list.
    const Bytes input = compressing ? plain : readFile(path);
    int64_t before = 0, after = 0;
    const Bytes expected = processedInMemory(input, compressing, &before, &after);

    // The run itself, replacing the file.
    writeFile(path, input);
    RunState* streaming = new RunState;
    // The settings below come after initRunState, which prepares the whole record. loadDatabase
    // must precede saveDatabase, and releaseAll must precede delete, since delete alone does not
    // free what the run holds.
    initRunState(streaming);
    streaming->compressing = compressing;
    snprintf(streaming->path, sizeof streaming->path, "%s", path.c_str());
    EXPECT_EQ(loadDatabase(streaming).status, RecsqueezeDone);
    EXPECT_EQ(saveDatabase(streaming).status, RecsqueezeDone);
    EXPECT_EQ(readFile(path), expected) << compressing;
    EXPECT_EQ(streaming->squeeze.before, before);
    EXPECT_EQ(streaming->squeeze.after, after);
    releaseAll(streaming);
    delete streaming;

    // The same writer into a stream in memory, whose length is where it
    // stands when it is closed.
    Squeeze* inMemory = new Squeeze;
    initSqueeze(inMemory);
    ASSERT_TRUE(beginOnBytes(inMemory, input, compressing, 0));
    char* bytes = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&bytes, &length);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(writeProcessedDatabase(inMemory, out, nullptr));
    // The stream's buffer pointer and length can be relied on only after a flush or close, so
    // closing comes before the comparison. The buffer then belongs to the test, which frees it
    // with free().
    fclose(out);
    EXPECT_EQ(Bytes(bytes, bytes + length), expected) << compressing;
    free(bytes);
    releaseSqueeze(inMemory);
    delete inMemory;
    if (!compressing) {
      TestDatabase unpadded = described;
      unpadded.fillerBytes = 0;
      EXPECT_EQ(expected, buildDatabase(unpadded));  // only the filler is gone
    }
  }
}

// Restored bodies are inflated straight into the output buffer (with
// threads: into a worker's slot), or into a block of their own when they
// are larger; plain and damaged records are copied there or written
// directly. Every way must give the file that restoring in memory gives,
// and with many entries the entry list is written in several pieces.
TEST_F(Program, RestoringIntoTheOutputBufferGivesTheSameFile) {
  // Builds an envelope without the program's own compressor: 8 bytes of magic, the original size
  // at 8, the packed length at 12, both big-endian, and the zlib stream from 16. The check inside
  // is EXPECT_EQ because the ASSERT macros return without a value, which a function returning
  // Bytes cannot do.
  auto envelopeOf = [](const Bytes& original) {
    uLongf length = compressBound(static_cast<uLong>(original.size()));
    Bytes out(16 + length);
    EXPECT_EQ(compress2(out.data() + 16, &length, original.data(), static_cast<uLong>(original.size()), 9), Z_OK);
    out.resize(16 + length);
    memcpy(out.data(), EnvelopeMagic, 8);
    writeU32BE(out.data() + 8, static_cast<uint32_t>(original.size()));
    writeU32BE(out.data() + 12, static_cast<uint32_t>(length));
    return out;
  };
  Bytes damaged = envelopeOf(noise(5000, 3));
  // Flips one bit at byte 184 of the stream. The record must come out exactly as stored, so bytes
  // inflated before the damage is noticed must not reach the file.
  damaged[200] ^= 0x40;
  Bytes largerThanStored = envelopeOf(zeros(3000));
  // The size field promises 2,999 bytes while the stream yields 3,000. Space reserved by that
  // field is one byte too small, so inflating must stop there and the record be kept as it is.
  writeU32BE(largerThanStored.data() + 8, 2999);
  // Pairs a body as stored with what restoring must write; for plain and damaged bodies the two
  // are equal.
  struct Piece {
    Bytes body;
    Bytes restored;
  };
  const Piece pieces[] = {
      {envelopeOf(zeros(OutputBufferSize * 3)), zeros(OutputBufferSize * 3)},  // beyond the buffer
      {noise(OutputBufferSize + 10, 4), noise(OutputBufferSize + 10, 4)},   // plain, beyond the buffer
      {envelopeOf(zeros(OutputBufferSize)), zeros(OutputBufferSize)},        // exactly the buffer
      {envelopeOf({}), {}},
      {{}, {}},
      {damaged, damaged},
      {largerThanStored, largerThanStored},
      {envelopeOf(zeros(OutputBufferSize * 3)), zeros(OutputBufferSize * 3)},
  };
  TestDatabase packed;
  TestDatabase original;
  for (uint32_t i = 0; i < 500; ++i) {
    // Every piece once, among small envelopes.
    const size_t pieceCount = sizeof pieces / sizeof pieces[0];
    // The eight pieces land at entries 0, 50, 100 up to 350. Entries 400 and 450 also divide by
    // 50, but their quotients 8 and 9 lie past the table, so they become small envelopes.
    const bool big = i % 50 == 0 && i / 50 < pieceCount;
    const Bytes plain = big ? pieces[i / 50].restored : noise(700 + i % 300, i);
    TestRecord r;
    r.uniqueId = i;
    r.id = static_cast<uint16_t>(i);
    r.body = big ? pieces[i / 50].body : envelopeOf(plain);
    packed.records.push_back(r);
    r.body = plain;
    original.records.push_back(r);
  }
  for (bool resource : {false, true}) {
    packed.resource = original.resource = resource;
    const Bytes input = buildDatabase(packed);
    int64_t before = 0, after = 0;
    const Bytes expected = processedInMemory(input, false, &before, &after);
    // Ties the in-memory result to a database built directly from the plain bodies; otherwise an
    // error shared by both restoring paths would go unseen.
    EXPECT_EQ(expected, buildDatabase(original));

    // One thread, and workers whose slots take the large bodies one by one.
    for (int threads : {1, 3}) {
      const std::string path = work + "/db.pdb";
      writeFile(path, input);
      RunState* streaming = new RunState;
      initRunState(streaming);
      streaming->compressing = false;
      // Set before loadDatabase, so that the whole run works with this count.
      streaming->squeeze.threadCount = threads;
      snprintf(streaming->path, sizeof streaming->path, "%s", path.c_str());
      EXPECT_EQ(loadDatabase(streaming).status, RecsqueezeDone);
      EXPECT_EQ(saveDatabase(streaming).status, RecsqueezeDone);
      EXPECT_EQ(readFile(path), expected) << resource << threads;
      EXPECT_EQ(streaming->squeeze.before, before);
      EXPECT_EQ(streaming->squeeze.after, after);
      releaseAll(streaming);
      delete streaming;
    }
  }
}

TEST_F(Program, RecordsBeyondTheSizeFieldAreRefused) {
  // A sparse file of 2.5 GB whose one record runs to its end: the body would
  // not fit the signed 32-bit size, so it cannot be allocated.
  TestDatabase described;
  // The record is empty at first and its offset equals the file length, 78 + 8 = 86. Lengthening
  // the file turns everything after that into its body: 2,500,000,000 - 86 = 2,499,999,914 bytes.
  described.records.resize(1);
  Bytes front = buildDatabase(described);
  const std::string path = work + "/huge.pdb";
  writeFile(path, front);
  const off_t length = 2500000000;
  ASSERT_EQ(truncate(path.c_str(), length), 0);
  FinishedProgram result = run({"-n", "huge.pdb"});
  EXPECT_EQ(result.status, 1);
  // The reported size is the body plus the RecordBlock allocated with it.
  EXPECT_EQ(result.errors, "Error\nError allocating " + std::to_string(length - 86 + sizeof(RecordBlock)) + " bytes.\n");
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, length);
  // Compares the first 86 bytes, the part with real content; with the unchanged length this avoids
  // reading 2.5 GB of zeros.
  Bytes start(front.size());
  FILE* in = fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(fread(start.data(), 1, start.size(), in), start.size());
  fclose(in);
  EXPECT_EQ(start, front);
  EXPECT_EQ(workEntries(), std::vector<std::string>{"huge.pdb"});
}

TEST(ReadDatabase, AStreamThatCannotSeekIsRefused) {
  TestDatabase described;
  described.records.resize(1);
  described.records[0].body = zeros(10);
  Bytes file = buildDatabase(described);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The database is only 96 bytes, which a pipe buffers, so this write does not wait for a reader.
  // Closing the write end then lets the reading side meet an end of input instead of blocking.
  ASSERT_EQ(write(ends[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
  close(ends[1]);
  FILE* in = fdopen(ends[0], "rb");
  Database database;
  initDatabase(&database);
  LoadFailure failure;
  EXPECT_FALSE(readDatabase(in, &database, &failure));
  EXPECT_EQ(failure.status, SeekFailed);
  // The database is released after a failed read as well. fclose also closes ends[0], which fdopen
  // handed to the stream.
  releaseDatabase(&database);
  fclose(in);
}

TEST_F(Program, FailedWritesLoseNothing) {
  // A restoring run whose output outgrows the stream buffer fails while
  // writing; a small output fails only when the buffer is flushed.
  TestDatabase growing;
  // 100 bodies of 60,000 bytes restore to 6,000,000, so both limits used for this file, 200,000
  // and 5,000,000, are passed during the run.
  growing.records.resize(100);  // 6 MB restored, handed on to the disk while it is written
  for (TestRecord& r : growing.records) r.body = zeros(60000);
  TestDatabase small;
  small.records.resize(3);
  // Noise does not shrink, so the output stays near 102 + 3,000 = 3,102 bytes, just over the
  // larger limit of 3,000.
  for (TestRecord& r : small.records) r.body = noise(1000, 5);
  struct Case {
    Bytes file;
    bool compressing;
    long long limit;
  };
  Bytes packed;
  {
    // The program makes the packed input itself. The round trip without a limit shows that the
    // later failures come from the limit, and removing x.pdb keeps the final listing down to
    // db.pdb.
    writeFile(work + "/x.pdb", buildDatabase(growing));
    ASSERT_EQ(run({"-n", "x.pdb"}).status, 0);
    packed = readFile(work + "/x.pdb");
    ASSERT_LT(packed.size(), 20000u);
    ASSERT_EQ(run({"-n", "-u", "x.pdb"}).status, 0);
    ASSERT_EQ(readFile(work + "/x.pdb"), buildDatabase(growing));
    unlink((work + "/x.pdb").c_str());
  }
  const Case cases[] = {
      {packed, false, 200000},
      {packed, false, 5000000},  // fails after the first part went to the disk
      {buildDatabase(small), true, 1000},
      {buildDatabase(small), true, 3000},
  };
  const std::string path = work + "/db.pdb";
  for (const Case& c : cases) {
    writeFile(path, c.file);
    FinishedProgram result = run(c.compressing ? std::vector<std::string>{"-n", "db.pdb"}
                                      : std::vector<std::string>{"-n", "-u", "db.pdb"},
                        "", c.limit);
    EXPECT_EQ(result.status, 1) << c.limit;
    EXPECT_EQ(result.errors, "Error\nError writing db.pdb.\n") << c.limit;
    EXPECT_EQ(readFile(path), c.file) << c.limit;
    EXPECT_EQ(workEntries(), std::vector<std::string>{"db.pdb"}) << c.limit;
  }
}

TEST_F(Program, KeepsPermissionsAndSymbolicLinks) {
  const Bytes original = buildDatabase(compressibleResources());
  const std::string target = work + "/target.prc";
  writeFile(target, original);
  // Set explicitly, since the mode of a newly created file depends on the umask.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(mkdir((dir + "/links").c_str(), 0755), 0);
  // The link lives outside work, so the listing of work shows what happened beside the target.
  const std::string link = dir + "/links/link.prc";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  FinishedProgram result = run({"-n", link});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  struct stat status;
  // lstat looks at the link itself and stat at its target. Replacing the file at the link's own
  // path would leave a regular file there, and the target unchanged.
  ASSERT_EQ(lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_LT(readFile(target).size(), original.size());
  EXPECT_EQ(workEntries(), std::vector<std::string>{"target.prc"});

  ASSERT_EQ(run({"-n", "-u", link}).status, 0);
  EXPECT_EQ(readFile(target), original);
}

TEST_F(Program, LongestPathAndLongestName) {
  const Bytes original = buildDatabase(compressibleResources());
  // A 255-byte file name: the temporary name must not grow from it.
  std::string name(251, 'n');
  name += ".prc";
  writeFile(work + "/" + name, original);
  FinishedProgram result = run({"-n", name});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_LT(readFile(work + "/" + name).size(), original.size());

  // A relative path of exactly 1,023 characters through nested directories.
  std::string relative;
  // Adds 200 characters per round and stops at 1,000, after five folders. The file name then takes
  // the remaining 23: 19 letters and ".pdb".
  while (relative.size() + 200 < 1023 - 10) {
    relative += std::string(199, 'd') + "/";
    ASSERT_EQ(mkdir((work + "/" + relative).c_str(), 0755), 0);
  }
  relative += std::string(1023 - relative.size() - 4, 'f') + ".pdb";
  ASSERT_EQ(relative.size(), 1023u);
  writeFile(work + "/" + relative, original);
  result = run({"-n", relative});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_LT(readFile(work + "/" + relative).size(), original.size());
}

TEST_F(Program, ConsoleFileDialog) {
  const Bytes original = buildDatabase(compressibleResources());
  writeFile(work + "/my skin.prc", original);
  const std::string prompt = std::string(DialogTitle) + ": ";
  // Declined: end of input, or an empty line. Nothing is touched.
  for (const char* input : {"", "\n", "\r\n"}) {
    FinishedProgram result = run({}, input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, prompt);
    EXPECT_EQ(result.output, "");
  }
  EXPECT_EQ(readFile(work + "/my skin.prc"), original);

  // A missing file and a directory are refused and asked for again.
  FinishedProgram result = run({}, "missing.prc\n.\nmy skin.prc\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  const std::string expectedStart =
      prompt + "missing.prc\nFile not found.\n" + prompt + ".\nFile not found.\n" + prompt + "Done!\n";
  // Compares just the beginning, since the byte counts after "Done!" depend on how well zlib packs
  // the bodies.
  EXPECT_EQ(result.errors.substr(0, expectedStart.size()), expectedStart);
  Bytes packed = readFile(work + "/my skin.prc");
  EXPECT_LT(packed.size(), original.size());
  EXPECT_EQ(std::string(packed.begin() + 60, packed.begin() + 64), "ski_");

  // A line beyond 260 characters is refused; the dialog always compresses.
  result = run({}, std::string(261, 'x') + "\nmy skin.prc");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("The path is longer than 260 characters.\n"), std::string::npos);
  // Compressing an already compressed database must leave it byte for byte the same.
  EXPECT_EQ(readFile(work + "/my skin.prc"), packed);
}

}  // namespace
