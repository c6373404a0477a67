// tools/make-skin as a layout author uses it: its options, the check of the
// layout files, the database's file name, and what it leaves behind when
// it cannot write, fails or is interrupted, and --watch.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "palmkeys_version.h"
#include "tests/chain/chain_support.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"

namespace {

const std::string Bin = PALMKEYS_BIN_DIR;
const std::string Source = PALMKEYS_SOURCE_DIR;
const std::string MakeSkinScript = Source + "/tools/make-skin";
const std::string SampleLayout = Source + "/examples/layout.txt";

// Every file of a folder tree with its contents, as "path\ncontents\n" in
// name order: two snapshots are equal when nothing was added, removed or
// changed.
std::string snapshot(const std::string& folder) {
  std::string listing;
  if (run("cd " + quote(folder) + " && find . -print0 | LC_ALL=C sort -z | xargs -0 -n1 sh -c " +
              quote("echo \"$0\"; [ -d \"$0\" ] || cksum < \"$0\""),
          &listing) != 0)
    return "(no folder " + folder + ")";
  return listing;
}

// Names anywhere below folder that a run leaves only when it cleans up
// badly: its temporary folder, the renderer's and the programs' temporary
// files, make-skin's writing probe.
std::string leftovers(const std::string& folder) {
  std::string found;
  run("find " + quote(folder) +
          " \\( -name '.make-skin-*' -o -name '.goutputstream-*' -o -name '.palettize-*'"
          " -o -name '.recsqueeze-*' -o -name '.palmdb-*' \\) -print",
      &found);
  return found;
}

// A process that has ended but was not waited for yet (a zombie) has ended.
bool stillRuns(pid_t pid) {
  if (kill(pid, 0) != 0) return false;
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] != 'Z';
}

bool waitForFile(const std::string& path, double seconds) {
  const double end = monotonicSeconds() + seconds;
  while (monotonicSeconds() < end) {
    if (fileExists(path)) return true;
    usleep(50 * 1000);
  }
  return false;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class MakeSkin : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { removeTree(dir); }

  // A bin folder: the real programs, and each name in wrapped run through a
  // script that, when $STOP_AT names it, writes its process id to $MARK and
  // sleeps (exec: the process the id names is the one make-skin must end).
  std::string stubBin(const std::string& name, const std::vector<std::string>& wrapped = {}) {
    const std::string bin = dir + "/" + name;
    EXPECT_EQ(run("mkdir -p " + quote(bin) + " && for p in keysvg palettize recsqueeze palmdb; do ln -s " +
                  quote(Bin) + "/$p " + quote(bin) + "/; done"),
              0);
    for (const std::string& program : wrapped) {
      std::string real;
      run("command -v " + program + " || echo " + quote(Bin + "/" + program), &real);
      if (fileExists(bin + "/" + program)) real = Bin + "/" + program;
      while (!real.empty() && real.back() == '\n') real.pop_back();
      const std::string path = bin + "/" + program;
      remove(path.c_str());
      writeText(path, "#!/bin/sh\nif [ \"$STOP_AT\" = " + program +
                          " ]; then echo $$ > \"$MARK\"; exec sleep 60; fi\nexec " + quote(real) + " \"$@\"\n");
      EXPECT_EQ(run("chmod +x " + quote(path)), 0);
    }
    return bin;
  }

  // A keylayout stand-in: its check prints the lines of the layout files
  // that start with "//! " (as its findings) and exits 1 when there are
  // any; exits 2 on a file named "unreadable". Its arguments go to
  // keylayout.args. The names, the conversions and the copies for keysvg
  // are the real keylayout's.
  void addCheckStub(const std::string& bin) {
    writeText(bin + "/keylayout",
              "#!/bin/sh\ncase $1 in names | name | convert) exec " + quote(KEYLAYOUT_BINARY) +
                  " \"$@\";; esac\n"
              "echo \"$@\" > " + quote(dir + "/keylayout.args") +
                  "\nshift\n[ \"$1\" = -r ] && shift\n"
                  "for f in \"$@\"; do case $f in unreadable|*/unreadable) echo \"keylayout: cannot read $f\" >&2; exit 2;; esac; "
                  "done\ngrep -h '^//! ' \"$@\" | sed 's|^//! ||' | grep . && exit 1\nexit 0\n");
    EXPECT_EQ(run("chmod +x " + quote(bin + "/keylayout")), 0);
  }

  std::string makeSkin(const std::string& arguments) const {
    return "cd " + quote(dir) + " && " + quote(MakeSkinScript) + " " + arguments;
  }

  std::string dir;
};

// The options, in any order with the layout files; every bad value named.
TEST_F(MakeSkin, OptionsAndTheirMessages) {
  writeText(dir + "/-odd.txt", readText(SampleLayout));
  struct Case {
    const char* arguments;
    int status;
    const char* message;  // in standard output and error together
  };
  const Case cases[] = {
      {"-r landscpe", 2, "make-skin: -r: \"landscpe\" is not portrait, landscape or both"},
      {"--orientation=sideways", 2, "make-skin: --orientation: \"sideways\" is not portrait, landscape or both"},
      {"-n 0123456789abcdef0123456789abcdef", 2,
       "make-skin: -n: \"0123456789abcdef0123456789abcdef\" is longer than 31 characters"},
      {"--name ''", 2, "make-skin: --name: \"\" is no database name"},
      {"-f ''", 2, "make-skin: -f: \"\" is no font name"},
      {"-o ''", 2, "make-skin: -o: \"\" is no folder name"},
      {"-b /no/such/folder", 2, "make-skin: -b: \"/no/such/folder\" is not a folder"},
      {"--bogus", 2, "make-skin: unknown option --bogus"},
      {"-rportrait -q", 2, "make-skin: unknown option -q"},
      {"--watch=yes", 2, "make-skin: --watch takes no value"},
      {"-o", 2, "make-skin: -o needs a value"},
      {"--watch", 2, "make-skin: --watch needs a layout file to watch"},
      {"missing.txt", 1, "make-skin: cannot read layout file missing.txt: no such file"},
      {".", 1, "make-skin: cannot read layout file .: it is a folder"},
      // Options after a layout file, short forms glued, long forms with "=",
      // "--" before a file whose name starts with a dash.
      {"-o out -- -odd.txt", 0, "made out/sample.prc"},
      {"-odd.txt", 0, "made dd.txt/skin.prc"},
      {"examples.txt -rportrait --output=o2 -n Mine", 0, "made o2/sample.prc (\"Mine\", 2 bitmaps"},
      {"--orientation landscape -us examples.txt -o o3", 0, "open o3/keyboard-landscape-palm.png first"},
  };
  writeText(dir + "/examples.txt", readText(SampleLayout));
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(run(makeSkin("-b " + quote(Bin) + " " + c.arguments), &output), c.status) << c.arguments << "\n"
                                                                                      << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.arguments << "\n" << output;
    if (c.status == 2) {
      EXPECT_NE(output.find("usage: make-skin [OPTION]..."), std::string::npos) << output;
    }
  }
}

// -h and --help: standard output, status 0, a line for every option, and
// the manual page names them all.
TEST_F(MakeSkin, HelpListsEveryOption) {
  const std::string page = readText(Source + "/docs/man/make-skin.1");
  struct Option {
    const char* line;  // the start of its help line
    const char* inPage;  // as the manual page writes it
  };
  const Option options[] = {
      {"  -o, --output DIR ", "\\-\\-output"},    {"  -r, --orientation WHICH ", "\\-\\-orientation"},
      {"  -n, --name NAME ", "\\-\\-name"},       {"  -u, --upper-case ", "\\-\\-upper\\-case"},
      {"  -s, --stroke ", "\\-\\-stroke"},        {"  -f, --font FONT ", "\\-\\-font"},
      {"  -w, --watch ", "\\-\\-watch"},          {"      --strict ", "\\-\\-strict"},
      {"  -b, --bin-dir DIR ", "\\-\\-bin\\-dir"}, {"  -h, --help ", "\\-\\-help"},
      {"      --version ", "\\-\\-version"}, {"  -- ", "\\-\\-\n"},
  };
  for (const char* help : {"-h", "--help"}) {
    std::string output;
    ASSERT_EQ(runCommand(quote(MakeSkinScript) + " " + help + " 2>/dev/null", &output), 0) << help;
    EXPECT_EQ(output.rfind("usage: make-skin [OPTION]... [LAYOUT-FILE]...\n", 0), 0u) << output;
    for (const Option& option : options) {
      EXPECT_EQ(count(output, std::string("\n") + option.line), 1u) << help << ": " << option.line << "\n" << output;
      EXPECT_NE(page.find(option.inPage), std::string::npos) << "make-skin.1 lacks " << option.inPage;
    }
  }
}

// --version: the source tree's version, and with -b the programs' own,
// both the project's.
TEST_F(MakeSkin, VersionIsTheProjectVersion) {
  for (const std::string& arguments : {std::string("--version"), "-b " + quote(Bin) + " --version"}) {
    std::string output;
    EXPECT_EQ(runCommand(quote(MakeSkinScript) + " " + arguments + " 2>&1", &output), 0) << arguments;
    EXPECT_EQ(output, "make-skin (palmkeys) " PALMKEYS_VERSION "\n") << arguments;
  }
}

// -u, -s and -f reach keysvg for the visible picture only: both SVGs are
// byte for byte what keysvg writes with those switches.
TEST_F(MakeSkin, VisibleSwitchesReachKeysvg) {
  REQUIRE_RENDERER();
  std::string output;
  ASSERT_EQ(run(makeSkin("-b " + quote(Bin) + " -r portrait -u --stroke -f 'DejaVu Serif' -o out"), &output), 0)
      << output;
  std::string expected;
  ASSERT_EQ(runCommand(quote(KEYSVG_BINARY) + " c u s 'f:DejaVu Serif'", &expected), 0);
  EXPECT_TRUE(readText(dir + "/out/keyboard-portrait.svg") == expected);
  EXPECT_NE(expected.find("DejaVu Serif"), std::string::npos);
  ASSERT_EQ(runCommand(quote(KEYSVG_BINARY) + " i", &expected), 0);
  EXPECT_TRUE(readText(dir + "/out/keymap-portrait.svg") == expected);
}

// The database's file name: FILENAME: of the layout files, by the same rule
// as PALM-NAME:, checked as a plain file name.
TEST_F(MakeSkin, FilenameOfTheLayoutFilesNamesTheDatabase) {
  REQUIRE_RENDERER();
  struct Case {
    const char* what;
    std::vector<std::string> files;  // layout files, in order
    int status;
    const char* made;  // the file in out/, or the message
  };
  const Case cases[] = {
      {"none set", {"LABELS:\n"}, 0, "skin.prc"},
      {"a comment after the keyword", {"FILENAME:   // the file\nmine.prc\n"}, 0, "mine.prc"},
      {"the last one wins", {"FILENAME:\na.prc\n", "FILENAME:\nb.prc\nPALM-NAME:\nB name\n"}, 0, "b.prc"},
      {"CR LF line ends", {"FILENAME:\r\ncrlf.prc\r\n"}, 0, "crlf.prc"},
      // keysvg reads each file on its own: a keyword on a last line has no value.
      // (The second file holds a keyword, or keylayout would stop the run: a
      // file with none is no layout file.)
      {"keyword on the last line", {"FILENAME:\n", "next.prc\nLABELS:\n"}, 0, "skin.prc"},
      {"a path", {"FILENAME:\n../up.prc\n"}, 1, "FILENAME: \"../up.prc\" ("},
      {"dot dot", {"FILENAME:\n..\n"}, 1, "is not a plain file name"},
      {"empty value", {"FILENAME:\n\n"}, 0, "skin.prc"},
      // Read as keysvg reads the files, for the first picture made.
      {"in the other picture's part", {"FILENAME:\na.prc\nLANDSCAPE:\nFILENAME:\nb.prc\nGENERIC:\n"}, 0, "a.prc"},
      {"a grid row", {"LABELS:\nFILENAME:\nrow.prc\n"}, 0, "skin.prc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    removeTree(dir + "/out");
    std::string files;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string path = dir + "/l" + std::to_string(i) + ".txt";
      writeText(path, c.files[i]);
      files += " " + quote(path);
    }
    std::string output;
    ASSERT_EQ(run(makeSkin("-b " + quote(Bin) + " -r portrait -o out" + files), &output), c.status) << output;
    if (c.status == 0) {
      // The skin page (index.html) is made only where the workbench is built.
      std::vector<std::string> made = listDirectory(dir + "/out");
      made.erase(std::remove(made.begin(), made.end(), "index.html"), made.end());
      EXPECT_EQ(made.size(), 10u) << output;
      EXPECT_TRUE(fileExists(dir + "/out/" + c.made)) << output;
      EXPECT_NE(output.find("made out/" + std::string(c.made)), std::string::npos) << output;
    } else {
      EXPECT_NE(output.find(c.made), std::string::npos) << output;
      EXPECT_FALSE(fileExists(dir + "/out")) << output;
    }
  }
}

// keylayout check runs first: findings printed, errors stop the run,
// warnings only with --strict; without keylayout a note, and the run.
TEST_F(MakeSkin, ChecksTheLayoutFilesFirst) {
  REQUIRE_RENDERER();
  const std::string bin = stubBin("bin");
  addCheckStub(bin);
  const std::string plainBin = stubBin("plain-bin");
  writeText(dir + "/clean.txt", "LABELS:\n");
  writeText(dir + "/warned.txt", "//! warned.txt:1: warning: a warning\n");
  writeText(dir + "/wrong.txt", "//! wrong.txt:1: error: an error\n//! wrong.txt:2: warning: a warning\n");
  writeText(dir + "/unreadable", "LABELS:\n");
  struct Case {
    const char* what;
    std::string arguments;
    int status;
    std::vector<std::string> printed;
    const char* checkArguments;  // what keylayout got, the paths as given; null: not run
  };
  const Case cases[] = {
      {"clean", "clean.txt", 0, {"made out/skin.prc"}, "check clean.txt"},
      {"warning", "warned.txt", 0, {"warned.txt:1: warning: a warning", "made out/skin.prc"}, "check warned.txt"},
      {"warning, strict", "--strict warned.txt", 1,
       {"warned.txt:1: warning: a warning",
        "make-skin: keylayout check found warnings in the layout files (--strict); nothing was made"},
       "check warned.txt"},
      {"error", "clean.txt wrong.txt", 1,
       {"wrong.txt:1: error: an error", "wrong.txt:2: warning: a warning",
        "make-skin: keylayout check found errors in the layout files; nothing was made"},
       "check clean.txt wrong.txt"},
      {"cannot read", "unreadable", 1,
       {"keylayout: cannot read", "make-skin: keylayout check could not read the layout files"},
       "check unreadable"},
      {"landscape only", "-r landscape clean.txt", 0, {"made out/skin.prc"}, "check -r clean.txt"},
      {"built-in layout", "", 0, {"made out/skin.prc"}, nullptr},
      {"no keylayout", "-b plain-bin wrong.txt", 0,
       {"make-skin: keylayout is not built; the layout files are not checked", "made out/skin.prc"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    removeTree(dir + "/out");
    remove((dir + "/keylayout.args").c_str());
    std::string output;
    EXPECT_EQ(run(makeSkin("-b bin -r portrait -o out " + c.arguments), &output), c.status) << output;
    for (const std::string& line : c.printed) EXPECT_NE(output.find(line), std::string::npos) << output;
    if (c.status != 0) {
      EXPECT_FALSE(fileExists(dir + "/out")) << output;
    }
    if (!c.checkArguments) {
      EXPECT_FALSE(fileExists(dir + "/keylayout.args"));
      continue;
    }
    EXPECT_EQ(readText(dir + "/keylayout.args"), std::string(c.checkArguments) + "\n");
  }
}

// An output folder that cannot be written is named with the reason before
// any work. The tests run as root, which permission bits do not stop: a
// read-only bind mount in a mount namespace of its own does.
TEST_F(MakeSkin, UnwritableOutputFolderIsNamedWithTheReason) {
  ASSERT_EQ(run("mkdir " + quote(dir + "/readonly") + " && echo x > " + quote(dir + "/a-file")), 0);
  struct Case {
    const char* what;
    std::string command;
    const char* message;
  };
  const std::string ro = "unshare -m sh -c " +
                         quote("mount --bind -o ro readonly readonly && exec " + quote(MakeSkinScript) + " -b " +
                               quote(Bin) + " -o readonly");
  const Case cases[] = {
      {"read-only folder", "cd " + quote(dir) + " && " + ro,
       "make-skin: cannot write to readonly: Read-only file system"},
      {"a file", makeSkin("-b " + quote(Bin) + " -o a-file"), "make-skin: cannot write to a-file: it is not a folder"},
      {"below a file", makeSkin("-b " + quote(Bin) + " -o a-file/out"),
       "make-skin: cannot write to a-file/out: a-file is not a folder"},
  };
  const bool canMount = run("unshare -m sh -c 'mount --bind -o ro / /'") == 0;
  for (const Case& c : cases) {
    if (!canMount && std::string(c.what) == "read-only folder") {
      ADD_FAILURE() << "cannot make a read-only bind mount (unshare -m): not tested";
      continue;
    }
    std::string output;
    EXPECT_EQ(run(c.command, &output), 1) << c.what;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.what << "\n" << output;
    EXPECT_EQ(output.find("wrote"), std::string::npos) << c.what;
    EXPECT_EQ(leftovers(dir), "") << c.what;
  }
  EXPECT_TRUE(listDirectory(dir + "/readonly").empty());
}

// A signal at several points of a run: "interrupted", the output folder as
// it was, the step ended, and nothing left behind anywhere.
TEST_F(MakeSkin, InterruptedRunLeavesTheOutputFolderAsItWas) {
  REQUIRE_RENDERER();
  const std::string bin =
      stubBin("bin", {"keylayout", "keysvg", "rsvg-convert", "convert", "palettize", "palmdb", "recsqueeze"});
  writeText(bin + "/keylayout", "#!/bin/sh\nif [ \"$STOP_AT\" = keylayout ]; then echo $$ > \"$MARK\"; exec sleep 60; fi\n");
  ASSERT_EQ(run("chmod +x " + quote(bin + "/keylayout")), 0);
  // The renderer and converter are found on PATH: their stand-ins first.
  const std::string path = "PATH=" + quote(bin) + ":\"$PATH\" ";
  std::string output;
  ASSERT_EQ(run(makeSkin("-b bin -o out -r portrait"), &output), 0) << output;
  writeText(dir + "/out/my-notes.txt", "mine\n");
  const std::string before = snapshot(dir + "/out");

  const char* const stops[] = {"keylayout", "keysvg", "rsvg-convert", "convert", "palettize", "palmdb", "recsqueeze"};
  int signalNumber = SIGINT;
  for (const char* stop : stops) {
    SCOPED_TRACE(stop);
    const std::string mark = dir + "/mark";
    remove(mark.c_str());
    const std::string command = "cd " + quote(dir) + " && STOP_AT=" + stop + " MARK=" + quote(mark) + " " + path +
                                "exec " + quote(MakeSkinScript) + " -b bin -o out " + quote(SampleLayout) +
                                " > run.log 2>&1";
    ProgramOptions options;
    options.folder = dir;
    const StartedProgram child = startProgram("/bin/sh", {"-c", command}, options);
    ASSERT_TRUE(waitForFile(mark, 60)) << readText(dir + "/run.log");
    usleep(100 * 1000);  // the pid is written: let it reach its sleep
    const pid_t step = static_cast<pid_t>(atoi(readText(mark).c_str()));
    ASSERT_GT(step, 0);
    kill(child.pid, signalNumber);
    const FinishedProgram finished = finishProgram(child);
    const std::string log = readText(dir + "/run.log");
    EXPECT_EQ(finished.status, 130) << log;
    EXPECT_NE(log.find("make-skin: interrupted; out is as it was"), std::string::npos) << log;
    EXPECT_EQ(log.find("wrote"), std::string::npos) << log;
    EXPECT_EQ(snapshot(dir + "/out"), before);
    EXPECT_EQ(leftovers(dir), "");
    EXPECT_FALSE(stillRuns(step)) << "the step " << step << " still runs";
    signalNumber = signalNumber == SIGINT ? SIGTERM : SIGINT;
  }
  // A failed step leaves it as it was too.
  remove((bin + "/palettize").c_str());
  writeText(bin + "/palettize", "#!/bin/sh\nexit 1\n");
  ASSERT_EQ(run("chmod +x " + quote(bin + "/palettize")), 0);
  EXPECT_EQ(run(makeSkin("-b bin -o out"), &output), 1) << output;
  EXPECT_EQ(snapshot(dir + "/out"), before);
  EXPECT_EQ(leftovers(dir), "");
}

// Names are taken in the terminal's encoding (-n) and stored in the
// handheld's, 31 of its one-byte characters at most; FILENAME: names the
// file in the terminal's encoding; messages show names in it, with control
// characters escaped; palmdb list shows the name as it was given.
TEST_F(MakeSkin, NamesInTheTerminalsEncoding) {
  REQUIRE_RENDERER();
  // make-skin with these arguments in a locale.
  auto makeSkinIn = [this](const std::string& locale, const std::string& arguments) {
    return "cd " + quote(dir) + " && LC_ALL=" + locale + " " + quote(MakeSkinScript) + " -b " + quote(Bin) + " " +
           arguments;
  };
  const std::string utf8 = "LC_ALL=C.UTF-8 ";
  const std::string skin = dir + "/out/skin.prc";
  std::string a31, a32;
  for (int i = 0; i < 31; ++i) a31 += "\xC3\xA4";
  a32 = a31 + "\xC3\xA4";
  struct Case {
    const char* what;
    std::string command;
    int status;
    std::string printed;  // a piece of standard output and error
  } cases[] = {
      {"31 umlauts fit", makeSkinIn("C.UTF-8", "-r portrait -o out -n " + a31), 0,
       "made out/skin.prc (\"" + a31 + "\""},
      {"32 do not", makeSkinIn("C.UTF-8", "-o out -n " + a32), 2,
       "make-skin: -n: \"" + a32 + "\" is longer than 31 characters"},
      {"a character the handheld has not", makeSkinIn("C.UTF-8", "-o out -n 'Snow \xE2\x98\x83'"), 2,
       "character 6 of the name: '\xE2\x98\x83' (U+2603) is no character of the handheld"},
      {"no UTF-8 in an ASCII locale", makeSkinIn("C", "-o out -n 'f\xC3\xBCr'"), 2,
       "byte 0xC3 is no character of the terminal's encoding (ASCII)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    removeTree(dir + "/out");
    std::string output;
    EXPECT_EQ(run(c.command, &output), c.status) << output;
    EXPECT_NE(output.find(c.printed), std::string::npos) << output;
  }
  // The name round-trips through palmdb list, in either locale.
  std::string output;
  ASSERT_EQ(run(makeSkinIn("C.UTF-8", "-r portrait -o out -n 'Tastatur f\xC3\xBCr Deutsch \xE2\x82\xAC'"),
                &output), 0) << output;
  const Bytes database = readFile(skin);
  ASSERT_GE(database.size(), 32u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(database.data())), "Tastatur f\xFCr Deutsch \x80");
  ASSERT_EQ(run(utf8 + quote(Bin + "/palmdb") + " list " + quote(skin), &output), 0);
  EXPECT_NE(output.find(" Tastatur f\xC3\xBCr Deutsch \xE2\x82\xAC\n"), std::string::npos) << output;
  ASSERT_EQ(run("LC_ALL=C " + quote(Bin + "/palmdb") + " list " + quote(skin), &output), 0);
  EXPECT_NE(output.find(" Tastatur f%FCr Deutsch %80\n"), std::string::npos) << output;
  // A layout file's names with an umlaut and escape sequences.
  removeTree(dir + "/out");
  writeText(dir + "/names.txt", "PALM-NAME:\nEvil\x1B]0;title\x07 f\xFCr\nFILENAME:\nf\xFCr.prc\n");
  EXPECT_EQ(run(makeSkinIn("C.UTF-8", "-r portrait -o out names.txt"), &output), 0) << output;
  EXPECT_NE(output.find("made out/f\xC3\xBCr.prc (\"Evil%1B]0;title%07 f\xC3\xBCr\""), std::string::npos) << output;
  EXPECT_NE(output.find("names.txt:2: warning: PALM-NAME: value holds control character 0x1B"), std::string::npos)
      << output;
  EXPECT_EQ(output.find('\x1B'), std::string::npos) << output;
  EXPECT_TRUE(fileExists(dir + "/out/f\xC3\xBCr.prc")) << output;
}

// --watch makes the skin, then again after a save of a layout file, with the
// check's findings and one result line each time; a signal ends it.
TEST_F(MakeSkin, WatchRemakesAfterASave) {
  REQUIRE_RENDERER();
  if (run("command -v inotifywait") != 0) {
    if (getenv("CI")) FAIL() << "inotifywait is missing (inotify-tools)";
    GTEST_SKIP() << "inotifywait is missing: apt-get install inotify-tools";
  }
  const std::string bin = stubBin("bin");
  addCheckStub(bin);
  ASSERT_EQ(run("mkdir " + quote(dir + "/layouts")), 0);
  const std::string layout = dir + "/layouts/my.txt";
  writeText(layout, "//! my.txt:1: warning: first\nRELABEL:\nq:first\n:END\n");
  const std::string log = dir + "/watch.log";
  ProgramOptions options;
  options.folder = dir;
  const StartedProgram child = startProgram(
      "/bin/sh", {"-c", "exec " + quote(MakeSkinScript) + " -w -b bin -r portrait -o out layouts/my.txt > watch.log 2>&1"},
      options);
  auto waitForResults = [&](size_t results) {
    const double end = monotonicSeconds() + 60;
    while (monotonicSeconds() < end && count(readText(log), " made out/skin.prc") < results) usleep(100 * 1000);
    return count(readText(log), " made out/skin.prc");
  };
  EXPECT_EQ(waitForResults(1), 1u) << readText(log);
  EXPECT_NE(readText(dir + "/out/keyboard-portrait.svg").find(">first<"), std::string::npos);
  usleep(300 * 1000);
  // Saved the way editors do: a new file renamed over the old one.
  writeText(dir + "/layouts/.my.txt.new", "//! my.txt:1: warning: second\nRELABEL:\nq:second\n:END\n");
  ASSERT_EQ(rename((dir + "/layouts/.my.txt.new").c_str(), layout.c_str()), 0);
  EXPECT_EQ(waitForResults(2), 2u) << readText(log);
  EXPECT_NE(readText(dir + "/out/keyboard-portrait.svg").find(">second<"), std::string::npos);
  usleep(500 * 1000);
  kill(child.pid, SIGTERM);
  const FinishedProgram finished = finishProgram(child);
  const std::string text = readText(log);
  EXPECT_EQ(finished.status, 0) << text;
  EXPECT_EQ(count(text, " made out/skin.prc"), 2u) << text;
  EXPECT_EQ(count(text, "my.txt:1: warning: first\n"), 1u) << text;
  EXPECT_EQ(count(text, "my.txt:1: warning: second\n"), 1u) << text;
  EXPECT_EQ(text.find("wrote"), std::string::npos) << text;
  EXPECT_NE(text.find("make-skin: stopped watching"), std::string::npos) << text;
  EXPECT_EQ(leftovers(dir), "");
}

}  // namespace
