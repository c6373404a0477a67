#include "common/file_replacement.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/step_hook.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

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

// With replaceName the path's own name is replaced, whatever stands there:
// a link is neither followed nor written through, a pipe does not block.
TEST_F(FileReplacementTest, ReplacingTheNameItself) {
  const FileReplacementOptions nameItself = {".test-", false, true};
  ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0700), 0);
  writeFile(path("elsewhere/theirs.bin"), Bytes(3, 1));
  writeFile(path("mine.bin"), Bytes(4, 2));
  ASSERT_EQ(chmod(path("mine.bin").c_str(), 0640), 0);
  ASSERT_EQ(symlink("elsewhere/theirs.bin", path("to-theirs").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere/planted.bin", path("to-nowhere").c_str()), 0);
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  const char* const replaced[] = {"to-theirs", "to-nowhere", "pipe", "mine.bin", "new.bin"};
  for (const char* name : replaced) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(replaceWithContents(path(name), nameItself));
    struct stat info;
    ASSERT_EQ(lstat(path(name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(readFile(path(name)), Contents);
  }
  EXPECT_FALSE(replaceWithContents(path("folder"), nameItself));
  // Nothing was written where the links led; the file's permissions stayed.
  EXPECT_EQ(readFile(path("elsewhere/theirs.bin")), Bytes(3, 1));
  EXPECT_EQ(listDirectory(path("elsewhere")), std::vector<std::string>{"theirs.bin"});
  struct stat info;
  ASSERT_EQ(stat(path("mine.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"elsewhere", "folder", "mine.bin", "new.bin", "pipe",
                                                          "to-nowhere", "to-theirs"}));
}

// Who replaces a file, and whose it was: the owner and group are kept
// where the system allows it, and the set-user-ID and set-group-ID bits
// only with both. The users are numbers no account has.
struct OwnerCase {
  const char* why;
  unsigned owner, group, mode;  // the file replaced
  unsigned user, userGroup;     // who replaces it (0: root)
  unsigned extraGroup;          // a further group of that user, 0 for none
  unsigned keptOwner, keptGroup, keptMode;
};

const char* ownerCasePath;
const OwnerCase* ownerCase;

// In a child of the test: becomes the case's user, then replaces the file.
int replaceAsCaseUser() {
  const OwnerCase& c = *ownerCase;
  if (c.user != 0) {
    const gid_t groups[1] = {static_cast<gid_t>(c.extraGroup)};
    if (setgroups(c.extraGroup ? 1 : 0, groups) != 0 || setgid(c.userGroup) != 0 || setuid(c.user) != 0) return 2;
  }
  return replaceWithContents(ownerCasePath) ? 0 : 1;
}

TEST_F(FileReplacementTest, OwnerGroupAndSetIdBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other users";
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const OwnerCase cases[] = {
      {"root keeps another user's set-user-ID file as it was", 12345, 12345, 04755, 0, 0, 0, 12345, 12345, 04755},
      {"root keeps a set-group-ID file shared by a group", 12345, 12346, 02775, 0, 0, 0, 12345, 12346, 02775},
      {"a user's own file keeps both bits", 23456, 23456, 06755, 23456, 23456, 0, 23456, 23456, 06755},
      {"a user cannot keep another's owner: no set-user-ID bit", 12345, 23456, 04777, 23456, 23456, 0, 23456,
       23456, 0777},
      {"nor another's group: no set-group-ID bit", 23456, 12346, 02777, 23456, 23456, 0, 23456, 23456, 0777},
      {"the group kept but not the owner: neither bit", 12345, 12346, 06777, 23456, 23456, 12346, 23456, 12346,
       0777},
  };
  int index = 0;
  for (const OwnerCase& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string target = path("file" + std::to_string(index++));
    writeFile(target, Bytes(2, 0));
    ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    ownerCasePath = target.c_str();
    ownerCase = &c;
    ASSERT_EQ(runInChild(replaceAsCaseUser), 0);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(readFile(target), Contents);
    EXPECT_EQ(info.st_uid, c.keptOwner);
    EXPECT_EQ(info.st_gid, c.keptGroup);
    EXPECT_EQ(info.st_mode & 07777, c.keptMode);
  }
}

// The background sync run step by step: the sync thread is held before
// each sync until the test lets it go, and the test sees when the commit
// asks it to end. Whatever the commit does meanwhile, it does with the
// sync thread where the test put it.
struct SyncSchedule {
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;        // syncs the thread has come to
  int released = 0;       // syncs the test has let it make
  int finished = 0;
  bool lastSucceeded = true;
  bool stopRequested = false;
  bool committed = false;  // the commit returned
  // While the thread is held, the test may put another file under its
  // descriptor; this one (a duplicate of the real one) is put back once
  // the sync is over.
  int realDescriptor = -1;
  int descriptor = -1;
};

void followSync(void* context, StepPoint point, uint64_t value) {
  SyncSchedule* s = static_cast<SyncSchedule*>(context);
  std::unique_lock<std::mutex> held(s->lock);
  if (point == SyncStarting) {
    s->descriptor = static_cast<int>(value);
    const int turn = ++s->started;
    s->changed.notify_all();
    s->changed.wait(held, [&] { return s->released >= turn; });
  } else if (point == SyncFinished) {
    ++s->finished;
    s->lastSucceeded = value == 1;
    if (s->realDescriptor >= 0) {
      dup2(s->realDescriptor, s->descriptor);
      close(s->realDescriptor);
      s->realDescriptor = -1;
    }
  } else if (point == SyncStopRequested) {
    s->stopRequested = true;
  }
  s->changed.notify_all();
}

// Waits until ready holds; false after ten seconds (the schedule went
// wrong: the test fails rather than hangs).
template <typename Ready>
bool awaitSchedule(SyncSchedule* s, Ready ready) {
  std::unique_lock<std::mutex> held(s->lock);
  return s->changed.wait_for(held, std::chrono::seconds(10), [&] { return ready(); });
}

void letSyncsGo(SyncSchedule* s, int count) {
  std::lock_guard<std::mutex> held(s->lock);
  s->released = count;
  s->changed.notify_all();
}

// A replacement with syncing and the schedule's hook, its first piece
// written and pushed: the sync thread is then held before its first sync.
bool startScheduledReplacement(const std::string& target, SyncSchedule* schedule, StepHook* hook,
                               FileReplacement* replacement) {
  *hook = StepHook{followSync, schedule};
  initFileReplacement(replacement, FileReplacementOptions{".test-", true});
  replacement->stepHook = hook;
  return beginFileReplacement(replacement, target.c_str()) &&
         fwrite(Contents.data(), 1, Contents.size(), replacement->stream) == Contents.size() &&
         pushFileReplacement(replacement) && awaitSchedule(schedule, [&] { return schedule->started == 1; });
}

// The commit, on a thread of its own, so that the test can look at the
// sync thread meanwhile.
std::thread commitInBackground(FileReplacement* replacement, SyncSchedule* schedule, bool* result) {
  return std::thread([=] {
    const bool ok = commitFileReplacement(replacement);
    std::lock_guard<std::mutex> held(schedule->lock);
    *result = ok;
    schedule->committed = true;
    schedule->changed.notify_all();
  });
}

// A sync in progress when the commit begins: the commit asks the thread to
// end and waits for it before it touches the file, whose descriptor is
// still the temporary file's all the while.
TEST_F(FileReplacementTest, TheCommitWaitsForTheSyncInProgress) {
  writeFile(path("out.bin"), Bytes(5, 9));
  SyncSchedule schedule;
  StepHook hook;
  FileReplacement replacement;
  ASSERT_TRUE(startScheduledReplacement(path("out.bin"), &schedule, &hook, &replacement));
  struct stat temporary;
  ASSERT_EQ(stat(replacement.tempPath, &temporary), 0);
  bool committed = false;
  std::thread commit = commitInBackground(&replacement, &schedule, &committed);
  EXPECT_TRUE(awaitSchedule(&schedule, [&] { return schedule.stopRequested || schedule.committed; }));
  {
    std::lock_guard<std::mutex> held(schedule.lock);
    EXPECT_TRUE(schedule.stopRequested);
    EXPECT_FALSE(schedule.committed) << "the commit ended while a sync was in progress";
    struct stat synced;
    EXPECT_EQ(fstat(schedule.descriptor, &synced), 0) << "the descriptor was closed under the sync";
    EXPECT_EQ(synced.st_ino, temporary.st_ino);
  }
  letSyncsGo(&schedule, 1000);
  commit.join();
  abandonFileReplacement(&replacement);
  EXPECT_TRUE(committed);
  EXPECT_EQ(schedule.finished, 1);
  EXPECT_EQ(readFile(path("out.bin")), Contents);
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"out.bin"});
}

// A sync that fails while the commit waits for it fails the commit, and the
// file stays as it was. The failure is made by putting a pipe, which
// cannot be synced, under the descriptor while the thread is held.
TEST_F(FileReplacementTest, ASyncFailingWhileTheCommitWaitsFailsIt) {
  writeFile(path("out.bin"), Bytes(5, 9));
  SyncSchedule schedule;
  StepHook hook;
  FileReplacement replacement;
  ASSERT_TRUE(startScheduledReplacement(path("out.bin"), &schedule, &hook, &replacement));
  bool committed = true;
  std::thread commit = commitInBackground(&replacement, &schedule, &committed);
  EXPECT_TRUE(awaitSchedule(&schedule, [&] { return schedule.stopRequested || schedule.committed; }));
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  {
    std::lock_guard<std::mutex> held(schedule.lock);
    if (!schedule.committed) {
      schedule.realDescriptor = dup(schedule.descriptor);
      dup2(pipeEnds[1], schedule.descriptor);
    }
  }
  letSyncsGo(&schedule, 1000);
  commit.join();
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  abandonFileReplacement(&replacement);
  EXPECT_FALSE(schedule.lastSucceeded);
  EXPECT_FALSE(committed) << "a failed sync did not fail the commit";
  EXPECT_EQ(readFile(path("out.bin")), Bytes(5, 9));
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"out.bin"});
}

// What is pushed while a sync is in progress is synced after it, before
// the commit comes.
TEST_F(FileReplacementTest, APushDuringASyncIsSyncedAfterIt) {
  writeFile(path("out.bin"), Bytes(5, 9));
  SyncSchedule schedule;
  StepHook hook;
  FileReplacement replacement;
  ASSERT_TRUE(startScheduledReplacement(path("out.bin"), &schedule, &hook, &replacement));
  EXPECT_EQ(fwrite(Contents.data(), 1, Contents.size(), replacement.stream), Contents.size());
  EXPECT_TRUE(pushFileReplacement(&replacement));
  letSyncsGo(&schedule, 1);
  EXPECT_TRUE(awaitSchedule(&schedule, [&] { return schedule.started == 2; })) << "the second push was not synced";
  letSyncsGo(&schedule, 1000);
  EXPECT_TRUE(commitFileReplacement(&replacement));
  abandonFileReplacement(&replacement);
  EXPECT_EQ(schedule.finished, 2);
  Bytes twice = Contents;
  twice.insert(twice.end(), Contents.begin(), Contents.end());
  EXPECT_EQ(readFile(path("out.bin")), twice);
}

}  // namespace
