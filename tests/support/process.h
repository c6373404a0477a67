// For tests: a built program started in a folder of its own, and what it
// did there (POSIX).
#ifndef PALMKEYS_COMMON_TEST_PROCESS_H
#define PALMKEYS_COMMON_TEST_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

// Starts binary in folder with arguments, standard input and output on
// /dev/null and its messages going to errorsPath. With peakPath it is
// started through GNU time, which writes its peak resident memory there:
// the peak of a forked child starts at its parent's, so only a fresh
// process measures the program alone. Under the address sanitizer an
// allocation that cannot be had returns null, as it does without the
// sanitizer, instead of ending the process.
pid_t startProgram(const char* binary, const std::vector<std::string>& arguments,
                   const std::string& folder, const std::string& errorsPath,
                   const std::string& peakPath = "");

struct FinishedProgram {
  int status;  // exit status, or 200 + the signal
  std::string errors;
  long peakResidentKiB;  // -1 unless started with a peakPath
};

// Waits for the program started by startProgram; the peak file is removed.
FinishedProgram finishProgram(pid_t child, const std::string& errorsPath,
                              const std::string& peakPath = "");

// Runs a shell command; returns its exit status (-1 if it did not exit),
// with its standard output in output when given.
int runCommand(const std::string& command, std::string* output = nullptr);

// Seconds on a clock that only goes forward.
double monotonicSeconds();

#endif
