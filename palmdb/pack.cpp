#include "palmdb/pack.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_replacement.h"

const char SkinType[] = "skin";
const char SkinCreator[] = "Kvth";
const char BitmapResourceType[] = "Tbmp";

namespace {

const uint16_t SkinDatabaseVersion = 1;

bool readWholeFile(const char* path, std::vector<unsigned char>* bytes) {
  FILE* in = fopen(path, "rb");
  if (!in) return false;
  unsigned char chunk[1 << 14];
  size_t n;
  bool ok = true;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
    // Anything beyond the largest bitmap is refused later; stop reading early.
    if (bytes->size() > MaxBitmapBytes + 1) break;
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  if (ferror(in)) ok = false;
  fclose(in);
  return ok;
}

// Parses "ID:PATH" with a decimal id of 0 to 65535.
bool parseResourceArgument(const char* argument, uint16_t* id, const char** path) {
  const char* colon = strchr(argument, ':');
  if (!colon || colon == argument || colon[1] == '\0') return false;
  unsigned long value = 0;
  for (const char* p = argument; p < colon; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*p - '0');
    if (value > 65535) return false;
  }
  *id = static_cast<uint16_t>(value);
  *path = colon + 1;
  return true;
}

}  // namespace

uint32_t palmDateFromUnix(int64_t unixSeconds) {
  return static_cast<uint32_t>(static_cast<uint64_t>(unixSeconds) + PalmEpochOffset);
}

SkinPackStatus buildSkinDatabase(const char* name, uint32_t palmDate, const SkinResource* resources,
                                 int count, Database* database, int* index) {
  *index = -1;
  const size_t nameLength = strlen(name);
  if (nameLength > MaxDatabaseNameLength) return NameTooLong;
  if (count <= 0) return NoResources;
  if (count > MaxResources) return TooManyResources;
  for (int i = 0; i < count; ++i) {
    *index = i;
    if (resources[i].size < PalmBitmapHeaderSize ||
        !isCompletePalmBitmap(readPalmBitmapHeader(resources[i].bytes), resources[i].size))
      return NotABitmap;
    if (resources[i].size > MaxBitmapBytes) return BitmapTooLarge;
    for (int j = 0; j < i; ++j)
      if (resources[j].id == resources[i].id) return DuplicateId;
  }
  *index = -1;

  // The header: name (NUL-padded), attributes, version, both dates; every
  // other field (backup date, modification number, info blocks, unique id
  // seed, next record list) stays 0.
  memset(database->header, 0, DatabaseHeaderSize);
  memcpy(database->header, name, nameLength);
  writeU16BE(database->header + AttributesField, ResourceDatabaseAttribute);
  writeU16BE(database->header + VersionField, SkinDatabaseVersion);
  writeU32BE(database->header + CreationDateField, palmDate);
  writeU32BE(database->header + ModificationDateField, palmDate);
  memcpy(database->header + TypeField, SkinType, 4);
  memcpy(database->header + CreatorField, SkinCreator, 4);
  database->resourceDatabase = true;
  database->keepRecordZeroPlain = keepsRecordZeroPlain(database->header);

  database->records = static_cast<RecordBlock**>(calloc(static_cast<size_t>(count), sizeof(RecordBlock*)));
  if (!database->records) return OutOfMemory;
  database->recordCount = count;
  for (int i = 0; i < count; ++i) {
    RecordBlock* block = allocateRecordBlock(static_cast<int64_t>(resources[i].size));
    if (!block) {
      *index = i;
      return OutOfMemory;
    }
    memcpy(block->type, BitmapResourceType, 4);
    block->id = resources[i].id;
    memcpy(recordBody(block), resources[i].bytes, resources[i].size);
    database->records[i] = block;
  }
  return SkinPacked;
}

bool parseSkinPackArguments(int argc, const char* const* argv, SkinPackRun* run, char* error,
                            size_t errorSize) {
  run->name = "Keyboard skin";
  run->outputPath = nullptr;
  run->resourceCount = 0;
  int i = 0;
  if (i + 1 < argc && strcmp(argv[i], "-n") == 0) {
    run->name = argv[i + 1];
    i += 2;
  }
  if (i >= argc || argv[i][0] == '-') {
    snprintf(error, errorSize, "usage: palmdb pack [-n NAME] OUTPUT ID:BITMAP...");
    return false;
  }
  run->outputPath = argv[i++];
  if (i >= argc) {
    snprintf(error, errorSize, "no bitmap to pack");
    return false;
  }
  for (; i < argc; ++i) {
    if (run->resourceCount >= MaxPackArguments) {
      snprintf(error, errorSize, "more than %d bitmaps", MaxPackArguments);
      return false;
    }
    uint16_t id;
    const char* path;
    if (!parseResourceArgument(argv[i], &id, &path)) {
      snprintf(error, errorSize, "%s is not ID:BITMAP with an id of 0 to 65535", argv[i]);
      return false;
    }
    run->ids[run->resourceCount] = id;
    run->bitmapPaths[run->resourceCount] = path;
    ++run->resourceCount;
  }
  return true;
}

int runSkinPack(const SkinPackRun& run, uint32_t palmDate, FILE* errors) {
  std::vector<std::vector<unsigned char>> files(static_cast<size_t>(run.resourceCount));
  std::vector<SkinResource> resources(static_cast<size_t>(run.resourceCount));
  for (int i = 0; i < run.resourceCount; ++i) {
    if (!readWholeFile(run.bitmapPaths[i], &files[static_cast<size_t>(i)])) {
      fprintf(errors, "palmdb pack: cannot read %s: %s\n", run.bitmapPaths[i], strerror(errno));
      return 1;
    }
    resources[static_cast<size_t>(i)] = {run.ids[i], files[static_cast<size_t>(i)].data(),
                                         files[static_cast<size_t>(i)].size()};
  }

  Database database;
  initDatabase(&database);
  int index = -1;
  SkinPackStatus status =
      buildSkinDatabase(run.name, palmDate, resources.data(), run.resourceCount, &database, &index);
  const char* culprit = index >= 0 ? run.bitmapPaths[index] : "";
  switch (status) {
    case SkinPacked:
      break;
    case NameTooLong:
      fprintf(errors, "palmdb pack: the database name \"%s\" is longer than %d characters\n", run.name,
              static_cast<int>(MaxDatabaseNameLength));
      break;
    case NoResources:
      fprintf(errors, "palmdb pack: no bitmap to pack\n");
      break;
    case TooManyResources:
      fprintf(errors, "palmdb pack: more than %d bitmaps\n", MaxResources);
      break;
    case DuplicateId:
      fprintf(errors, "palmdb pack: resource id %u is given twice (%s)\n", static_cast<unsigned>(run.ids[index]),
              culprit);
      break;
    case NotABitmap:
      fprintf(errors, "palmdb pack: %s is not a complete 8-bit Palm bitmap\n", culprit);
      break;
    case BitmapTooLarge:
      fprintf(errors, "palmdb pack: %s is larger than %d bytes\n", culprit, static_cast<int>(MaxBitmapBytes));
      break;
    case OutOfMemory:
      fprintf(errors, "palmdb pack: out of memory\n");
      break;
  }
  if (status != SkinPacked) {
    releaseDatabase(&database);
    return 1;
  }

  FileReplacement replacement;
  initFileReplacement(&replacement, FileReplacementOptions{".palmdb-", true});
  if (!beginFileReplacement(&replacement, run.outputPath)) {
    fprintf(errors, "palmdb pack: cannot create %s\n", run.outputPath);
    releaseDatabase(&database);
    return 1;
  }
  bool ok = writeDatabase(replacement.stream, &database) && commitFileReplacement(&replacement);
  abandonFileReplacement(&replacement);
  releaseDatabase(&database);
  if (!ok) {
    fprintf(errors, "palmdb pack: error writing %s\n", run.outputPath);
    return 1;
  }
  return 0;
}
