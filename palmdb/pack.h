// The skin packer: puts the Palm bitmaps of a keyboard skin into one Palm OS
// resource database of type "skin" and creator "Kvth", one "Tbmp" resource
// per bitmap. The database is built with recsqueeze's database code and
// written by its writer, so the file is laid out exactly as recsqueeze
// writes every database: the 78-byte header, 10-byte resource entries, no
// filler, then the bodies in entry order.
#ifndef PALMKEYS_PALMDB_PACK_H
#define PALMKEYS_PALMDB_PACK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/palm_bitmap.h"
#include "common/palm_database.h"

// A bitmap becomes one record body, whose size is a signed 32-bit field;
// Palm OS itself cannot hold a resource of 64 KB or more.
const size_t MaxBitmapBytes = 65535;
const int MaxResources = 65535;

extern const char SkinType[];        // "skin"
extern const char SkinCreator[];     // "Kvth"
extern const char BitmapResourceType[];  // "Tbmp"

// One resource to pack: its id and the bitmap's bytes.
struct SkinResource {
  uint16_t id;
  const unsigned char* bytes;
  size_t size;
};

enum SkinPackStatus {
  SkinPacked,
  NameTooLong,
  NoResources,
  TooManyResources,
  DuplicateId,     // index = the second resource with that id
  NotABitmap,      // index = the resource
  BitmapTooLarge,  // index = the resource
  OutOfMemory,
};

// Fills an empty database (after initDatabase) with the header and one
// "Tbmp" block per resource, in the order given. palmDate is the creation
// and modification date in seconds since 1904. On failure, index tells
// which resource is at fault; whatever was built stays for releaseDatabase.
SkinPackStatus buildSkinDatabase(const char* name, uint32_t palmDate, const SkinResource* resources,
                                 int count, Database* database, int* index);

// Seconds since 1904 for a Unix time, wrapping as Palm OS's 32-bit field does.
uint32_t palmDateFromUnix(int64_t unixSeconds);

// The command line: palmdb pack [-n NAME] OUTPUT ID:BITMAP...
const int MaxPackArguments = 256;
struct SkinPackRun {
  const char* name;
  const char* outputPath;
  int resourceCount;
  uint16_t ids[MaxPackArguments];
  const char* bitmapPaths[MaxPackArguments];
};

// Parses the arguments (program name and subcommand excluded). On failure
// writes the reason into error and returns false.
bool parseSkinPackArguments(int argc, const char* const* argv, SkinPackRun* run, char* error,
                            size_t errorSize);

// The message for a status of buildSkinDatabase on the run's bitmaps;
// index is the resource at fault, as buildSkinDatabase gave it.
void formatSkinPackFailure(SkinPackStatus status, const SkinPackRun& run, int index, char* text,
                           size_t textSize);

// Reads the bitmaps, builds the database and replaces (or creates) the
// output file through a temporary file beside it. Messages go to errors;
// returns the exit status (0 or 1).
int runSkinPack(const SkinPackRun& run, uint32_t palmDate, FILE* errors);

#endif
