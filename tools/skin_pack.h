// The skin packer: puts the Palm bitmaps of a keyboard skin into one Palm OS
// resource database of type "skin" and creator "Kvth", one "Tbmp" resource
// per bitmap. The database is built with recsqueeze's database code and
// written by its writer, so the file is laid out exactly as recsqueeze
// writes every database: the 78-byte header, 10-byte resource entries, no
// filler, then the bodies in entry order.
#ifndef PALMKEYS_TOOLS_SKIN_PACK_H
#define PALMKEYS_TOOLS_SKIN_PACK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "database.h"

// The name field of the header: 31 characters and the NUL.
const size_t kDatabaseNameSize = 32;
const size_t kMaxDatabaseNameLength = kDatabaseNameSize - 1;
// The header a palettize bitmap starts with.
const size_t kPalmBitmapHeaderSize = 24;
// Seconds from the Palm OS epoch (1904-01-01) to the Unix epoch (1970-01-01).
const uint32_t kPalmEpochOffset = 2082844800u;
// A bitmap becomes one record body, whose size is a signed 32-bit field;
// Palm OS itself cannot hold a resource of 64 KB or more.
const size_t kMaxBitmapBytes = 65535;
const int kMaxResources = 65535;

extern const char kSkinType[];        // "skin"
extern const char kSkinCreator[];     // "Kvth"
extern const char kBitmapResourceType[];  // "Tbmp"

// The fields of the 24-byte header that palettize writes (little-endian).
struct PalmBitmapInfo {
  uint16_t width;
  uint16_t height;
  uint16_t rowBytes;
  uint8_t pixelSize;
  uint8_t headerSize;
};

// Reads the header fields from the first 24 bytes.
PalmBitmapInfo readPalmBitmapInfo(const unsigned char* header);

// Whether size bytes starting with this header are one complete 8-bit
// bitmap: pixel size 8, header size 24, row bytes not below the width, and
// exactly rowBytes x height index bytes behind the header.
bool isCompletePalmBitmap(const PalmBitmapInfo& info, size_t size);

// One resource to pack: its id and the bitmap's bytes.
struct SkinResource {
  uint16_t id;
  const unsigned char* bytes;
  size_t size;
};

enum SkinPackStatus {
  kSkinPacked,
  kNameTooLong,
  kNoResources,
  kTooManyResources,
  kDuplicateId,     // index = the second resource with that id
  kNotABitmap,      // index = the resource
  kBitmapTooLarge,  // index = the resource
  kOutOfMemory,
};

// Fills an empty database (after initDatabase) with the header and one
// "Tbmp" block per resource, in the order given. palmDate is the creation
// and modification date in seconds since 1904. On failure, index tells
// which resource is at fault; whatever was built stays for releaseDatabase.
SkinPackStatus buildSkinDatabase(const char* name, uint32_t palmDate, const SkinResource* resources,
                                 int count, Database* database, int* index);

// Seconds since 1904 for a Unix time, wrapping as Palm OS's 32-bit field does.
uint32_t palmDateFromUnix(int64_t unixSeconds);

// The command line: skinpack [-n NAME] OUTPUT ID:BITMAP...
const int kMaxPackArguments = 256;
struct SkinPackRun {
  const char* name;
  const char* outputPath;
  int resourceCount;
  uint16_t ids[kMaxPackArguments];
  const char* bitmapPaths[kMaxPackArguments];
};

// Parses the arguments (program name excluded). On failure writes a message
// into error and returns false.
bool parseSkinPackArguments(int argc, const char* const* argv, SkinPackRun* run, char* error,
                            size_t errorSize);

// Reads the bitmaps, builds the database and replaces (or creates) the
// output file through a temporary file beside it. Messages go to errors;
// returns the exit status (0 or 1).
int runSkinPack(const SkinPackRun& run, uint32_t palmDate, FILE* errors);

#endif
