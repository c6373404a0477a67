/*
 * Exercises loading, checking and writing databases. Most tests describe a database in a
 * TestDatabase, let buildDatabase turn it into a file image, load that through LoadedFile and
 * compare either the loaded fields or the output of saveBytes with the image. The layout tests
 * instead hand entry offsets straight to checkDatabaseLayout, so they can use file lengths and
 * offsets without building a file. Two further tests cover the big-endian helpers, which the
 * others use to look into an image, and the message texts.
 */
#include "common/palm_database.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/test_database.h"

namespace {

// Leaves type and id at their TestRecord defaults, since a record database entry holds only an
// offset, attributes and a unique id.
TestRecord record(Bytes body, unsigned char attributes = 0x40, uint32_t uniqueId = 0) {
  TestRecord r;
  r.body = body;
  r.attributes = attributes;
  r.uniqueId = uniqueId;
  return r;
}

TestRecord resource(const char* type, uint16_t id, Bytes body) {
  TestRecord r;
  r.type = type;
  r.id = id;
  r.body = body;
  return r;
}

// The four characters in the header have no NUL behind them, so the length is given explicitly.
std::string codeAt(const unsigned char* header, size_t field) {
  return std::string(reinterpret_cast<const char*>(header + field), 4);
}

// Owns the loaded database for the length of a test. The destructor releases it after a failed
// load too, because readDatabase leaves whatever it had read in place. It must not be copied: both
// copies would release the same blocks.
struct LoadedFile {
  Database database;
  LoadFailure failure;
  bool ok;
  explicit LoadedFile(const Bytes& file) { ok = loadBytes(file, &database, &failure); }
  ~LoadedFile() { releaseDatabase(&database); }
};

TEST(BigEndian, FieldsRoundTrip) {
  unsigned char bytes[4];
  writeU32BE(bytes, 0x12345678);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[3], 0x78);
  EXPECT_EQ(readU32BE(bytes), 0x12345678u);
  // Both bytes of 0xFEDC have their top bit set, so a reader that sign-extended the low byte would
  // give 0xFFDC instead.
  writeU16BE(bytes, 0xFEDC);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(readU16BE(bytes), 0xFEDC);
}

// The reader renames nothing: what a program changes in the header is its
// own rule.
TEST(ReadDatabase, HeaderAsStored) {
  TestDatabase described;
  described.type = "xref";
  described.creator = "Cewf";
  const Bytes records = buildDatabase(described);
  LoadedFile loaded(records);
  ASSERT_TRUE(loaded.ok);
  EXPECT_FALSE(loaded.database.resourceDatabase);
  EXPECT_EQ(memcmp(loaded.database.header, records.data(), DatabaseHeaderSize), 0);

  // The same description now becomes a resource database. The flag expected below comes from bit 0
  // of the stored attributes, not from the type code.
  described.type = "skin";
  described.creator = "Kvth";
  described.resource = true;
  const Bytes resources = buildDatabase(described);
  LoadedFile stored(resources);
  ASSERT_TRUE(stored.ok);
  EXPECT_TRUE(stored.database.resourceDatabase);
  EXPECT_EQ(codeAt(stored.database.header, TypeField), "skin");
  EXPECT_EQ(memcmp(stored.database.header, resources.data(), DatabaseHeaderSize), 0);
}

TEST(WriteDatabase, EmptyDatabaseIs78Bytes) {
  TestDatabase described;
  Bytes file = buildDatabase(described);
  // 76 header bytes and the 2-byte count, with nothing behind them.
  ASSERT_EQ(file.size(), 78u);
  LoadedFile loaded(file);
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.database.recordCount, 0);
  EXPECT_EQ(loaded.database.records, nullptr);
  EXPECT_EQ(saveBytes(&loaded.database), file);
}

TEST(WriteDatabase, PlainDatabasesComeBackByteForByte) {
  // Attributes, unique ids, resource types and ids, and every header byte
  // but the type survive; with nothing to rename the file is unchanged.
  TestDatabase records;
  // The attributes and 24-bit unique ids include their extremes. The empty record in the middle
  // shares its offset with the next one: the list ends at 110, so the bodies start at 110, 120,
  // 420 and 420.
  records.records = {record(noise(10, 1), 0x00, 0x000001), record(noise(300, 2), 0xE5, 0xABCDEF),
                     record({}, 0x10, 0x7F0102), record(noise(5, 3), 0xFF, 0xFFFFFF)};
  TestDatabase resources;
  resources.resource = true;
  resources.type = "rsrc";
  resources.creator = "Xyzw";
  // The empty resource comes last, so its offset equals the file length: the list ends at 108, the
  // bodies start at 108, 148 and 155, and the file is 155 bytes long.
  resources.records = {resource("tAIB", 1000, noise(40, 4)), resource("Tbmp", 0xFFFF, noise(7, 5)),
                       resource("code", 0, {})};
  for (const TestDatabase& described : {records, resources}) {
    Bytes file = buildDatabase(described);
    LoadedFile loaded(file);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(saveBytes(&loaded.database), file);
  }
}

TEST(WriteDatabase, FillerBytesAreDropped) {
  TestDatabase described;
  described.records = {record(noise(20, 1)), record(noise(30, 2), 0x01, 77)};
  // Two bytes between the entry list and the first body belong to no record or info block, so they
  // have no place in the loaded database. The first body moves from 96 to 94 on writing.
  described.fillerBytes = 2;
  LoadedFile loaded(buildDatabase(described));
  ASSERT_TRUE(loaded.ok);
  described.fillerBytes = 0;
  Bytes out = saveBytes(&loaded.database);
  EXPECT_EQ(out, buildDatabase(described));
  EXPECT_EQ(readU32BE(out.data() + 78), 78u + 2 * 8);
}

TEST(ReadDatabase, EqualOffsetsGiveAnEmptyRecord) {
  TestDatabase described;
  described.records = {record(noise(20, 1)), record({}), record(noise(30, 2))};
  Bytes file = buildDatabase(described);
  // Makes sure the image really has the equal offsets under test: 102, 122 and 122. A record's
  // size is the next offset less its own, here 122 - 122 = 0.
  ASSERT_EQ(readU32BE(file.data() + 78 + 8), readU32BE(file.data() + 78 + 16));
  LoadedFile loaded(file);
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.database.records[1]->size, 0);
  EXPECT_EQ(saveBytes(&loaded.database), file);
}

TEST(ReadDatabase, LastRecordRunsToTheEndOfTheFile) {
  TestDatabase described;
  described.records = {record(noise(20, 1)), record(noise(30, 2))};
  Bytes file = buildDatabase(described);
  Bytes tail = noise(11, 9);
  file.insert(file.end(), tail.begin(), tail.end());
  LoadedFile loaded(file);
  ASSERT_TRUE(loaded.ok);
  const RecordBlock* last = loaded.database.records[1];
  // No later entry bounds the last record, so the 11 appended bytes join its 30.
  ASSERT_EQ(last->size, 41);
  EXPECT_EQ(0, memcmp(recordBody(last) + 30, tail.data(), tail.size()));
}

TEST(WriteDatabase, InfoBlocksAreCarriedOver) {
  struct Case {
    bool resource;
    size_t records;
    bool hasAppInfo;
    size_t appInfo;
    bool hasSortInfo;
    size_t sortInfo;
  };
  const Case cases[] = {
      {false, 3, true, 40, true, 12},  {false, 3, true, 40, false, 0}, {false, 3, false, 0, true, 12},
      {true, 2, true, 17, true, 5},    {false, 0, true, 33, false, 0}, {false, 0, true, 10, true, 8},
      {false, 2, true, 0, true, 0},  // present but empty
  };
  for (const Case& c : cases) {
    TestDatabase described;
    described.resource = c.resource;
    // Type and id matter only in the resource case; a record database entry has no room for them.
    for (size_t i = 0; i < c.records; ++i) described.records.push_back(resource("abcd", 1, noise(10 + i, static_cast<uint32_t>(20 + i))));
    described.hasAppInfo = c.hasAppInfo;
    described.appInfo = noise(c.appInfo, 50);
    described.hasSortInfo = c.hasSortInfo;
    described.sortInfo = noise(c.sortInfo, 60);
    Bytes expected = buildDatabase(described);
    // The filler goes ahead of the info blocks. Behind them it would count as part of the last
    // block, which runs up to the first body.
    described.fillerBytes = 2;
    Bytes file = buildDatabase(described);
    LoadedFile loaded(file);
    ASSERT_TRUE(loaded.ok) << c.records << " " << c.appInfo << " " << c.sortInfo;
    Bytes out = saveBytes(&loaded.database);
    EXPECT_EQ(out, expected) << c.records << " " << c.appInfo << " " << c.sortInfo;
    // The blocks land directly behind the list, application info first. For two resources with 17
    // and 5 bytes, the list ends at 98, so the offsets are 98 and 115. A present but empty block
    // still gets a nonzero offset, as 0 stands for absent.
    const uint32_t listEnd = 78 + static_cast<uint32_t>(c.records) * (c.resource ? 10 : 8);
    EXPECT_EQ(readU32BE(out.data() + AppInfoOffsetField), c.hasAppInfo ? listEnd : 0);
    EXPECT_EQ(readU32BE(out.data() + SortInfoOffsetField),
              c.hasSortInfo ? listEnd + static_cast<uint32_t>(c.appInfo) : 0);
  }
}

TEST(WriteDatabase, SortInfoAtTheApplicationInfoOffsetIsKept) {
  // Both offsets equal: the application info block runs to the first body,
  // and so does the sort info block; nothing is lost.
  TestDatabase described;
  described.records = {record(noise(10, 1))};
  described.hasAppInfo = true;
  described.appInfo = noise(6, 2);
  Bytes file = buildDatabase(described);
  // The list ends at 86 and the body starts at 92, so each block is 92 - 86 = 6 bytes. Taking the
  // sort info offset as the end of the application info would leave that block with none.
  writeU32BE(file.data() + SortInfoOffsetField, readU32BE(file.data() + AppInfoOffsetField));
  LoadedFile loaded(file);
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.database.appInfoSize, 6u);
  EXPECT_EQ(loaded.database.sortInfoSize, 6u);
}

// The limits themselves are allowed: with one record, info may start at 86, where the list ends,
// but not at 85, and at the first body, where it is empty. Sort info at 90 is refused only because
// application info starts at 95. The offset 0xFFFFFFFF has to count as beyond the end; read as a
// signed 32-bit number it would be -1 and look like a falling offset.
TEST(CheckDatabaseLayout, RefusesDamagedLayouts) {
  struct Case {
    const char* why;
    std::vector<uint32_t> offsets;
    uint32_t appInfo;
    uint32_t sortInfo;
    int64_t fileLength;
    LoadStatus expected;
    int64_t named;  // the record index or the info offset the message names
  };
  // Record database: the entry list of n records ends at 78 + 8n.
  const Case cases[] = {
      {"offsets in order", {94, 100, 100, 150}, 0, 0, 150, Loaded, 0},
      {"offset falls", {94, 100, 99, 150}, 0, 0, 200, OffsetFalls, 2},
      {"offset falls after equal ones", {94, 94, 93}, 0, 0, 200, OffsetFalls, 2},
      {"first offset beyond the end", {201}, 0, 0, 200, OffsetBeyondEnd, 0},
      {"last offset beyond the end", {94, 100, 300}, 0, 0, 200, OffsetBeyondEnd, 2},
      {"huge offset", {94, 0xFFFFFFFF}, 0, 0, 200, OffsetBeyondEnd, 1},
      {"offset at the end is an empty last record", {94, 200}, 0, 0, 200, Loaded, 0},
      {"app info right after the list", {100}, 86, 0, 200, Loaded, 0},
      {"app info in the header", {100}, 40, 0, 200, AppInfoOutOfRange, 40},
      {"app info in the entry list", {100}, 85, 0, 200, AppInfoOutOfRange, 85},
      {"app info beyond the first record", {100}, 101, 0, 200, AppInfoOutOfRange, 101},
      {"app info at the first record is empty", {100}, 100, 0, 200, Loaded, 0},
      {"app info beyond the end, no records", {}, 201, 0, 200, AppInfoOutOfRange, 201},
      {"sort info in the entry list", {100}, 0, 80, 200, SortInfoOutOfRange, 80},
      {"sort info beyond the first record", {100}, 0, 120, 200, SortInfoOutOfRange, 120},
      {"sort info below app info", {100}, 95, 90, 200, SortInfoOutOfRange, 90},
      {"sort info beyond the end, no records", {}, 0, 300, 200, SortInfoOutOfRange, 300},
      {"both blocks", {120}, 90, 110, 200, Loaded, 0},
  };
  for (const Case& c : cases) {
    InfoSpans spans;
    // Starts out as Loaded, so a refusal that forgets to set the status fails the comparison
    // below.
    LoadFailure failure = {Loaded, 0, 0, 0};
    bool ok = checkDatabaseLayout(c.offsets.data(), static_cast<int32_t>(c.offsets.size()), false, c.appInfo,
                                  c.sortInfo, c.fileLength, &spans, &failure);
    EXPECT_EQ(ok, c.expected == Loaded) << c.why;
    if (!ok) {
      EXPECT_EQ(failure.status, c.expected) << c.why;
      const bool atRecord = c.expected == OffsetFalls || c.expected == OffsetBeyondEnd;
      // The two fields differ in signedness, so the conditional yields an unsigned 32-bit value.
      // Record indexes are not negative and come through unchanged.
      EXPECT_EQ(atRecord ? failure.recordIndex : failure.infoOffset, c.named) << c.why;
    }
  }
}

TEST(CheckDatabaseLayout, InfoBlockExtents) {
  const uint32_t offsets[] = {120, 130};
  InfoSpans spans;
  LoadFailure failure;
  // Application info ends where sort info starts, 110 - 100 = 10; sort info ends at the first
  // body, 120 - 110 = 10. Without sort info, the application info runs on to the body and has 20
  // bytes.
  ASSERT_TRUE(checkDatabaseLayout(offsets, 2, true, 100, 110, 500, &spans, &failure));
  EXPECT_EQ(spans.appInfoSize, 10u);
  EXPECT_EQ(spans.sortInfoSize, 10u);
  ASSERT_TRUE(checkDatabaseLayout(offsets, 2, true, 100, 0, 500, &spans, &failure));
  EXPECT_EQ(spans.appInfoSize, 20u);
  // With no records the offsets may be null, and the end of the file bounds the block: 500 - 90 =
  // 410.
  ASSERT_TRUE(checkDatabaseLayout(nullptr, 0, true, 0, 90, 500, &spans, &failure));
  EXPECT_EQ(spans.sortInfoSize, 410u);
}

TEST(ReadDatabase, EveryTruncationIsRefusedOrShortensTheLastRecord) {
  TestDatabase described;
  described.records = {record(noise(20, 1)), record(noise(30, 2))};
  const Bytes file = buildDatabase(described);  // list ends at 94, bodies at 94 and 114
  for (size_t length = 0; length < file.size(); ++length) {
    Bytes cut(file.begin(), file.begin() + static_cast<long>(length));
    LoadedFile loaded(cut);
    // The limits are tested in rising order, so each length gets the first failure it meets. A cut
    // between 94 and 113 leaves the list whole but puts the second offset, 114, beyond the end.
    // From 114 on the load succeeds and the second record shrinks to length - 114 bytes, from 0 up
    // to 29.
    LoadStatus expected = length < 76   ? HeaderShort
                          : length < 94 ? ListShort
                          : length < 114 ? OffsetBeyondEnd
                                         : Loaded;
    if (expected == Loaded) {
      ASSERT_TRUE(loaded.ok) << length;
      EXPECT_EQ(loaded.database.records[1]->size, static_cast<int32_t>(length - 114)) << length;
    } else {
      ASSERT_FALSE(loaded.ok) << length;
      EXPECT_EQ(loaded.failure.status, expected) << length;
    }
  }
}

TEST(FormatLoadFailure, MessagesOfTheRun) {
  struct Case {
    LoadFailure failure;
    const char* text;
  };
  // Each failure fills in just the number its message names. 4000000020 does not fit a signed
  // 32-bit integer, and 4294967295 would print as -1 if the info offset were formatted as signed.
  // 65534 is the last index a database of 65,535 records can have.
  const Case cases[] = {
      {{HeaderShort, 0, 0, 0}, "Error reading 76 x 1 bytes."},
      {{ListShort, 0, 0, 0}, "Error reading file."},
      {{AllocationFailed, 4000000020, 0, 0}, "Error allocating 4000000020 bytes."},
      {{SeekFailed, 0, 0, 0}, "Error seeking!"},
      {{BodyShort, 1234, 0, 0}, "Error reading 1 x 1234 bytes."},
      {{OffsetFalls, 0, 3, 0}, "Data offset of record 3 lies below that of the record before it."},
      {{OffsetBeyondEnd, 0, 65534, 0}, "Data offset of record 65534 lies beyond the end of the file."},
      {{AppInfoOutOfRange, 0, 0, 40}, "Application info offset 40 lies outside the database's data."},
      {{SortInfoOutOfRange, 0, 0, 4294967295u}, "Sort info offset 4294967295 lies outside the database's data."},
  };
  for (const Case& c : cases) {
    char text[256];
    formatLoadFailure(c.failure, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
