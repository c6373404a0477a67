// The palmdb command line: one program, a subcommand for each job on Palm
// databases and bitmaps.
//   palmdb pack [-n NAME] OUTPUT ID:BITMAP...   bitmaps into a skin database
//   palmdb png BITMAP PNG                       a Palm bitmap's preview
//   palmdb list FILE...                         what Palm databases hold
//   palmdb extract [-f] FILE DIR                their records as files
#ifndef PALMKEYS_PALMDB_RUN_H
#define PALMKEYS_PALMDB_RUN_H

#include <cstdint>
#include <cstdio>

// Runs the subcommand that argv (program name excluded) names. palmDate is
// the date a packed database gets, in seconds since 1904. Returns the exit
// status: 0 done, 1 failed, 2 a usage error.
int runPalmdb(int argc, const char* const* argv, uint32_t palmDate, FILE* out, FILE* errors);

#endif
