#include "tests/support/process.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

const char TimeProgram[] = "/usr/bin/time";

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

}  // namespace

pid_t startProgram(const char* binary, const std::vector<std::string>& arguments,
                   const std::string& folder, const std::string& errorsPath,
                   const std::string& peakPath) {
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0 || !freopen("/dev/null", "rb", stdin) ||
        !freopen("/dev/null", "wb", stdout) || !freopen(errorsPath.c_str(), "wb", stderr))
      _exit(126);
    const char* options = getenv("ASAN_OPTIONS");
    std::string asan = std::string(options ? options : "") + ":allocator_may_return_null=1";
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    std::vector<const char*> argv;
    // time writes the peak in KiB to the file named after -o and exits
    // with the program's status.
    if (!peakPath.empty()) argv = {TimeProgram, "-f", "%M", "-o", peakPath.c_str()};
    argv.push_back(binary);
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  return child;
}

FinishedProgram finishProgram(pid_t child, const std::string& errorsPath,
                              const std::string& peakPath) {
  int status = 0;
  waitpid(child, &status, 0);
  FinishedProgram result = {WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status),
                            readText(errorsPath), -1};
  if (!peakPath.empty()) {
    result.peakResidentKiB = lastNumber(readText(peakPath));
    remove(peakPath.c_str());
  }
  return result;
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
