// The palmdb command line: one program, a subcommand for each of the
// chain's jobs on Palm databases, Palm bitmaps and BMPs.
//   palmdb pack [-n NAME] OUTPUT ID:BITMAP...   bitmaps into a skin database
//   palmdb png BITMAP PNG                       a Palm bitmap's preview
//   palmdb list FILE...                         what Palm databases hold
//   palmdb extract [-f] FILE DIR                their records as files
//   palmdb bmpcheck BMP WIDTH HEIGHT            a rendering fit for palettize
//   palmdb skinlayout                           a skin's pictures: ids, sizes
// -h or --help, alone or after a subcommand, prints the usage on out;
// --version prints "palmdb (palmkeys) VERSION".
#ifndef PALMKEYS_PALMDB_RUN_H
#define PALMKEYS_PALMDB_RUN_H

#include <cstdint>
#include <cstdio>

#include "common/handheld_charset.h"

// Runs the subcommand that argv (program name excluded) names. palmDate is
// the date a packed database gets, in seconds since 1904; terminal says how
// the texts stored in the handheld's encoding (database names) are shown.
// Returns the exit status: 0 done (or the BMP fits), 1 failed (or it does
// not, or out could not be written), 2 a usage error. Messages go to errors, each starting with
// "palmdb SUBCOMMAND: ".
int runPalmdb(int argc, const char* const* argv, uint32_t palmDate, TerminalEncoding terminal, FILE* out,
              FILE* errors);

#endif
