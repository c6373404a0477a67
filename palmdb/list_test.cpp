#include "palmdb/list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "palmdb/test_util.h"
#include "tests/support/files.h"
#include "tests/support/test_database.h"

namespace {

// Lists database bytes written to a file in a fresh folder.
Outcome listBytes(const Bytes& file, const std::string& name = "db.pdb", TerminalEncoding terminal = TerminalAscii) {
  const std::string folder = makeTempDir();
  writeFile(folder + "/" + name, file);
  Outcome outcome = runPalmdbWith({"list", folder + "/" + name}, terminal);
  const std::string prefix = folder + "/";
  for (std::string* text : {&outcome.out, &outcome.errors})
    for (size_t at; (at = text->find(prefix)) != std::string::npos;) text->erase(at, prefix.size());
  removeTree(folder);
  return outcome;
}

// The listing's lines from the entry table on (the heading and one line an
// entry).
std::vector<std::string> tableLines(const std::string& listing) {
  std::vector<std::string> lines;
  const size_t table = listing.find("\n\nindex");
  if (table == std::string::npos) return lines;
  size_t at = table + 2;
  while (at < listing.size()) {
    const size_t end = listing.find('\n', at);
    lines.push_back(listing.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Files written by Palm::PDB (see testdata/make-perl-databases.pl): every
// field the script set must show as it set it. The record database also
// has Palm::PDB's two bytes of filler behind the entry list.
TEST(PalmdbList, RecordDatabaseWrittenByPalmPdb) {
  const Outcome outcome = runPalmdbWith({"list", PalmdbTestData + "perl-records.pdb"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(outcome.out,
            "file                 " + PalmdbTestData + "perl-records.pdb\n"
            "name                 Perl records\n"
            "attributes           0x0018 backup, OK to install newer\n"
            "version              2\n"
            "created              2001-09-09 01:46:40\n"
            "modified             2004-11-09 11:33:20\n"
            "backed up            never\n"
            "modification number  5\n"
            "type                 DATA\n"
            "creator              PlPm\n"
            "unique id seed       0x123000\n"
            "app info             13 bytes\n"
            "sort info            4 bytes\n"
            "records              4\n"
            "\n"
            "index  attr  cat  unique id      size  original   ratio  flags\n"
            "    0  0x43    3  0x123401         11         -       -  dirty\n"
            "    1  0x10    0  0x123402         40         -       -  secret\n"
            "    2  0x0F   15  0x123403          0         -       -\n"
            "    3  0x80    0  0x123404          4         -       -  delete\n");
}

TEST(PalmdbList, ResourceDatabaseWrittenByPalmPdb) {
  const Outcome outcome = runPalmdbWith({"list", PalmdbTestData + "perl-resources.prc"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(outcome.out,
            "file                 " + PalmdbTestData + "perl-resources.prc\n"
            "name                 Perl resources\n"
            "attributes           0x0101 resource database, hidden\n"
            "version              1\n"
            "created              2001-09-09 01:46:40\n"
            "modified             2004-11-09 11:33:20\n"
            "backed up            never\n"
            "modification number  0\n"
            "type                 rsrc\n"
            "creator              PlPm\n"
            "unique id seed       0x456000\n"
            "app info             none\n"
            "sort info            none\n"
            "resources            4\n"
            "\n"
            "index  type         id      size  original   ratio\n"
            "    0  tSTR       1000         5         -       -\n"
            "    1  tver          1         4         -       -\n"
            "    2  Tbmp       2000        32         -       -\n"
            "    3  a%2Fb%01      7         3         -       -\n");
}

// Entries of every kind in databases built byte by byte: the line each gives.
TEST(PalmdbList, EntryLines) {
  const Bytes original = zeros(1000);
  Bytes corruptStream = envelope(1000, zlibStream(original));
  corruptStream[20] ^= 0xFF;
  const Bytes shortStream = envelope(2000, zlibStream(original));  // ends before 2000 bytes
  Bytes wrongLength = envelope(1000, zlibStream(original));
  wrongLength.pop_back();  // the stored compressed size no longer fits the body
  const Bytes magicOnly(EnvelopeMagic, EnvelopeMagic + 8);

  TestDatabase resources;
  resources.resource = true;
  resources.records = {
      {zlibStream(original), 0x40, 0, "Tbmp", 1000},      // a zlib stream, but no envelope
      {envelope(1000, zlibStream(original)), 0x40, 0, "Tbmp", 1001},
      {corruptStream, 0x40, 0, "Tbmp", 1002},
      {shortStream, 0x40, 0, "Tbmp", 1003},
      {wrongLength, 0x40, 0, "Tbmp", 1004},
      {magicOnly, 0x40, 0, "Tbmp", 1005},
      {Bytes(), 0x40, 0, "Tbmp", 65535},                  // size 0, the largest id
  };
  const Outcome listed = listBytes(buildDatabase(resources));
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.errors, "");
  const size_t stored = zlibStream(original).size();
  char expected[7][100];
  snprintf(expected[0], 100, "    0  Tbmp   1000  %8zu         -       -", stored);
  snprintf(expected[1], 100, "    1  Tbmp   1001  %8zu      1000    %.1f%%", stored + 16, static_cast<double>(stored + 16) / 10.0);
  snprintf(expected[2], 100, "    2  Tbmp   1002  %8zu         -       -  damaged envelope", stored + 16);
  snprintf(expected[3], 100, "    3  Tbmp   1003  %8zu         -       -  damaged envelope", stored + 16);
  snprintf(expected[4], 100, "    4  Tbmp   1004  %8zu         -       -  damaged envelope", stored + 15);
  snprintf(expected[5], 100, "    5  Tbmp   1005         8         -       -  damaged envelope");
  snprintf(expected[6], 100, "    6  Tbmp  65535         0         -       -");
  const std::vector<std::string> lines = tableLines(listed.out);
  ASSERT_EQ(lines.size(), 8u) << listed.out;
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(lines[i + 1], expected[i]);

  TestDatabase records;
  records.records = {
      {text("plain"), 0xF5, 0xABCDEF, "", 0},  // every flag, category 5
      {Bytes(), 0x00, 0x000001, "", 0},        // size 0, no flag
  };
  const std::vector<std::string> recordLines = tableLines(listBytes(buildDatabase(records)).out);
  ASSERT_EQ(recordLines.size(), 3u);
  EXPECT_EQ(recordLines[1], "    0  0xF5    5  0xABCDEF          5         -       -  delete dirty busy secret");
  EXPECT_EQ(recordLines[2], "    1  0x00    0  0x000001          0         -       -");
}

TEST(PalmdbList, EmptyDatabasesHaveNoTable) {
  for (bool resource : {false, true}) {
    TestDatabase empty;
    empty.resource = resource;
    const Outcome outcome = listBytes(buildDatabase(empty));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find(resource ? "\nresources            0\n" : "\nrecords              0\n"),
              std::string::npos);
    EXPECT_EQ(outcome.out.find("index"), std::string::npos);
    // The last line is the count.
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - 3), " 0\n");
  }
}

// recsqueeze renames "skin" to "ski_" (creator "Kvth") and back; the listing
// shows the type the file holds, whichever it is, and leaves the file as it
// was.
TEST(PalmdbList, TypeAsStored) {
  for (const char* type : {"skin", "ski_"}) {
    TestDatabase skin;
    skin.resource = true;
    skin.type = type;
    skin.creator = "Kvth";
    const std::string folder = makeTempDir();
    const Bytes file = buildDatabase(skin);
    writeFile(folder + "/skin.prc", file);
    const Outcome outcome = runPalmdbWith({"list", folder + "/skin.prc"});
    EXPECT_NE(outcome.out.find(std::string("\ntype                 ") + type + "\n"), std::string::npos) << outcome.out;
    EXPECT_EQ(readFile(folder + "/skin.prc"), file);
    removeTree(folder);
  }
}

// Damaged files, each with recsqueeze's message for it, nothing on standard
// output and status 1.
TEST(PalmdbList, DamagedFilesGiveTheirMessages) {
  TestDatabase two;
  two.records = {{text("first"), 0x40, 1, "", 0}, {text("second"), 0x40, 2, "", 0}};
  const Bytes good = buildDatabase(two);
  auto patched = [&](size_t at, std::vector<unsigned char> bytes) {
    Bytes file = good;
    for (size_t i = 0; i < bytes.size(); ++i) file[at + i] = bytes[i];
    return file;
  };
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  const Case cases[] = {
      // Nothing at all.
      {"empty file", Bytes(), "Error reading 76 x 1 bytes."},
      // Ends inside the header.
      {"half a header", Bytes(good.begin(), good.begin() + 40), "Error reading 76 x 1 bytes."},
      // The header but no record count.
      {"no count", Bytes(good.begin(), good.begin() + 77), "Error reading file."},
      // The count claims 65,535 entries that the file has no room for.
      {"count too large", patched(76, {0xFF, 0xFF}), "Error reading file."},
      // Record 1's data offset lies behind the end of the file.
      {"offset beyond end", patched(78 + 8, {0x00, 0x01, 0x00, 0x00}),
       "Data offset of record 1 lies beyond the end of the file."},
      // Record 1's data offset lies before record 0's.
      {"offsets falling", patched(78 + 8, {0x00, 0x00, 0x00, 0x50}),
       "Data offset of record 1 lies below that of the record before it."},
      // The application info block would lie inside the entry list.
      {"app info in the list", patched(AppInfoOffsetField, {0x00, 0x00, 0x00, 0x50}),
       "Application info offset 80 lies outside the database's data."},
      // The sort info block would lie behind the first body.
      {"sort info behind the bodies", patched(SortInfoOffsetField, {0x00, 0x00, 0x01, 0x00}),
       "Sort info offset 256 lies outside the database's data."},
  };
  for (const Case& c : cases) {
    const Outcome outcome = listBytes(c.file);
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.out, "") << c.what;
    EXPECT_EQ(outcome.errors, std::string("palmdb list: db.pdb: ") + c.message + "\n") << c.what;
  }
}

// A file that fails does not stop the others; the status tells of it.
TEST(PalmdbList, EveryFileIsListedThatCanBe) {
  const std::string folder = makeTempDir();
  TestDatabase one;
  one.name = "One";
  writeFile(folder + "/a.pdb", buildDatabase(one));
  writeFile(folder + "/bad.pdb", text("short"));
  one.name = "Two";
  writeFile(folder + "/b.pdb", buildDatabase(one));
  const Outcome outcome =
      runPalmdbWith({"list", folder + "/bad.pdb", folder + "/a.pdb", folder + "/missing.pdb", folder + "/b.pdb"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors, "palmdb list: " + folder + "/bad.pdb: Error reading 76 x 1 bytes.\n" +
                                "palmdb list: " + folder + "/missing.pdb: cannot open\n");
  // Two listings parted by one blank line, none before the first.
  EXPECT_EQ(outcome.out.rfind("file                 " + folder + "/a.pdb\nname                 One\n", 0), 0u);
  EXPECT_NE(outcome.out.find(" 0\n\nfile                 " + folder + "/b.pdb\nname                 Two\n"),
            std::string::npos);
  removeTree(folder);
}

TEST(PalmdbList, Usage) {
  EXPECT_EQ(runPalmdbWith({"list"}).status, 2);
  EXPECT_EQ(runPalmdbWith({"list", "-x", PalmdbTestData + "perl-records.pdb"}).status, 2);
  EXPECT_EQ(runPalmdbWith({"list", "--"}).status, 2);
  const Outcome help = runPalmdbWith({"list", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, "usage: palmdb list FILE...\n");
  const Outcome overall = runPalmdbWith({"--help"});
  EXPECT_NE(overall.out.find("palmdb list FILE...\n"), std::string::npos);
  EXPECT_NE(overall.out.find("palmdb extract [-f] FILE DIR\n"), std::string::npos);
}

TEST(PalmdbList, PalmDates) {
  const struct {
    uint32_t seconds;
    const char* date;
  } cases[] = {
      {0, "never"},
      {1, "1904-01-01 00:00:01"},
      {59 * 86400, "1904-02-29 00:00:00"},                        // 1904 is a leap year
      {PalmEpochOffset, "1970-01-01 00:00:00"},
      {PalmEpochOffset + 951782400u, "2000-02-29 00:00:00"},     // 2000 is a leap year
      {PalmEpochOffset + 951868800u, "2000-03-01 00:00:00"},
      {PalmEpochOffset + 2147483648u, "2038-01-19 03:14:08"},   // past a signed 32-bit Unix time
      {0xFFFFFFFFu, "2040-02-06 06:28:15"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatPalmDate(c.seconds), c.date) << c.seconds;
}

TEST(PalmdbList, AttributeNames) {
  EXPECT_EQ(describeDatabaseAttributes(0), "0x0000");
  EXPECT_EQ(describeDatabaseAttributes(0xFFFF),
            "0xFFFF resource database, read-only, dirty app info, backup, OK to install newer, reset after install, "
            "copy prevention, stream, hidden, launchable, recyclable, bundle, open, 0x1000, 0x2000, 0x4000");
  EXPECT_EQ(describeDatabaseAttributes(0x1001), "0x1001 resource database, 0x1000");
}

TEST(PalmdbList, NamesSafeForFiles) {
  const unsigned char odd[] = {'a', '/', 0x01, 0xFF, '%', ' ', '\\', ':', '*', '?', '"', '<', '>', '|', '@', 'Z'};
  EXPECT_EQ(fileNameSafe(odd, sizeof odd), "a%2F%01%FF%25%20%5C%3A%2A%3F%22%3C%3E%7C%40Z");
  unsigned char header[DatabaseHeaderSize] = {'A', ' ', 'b', '%', 0x7F, 0};
  EXPECT_EQ(storedDatabaseName(header, TerminalAscii), "A b%25%7F");
  EXPECT_EQ(storedDatabaseName(header, TerminalUtf8), "A b%25%7F");
  // A name of all 32 bytes without a NUL ends with the field.
  for (size_t i = 0; i < DatabaseNameSize; ++i) header[i] = 'n';
  EXPECT_EQ(storedDatabaseName(header, TerminalAscii), std::string(DatabaseNameSize, 'n'));
}

// Names are stored in the handheld's encoding: a UTF-8 terminal shows their
// characters, any other terminal the bytes above ASCII as %XX. Control
// bytes stay escaped for both.
TEST(PalmdbList, NamesShownInTheTerminalsEncoding) {
  const struct {
    const char* what;
    const char* stored;
    const char* ascii;
    const char* utf8;
  } cases[] = {
      {"umlaut", "Tastatur f\xFCr Deutsch", "Tastatur f%FCr Deutsch", "Tastatur f\xC3\xBCr Deutsch"},
      {"euro at 128", "Preis \x80", "Preis %80", "Preis \xE2\x82\xAC"},
      {"every letter above 160", "\xA0\xBF\xC0\xFF", "%A0%BF%C0%FF", "\xC2\xA0\xC2\xBF\xC3\x80\xC3\xBF"},
      // A name written in UTF-8 holds the handheld's characters of its bytes.
      {"UTF-8 bytes", "f\xC3\xBCr", "f%C3%BCr", "f\xC3\x83\xC2\xBCr"},
      {"control bytes", "a\x01\x7F\x81\x9F%", "a%01%7F%81%9F%25", "a%01%7F%81%9F%25"},
  };
  for (const auto& c : cases) {
    unsigned char header[DatabaseHeaderSize] = {};
    memcpy(header, c.stored, strlen(c.stored));
    EXPECT_EQ(storedDatabaseName(header, TerminalAscii), c.ascii) << c.what;
    EXPECT_EQ(storedDatabaseName(header, TerminalUtf8), c.utf8) << c.what;
  }
  TestDatabase named;
  named.name = "Tastatur f\xFCr Deutsch";
  const Bytes file = buildDatabase(named);
  const Outcome utf8 = listBytes(file, "db.pdb", TerminalUtf8);
  const Outcome ascii = listBytes(file, "db.pdb", TerminalAscii);
  EXPECT_NE(utf8.out.find("\nname                 Tastatur f\xC3\xBCr Deutsch\n"), std::string::npos) << utf8.out;
  EXPECT_NE(ascii.out.find("\nname                 Tastatur f%FCr Deutsch\n"), std::string::npos) << ascii.out;
  // Nothing else of the listing changes.
  const size_t at = utf8.out.find("Tastatur");
  EXPECT_EQ(utf8.out.substr(0, at), ascii.out.substr(0, at));
  EXPECT_EQ(utf8.out.substr(utf8.out.find(" Deutsch")), ascii.out.substr(ascii.out.find(" Deutsch")));
}

}  // namespace
