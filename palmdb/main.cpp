// palmdb SUBCOMMAND ...: packs Palm bitmaps into a skin database, previews
// a Palm bitmap, checks a rendered BMP before palettize reads it.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "palmdb/pack.h"
#include "palmdb/run.h"

namespace {

// The dates of the database: now, or SOURCE_DATE_EPOCH (seconds since
// 1970) when set, so that a build can be repeated byte for byte.
int64_t packingTime() {
  const char* fixed = getenv("SOURCE_DATE_EPOCH");
  if (fixed && *fixed) {
    char* end;
    long long seconds = strtoll(fixed, &end, 10);
    if (*end == '\0') return seconds;
  }
  return static_cast<int64_t>(time(nullptr));
}

// Memory that cannot be had ends the run with a message and status 1,
// never with an abort: the subcommands bound what they ask for by what
// the files hold, and this is for whatever is left.
void outOfMemory() {
  fputs("palmdb: out of memory\n", stderr);
  exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(outOfMemory);
  return runPalmdb(argc - 1, argv + 1, palmDateFromUnix(packingTime()), localeTerminalEncoding(), stdout, stderr);
}
