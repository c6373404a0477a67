/*
 * Runs shell commands for the tests, in a subshell so that the redirection covers every command of
 * a list.
 */
#include "tests/chain/chain_support.h"

#include "tests/support/process.h"

std::string quote(const std::string& text) {
  std::string quoted = "'";
  // Closes the word, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int run(const std::string& command, std::string* output) {
  return runCommand("(" + command + ") 2>&1", output);
}

bool haveRenderer() { return run("command -v rsvg-convert && command -v convert") == 0; }
