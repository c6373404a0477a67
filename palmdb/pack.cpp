/*
 * Packs Palm bitmaps into a skin resource database. parseSkinPackArguments fills a SkinPackRun
 * from the command line, and runSkinPack carries it out: it reads the bitmaps, has
 * buildSkinDatabase check and assemble them in memory, and writes the result through a file
 * replacement. Building reports a status and the index of the resource at fault, which
 * formatSkinPackFailure turns into a message. Nothing is written to the output path until every
 * bitmap has been read and accepted.
 */
#include "palmdb/pack.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_replacement.h"
#include "palmdb/whole_file.h"

// Four letters each; buildSkinDatabase copies exactly four bytes and leaves the NUL behind.
const char SkinType[] = "skin";
const char SkinCreator[] = "Kvth";
const char BitmapResourceType[] = "Tbmp";

namespace {

const uint16_t SkinDatabaseVersion = 1;

// Parses "ID:PATH" with a decimal id of 0 to 65535.
bool parseResourceArgument(const char* argument, uint16_t* id, const char** path) {
  // The first colon divides, so the path may contain further ones: "1000:a:b" is id 1000 and path
  // "a:b".
  const char* colon = strchr(argument, ':');
  // Refuses a missing colon, an empty id and an empty path.
  if (!colon || colon == argument || colon[1] == '\0') return false;
  unsigned long value = 0;
  for (const char* p = argument; p < colon; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*p - '0');
    // Tested after each digit, so a long run of digits is refused before value can overflow. 65535
    // passes and 65536 does not.
    if (value > 65535) return false;
  }
  *id = static_cast<uint16_t>(value);
  *path = colon + 1;
  return true;
}

}  // namespace

// The sum is unsigned, so a time before 1970 wraps in a defined way: -1 gives PalmEpochOffset - 1.
uint32_t palmDateFromUnix(int64_t unixSeconds) {
  return static_cast<uint32_t>(static_cast<uint64_t>(unixSeconds) + PalmEpochOffset);
}

// Expects a database already set up by initDatabase. All checks come before the first change to
// it, but running out of memory can leave it partly filled, so the caller releases it whatever the
// status. index names the resource at fault, or is -1 when the failure is not about a single one.
SkinPackStatus buildSkinDatabase(const char* name, uint32_t palmDate, const SkinResource* resources,
                                 int count, Database* database, int* index) {
  *index = -1;
  const size_t nameLength = strlen(name);
  if (nameLength > MaxDatabaseNameLength) return NameTooLong;
  if (count <= 0) return NoResources;
  if (count > MaxResources) return TooManyResources;
  for (int i = 0; i < count; ++i) {
    *index = i;
    // The size is tested first so that the header is never read from fewer bytes than it has.
    if (resources[i].size < PalmBitmapHeaderSize ||
        !isCompletePalmBitmap(readPalmBitmapHeader(resources[i].bytes), resources[i].size))
      return NotABitmap;
    if (resources[i].size > MaxBitmapBytes) return BitmapTooLarge;
    // Looks only at earlier resources, so the index reported is that of the repeat: ids 5, 7, 5
    // give 2.
    for (int j = 0; j < i; ++j)
      if (resources[j].id == resources[i].id) return DuplicateId;
  }
  *index = -1;

  // The header: name (NUL-padded), attributes, version, both dates; every
  // other field (backup date, modification number, info blocks, unique id
  // seed, next record list) stays 0.
  memset(database->header, 0, DatabaseHeaderSize);
  // Copied without its NUL; the zeroed header supplies the padding.
  memcpy(database->header, name, nameLength);
  writeU16BE(database->header + AttributesField, ResourceDatabaseAttribute);
  writeU16BE(database->header + VersionField, SkinDatabaseVersion);
  writeU32BE(database->header + CreationDateField, palmDate);
  writeU32BE(database->header + ModificationDateField, palmDate);
  memcpy(database->header + TypeField, SkinType, 4);
  memcpy(database->header + CreatorField, SkinCreator, 4);
  // Must agree with the resource attribute written to the header above.
  database->resourceDatabase = true;

  // calloc leaves each slot null until its block is stored, so a stop halfway leaves no stray
  // pointers.
  database->records = static_cast<RecordBlock**>(calloc(static_cast<size_t>(count), sizeof(RecordBlock*)));
  if (!database->records) return OutOfMemory;
  // Set only once the array exists, so the count never speaks of slots that are not there.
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
    // From here the block belongs to the database and goes when that is released.
    database->records[i] = block;
  }
  return SkinPacked;
}

// Reads "[-n NAME] OUTPUT ID:BITMAP...". The run keeps pointers into argv and copies no text, so
// argv must outlive it. On failure error holds the message and run may be partly filled.
bool parseSkinPackArguments(int argc, const char* const* argv, SkinPackRun* run, char* error,
                            size_t errorSize) {
  run->name = "Keyboard skin";
  run->outputPath = nullptr;
  run->resourceCount = 0;
  int i = 0;
  // The switch is recognised only as the first argument.
  if (i < argc && strcmp(argv[i], "-n") == 0) {
    if (i + 1 >= argc) {
      snprintf(error, errorSize, "-n needs a name");
      return false;
    }
    run->name = argv[i + 1];
    i += 2;
  }
  if (i >= argc) {
    snprintf(error, errorSize, "no output file");
    return false;
  }
  // An output name that begins with "-" is taken for a switch; "./-x" gets round that.
  if (argv[i][0] == '-') {
    snprintf(error, errorSize, "unknown switch %s", argv[i]);
    return false;
  }
  run->outputPath = argv[i++];
  if (i >= argc) {
    snprintf(error, errorSize, "no bitmap to pack");
    return false;
  }
  for (; i < argc; ++i) {
    // Tested before storing, so the index into ids and bitmapPaths stays below MaxPackArguments.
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

void formatSkinPackFailure(SkinPackStatus status, const SkinPackRun& run, int index, char* text,
                           size_t textSize) {
  // index is -1 for failures that concern no single bitmap; the path is then empty and the arrays
  // are not touched.
  const bool named = index >= 0 && index < run.resourceCount;
  const char* culprit = named ? run.bitmapPaths[index] : "";
  switch (status) {
    case SkinPacked:
      snprintf(text, textSize, "packed");
      break;
    case NameTooLong:
      snprintf(text, textSize, "the database name \"%s\" is longer than %d characters", run.name,
               static_cast<int>(MaxDatabaseNameLength));
      break;
    case NoResources:
      snprintf(text, textSize, "no bitmap to pack");
      break;
    case TooManyResources:
      snprintf(text, textSize, "more than %d bitmaps", MaxResources);
      break;
    case DuplicateId:
      snprintf(text, textSize, "resource id %u is given twice (%s)",
               static_cast<unsigned>(named ? run.ids[index] : 0), culprit);
      break;
    case NotABitmap:
      snprintf(text, textSize, "%s is not a complete 8-bit Palm bitmap", culprit);
      break;
    case BitmapTooLarge:
      snprintf(text, textSize, "%s is larger than %d bytes", culprit, static_cast<int>(MaxBitmapBytes));
      break;
    case OutOfMemory:
      snprintf(text, textSize, "out of memory");
      break;
  }
}

namespace {

// Reads every bitmap the run names into files, and points a resource at
// each. On failure says which file could not be read.
bool readSkinBitmaps(const SkinPackRun& run, std::vector<std::vector<unsigned char>>* files,
                     std::vector<SkinResource>* resources, FILE* errors) {
  // files owns the bytes and the resources only point at them, so files must stay unchanged for as
  // long as the resources are used.
  files->assign(static_cast<size_t>(run.resourceCount), std::vector<unsigned char>());
  resources->assign(static_cast<size_t>(run.resourceCount), SkinResource());
  for (int i = 0; i < run.resourceCount; ++i) {
    std::vector<unsigned char>& file = (*files)[static_cast<size_t>(i)];
    if (!readWholeFile(run.bitmapPaths[i], MaxBitmapBytes, &file)) {
      // errno has to be read before another call can change it.
      fprintf(errors, "palmdb pack: cannot read %s: %s\n", run.bitmapPaths[i], strerror(errno));
      return false;
    }
    (*resources)[static_cast<size_t>(i)] = {run.ids[i], file.data(), file.size()};
  }
  return true;
}

// The replacement needs an existing file to replace; a new output is
// created empty first (created tells) and removed again if the database
// cannot be written.
// Writes the database over the file at path through a temporary file beside
// it; a failure leaves what stood there as it was.
bool writeSkinDatabase(const char* path, Database* database, FILE* errors) {
  FileReplacement replacement;
  initFileReplacement(&replacement, FileReplacementOptions{".palmdb-", true});
  if (!beginFileReplacement(&replacement, path)) {
    fprintf(errors, "palmdb pack: cannot create %s: %s\n", path, strerror(errno));
    return false;
  }
  // The commit is reached only if the whole database was written, so a failed write never replaces
  // the file at path.
  bool ok = writeDatabase(replacement.stream, database) && commitFileReplacement(&replacement);
  // Runs after success and failure alike, so each replacement that was begun is also ended.
  abandonFileReplacement(&replacement);
  if (!ok) fprintf(errors, "palmdb pack: error writing %s\n", path);
  return ok;
}

}  // namespace

// Returns the exit status, 0 for a written database and 1 for any failure, with the reason on
// errors.
int runSkinPack(const SkinPackRun& run, uint32_t palmDate, FILE* errors) {
  std::vector<std::vector<unsigned char>> files;
  std::vector<SkinResource> resources;
  // Returns before the database is set up, so there is nothing to release yet.
  if (!readSkinBitmaps(run, &files, &resources, errors)) return 1;

  Database database;
  initDatabase(&database);
  int index = -1;
  const SkinPackStatus status =
      buildSkinDatabase(run.name, palmDate, resources.data(), run.resourceCount, &database, &index);
  bool ok = status == SkinPacked;
  if (!ok) {
    // snprintf cuts a longer message to this size.
    char message[3 * SystemPathSize];
    formatSkinPackFailure(status, run, index, message, sizeof message);
    fprintf(errors, "palmdb pack: %s\n", message);
  } else {
    ok = writeSkinDatabase(run.outputPath, &database, errors);
  }
  // Reached whether building or writing succeeded or not, so blocks from a half-built database are
  // released too.
  releaseDatabase(&database);
  return ok ? 0 : 1;
}
