/*
 * Tests the argument handling, the percentage and the messages of a run one at a time, then whole
 * runs and a failing save on real files in a temporary folder. Each test that needs a RunState
 * holds it in a State, which initialises and releases it. What a run shows is captured from
 * standard error and compared in full. Listing the folder at the end shows that no temporary file
 * stayed behind.
 */
#include "recsqueeze/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "recsqueeze/test_util.h"
#include "tests/support/files.h"
#include "tests/support/test_database.h"

namespace {

// Releasing in the destructor also covers a test that a failed ASSERT leaves early.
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
  // For the empty case data() may be null, which does no harm: with a count of 0 the arguments are
  // never looked at.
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
  // Switches are compared whole and by case, so "-U", "--u" and "-un" are passed over like any
  // unknown word, and the order of "-u" and "-n" does not matter.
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
    // A fresh state for each case, because takeArguments never turns a switch back on: an earlier
    // "-u" would carry over.
    State s;
    ASSERT_TRUE(takeArguments(s.get(), static_cast<int>(c.arguments.size()), c.arguments.data()));
    EXPECT_EQ(s->compressing, c.compressing) << c.path;
    EXPECT_EQ(s->interactive, c.interactive) << c.path;
    EXPECT_STREQ(s->path, c.path);
  }
}

TEST(TakeArguments, PathsUpTo1023Characters) {
  State s;
  // With its terminator this fills the path buffer to the last byte; the next path is one
  // character too long.
  std::string longest(1023, 'p');
  const char* fits[] = {longest.c_str()};
  ASSERT_TRUE(takeArguments(s.get(), 1, fits));
  EXPECT_EQ(std::string(s->path), longest);
  std::string tooLong(1024, 'p');
  const char* refused[] = {"-n", tooLong.c_str()};
  EXPECT_FALSE(takeArguments(s.get(), 2, refused));
  // The path stored by the first call must be gone, not left to be taken for the refused one.
  EXPECT_STREQ(s->path, "");
}

TEST(SummaryChange, IntegerArithmetic) {
  struct Case {
    int64_t before;
    int64_t after;
    int64_t expected;
  };
  // Half of before is added ahead of the division, so a change of exactly half a percent goes up
  // either way: 1000 to 1005 gives 1000 / 1000 = 1, and 1000 to 995 gives 0 / 1000 = 0. For
  // 22,100,000 to 34,340 the product is -2,206,566,000, below the least 32-bit value.
  const Case cases[] = {
      {100, 28, -71},   {1000, 1005, 1},  {1000, 995, 0},   {1000, 500, -49},
      {0, 0, 0},        {1000, 2000, 100}, {3, 2, -33},
      {22100000, 34340, -99},                  // beyond what 32 bits hold
      {65535LL * 65000, 65535LL * 101, -99},
  };
  for (const Case& c : cases) EXPECT_EQ(summaryChange(c.before, c.after), c.expected) << c.before << " " << c.after;
}

// What the run shows goes to standard error on this system (a message box
// on Windows), caption and text on a line each.
TEST(ShowMessage, NothingWithoutInteractive) {
  State s;
  s->interactive = false;
  testing::internal::CaptureStderr();
  showMessage(s.get(), "Done!", "%s", "not shown");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The message stays empty as well: showMessage returns before it formats anything.
  EXPECT_STREQ(s->message, "");
}

TEST(ShowMessage, InteractiveShowsTheTextUnderItsCaption) {
  State s;
  testing::internal::CaptureStderr();
  showMessage(s.get(), "Done!", "Database data went from %d bytes.", 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Done!\nDatabase data went from 5 bytes.\n");
}

TEST(FormatRecsqueezeFailure, MessagesOfTheRun) {
  struct Case {
    RecsqueezeFailure failure;
    const char* text;
  };
  // The load part is left zeroed where the status is not DatabaseNotLoaded, since only that
  // message reads it.
  const Case cases[] = {
      {{PathTooLong, {}}, "Path is longer than 1023 characters."},
      {{DatabaseNotOpened, {}}, "Cannot open db.pdb."},
      {{DatabaseNotLoaded, {OffsetFalls, 0, 3, 0}}, "Data offset of record 3 lies below that of the record before it."},
      {{DatabaseNotLoaded, {BodyShort, 1234, 0, 0}}, "Error reading 1 x 1234 bytes."},
      {{DatabaseNotWritten, {}}, "Error writing db.pdb."},
      {{RecsqueezeDone, {}}, ""},
  };
  for (const Case& c : cases) {
    char text[MessageBufferSize];
    formatRecsqueezeFailure(c.failure, "db.pdb", text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

// The run returns its exit status rather than ending the process: errors
// are shown also without interactive, the summary only with it.
TEST(RunRecsqueeze, ReturnsTheExitStatusOfEveryEnding) {
  const std::string folder = makeTempDir();
  TestDatabase described;
  described.records.resize(1);
  described.records[0].body = zeros(100);
  writeFile(folder + "/a.pdb", buildDatabase(described));
  const std::string database = folder + "/a.pdb";
  const std::string missing = folder + "/missing.pdb";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string shown;
  };
  // The order of the last two cases matters, as they share one file: the silent run compresses its
  // 100 zeros to 28 bytes, and the "-u" run finds those 28 and restores them. The change is then
  // (7200 + 14) / 28 = 257 percent.
  const Case cases[] = {
      {{"-?"}, 1, std::string(UsageCaption) + "\n" + UsageText + "\n"},
      {{"-n", missing}, 1, "Error\nCannot open " + missing + ".\n"},
      {{missing}, 1, "Error\nCannot open " + missing + ".\n"},
      {{"-n", std::string(1024, 'p')}, 1, "Error\nPath is longer than 1023 characters.\n"},
      {{"-n", database}, 0, ""},
      {{"-u", database}, 1, "Done!\nDatabase data went from 28 bytes to 100 bytes, a 257% change.\n"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv;
    // These pointers lead into the strings of the case, which outlive the run.
    for (const std::string& argument : c.arguments) argv.push_back(argument.c_str());
    State s;
    testing::internal::CaptureStderr();
    const int status = runRecsqueeze(s.get(), static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown) << c.arguments[0];
    EXPECT_EQ(status, c.status) << c.arguments[0];
  }
  // Neither the failed runs nor the two that replaced the file may leave anything beside it.
  EXPECT_EQ(listDirectory(folder), std::vector<std::string>{"a.pdb"});
  removeTree(folder);
}

// A file cut while its bodies are read behind the workers: saving fails
// with the message of a failed load, and the temporary file goes with the
// release.
TEST(SaveDatabase, AFileCutWhileItsBodiesAreReadIsReported) {
  TestDatabase described;
  // 300 bodies of 10,000 bytes make 3,000,000, more than two pieces of the default readPiece of
  // 1,048,576 bytes, so they cannot all be read at once.
  described.records.resize(300);
  int64_t bodies = 0;
  for (size_t i = 0; i < described.records.size(); ++i) {
    described.records[i].body = noise(10000, static_cast<uint32_t>(i));
    bodies += 10000;
  }
  const Bytes file = buildDatabase(described);
  const std::string folder = makeTempDir();
  const std::string path = folder + "/cut.pdb";
  writeFile(path, file);
  State s;
  // Must be set before loading, because beginSqueeze goes by it: with one thread, as on a machine
  // of one core, the whole file would be read at once and the cut would come too late to matter.
  s->squeeze.threadCount = 2;
  snprintf(s->path, sizeof s->path, "%s", path.c_str());
  ASSERT_EQ(loadDatabase(s.get()).status, RecsqueezeDone);
  // Cuts the file while the squeeze still has it open, after the front has been read and before
  // the save asks for the bodies.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(file.size() / 2)), 0);
  const RecsqueezeFailure failure = saveDatabase(s.get());
  // Not DatabaseNotWritten, although the writing is what stopped: the failure recorded for the
  // bodies takes precedence.
  EXPECT_EQ(failure.status, DatabaseNotLoaded);
  char text[MessageBufferSize];
  formatRecsqueezeFailure(failure, s->path, text, sizeof text);
  // The message gives the size of all bodies together, not of the piece that came up short.
  EXPECT_EQ(std::string(text), "Error reading 1 x " + std::to_string(bodies) + " bytes.");
  // Released here rather than by State, whose destructor would run only after the folder has been
  // listed and removed.
  releaseAll(s.get());
  EXPECT_EQ(listDirectory(folder), std::vector<std::string>{"cut.pdb"});
  removeTree(folder);
}

TEST(ReleaseAll, HarmlessToRepeat) {
  TestDatabase described;
  described.records.resize(2);
  described.records[0].body = zeros(300);
  State s;
  ASSERT_TRUE(beginOnBytes(&s->squeeze, buildDatabase(described), true, 0));
  // Makes sure that there is something to free, or the releases below would prove nothing.
  ASSERT_NE(s->squeeze.database.records, nullptr);
  releaseAll(s.get());
  EXPECT_EQ(s->squeeze.database.records, nullptr);
  // This release finds the state already emptied, and State's destructor adds a third.
  releaseAll(s.get());
}

}  // namespace
