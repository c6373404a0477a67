// The crash check itself, on strace logs written here: each way of
// replacing a file that loses data under some crash must be caught, and
// the safe ones must pass, before the programs are held against it.
#include "tests/support/crash_states.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_trace.h"

namespace {

// text as strace -xx prints it: every byte escaped.
std::string escaped(const std::string& text) {
  static const char Digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) out += std::string("\\x") + Digits[c >> 4] + Digits[c & 15];
  return out;
}

std::string quoted(const std::string& text) {
  return "\"" + escaped(text) + "\"";
}

// A descriptor with the path strace -y gives it.
std::string descriptor(int number, const std::string& path) {
  return std::to_string(number) + "<" + escaped(path) + ">";
}

const std::string Temp = "/w/.new-1", Target = "/w/f";
const std::string Old = "old contents", New = "the new contents";

// Lines of one process (pid 100) making the new file beside the target.
std::string openTemp() {
  return "100 openat(AT_FDCWD<" + escaped("/w") + ">, " + quoted(Temp) + ", O_RDWR|O_CREAT|O_EXCL, 0600) = " +
         descriptor(3, Temp) + "\n";
}
std::string writeTemp(const std::string& text, int pid = 100) {
  return std::to_string(pid) + " write(" + descriptor(3, Temp) + ", " + quoted(text) + ", " +
         std::to_string(text.size()) + ") = " + std::to_string(text.size()) + "\n";
}
std::string syncTemp() {
  return "100 fsync(" + descriptor(3, Temp) + ") = 0\n";
}
std::string closeTemp() {
  return "100 close(" + descriptor(3, Temp) + ") = 0\n";
}
std::string renameTemp() {
  return "100 rename(" + quoted(Temp) + ", " + quoted(Target) + ") = 0\n";
}
std::string syncFolder() {
  return "100 openat(AT_FDCWD<" + escaped("/") + ">, " + quoted("/w") + ", O_RDONLY) = " + descriptor(4, "/w") +
         "\n100 fsync(" + descriptor(4, "/w") + ") = 0\n100 close(" + descriptor(4, "/w") + ") = 0\n";
}

struct Case {
  const char* what;
  std::string log;
  CrashKind kind;
  bool durableAtEnd;
  bool whole;  // no crash of the kind leaves the target damaged
};

TEST(CrashStates, CatchesEveryUnsafeReplacement) {
  const std::string half1 = New.substr(0, 7), half2 = New.substr(7);
  const Case cases[] = {
      {"written, synced, renamed, folder synced", openTemp() + writeTemp(half1) + writeTemp(half2) + syncTemp() +
                                                      closeTemp() + renameTemp() + syncFolder(),
       PowerFailure, true, true},
      {"renamed before its bytes are synced",
       openTemp() + writeTemp(half1) + writeTemp(half2) + closeTemp() + renameTemp() + syncFolder(), PowerFailure,
       false, false},
      {"synced before its last write", openTemp() + writeTemp(half1) + syncTemp() + writeTemp(half2) +
                                           closeTemp() + renameTemp() + syncFolder(),
       PowerFailure, false, false},
      // A write during a sync (here from another thread) is not sure to be
      // in it.
      {"written while a sync runs, not synced after",
       openTemp() + writeTemp(half1) + "100 fdatasync(" + descriptor(3, Temp) + " <unfinished ...>\n" +
           writeTemp(half2, 101) + "100 <... fdatasync resumed>) = 0\n" + closeTemp() + renameTemp() + syncFolder(),
       PowerFailure, false, false},
      {"the folder never synced: whole, but maybe the old file",
       openTemp() + writeTemp(New) + syncTemp() + closeTemp() + renameTemp(), PowerFailure, false, true},
      {"the folder never synced, and the run ended: not durable",
       openTemp() + writeTemp(New) + syncTemp() + closeTemp() + renameTemp(), PowerFailure, true, false},
      {"no sync at all, the process killed", openTemp() + writeTemp(half1) + writeTemp(half2) + closeTemp() + renameTemp(),
       ProcessCrash, false, true},
      {"rewritten in place, the process killed",
       "100 openat(AT_FDCWD<" + escaped("/w") + ">, " + quoted(Target) + ", O_WRONLY|O_CREAT|O_TRUNC, 0666) = " +
           descriptor(3, Target) + "\n100 write(" + descriptor(3, Target) + ", " + quoted(New) + ", " +
           std::to_string(New.size()) + ") = " + std::to_string(New.size()) + "\n",
       ProcessCrash, false, false},
  };
  const FolderContents before = {{Target, Bytes(Old.begin(), Old.end())}};
  const FolderContents after = {{Target, Bytes(New.begin(), New.end())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    const std::vector<FileEvent> events = parseFileTrace(c.log, "/w", "/w", &problem);
    EXPECT_EQ(problem, "");
    const CrashCheck check = checkCrashStates(before, events, after, {Target}, c.kind, c.durableAtEnd);
    EXPECT_EQ(check.problem, "");
    EXPECT_EQ(check.faults.empty(), c.whole) << (check.faults.empty() ? "" : check.faults[0]);
    EXPECT_GT(check.states, 1u);
  }
}

// A record that does not explain the run is said to be so, never taken as
// a pass.
TEST(CrashStates, ARecordThatDoesNotExplainTheRun) {
  const FolderContents before = {{Target, Bytes(Old.begin(), Old.end())}};
  const FolderContents after = {{Target, Bytes(New.begin(), New.end())}};
  struct Problem {
    const char* what;
    std::string log;
  } problems[] = {
      {"a write printed cut short", openTemp() + "100 write(" + descriptor(3, Temp) + ", " + quoted("the") + "..., " +
                                        std::to_string(New.size()) + ") = " + std::to_string(New.size()) + "\n"},
      {"a write missing", openTemp() + writeTemp(New.substr(1)) + syncTemp() + renameTemp()},
      {"a shared mapping", openTemp() + "100 mmap(NULL, 4096, PROT_READ|PROT_WRITE, MAP_SHARED, " +
                               descriptor(3, Temp) + ", 0) = 0x7f0000000000\n" + renameTemp()},
  };
  for (const Problem& p : problems) {
    std::string problem;
    const std::vector<FileEvent> events = parseFileTrace(p.log, "/w", "/w", &problem);
    const CrashCheck check = checkCrashStates(before, events, after, {Target}, ProcessCrash);
    EXPECT_NE(problem + check.problem, "") << p.what;
  }
}

// Descriptors and folders as processes inherit and move them: a shell's
// redirection written by its child, a seek back to write a header, a file
// named relative to a folder changed into.
TEST(CrashStates, FollowsDescriptorsAcrossProcesses) {
  const std::string log =
      "100 chdir(" + quoted("/w") + ") = 0\n"
      "100 openat(AT_FDCWD<" + escaped("/w") + ">, " + quoted("out") + ", O_WRONLY|O_CREAT|O_TRUNC, 0666) = " +
      descriptor(3, "/w/out") + "\n"
      "100 dup2(" + descriptor(3, "/w/out") + ", 1) = 1\n"
      "100 clone(child_stack=NULL, flags=CLONE_CHILD_CLEARTID|SIGCHLD <unfinished ...>\n"
      "101 write(" + descriptor(1, "/w/out") + ", " + quoted("abcdef") + ", 6) = 6\n"
      "100 <... clone resumed>, child_tidptr=0x7f00) = 101\n"
      "101 lseek(" + descriptor(1, "/w/out") + ", 1, SEEK_SET) = 1\n"
      "101 write(" + descriptor(1, "/w/out") + ", " + quoted("XY") + ", 2) = 2\n"
      "101 write(" + descriptor(1, "/w/out") + ", " + quoted("gh") + ", 2) = 2\n"
      "100 rename(" + quoted("out") + ", " + quoted("sub/renamed") + ") = 0\n"
      // Copied by the system (as cat and cp do) into a file made in place.
      "102 openat(AT_FDCWD<" + escaped("/") + ">, " + quoted("/w/sub/renamed") + ", O_RDONLY) = " +
      descriptor(5, "/w/sub/renamed") + "\n"
      "102 openat(AT_FDCWD<" + escaped("/") + ">, " + quoted("/w/copy") + ", O_WRONLY|O_CREAT|O_TRUNC, 0666) = " +
      descriptor(6, "/w/copy") + "\n"
      "102 copy_file_range(" + descriptor(5, "/w/sub/renamed") + ", NULL, " + descriptor(6, "/w/copy") +
      ", NULL, 65536, 0) = 6\n";
  std::string problem;
  const std::vector<FileEvent> events = parseFileTrace(log, "/w", "/", &problem);
  EXPECT_EQ(problem, "");
  const std::string made = "aXYghf";
  const FolderContents after = {{"/w/sub/renamed", Bytes(made.begin(), made.end())},
                                {"/w/copy", Bytes(made.begin(), made.end())}};
  // Made whole under another name, then renamed: never seen half written.
  CrashCheck check = checkCrashStates({}, events, after, {"/w/sub/renamed"}, ProcessCrash);
  EXPECT_EQ(check.problem, "");
  EXPECT_TRUE(check.faults.empty());
  // Made in place: seen empty.
  check = checkCrashStates({}, events, after, {"/w/copy"}, ProcessCrash);
  EXPECT_EQ(check.problem, "");
  ASSERT_EQ(check.faults.size(), 1u);
  EXPECT_NE(check.faults[0].find("/w/copy can be left 0 bytes"), std::string::npos) << check.faults[0];
}

}  // namespace
