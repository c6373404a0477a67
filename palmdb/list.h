// palmdb list: what a Palm database holds, read without changing it. One
// block per file: the header fields one to a line, then one line per record
// or resource with its stored size and, for a compressed record envelope,
// the original size and the ratio. The type is shown as stored in the file,
// not renamed the way recsqueeze renames it for compressing.
//
// Also the pieces palmdb extract shares: loading a database for looking,
// looking inside an envelope, and names safe for files (listing.h: the
// listing's text itself, which needs no zlib).
#ifndef PALMKEYS_PALMDB_LIST_H
#define PALMKEYS_PALMDB_LIST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/palm_database.h"
#include "common/record_envelope.h"
#include "palmdb/listing.h"

// Opens path read-only and reads the database with its header as stored.
// A file that cannot be read is reported on errors as
// "palmdb COMMAND: PATH: message", with recsqueeze's message for a damaged
// database; whatever was read stays in database for releaseDatabase.
bool loadStoredDatabase(const char* command, const char* path, Database* database, FILE* errors);

// Looks inside the body. An envelope's stream is restored a piece at a
// time and checked to its end without the restored bytes kept, so that
// any envelope is looked at in bounded memory; for a whole one sets
// *originalSize, and copies the first headSize restored bytes (all of them
// when fewer) to head when given.
EnvelopeState examineEnvelope(EnvelopeCoder* coder, const RecordBlock& block, uint32_t* originalSize,
                              unsigned char* head = nullptr, size_t headSize = 0);

// Writes the listing of one loaded database, headed by label (the path),
// looking inside every envelope with coder, the name shown for the terminal.
void writeDatabaseListing(const char* label, const Database& database, EnvelopeCoder* coder, TerminalEncoding terminal,
                          FILE* out);

// palmdb list FILE... (subcommand name excluded). Every file is listed that
// can be, the names shown for the terminal; returns 0, 1 when any file
// failed, 2 for a usage error.
int runList(int argc, const char* const* argv, TerminalEncoding terminal, FILE* out, FILE* errors);

#endif
