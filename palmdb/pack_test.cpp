/*
 * Tests the packer from its pieces up to the whole command. Bitmaps are made in memory and packed
 * with buildSkinDatabase, and the saved bytes are compared at fixed offsets, then loaded again.
 * Refusals run from a table that pairs a status with the index expected beside it, while the
 * message and argument tests fill a SkinPackRun through the parser. Another test drives
 * runSkinPack on files in a temporary directory. A database to be packed goes through
 * initDatabase, buildSkinDatabase and releaseDatabase in that order, and saving it has to come
 * before the release.
 */
#include "palmdb/pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/test_database.h"

namespace {

// A bitmap as palettize writes it: the 24-byte header, then the indices.
Bytes palmBitmap(uint16_t width, uint16_t height, unsigned char fill) {
  // The fill covers the header's place too, and memcpy then overwrites those first 24 bytes, so
  // just the indices keep the fill value.
  Bytes bytes(PalmBitmapHeaderSize + static_cast<size_t>(width) * height, fill);
  // The 16-bit fields are little-endian: a width of 256 is stored as 0, 1. The third pair, the row
  // bytes, repeats the width, so the rows have no padding and width x height indices make the
  // bitmap complete.
  const unsigned char header[PalmBitmapHeaderSize] = {
      static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
      static_cast<unsigned char>(height), static_cast<unsigned char>(height >> 8),
      static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
      0, 0, 8, 0x83, 24, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  memcpy(bytes.data(), header, sizeof header);
  return bytes;
}

// The size is passed explicitly because the fields hold zero bytes, at which a string built from
// the pointer alone would end.
std::string field(const unsigned char* bytes, size_t at, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes + at), size);
}

TEST(SkinPack, DatabaseLayoutByteForByte) {
  const Bytes first = palmBitmap(3, 2, 7);
  const Bytes second = palmBitmap(1, 1, 9);
  // The resources hold bare pointers into the two vectors, which therefore have to stay alive and
  // unchanged while the database is built.
  const SkinResource resources[] = {{1000, first.data(), first.size()}, {1003, second.data(), second.size()}};
  Database database;
  initDatabase(&database);
  int index;
  ASSERT_EQ(buildSkinDatabase("My skin", 0x12345678u, resources, 2, &database, &index), SkinPacked);
  const Bytes file = saveBytes(&database);
  releaseDatabase(&database);

  // In numbers: 78 + 20 + (24 + 6) + (24 + 1) = 153 bytes.
  ASSERT_EQ(file.size(), 78u + 2 * 10 + first.size() + second.size());
  // The name field is 32 bytes wide: 7 characters and 25 zeros. Comparing the whole field also
  // catches stray bytes behind the name.
  EXPECT_EQ(field(file.data(), 0, 32), std::string("My skin") + std::string(25, '\0'));
  EXPECT_EQ(readU16BE(&file[32]), 0x0001);  // attributes: resource database
  EXPECT_EQ(readU16BE(&file[34]), 1);       // version
  EXPECT_EQ(readU32BE(&file[36]), 0x12345678u);  // creation date
  EXPECT_EQ(readU32BE(&file[40]), 0x12345678u);  // modification date
  for (size_t at = 44; at < 60; ++at) EXPECT_EQ(file[at], 0) << at;  // backup, modnum, info blocks
  EXPECT_EQ(field(file.data(), 60, 4), "skin");
  EXPECT_EQ(field(file.data(), 64, 4), "Kvth");
  for (size_t at = 68; at < 76; ++at) EXPECT_EQ(file[at], 0) << at;  // seed, next list
  EXPECT_EQ(readU16BE(&file[76]), 2);
  // Entries: type, id, offset; no filler behind the list.
  EXPECT_EQ(field(file.data(), 78, 4), "Tbmp");
  EXPECT_EQ(readU16BE(&file[82]), 1000);
  // The first body starts right behind the header and two entries: 78 + 2 x 10 = 98. The second
  // follows the 30 bytes of the first, at 128.
  EXPECT_EQ(readU32BE(&file[84]), 98u);
  EXPECT_EQ(field(file.data(), 88, 4), "Tbmp");
  EXPECT_EQ(readU16BE(&file[92]), 1003);
  EXPECT_EQ(readU32BE(&file[94]), 98u + first.size());
  EXPECT_EQ(Bytes(file.begin() + 98, file.begin() + 98 + static_cast<long>(first.size())), first);
  EXPECT_EQ(Bytes(file.end() - static_cast<long>(second.size()), file.end()), second);

  // recsqueeze's reader takes it back as written.
  Database read;
  LoadFailure failure;
  ASSERT_TRUE(loadBytes(file, &read, &failure));
  ASSERT_EQ(read.recordCount, 2);
  EXPECT_TRUE(read.resourceDatabase);
  EXPECT_EQ(read.records[1]->id, 1003);
  releaseDatabase(&read);
}

TEST(SkinPack, RefusedInputs) {
  const Bytes good = palmBitmap(2, 2, 1);
  // 27 bytes, where the header states 24 + 2 x 2 = 28.
  const Bytes shortRows(good.begin(), good.end() - 1);
  Bytes fourBits = good;
  // Byte 8 holds the bits per pixel, which palmBitmap sets to 8; the size stays right, so this
  // byte alone is wrong.
  fourBits[8] = 4;
  // Row bytes below the width, the size matching the row bytes: only the
  // rows' width tells it from a bitmap.
  Bytes narrowRows = good;
  // This is the low byte of the row bytes; the high byte is already 0, so the rows become 1 byte
  // long for a width of 2, and the file 24 + 1 x 2 = 26 bytes.
  narrowRows[4] = 1;
  narrowRows.resize(PalmBitmapHeaderSize + 1 * 2);
  Bytes header = good;
  header.resize(10);
  // This bitmap and the next two are complete by their headers, so the size limit alone decides
  // between them. The last two sit on either side of it.
  const Bytes large = palmBitmap(256, 256, 0);  // 65,560 bytes
  const Bytes largest = palmBitmap(7279, 9, 0);  // 24 + 65,511 = 65,535 bytes
  const Bytes oneByteTooLarge = palmBitmap(8189, 8, 0);  // 24 + 65,512 = 65,536 bytes
  struct Case {
    const char* what;
    const char* name;
    std::vector<SkinResource> resources;
    SkinPackStatus status;
    // The index expected afterwards; -1 where no single resource is at fault, success included.
    int index;
  };
  // A 32-character name would fill the field and leave no room for its final zero. For a repeated
  // id the index is that of the later resource: ids 1000, 1001, 1000 give 2, so the comparison
  // must reach beyond neighbours.
  const Case cases[] = {
      {"name of 32 characters", "0123456789abcdef0123456789abcdef", {{1000, good.data(), good.size()}},
       NameTooLong, -1},
      {"no bitmap", "n", {}, NoResources, -1},
      {"index bytes missing", "n", {{1000, good.data(), good.size()}, {1001, shortRows.data(), shortRows.size()}},
       NotABitmap, 1},
      {"4 bits a pixel", "n", {{1000, fourBits.data(), fourBits.size()}}, NotABitmap, 0},
      {"rows narrower than the width", "n", {{1000, narrowRows.data(), narrowRows.size()}}, NotABitmap, 0},
      {"shorter than a header", "n", {{1000, header.data(), header.size()}}, NotABitmap, 0},
      {"64 KB or more", "n", {{1000, large.data(), large.size()}}, BitmapTooLarge, 0},
      {"65,536 bytes, one too many", "n", {{1000, oneByteTooLarge.data(), oneByteTooLarge.size()}},
       BitmapTooLarge, 0},
      {"65,535 bytes, the most", "n", {{1000, largest.data(), largest.size()}}, SkinPacked, -1},
      {"id given twice", "n",
       {{1000, good.data(), good.size()}, {1001, good.data(), good.size()}, {1000, good.data(), good.size()}},
       DuplicateId, 2},
      {"id given twice in a row", "n", {{1000, good.data(), good.size()}, {1000, good.data(), good.size()}},
       DuplicateId, 1},
  };
  for (const Case& c : cases) {
    Database database;
    initDatabase(&database);
    // No case expects 99, so a build that left index unset would be noticed, also where -1 is
    // expected.
    int index = 99;
    EXPECT_EQ(buildSkinDatabase(c.name, 0, c.resources.data(), static_cast<int>(c.resources.size()),
                                &database, &index),
              c.status)
        << c.what;
    EXPECT_EQ(index, c.index) << c.what;
    // A refused build may leave blocks behind in the database, so the release is needed after
    // failures as well.
    releaseDatabase(&database);
  }
  // 31 characters fit.
  Database database;
  initDatabase(&database);
  int index;
  const SkinResource one = {1000, good.data(), good.size()};
  EXPECT_EQ(buildSkinDatabase("0123456789abcdef0123456789abcde", 0, &one, 1, &database, &index), SkinPacked);
  // The last character sits at offset 30 and the terminating zero at 31, the field's last byte.
  EXPECT_EQ(database.header[30], 'e');
  EXPECT_EQ(database.header[31], 0);
  releaseDatabase(&database);
}

TEST(SkinPack, FailureMessagesNameTheCulprit) {
  SkinPackRun run;
  char error[256];
  // The three bitmaps get the indices 0, 1 and 2. The first and last share an id, which the parser
  // has to let through: duplicates are reported by buildSkinDatabase.
  const char* arguments[] = {"-n", "Long name", "out.prc", "1000:a.bitmap", "1001:b.bitmap", "1000:c.bitmap"};
  ASSERT_TRUE(parseSkinPackArguments(6, arguments, &run, error, sizeof error));
  struct Case {
    SkinPackStatus status;
    int index;
    const char* message;
  };
  // The statuses are handed in directly, without building anything, so even 65535 bitmaps need not
  // exist. Out of memory comes with index 1, yet its message names no bitmap.
  const Case cases[] = {
      {NameTooLong, -1, "the database name \"Long name\" is longer than 31 characters"},
      {NoResources, -1, "no bitmap to pack"},
      {TooManyResources, -1, "more than 65535 bitmaps"},
      {DuplicateId, 2, "resource id 1000 is given twice (c.bitmap)"},
      {NotABitmap, 1, "b.bitmap is not a complete 8-bit Palm bitmap"},
      {BitmapTooLarge, 0, "a.bitmap is larger than 65535 bytes"},
      {OutOfMemory, 1, "out of memory"},
  };
  for (const Case& c : cases) {
    char message[256];
    formatSkinPackFailure(c.status, run, c.index, message, sizeof message);
    EXPECT_STREQ(message, c.message);
  }
}

TEST(SkinPack, Arguments) {
  SkinPackRun run;
  char error[256];
  // 65535 is the largest id that 16 bits hold; 65536 is refused in the list of bad arguments
  // below.
  const char* full[] = {"-n", "Skin", "out.prc", "1000:a.bitmap", "65535:dir/b:c"};
  ASSERT_TRUE(parseSkinPackArguments(5, full, &run, error, sizeof error));
  EXPECT_STREQ(run.name, "Skin");
  EXPECT_STREQ(run.outputPath, "out.prc");
  ASSERT_EQ(run.resourceCount, 2);
  EXPECT_EQ(run.ids[0], 1000);
  EXPECT_STREQ(run.bitmapPaths[0], "a.bitmap");
  EXPECT_EQ(run.ids[1], 65535);
  EXPECT_STREQ(run.bitmapPaths[1], "dir/b:c");  // the first colon ends the id

  const char* plain[] = {"out.prc", "7:x"};
  ASSERT_TRUE(parseSkinPackArguments(2, plain, &run, error, sizeof error));
  // The run still holds "Skin" from the parse before, so this also shows that the default name
  // replaces an earlier one.
  EXPECT_STREQ(run.name, "Keyboard skin");

  const std::vector<std::vector<const char*>> bad = {
      {},                          // nothing
      {"out.prc"},                 // no bitmap
      {"-n", "Skin"},              // no output
      {"-n"},                      // no name after -n
      {"-x", "out.prc", "1:a"},    // unknown switch
      {"out.prc", "a.bitmap"},     // no id
      {"out.prc", "65536:a"},      // id out of range
      {"out.prc", "1x:a"},         // id not a number
      {"out.prc", ":a"},           // empty id
      {"out.prc", "1:"},           // empty path
  };
  // The first list is empty, so the parser gets a count of 0, and the failure text must not call
  // back(), which is undefined on an empty vector.
  for (const std::vector<const char*>& arguments : bad)
    EXPECT_FALSE(parseSkinPackArguments(static_cast<int>(arguments.size()), arguments.data(), &run, error,
                                        sizeof error))
        << (arguments.empty() ? "(none)" : arguments.back());
}

TEST(SkinPack, RunCreatesAndReplacesTheFile) {
  const std::string dir = makeTempDir();
  const Bytes bitmap = palmBitmap(4, 3, 42);
  writeFile(dir + "/a.bitmap", bitmap);
  // Thirty bytes are more than the 24 of a header, so the junk cannot be refused merely for being
  // shorter than one.
  writeFile(dir + "/junk", Bytes(30, 1));
  // The paths live in named strings because the argument arrays below hold their c_str() pointers,
  // which would dangle if taken from temporaries.
  const std::string output = dir + "/skin.prc";
  const std::string a = "1000:" + dir + "/a.bitmap";
  const std::string junk = "1001:" + dir + "/junk";
  SkinPackRun run;
  char error[256];
  const char* good[] = {output.c_str(), a.c_str()};
  ASSERT_TRUE(parseSkinPackArguments(2, good, &run, error, sizeof error));

  // One stream collects the messages of all four runs and is read back once at the end.
  FILE* errors = tmpfile();
  EXPECT_EQ(runSkinPack(run, palmDateFromUnix(0), errors), 0);
  Bytes written = readFile(output);
  ASSERT_EQ(written.size(), 78u + 10 + bitmap.size());
  // Unix time 0 becomes the bare offset between the two epochs, here read from the creation date
  // at byte 36.
  EXPECT_EQ(readU32BE(&written[36]), PalmEpochOffset);

  // A failed run leaves the file as it was and says why.
  const char* bad[] = {output.c_str(), a.c_str(), junk.c_str()};
  // The first bitmap is good and the second is not, so a packer that wrote its output while still
  // reading would spoil the existing file.
  ASSERT_TRUE(parseSkinPackArguments(3, bad, &run, error, sizeof error));
  EXPECT_EQ(runSkinPack(run, 0, errors), 1);
  EXPECT_EQ(readFile(output), written);
  // A failed run does not leave a new file behind.
  const std::string fresh = dir + "/fresh.prc";
  const char* badFresh[] = {fresh.c_str(), junk.c_str()};
  ASSERT_TRUE(parseSkinPackArguments(2, badFresh, &run, error, sizeof error));
  EXPECT_EQ(runSkinPack(run, 0, errors), 1);
  EXPECT_FALSE(fileExists(fresh));
  const std::string missing = "1000:" + dir + "/missing";
  const char* unreadable[] = {output.c_str(), missing.c_str()};
  ASSERT_TRUE(parseSkinPackArguments(2, unreadable, &run, error, sizeof error));
  EXPECT_EQ(runSkinPack(run, 0, errors), 1);

  // C requires a repositioning between writing to a stream and reading from it; this one also goes
  // back to the first message.
  rewind(errors);
  std::string messages;
  // An int, because getc returns EOF as a value outside the range of a byte; a char could confuse
  // the two.
  int c;
  while ((c = getc(errors)) != EOF) messages += static_cast<char>(c);
  fclose(errors);
  EXPECT_NE(messages.find("junk is not a complete 8-bit Palm bitmap"), std::string::npos) << messages;
  EXPECT_NE(messages.find("cannot read " + dir + "/missing"), std::string::npos) << messages;
  // The exact listing also proves that no temporary file outlives the runs, whether they succeeded
  // or failed.
  EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"a.bitmap", "junk", "skin.prc"}));
  removeTree(dir);
}

// The offset is the 24,107 days from 1904 to 1970 (66 years with 17 leap days) times 86,400
// seconds. The 2026 date sums to 3,850,070,400, which fits an unsigned 32-bit field but not a
// signed one; neither date reaches the wrap.
TEST(SkinPack, PalmDates) {
  EXPECT_EQ(palmDateFromUnix(0), 2082844800u);
  // 2026-01-01 00:00:00 UTC.
  EXPECT_EQ(palmDateFromUnix(1767225600), 1767225600u + 2082844800u);
}

}  // namespace
