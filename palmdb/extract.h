// palmdb extract: every record or resource of a Palm database as a file of
// its own, restored from its compressed record envelope where it is one.
//
//   record databases    0000.bin, 0001.bin, ... by index
//   resource databases  TYPE-ID.bin, e.g. Tbmp-1000.bin (type bytes made
//                       safe as by fileNameSafe)
//   8-bit Palm bitmaps  beside the .bin a .png preview through the palette
//   info blocks         appinfo.bin, sortinfo.bin
//
// Two resources whose names would match (the same type and id, or names
// differing only in case, which some file systems do not tell apart) keep
// the first name; later ones get "@INDEX" before the extension. The
// database file itself is only read.
#ifndef PALMKEYS_PALMDB_EXTRACT_H
#define PALMKEYS_PALMDB_EXTRACT_H

#include <cstdio>
#include <string>
#include <vector>

#include "common/palm_database.h"
#include "common/record_envelope.h"

// Where an extracted file's bytes come from.
enum ExtractedContent {
  StoredBytes,       // the bytes as they are
  RestoredEnvelope,  // the envelope in the bytes, restored as it is written
  BitmapPreview,     // the preview of the bitmap in the bytes, restored first when restoredSize says so
};

// One file to write; the bytes are the database's own, in memory.
struct ExtractedFile {
  std::string name;
  ExtractedContent content;
  const unsigned char* bytes;
  size_t size;
  bool restored;          // the bytes are an envelope of a whole original
  uint32_t restoredSize;  // of that original
};

// The files a database gives, in entry order with the info blocks first.
// Every envelope is restored once here, a piece at a time, to tell whether
// it is whole and whether it holds a bitmap to preview (one of at most
// LargestPreviewPixels); nothing restored is kept. A damaged envelope is
// written as stored, with a warning on errors naming the record (label is
// the database's path in the warning).
std::vector<ExtractedFile> planExtraction(const char* label, const Database& database, EnvelopeCoder* coder,
                                          FILE* errors);

// palmdb extract [-f] FILE DIR (subcommand name excluded). DIR is created
// when missing; no file is written when one of the names exists already,
// unless -f. A restored record goes to its file a piece at a time, so that
// memory stays bounded whatever an envelope claims. Returns 0, 1 when it
// failed, 2 for a usage error.
int runExtract(int argc, const char* const* argv, FILE* out, FILE* errors);

#endif
