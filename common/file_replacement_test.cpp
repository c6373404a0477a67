#include "common/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

class FileReplacementTest : public testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { removeTree(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

const FileReplacementOptions Options = {".test-", false};
const Bytes Contents = {'n', 'e', 'w', 0, 0xFF};

// Replaces path with Contents; false where beginning or committing fails.
bool replaceWithContents(const std::string& target, const FileReplacementOptions& options = Options) {
  FileReplacement replacement;
  initFileReplacement(&replacement, options);
  bool ok = beginFileReplacement(&replacement, target.c_str()) &&
            fwrite(Contents.data(), 1, Contents.size(), replacement.stream) == Contents.size() &&
            commitFileReplacement(&replacement);
  abandonFileReplacement(&replacement);
  return ok;
}

// Where the new contents land, for every kind of path that can be written.
TEST_F(FileReplacementTest, WritesWhereOpeningThePathWould) {
  ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
  writeFile(path("old.bin"), Bytes(100, 7));
  writeFile(path("sub/target.bin"), Bytes(3, 1));
  ASSERT_EQ(symlink("sub/target.bin", path("to-old").c_str()), 0);
  ASSERT_EQ(symlink("sub/created.bin", path("to-new").c_str()), 0);
  ASSERT_EQ(link(path("old.bin").c_str(), path("hard.bin").c_str()), 0);
  struct Case {
    const char* why;
    const char* written;  // the path given
    const char* landed;   // where the contents are then
  } cases[] = {
      {"existing file, longer than the contents", "old.bin", "old.bin"},
      {"new file", "new.bin", "new.bin"},
      {"link to an existing file", "to-old", "sub/target.bin"},
      {"link to a file not there yet", "to-new", "sub/created.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(replaceWithContents(path(c.written)));
    EXPECT_EQ(readFile(path(c.landed)), Contents);
  }
  // The hard link is split off and keeps the old contents.
  EXPECT_EQ(readFile(path("hard.bin")), Bytes(100, 7));
  struct stat info;
  for (const char* link : {"to-old", "to-new"}) {
    ASSERT_EQ(lstat(path(link).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
  }
  EXPECT_EQ(listDirectory(dir),
            (std::vector<std::string>{"hard.bin", "new.bin", "old.bin", "sub", "to-new", "to-old"}));
  EXPECT_EQ(listDirectory(path("sub")), (std::vector<std::string>{"created.bin", "target.bin"}));
  // A device is written, not replaced.
  EXPECT_TRUE(replaceWithContents("/dev/null", FileReplacementOptions{".test-", true}));
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(FileReplacementTest, RefusesWhatCannotBeOpenedForWriting) {
  ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("nowhere/file.bin", path("into-nowhere").c_str()), 0);
  ASSERT_EQ(symlink("loop-b", path("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", path("loop-b").c_str()), 0);
  const std::string refused[] = {
      "",                        // no path at all
      path("folder"),            // a folder
      path("folder/"),           // the same with a slash
      path("nowhere/file.bin"),  // a missing folder
      path("into-nowhere"),      // a link into a missing folder
      path("loop-a"),            // links that never end
  };
  for (const std::string& target : refused) {
    FileReplacement replacement;
    initFileReplacement(&replacement, Options);
    EXPECT_FALSE(beginFileReplacement(&replacement, target.c_str())) << target;
    EXPECT_EQ(replacement.stream, nullptr);
    abandonFileReplacement(&replacement);
  }
  EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"folder", "into-nowhere", "loop-a", "loop-b"}));
  EXPECT_EQ(listDirectory(path("folder")), std::vector<std::string>{});
}

// The existing file's permissions are kept; a new file gets the usual ones.
TEST_F(FileReplacementTest, Permissions) {
  writeFile(path("kept.bin"), Bytes(3, 0));
  ASSERT_EQ(chmod(path("kept.bin").c_str(), 0640), 0);
  ASSERT_TRUE(replaceWithContents(path("kept.bin")));
  ASSERT_TRUE(replaceWithContents(path("new.bin"), FileReplacementOptions{".test-", true}));
  mode_t mask = umask(0);
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat(path("kept.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(path("new.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

// Until the commit the contents are in a temporary file named with the
// caller's prefix; abandoning removes it and leaves the target as it was.
TEST_F(FileReplacementTest, TemporaryFileUntilTheCommit) {
  writeFile(path("out.bin"), Bytes(5, 9));
  FileReplacement replacement;
  initFileReplacement(&replacement, Options);
  ASSERT_TRUE(beginFileReplacement(&replacement, path("out.bin").c_str()));
  std::vector<std::string> names = listDirectory(dir);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].substr(0, 6), ".test-");
  EXPECT_EQ(names[0].size(), 12u);
  abandonFileReplacement(&replacement);
  abandonFileReplacement(&replacement);
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(readFile(path("out.bin")), Bytes(5, 9));
  EXPECT_FALSE(commitFileReplacement(&replacement));
}

// With syncing asked for, pushes hand what was written to a thread that
// syncs it while the writing goes on; the commit and the abandoning both
// end that thread first, whatever it is doing.
TEST_F(FileReplacementTest, PushesSyncWhileTheWritingGoesOn) {
  const FileReplacementOptions syncing = {".test-", true};
  Bytes expected;
  for (int piece = 0; piece < 8; ++piece) expected.insert(expected.end(), 200000, static_cast<unsigned char>(piece));
  for (bool committing : {true, false}) {
    SCOPED_TRACE(committing ? "committed" : "abandoned");
    writeFile(path("out.bin"), Bytes(5, 9));
    FileReplacement replacement;
    initFileReplacement(&replacement, syncing);
    ASSERT_TRUE(beginFileReplacement(&replacement, path("out.bin").c_str()));
    for (int piece = 0; piece < 8; ++piece) {
      ASSERT_EQ(fwrite(expected.data() + piece * 200000, 1, 200000, replacement.stream), 200000u);
      ASSERT_TRUE(pushFileReplacement(&replacement));
    }
    if (committing) {
      EXPECT_TRUE(commitFileReplacement(&replacement));
    }
    abandonFileReplacement(&replacement);
    EXPECT_EQ(replacement.backgroundSync, nullptr);
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(readFile(path("out.bin")), committing ? expected : Bytes(5, 9));
  }
}

}  // namespace
