/*
 * Runs palmdb inside the test process, with temporary files in place of its two output streams.
 * Once the run returns, streamText reads each file back into the Outcome and closes it.
 */
#include "palmdb/test_util.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "palmdb/png.h"
#include "palmdb/run.h"

namespace {

// All that was written to stream, which is closed.
std::string streamText(FILE* stream) {
  std::string text;
  rewind(stream);
  // An int, so that a byte of 0xFF is not taken for EOF.
  int c;
  while ((c = getc(stream)) != EOF) text += static_cast<char>(c);
  fclose(stream);
  return text;
}

}  // namespace

Outcome runPalmdbWith(const std::vector<std::string>& arguments, TerminalEncoding terminal) {
  std::vector<const char*> argv;
  // These pointers borrow from arguments, which outlives the run.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  FILE* out = tmpfile();
  FILE* errors = tmpfile();
  Outcome outcome;
  outcome.status = runPalmdb(static_cast<int>(argv.size()), argv.data(), 0, terminal, out, errors);
  outcome.out = streamText(out);
  outcome.errors = streamText(errors);
  return outcome;
}

Bytes text(const std::string& value) {
  return Bytes(value.begin(), value.end());
}

Bytes pngOf(const Bytes& bitmap) {
  Bytes png;
  EXPECT_EQ(encodePalmBitmapPng(bitmap.data(), bitmap.size(), &png), PreviewMade);
  return png;
}
