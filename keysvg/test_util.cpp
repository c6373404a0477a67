/*
 * Runs keysvg inside the test process and returns what it wrote as a string. runWithArguments
 * hands runKeysvg to captureOutput, which collects the output in a temporary file and reads it
 * back.
 */
#include "keysvg/test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "keysvg/layout.h"
#include "keysvg/run.h"
#include "tests/support/files.h"

std::string captureOutput(const std::function<void(FILE*)>& write) {
  FILE* stream = tmpfile();
  if (!stream) {
    ADD_FAILURE() << "tmpfile failed";
    return {};
  }
  write(stream);
  fflush(stream);
  std::string text;
  // A stream must be repositioned between writing and reading; this also goes back to the first
  // byte.
  rewind(stream);
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, stream)) > 0) text.append(chunk, n);
  fclose(stream);
  return text;
}

std::string runWithArguments(const std::vector<std::string>& arguments) {
  // Holds pointers into the strings of arguments, which outlive the run.
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  LayoutState state;
  initLayoutState(&state);
  return captureOutput([&](FILE* out) {
    runKeysvg(out, &state, static_cast<int>(argv.size()), argv.data());
  });
}

std::string writeTempFile(const std::string& name, const std::string& contents) {
  const std::string path = testing::TempDir() + name;
  writeText(path, contents);
  return path;
}

size_t countOccurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  // Stepping past the whole match counts "aa" once in "aaa"; needle must not be empty, or the
  // search would not advance.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}
