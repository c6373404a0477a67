#include "palettize/test_util.h"
#include "tests/support/programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void putU16(Bytes* bytes, size_t offset, uint16_t value) {
  (*bytes)[offset] = static_cast<uint8_t>(value & 0xFF);
  (*bytes)[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void putU32(Bytes* bytes, size_t offset, uint32_t value) {
  putU16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
  putU16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

Bytes makeBmp(uint16_t width, uint16_t height, Rgb (*pixel)(int x, int y)) {
  size_t stride = 3u * width + width % 4u;
  Bytes bytes(54 + stride * height, 0xEE);
  std::fill(bytes.begin(), bytes.begin() + 54, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  putU32(&bytes, 2, static_cast<uint32_t>(bytes.size()));
  putU32(&bytes, 10, 54);
  putU32(&bytes, 14, 40);
  putU32(&bytes, 18, width);
  putU32(&bytes, 22, height);
  putU16(&bytes, 26, 1);
  putU16(&bytes, 28, 24);
  putU32(&bytes, 34, static_cast<uint32_t>(stride * height));
  for (int stored = 0; stored < height; ++stored) {
    int y = height - 1 - stored;  // the first stored row is the bottom one
    for (int x = 0; x < width; ++x) {
      Rgb colour = pixel(x, y);
      uint8_t* p = &bytes[54 + static_cast<size_t>(stored) * stride + 3u * static_cast<size_t>(x)];
      p[0] = colour.blue;
      p[1] = colour.green;
      p[2] = colour.red;
    }
  }
  return bytes;
}

namespace {

std::string readAll(int descriptor) {
  std::string text;
  char chunk[4096];
  ssize_t count;
  while ((count = read(descriptor, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(count));
  return text;
}

}  // namespace

RunResult runPalettizeBinary(const std::vector<std::string>& arguments, const std::string& workDir,
                             const RunLimits& limits) {
  // Both streams go to files, so that neither can fill a pipe while the
  // other is read.
  std::string errorsPath = workDir + "/../" + "stderr-" + std::to_string(getpid());
  std::string outputPath = workDir + "/../" + "stdout-" + std::to_string(getpid());
  std::vector<std::string> argvStrings = {PALETTIZE_BINARY};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errors < 0 || output < 0 || dup2(errors, 2) < 0 || dup2(output, 1) < 0) _exit(126);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    if (limits.fileSize >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      rlimit limit = {static_cast<rlim_t>(limits.fileSize), static_cast<rlim_t>(limits.fileSize)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (limits.addressSpace >= 0) {
      rlimit limit = {static_cast<rlim_t>(limits.addressSpace),
                      static_cast<rlim_t>(limits.addressSpace)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult result{-1, "", ""};
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exitStatus = WEXITSTATUS(status);
  int errors = open(errorsPath.c_str(), O_RDONLY);
  if (errors >= 0) {
    result.errors = readAll(errors);
    close(errors);
  }
  int output = open(outputPath.c_str(), O_RDONLY);
  if (output >= 0) {
    result.output = readAll(output);
    close(output);
  }
  unlink(errorsPath.c_str());
  unlink(outputPath.c_str());
  return result;
}
