// palmdb list: what a Palm database holds, read without changing it. One
// block per file: the header fields one to a line, then one line per record
// or resource with its stored size and, for a compressed record envelope,
// the original size and the ratio. The type is shown as stored in the file,
// not renamed the way recsqueeze renames it for compressing.
//
// Also the pieces palmdb extract shares: loading a database for looking,
// looking inside an envelope, and names safe for files.
#ifndef PALMKEYS_PALMDB_LIST_H
#define PALMKEYS_PALMDB_LIST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/palm_database.h"
#include "common/record_envelope.h"

// Opens path read-only and reads the database with its header as stored.
// A file that cannot be read is reported on errors as
// "palmdb COMMAND: PATH: message", with recsqueeze's message for a damaged
// database; whatever was read stays in database for releaseDatabase.
bool loadStoredDatabase(const char* command, const char* path, Database* database, FILE* errors);

// How a body stands towards the compressed record envelope.
enum EnvelopeState {
  PlainBody,        // does not start with the envelope's magic words
  WholeEnvelope,    // restored: the original bytes are in restored
  DamagedEnvelope,  // the magic words, but a header or stream that does not restore
};

// Looks inside the body; for a whole envelope fills restored with the
// original bytes.
EnvelopeState examineEnvelope(EnvelopeCoder* coder, const RecordBlock& block,
                              std::vector<unsigned char>* restored);

// Bytes as a part of a file name: printable ASCII stays, every other byte
// and the bytes file systems give a meaning ("/\:*?"<>|", "%", "@", space)
// become %XX, so that names made from different bytes stay different.
std::string fileNameSafe(const unsigned char* bytes, size_t size);

// The database name (up to its NUL) with non-printable bytes and "%" as %XX.
std::string storedDatabaseName(const unsigned char* header);

// A Palm date (seconds since 1904-01-01, no time zone) as
// "YYYY-MM-DD HH:MM:SS"; 0 is "never".
std::string formatPalmDate(uint32_t seconds);

// The attribute word in hex and the names of its set bits, e.g.
// "0x0009 resource database, backup"; bits without a name appear in hex.
std::string describeDatabaseAttributes(uint16_t attributes);

// Writes the listing of one loaded database, headed by label (the path).
void writeDatabaseListing(const char* label, const Database& database, EnvelopeCoder* coder, FILE* out);

// palmdb list FILE... (subcommand name excluded). Every file is listed that
// can be; returns 0, 1 when any file failed, 2 for a usage error.
int runList(int argc, const char* const* argv, FILE* out, FILE* errors);

#endif
