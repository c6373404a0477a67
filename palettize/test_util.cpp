#include "palettize/test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "common/byte_order.h"
#include "palettize/bmp.h"
#include "tests/support/programs.h"

Bytes withU16LE(Bytes bytes, size_t offset, uint16_t value) {
  writeU16LE(&bytes[offset], value);
  return bytes;
}

Bytes withU32LE(Bytes bytes, size_t offset, uint32_t value) {
  writeU32LE(&bytes[offset], value);
  return bytes;
}

Bytes makeBmp(uint16_t width, uint16_t height, Rgb (*pixel)(int x, int y)) {
  size_t stride = bmpStride(width);
  Bytes bytes(BmpHeaderSize + stride * height, 0xEE);
  writeBmpHeader(width, height, bytes.data());
  for (int stored = 0; stored < height; ++stored) {
    int y = height - 1 - stored;  // the first stored row is the bottom one
    for (int x = 0; x < width; ++x) {
      Rgb colour = pixel(x, y);
      uint8_t* p = &bytes[BmpHeaderSize + static_cast<size_t>(stored) * stride + 3u * static_cast<size_t>(x)];
      p[0] = colour.blue;
      p[1] = colour.green;
      p[2] = colour.red;
    }
  }
  return bytes;
}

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
  result.errors = readText(errorsPath);
  result.output = readText(outputPath);
  unlink(errorsPath.c_str());
  unlink(outputPath.c_str());
  return result;
}
