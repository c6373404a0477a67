// For tests: where the built programs are.
#ifndef PALMKEYS_TESTS_SUPPORT_PROGRAMS_H
#define PALMKEYS_TESTS_SUPPORT_PROGRAMS_H

// PALMKEYS_BIN_DIR has to be a string literal from the build: each path is formed by joining
// adjacent literals.
#define KEYSVG_BINARY PALMKEYS_BIN_DIR "/keysvg"
#define PALETTIZE_BINARY PALMKEYS_BIN_DIR "/palettize"
#define RECSQUEEZE_BINARY PALMKEYS_BIN_DIR "/recsqueeze"
#define PALMDB_BINARY PALMKEYS_BIN_DIR "/palmdb"
#define KEYLAYOUT_BINARY PALMKEYS_BIN_DIR "/keylayout"

#endif
