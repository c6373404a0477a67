// For the chain's tests: shell commands and the outside renderer.
#ifndef PALMKEYS_TESTS_CHAIN_CHAIN_SUPPORT_H
#define PALMKEYS_TESTS_CHAIN_CHAIN_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// text as one word of a POSIX shell command.
std::string quote(const std::string& text);

// Runs a shell command; returns its exit status, with standard output and
// standard error together in output (runCommand catches standard output
// only).
int run(const std::string& command, std::string* output = nullptr);

bool haveRenderer();

// tools/test installs the renderer, so in CI its absence is a failure.
#define REQUIRE_RENDERER()                                                                   \
  do {                                                                                       \
    if (!haveRenderer()) {                                                                   \
      if (getenv("CI")) FAIL() << "rsvg-convert or convert is missing (librsvg2-bin, imagemagick)"; \
      GTEST_SKIP() << "rsvg-convert or convert is missing: apt-get install librsvg2-bin imagemagick"; \
    }                                                                                        \
  } while (0)

#endif
