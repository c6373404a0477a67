// Helpers shared by the keysvg tests.
#ifndef PALMKEYS_KEYSVG_TEST_UTIL_H
#define PALMKEYS_KEYSVG_TEST_UTIL_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.h"  // runCommand

// Everything that write() puts on the stream it is given.
std::string captureOutput(const std::function<void(FILE*)>& write);

// A fresh built-in state, the arguments applied, and the run's output.
std::string runWithArguments(const std::vector<std::string>& arguments);

// A file in the test's temporary folder holding contents; returns its path.
std::string writeTempFile(const std::string& name, const std::string& contents);

// Number of non-overlapping occurrences of needle in text.
size_t countOccurrences(const std::string& text, const std::string& needle);

#endif
