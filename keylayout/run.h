// The keylayout command line:
//   keylayout check [-r] FILE...   names every line keysvg passes over
//   keylayout print [-r]           the built-in layout as a layout file
#ifndef PALMKEYS_KEYLAYOUT_RUN_H
#define PALMKEYS_KEYLAYOUT_RUN_H

#include <cstdio>

// Runs the subcommand that argv (program name excluded) names. Returns the
// exit status: 0 no findings (or printed), 1 findings, 2 a usage error, a
// file that could not be read or out that could not be written.
int runKeylayout(int argc, const char* const* argv, FILE* out, FILE* errors);

#endif
