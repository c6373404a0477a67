#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tests/support/files.h"

namespace {

const char TimeProgram[] = "/usr/bin/time";

// A file in TMPDIR (or /tmp) removed as soon as it is made: it lives as
// long as a descriptor for it is open. Closed on exec, so that a program
// keeps only the ones put on its standard streams.
int unnamedFile() {
  const char* folder = getenv("TMPDIR");
  std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/palmkeys-stream-XXXXXX";
  int file = mkostemp(&pattern[0], O_CLOEXEC);
  if (file >= 0) unlink(pattern.c_str());
  return file;
}

// All that was written to file, from its start.
std::string contentsOf(int file) {
  std::string text;
  if (file < 0 || lseek(file, 0, SEEK_SET) != 0) return text;
  char chunk[1 << 16];
  ssize_t n;
  while ((n = read(file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  return text;
}

// The last number in text: GNU time puts a line about a non-zero exit
// status before the figure.
long lastNumber(const std::string& text) {
  size_t end = text.find_last_of("0123456789");
  if (end == std::string::npos) return -1;
  size_t start = text.find_last_not_of("0123456789", end);
  start = start == std::string::npos ? 0 : start + 1;
  return atol(text.substr(start, end + 1 - start).c_str());
}

bool setLimit(int resource, long long value) {
  if (value < 0) return true;
  struct rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return setrlimit(resource, &limit) == 0;
}

// In the forked child: the streams, folder and limits, then the program
// (through time when its peak is measured). Never returns.
void execProgram(const char* binary, const std::vector<std::string>& arguments,
                 const ProgramOptions& options, int input, int output, int errors) {
  if (output < 0) output = open("/dev/null", O_WRONLY);
  if (input < 0 || output < 0 || errors < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
      dup2(errors, 2) < 0)
    _exit(126);
  if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
  if (options.fileSizeLimit >= 0) signal(SIGXFSZ, SIG_IGN);
  if (!setLimit(RLIMIT_FSIZE, options.fileSizeLimit) || !setLimit(RLIMIT_AS, options.addressSpaceLimit))
    _exit(126);
  const char* asanOptions = getenv("ASAN_OPTIONS");
  std::string asan = std::string(asanOptions ? asanOptions : "") + ":allocator_may_return_null=1";
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  std::vector<const char*> argv;
  // time writes the peak in KiB to the file named after -o and exits
  // with the program's status.
  if (!options.peakPath.empty()) argv = {TimeProgram, "-f", "%M", "-o", options.peakPath.c_str()};
  argv.push_back(binary);
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  execv(argv[0], const_cast<char* const*>(argv.data()));
  _exit(127);
}

int waitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

}  // namespace

StartedProgram startProgram(const char* binary, const std::vector<std::string>& arguments,
                            const ProgramOptions& options) {
  StartedProgram started = {-1, options.captureOutput ? unnamedFile() : -1, unnamedFile(),
                            options.peakPath};
  // Written whole before the start; a file that cannot be made ends the
  // child with 126.
  int input = unnamedFile();
  const std::string& text = options.standardInput;
  const bool written = write(input, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       lseek(input, 0, SEEK_SET) == 0;
  if (input >= 0 && (!written || (options.captureOutput && started.outputFile < 0))) {
    close(input);
    input = -1;
  }
  started.pid = fork();
  if (started.pid == 0) execProgram(binary, arguments, options, input, started.outputFile, started.errorsFile);
  if (input >= 0) close(input);
  return started;
}

FinishedProgram finishProgram(const StartedProgram& started) {
  FinishedProgram result = {waitForChild(started.pid), contentsOf(started.outputFile),
                            contentsOf(started.errorsFile), -1};
  if (started.outputFile >= 0) close(started.outputFile);
  if (started.errorsFile >= 0) close(started.errorsFile);
  if (!started.peakPath.empty()) {
    result.peakResidentKiB = lastNumber(readText(started.peakPath));
    remove(started.peakPath.c_str());
  }
  return result;
}

FinishedProgram runProgram(const char* binary, const std::vector<std::string>& arguments,
                           const ProgramOptions& options) {
  return finishProgram(startProgram(binary, arguments, options));
}

int runInChild(int (*body)()) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  return waitForChild(child);
}

int runCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double monotonicSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
