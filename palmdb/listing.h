// The text of palmdb list for one database already read, given how each
// body stands towards the compressed record envelope. Apart from list.h so
// that it needs no zlib: the workbench page lists skins with it, its
// envelopes inflated by the browser.
#ifndef PALMKEYS_PALMDB_LISTING_H
#define PALMKEYS_PALMDB_LISTING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/handheld_charset.h"
#include "common/palm_database.h"

// How a body stands towards the compressed record envelope.
enum EnvelopeState {
  PlainBody,        // does not start with the envelope's magic words
  WholeEnvelope,    // the stream restores to the original size
  DamagedEnvelope,  // the magic words, but a header or stream that does not restore
};

struct EnvelopeLook {
  EnvelopeState state;
  uint64_t originalSize;  // of a whole envelope
};

// Bytes as a part of a file name: printable ASCII stays, every other byte
// and the bytes file systems give a meaning ("/\:*?"<>|", "%", "@", space)
// become %XX, so that names made from different bytes stay different.
std::string fileNameSafe(const unsigned char* bytes, size_t size);

// The database name (up to its NUL), stored in the handheld's encoding, as
// the terminal shows it: in UTF-8, every character the handheld types as
// itself and every other byte (control bytes) and "%" as %XX; in ASCII,
// printable ASCII as itself and every other byte and "%" as %XX.
std::string storedDatabaseName(const unsigned char* header, TerminalEncoding terminal);

// A Palm date (seconds since 1904-01-01, no time zone) as
// "YYYY-MM-DD HH:MM:SS"; 0 is "never".
std::string formatPalmDate(uint32_t seconds);

// The attribute word in hex and the names of its set bits, e.g.
// "0x0009 resource database, backup"; bits without a name appear in hex.
std::string describeDatabaseAttributes(uint16_t attributes);

// Writes the listing of one loaded database, headed by label (the path);
// looks holds one entry a record, the name is shown for the terminal.
void writeDatabaseListing(const char* label, const Database& database, const std::vector<EnvelopeLook>& looks,
                          TerminalEncoding terminal, FILE* out);

#endif
