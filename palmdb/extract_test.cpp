/*
 * Runs palmdb extract on databases built for each test and compares the exit status, the messages
 * and the extracted files with what went in. Most tests put a TestDatabase through buildDatabase
 * into a Workspace, call its extract and read the out folder back. The messages are compared
 * whole, so a change of wording in the command has to be made here too. The last test takes its
 * database from the pack and recsqueeze programs instead of building it.
 */
#include "palmdb/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/palm_bitmap.h"
#include "palmdb/test_util.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"
#include "tests/support/test_database.h"

namespace {

// A bitmap as palettize writes it: the 24-byte little-endian header, then
// one palette index a pixel, in rows that repeat so that it compresses.
Bytes palmBitmap(uint16_t width, uint16_t height) {
  // The zero fill matters: header bytes not set below must read as 0.
  Bytes bytes(PalmBitmapHeaderSize, 0);
  // Low byte first: a width of 320, which is 0x0140, is stored as 0x40, 0x01.
  bytes[0] = static_cast<unsigned char>(width);
  bytes[1] = static_cast<unsigned char>(width >> 8);
  bytes[2] = static_cast<unsigned char>(height);
  bytes[3] = static_cast<unsigned char>(height >> 8);
  // The width again: at one byte a pixel, a row has as many bytes as pixels.
  bytes[4] = bytes[0];
  bytes[5] = bytes[1];
  bytes[8] = 8;
  bytes[9] = 0x83;
  bytes[10] = 24;
  bytes[14] = 0x90;
  // Each column adds 7 and every fourth row adds 1, cut to a byte. At width 40, i = 165 is column
  // 5 of row 4 and gives 5 * 7 + 4 / 4 = 36. Four rows running are therefore equal.
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
    bytes.push_back(static_cast<unsigned char>((i % width) * 7 + (i / width) / 4));
  return bytes;
}

// A folder holding the database as db.pdb; out/ is where it is extracted to.
struct Workspace {
  // Members are initialised in the order they are declared, so folder has to stay ahead of the two
  // paths made from it.
  std::string folder = makeTempDir();
  std::string database = folder + "/db.pdb";
  // Only the path is made here. Unless a test creates the folder itself, extract has to.
  std::string out = folder + "/out";
  explicit Workspace(const Bytes& file) { writeFile(database, file); }
  // A failed ASSERT returns from the test early; the destructor still removes the folder then.
  ~Workspace() { removeTree(folder); }
  Outcome extract(bool overwrite = false) const {
    return overwrite ? runPalmdbWith({"extract", "-f", database, out}) : runPalmdbWith({"extract", database, out});
  }
};

// Every entry, restored from its envelope where it is one, with a preview
// beside each bitmap; the database stays as it was.
TEST(PalmdbExtract, ResourceDatabase) {
  const Bytes bitmap = palmBitmap(40, 30);
  const Bytes note = text("a note that is long enough to be worth compressing, a note that is long enough.....");
  // The four entries cover a bitmap in an envelope, the same bitmap stored plainly, an envelope
  // holding something other than a bitmap, and an empty resource.
  TestDatabase database;
  database.resource = true;
  database.records = {
      {envelope(static_cast<uint32_t>(bitmap.size()), zlibStream(bitmap)), 0, 0, "Tbmp", 1000},
      {bitmap, 0, 0, "Tbmp", 1001},
      {envelope(static_cast<uint32_t>(note.size()), zlibStream(note)), 0, 0, "tSTR", 1000},
      {Bytes(), 0, 0, "tSTR", 1001},
  };
  const Bytes file = buildDatabase(database);
  Workspace workspace(file);
  const Outcome outcome = workspace.extract();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  // The exact list also shows what must be absent: the two tSTR entries get no .png. Capital T
  // sorts before small t.
  EXPECT_EQ(listDirectory(workspace.out),
            (std::vector<std::string>{"Tbmp-1000.bin", "Tbmp-1000.png", "Tbmp-1001.bin", "Tbmp-1001.png",
                                      "tSTR-1000.bin", "tSTR-1001.bin"}));
  EXPECT_EQ(readFile(workspace.out + "/Tbmp-1000.bin"), bitmap);
  EXPECT_EQ(readFile(workspace.out + "/Tbmp-1001.bin"), bitmap);
  // The preview of the envelope must equal one made directly from the original bitmap, so
  // restoring it first changes nothing.
  EXPECT_EQ(readFile(workspace.out + "/Tbmp-1000.png"), pngOf(bitmap));
  EXPECT_EQ(readFile(workspace.out + "/tSTR-1000.bin"), note);
  // An empty resource still gets its file. Its existence is tested separately, so that the
  // comparison with empty Bytes below cannot stand for it.
  EXPECT_TRUE(fileExists(workspace.out + "/tSTR-1001.bin"));
  EXPECT_EQ(readFile(workspace.out + "/tSTR-1001.bin"), Bytes());
  EXPECT_EQ(readFile(workspace.database), file);
}

TEST(PalmdbExtract, RecordDatabaseWithInfoBlocks) {
  TestDatabase database;
  database.hasAppInfo = true;
  database.appInfo = text("application info");
  database.hasSortInfo = true;
  database.sortInfo = text("sort");
  database.fillerBytes = 2;
  // Record 3 is empty, to show that it neither loses its file nor shifts the numbers of the later
  // ones. Type and id are left blank, since a record database names its files by index alone.
  for (int i = 0; i < 12; ++i) database.records.push_back({i == 3 ? Bytes() : noise(10 + i, i), 0x40, 0, "", 0});
  Workspace workspace(buildDatabase(database));
  ASSERT_EQ(workspace.extract().status, 0);
  const std::vector<std::string> names = listDirectory(workspace.out);
  // 12 records and 2 info blocks. This is an ASSERT because the lines below index up to names[13],
  // which a shorter list would not have.
  ASSERT_EQ(names.size(), 14u);
  EXPECT_EQ(names[0], "0000.bin");
  EXPECT_EQ(names[11], "0011.bin");
  EXPECT_EQ(names[12], "appinfo.bin");
  EXPECT_EQ(names[13], "sortinfo.bin");
  for (int i = 0; i < 12; ++i) {
    char name[16];
    // The slash is part of the name, so that it can be appended to the folder as it is: index 3
    // gives "/0003.bin".
    snprintf(name, sizeof name, "/%04d.bin", i);
    EXPECT_EQ(readFile(workspace.out + name), database.records[static_cast<size_t>(i)].body) << name;
  }
  EXPECT_EQ(readFile(workspace.out + "/appinfo.bin"), database.appInfo);
  EXPECT_EQ(readFile(workspace.out + "/sortinfo.bin"), database.sortInfo);
}

// The folder is created before the list of files is gone through, so having nothing to write is a
// success and not an error.
TEST(PalmdbExtract, EmptyDatabaseGivesNoFile) {
  Workspace workspace(buildDatabase(TestDatabase()));
  EXPECT_EQ(workspace.extract().status, 0);
  EXPECT_TRUE(listDirectory(workspace.out).empty());
}

// A damaged envelope is written as stored, with a warning naming it; the
// others are restored as usual.
TEST(PalmdbExtract, DamagedEnvelopeAsStored) {
  const Bytes original = zeros(500);
  Bytes damaged = envelope(500, zlibStream(original));
  // XOR with a value other than 0 is certain to change the byte, whatever the compressor put
  // there; assigning a fixed value might not.
  damaged[18] ^= 0x55;
  TestDatabase database;
  database.records = {{envelope(500, zlibStream(original)), 0x40, 1, "", 0}, {damaged, 0x40, 2, "", 0}};
  Workspace workspace(buildDatabase(database));
  const Outcome outcome = workspace.extract();
  // Damage is only a warning: the stored bytes are still written, and the run counts as a success.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "palmdb extract: " + workspace.database + ": record 1: damaged envelope, extracted as stored\n");
  EXPECT_EQ(readFile(workspace.out + "/0000.bin"), original);
  EXPECT_EQ(readFile(workspace.out + "/0001.bin"), damaged);

  // The same two bodies again as resources, where the warning has to add the type and id to the
  // index. Entry 0 is whole, so its blank type never shows up in the message.
  database.resource = true;
  database.records[1].type = "Tbmp";
  database.records[1].id = 7;
  Workspace resources(buildDatabase(database));
  EXPECT_EQ(resources.extract().errors, "palmdb extract: " + resources.database +
                                            ": resource 1 (Tbmp 7): damaged envelope, extracted as stored\n");
}

// Odd type bytes become %XX; a name that a case-blind file system would
// take for an earlier one gets the entry's index.
TEST(PalmdbExtract, NamesOfOddAndCollidingResources) {
  Workspace perl(readFile(PalmdbTestData + "perl-resources.prc"));
  ASSERT_EQ(perl.extract().status, 0);
  // The type bytes here are a, a slash, b and 1. Left as it is, the slash would make the name lead
  // into a subfolder; as %2F it stays part of one file name.
  EXPECT_EQ(listDirectory(perl.out), (std::vector<std::string>{"Tbmp-2000.bin", "Tbmp-2000.png", "a%2Fb%01-7.bin",
                                                               "tSTR-1000.bin", "tver-1.bin"}));
  EXPECT_EQ(readFile(perl.out + "/a%2Fb%01-7.bin"), text("odd"));
  EXPECT_EQ(readFile(perl.out + "/tver-1.bin"), Bytes({'1', '.', '0', 0}));

  TestDatabase database;
  database.resource = true;
  // Names are compared in lower case, so all three come down to tbmp-5. Entry 0 keeps the plain
  // name, and entries 1 and 2 get their own index, not a running count of the clashes. The file
  // names themselves keep the case of their type.
  database.records = {{text("one"), 0, 0, "Tbmp", 5}, {text("two"), 0, 0, "Tbmp", 5}, {text("three"), 0, 0, "tbmp", 5}};
  Workspace colliding(buildDatabase(database));
  ASSERT_EQ(colliding.extract().status, 0);
  EXPECT_EQ(listDirectory(colliding.out), (std::vector<std::string>{"Tbmp-5.bin", "Tbmp-5@1.bin", "tbmp-5@2.bin"}));
  EXPECT_EQ(readFile(colliding.out + "/Tbmp-5@1.bin"), text("two"));
}

// With one name taken nothing is written, and every taken name is named;
// -f writes them all.
TEST(PalmdbExtract, RefusesToOverwriteUnlessForced) {
  TestDatabase database;
  database.records = {{text("zero"), 0x40, 1, "", 0}, {text("one"), 0x40, 2, "", 0}, {text("two"), 0x40, 3, "", 0}};
  Workspace workspace(buildDatabase(database));
  // The folder exists beforehand with the second and third names taken and the first one free.
  ASSERT_EQ(runCommand("mkdir '" + workspace.out + "'"), 0);
  writeFile(workspace.out + "/0001.bin", text("mine"));
  writeFile(workspace.out + "/0002.bin", text("mine too"));
  const Outcome refused = workspace.extract();
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors, "palmdb extract: " + workspace.out + "/0001.bin exists (-f overwrites)\n" +
                                "palmdb extract: " + workspace.out + "/0002.bin exists (-f overwrites)\n");
  // 0000.bin was free and comes first, yet it is missing: all names are checked before the first
  // file is written. Checking each name just before its write would leave a partial extraction
  // behind.
  EXPECT_EQ(listDirectory(workspace.out), (std::vector<std::string>{"0001.bin", "0002.bin"}));
  EXPECT_EQ(readFile(workspace.out + "/0001.bin"), text("mine"));

  const Outcome forced = workspace.extract(true);
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.errors, "");
  EXPECT_EQ(readFile(workspace.out + "/0000.bin"), text("zero"));
  EXPECT_EQ(readFile(workspace.out + "/0001.bin"), text("one"));
  EXPECT_EQ(readFile(workspace.out + "/0002.bin"), text("two"));
}

// Symbolic links planted in the folder under names extract writes: without
// -f they are names taken like any other (even one leading nowhere), and
// with -f they are replaced, never followed, so that nothing is written
// where they lead.
TEST(PalmdbExtract, PlantedLinksAreNeverFollowed) {
  const Bytes bitmap = palmBitmap(4, 3);
  TestDatabase database;
  database.resource = true;
  database.records = {{bitmap, 0, 0, "Tbmp", 1000}};
  Workspace workspace(buildDatabase(database));
  const std::string elsewhere = workspace.folder + "/elsewhere";
  ASSERT_EQ(runCommand("mkdir '" + workspace.out + "' '" + elsewhere + "'"), 0);
  writeFile(elsewhere + "/theirs.png", text("theirs"));
  // A relative link is resolved from the folder that holds it, hence the "..". The target
  // planted.bin does not exist, so a check that followed the link would take the name for free,
  // and writing through it would create the file.
  ASSERT_EQ(symlink("../elsewhere/planted.bin", (workspace.out + "/Tbmp-1000.bin").c_str()), 0);
  // This link leads to a file that does exist, so following it would show as changed contents.
  ASSERT_EQ(symlink("../elsewhere/theirs.png", (workspace.out + "/Tbmp-1000.png").c_str()), 0);

  const Outcome refused = workspace.extract();
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors, "palmdb extract: " + workspace.out + "/Tbmp-1000.bin exists (-f overwrites)\n" +
                                "palmdb extract: " + workspace.out + "/Tbmp-1000.png exists (-f overwrites)\n");
  EXPECT_EQ(listDirectory(elsewhere), std::vector<std::string>{"theirs.png"});

  const Outcome forced = workspace.extract(true);
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.errors, "");
  for (const char* name : {"/Tbmp-1000.bin", "/Tbmp-1000.png"}) {
    struct stat info;
    // lstat looks at the name itself. With stat, a link that was still in place and led to a
    // regular file would pass as well.
    EXPECT_TRUE(lstat((workspace.out + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) << name;
  }
  EXPECT_EQ(readFile(workspace.out + "/Tbmp-1000.bin"), bitmap);
  EXPECT_EQ(readFile(workspace.out + "/Tbmp-1000.png"), pngOf(bitmap));
  EXPECT_EQ(listDirectory(workspace.out), (std::vector<std::string>{"Tbmp-1000.bin", "Tbmp-1000.png"}));
  // Neither run may have created planted.bin, and the next line makes sure that the file already
  // there kept its contents.
  EXPECT_EQ(listDirectory(elsewhere), std::vector<std::string>{"theirs.png"});
  EXPECT_EQ(readFile(elsewhere + "/theirs.png"), text("theirs"));
}

// Even with -f the database is never written over, here by extracting a
// record database into its own folder, where 0000.bin is the database.
TEST(PalmdbExtract, NeverWritesOverTheDatabase) {
  TestDatabase database;
  database.records = {{text("zero"), 0x40, 1, "", 0}};
  const Bytes file = buildDatabase(database);
  Workspace workspace(file);
  // The copy gets the name that record 0 is extracted to, which makes the output path and the
  // database one file.
  ASSERT_EQ(runCommand("cp '" + workspace.database + "' '" + workspace.folder + "/0000.bin'"), 0);
  // Spelled out because Workspace::extract has its own fixed paths. With -f given, an existing
  // name is no longer a reason to refuse, so only the comparison of the two files can stop this
  // run.
  const Outcome outcome = runPalmdbWith({"extract", "-f", workspace.folder + "/0000.bin", workspace.folder});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors, "palmdb extract: " + workspace.folder + "/0000.bin is the database itself\n");
  EXPECT_EQ(readFile(workspace.folder + "/0000.bin"), file);
}

TEST(PalmdbExtract, Failures) {
  Workspace damaged(text("not a database"));
  const Outcome unread = damaged.extract();
  EXPECT_EQ(unread.status, 1);
  // The 14 bytes of text are fewer than the 76 that the first read asks for.
  EXPECT_EQ(unread.errors, "palmdb extract: " + damaged.database + ": Error reading 76 x 1 bytes.\n");
  // The database is loaded before the folder is made, so an unreadable one leaves no empty folder
  // behind.
  EXPECT_FALSE(fileExists(damaged.out));

  Workspace blocked(buildDatabase(TestDatabase()));
  // A plain file under the folder's name is not a directory, and it keeps one from being created
  // there.
  writeFile(blocked.out, text("a file where the folder would go"));
  const Outcome notFolder = blocked.extract();
  EXPECT_EQ(notFolder.status, 1);
  EXPECT_EQ(notFolder.errors, "palmdb extract: cannot create " + blocked.out + "\n");

  // The out path is still blocked by the plain file, but the message is about the database, which
  // is opened first.
  const Outcome missing = runPalmdbWith({"extract", blocked.folder + "/missing.pdb", blocked.out});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.errors, "palmdb extract: " + blocked.folder + "/missing.pdb: cannot open\n");
}

TEST(PalmdbExtract, Usage) {
  // The first word picks the subcommand and is not counted; after an optional -f exactly two paths
  // must remain. For -x the parser skips to the end of the arguments, so none remain and the usage
  // error follows.
  const std::vector<std::vector<std::string>> wrong = {
      {"extract"},                        // nothing
      {"extract", "db.pdb"},              // no folder
      {"extract", "-f", "db.pdb"},        // no folder after -f
      {"extract", "db.pdb", "out", "x"},  // one too many
      {"extract", "-x", "db.pdb", "out"}, // an unknown option
  };
  for (const std::vector<std::string>& arguments : wrong) {
    const Outcome outcome = runPalmdbWith(arguments);
    EXPECT_EQ(outcome.status, 2) << arguments.size();
    EXPECT_EQ(outcome.errors, "usage: palmdb extract [-f] FILE DIR\n");
  }
  // Help that was asked for goes to the standard output with status 0, while the same text after a
  // mistake goes to the errors with status 2.
  const Outcome help = runPalmdbWith({"extract", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, "usage: palmdb extract [-f] FILE DIR\n");
}

// The whole way round with the programs themselves: palmdb pack, recsqueeze
// compresses every bitmap into an envelope, palmdb list shows the envelopes
// and the stored type, palmdb extract gives back each bitmap byte for byte.
TEST(PalmdbExtract, SkinFromPackAndRecsqueeze) {
  const std::string folder = makeTempDir();
  // A wide, a tall and a small bitmap with an odd width; they become resources 1000, 1001 and 1002
  // in this order.
  const std::vector<Bytes> bitmaps = {palmBitmap(64, 20), palmBitmap(20, 64), palmBitmap(33, 7)};
  std::string resources;
  for (size_t i = 0; i < bitmaps.size(); ++i) {
    const std::string path = folder + "/" + std::to_string(i) + ".bitmap";
    writeFile(path, bitmaps[i]);
    // Each argument has the form 1000:'path', quoted because the whole command goes through a
    // shell.
    resources += " " + std::to_string(1000 + i) + ":'" + path + "'";
  }
  // The quotes are part of this string, so it is for shell commands only; readFile below gets the
  // bare path.
  const std::string skin = "'" + folder + "/skin.prc'";
  ASSERT_EQ(runCommand(std::string(PALMDB_BINARY) + " pack -n Skin " + skin + resources), 0);
  ASSERT_EQ(runCommand(std::string(RECSQUEEZE_BINARY) + " -n " + skin), 0);
  // Read after recsqueeze has changed the file, to be compared at the end: list and extract must
  // leave it as it is.
  const Bytes squeezed = readFile(folder + "/skin.prc");
  std::string listing;
  ASSERT_EQ(runCommand(std::string(PALMDB_BINARY) + " list " + skin, &listing), 0);
  EXPECT_NE(listing.find("\ntype                 ski_\n"), std::string::npos) << listing;
  for (size_t i = 0; i < bitmaps.size(); ++i)
    EXPECT_NE(listing.find("  Tbmp   " + std::to_string(1000 + i) + "  "), std::string::npos);
  // The 20 x 64 bitmap also comes to 1304 bytes, so either of the first two entries can satisfy
  // this.
  EXPECT_NE(listing.find("      1304  "), std::string::npos) << listing;  // 24 + 64 x 20, restored

  ASSERT_EQ(runCommand(std::string(PALMDB_BINARY) + " extract " + skin + " '" + folder + "/out'"), 0);
  for (size_t i = 0; i < bitmaps.size(); ++i) {
    const std::string base = folder + "/out/Tbmp-" + std::to_string(1000 + i);
    EXPECT_EQ(readFile(base + ".bin"), bitmaps[i]) << base;
    EXPECT_EQ(readFile(base + ".png"), pngOf(bitmaps[i])) << base;
  }
  EXPECT_EQ(readFile(folder + "/skin.prc"), squeezed);
  removeTree(folder);
}

}  // namespace
