// For tests: a built program started as a user starts it, and what it did
// (POSIX). Every test that runs a program does it through startProgram
// (when it signals the program while it runs) or runProgram.
#ifndef PALMKEYS_TESTS_SUPPORT_PROCESS_H
#define PALMKEYS_TESTS_SUPPORT_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

// How a program is started. The defaults: in the test's own folder, with
// nothing on standard input, standard output thrown away, no limits.
struct ProgramOptions {
  std::string folder;           // where it runs; empty: where the test runs
  std::string standardInput;    // all it reads on standard input
  bool captureOutput = false;   // standard output kept in FinishedProgram::output
  // Caps the size of every file it writes. A write past it fails (as on a
  // full disk) instead of ending the process: SIGXFSZ is ignored.
  long long fileSizeLimit = -1;
  long long addressSpaceLimit = -1;  // caps its address space, so that allocations fail
  // Starts it through GNU time, which writes its peak resident memory to
  // this file: the peak of a forked child starts at its parent's, so only
  // a fresh process measures the program alone.
  std::string peakPath;
};

// A started program. Its streams go to files without a name, so that they
// show in no folder a test lists, and neither can block the program the
// way a full pipe would.
struct StartedProgram {
  pid_t pid;       // to signal it
  int outputFile;  // -1 unless captured
  int errorsFile;
  std::string peakPath;
};

struct FinishedProgram {
  int status;  // exit status, or 200 + the signal
  std::string output;  // all of standard output, when captured
  std::string errors;  // all of standard error
  long peakResidentKiB;  // -1 unless started with a peakPath
};

// Starts binary with arguments (the program name left out). Its messages
// are always kept. Under the address sanitizer an allocation that cannot be
// had returns null, as it does without the sanitizer, instead of ending
// the process.
StartedProgram startProgram(const char* binary, const std::vector<std::string>& arguments,
                            const ProgramOptions& options);

// Waits for a started program and gives what it did; the peak file is removed.
FinishedProgram finishProgram(const StartedProgram& started);

// startProgram and finishProgram at once.
FinishedProgram runProgram(const char* binary, const std::vector<std::string>& arguments,
                           const ProgramOptions& options = ProgramOptions());

// Runs body in a forked child of this test and gives its exit status, or
// 200 + the signal: for what code does to a process of its own, such as how
// far its peak address space grows, without touching the test's.
int runInChild(int (*body)());

// Runs a shell command; returns its exit status (-1 if it did not exit),
// with its standard output in output when given.
int runCommand(const std::string& command, std::string* output = nullptr);

// Seconds on a clock that only goes forward.
double monotonicSeconds();

#endif
