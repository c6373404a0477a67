#include "common/palm_database.h"

#include "common/large_buffer.h"

#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Room for 400 record entries or 320 resource entries.
const size_t EntryBufferSize = 3200;

uint32_t entrySizeOf(bool resourceDatabase) {
  return resourceDatabase ? ResourceEntrySize : RecordEntrySize;
}

// Records why a load failed; false, for returning at once.
bool fail(LoadFailure* failure, LoadStatus status) {
  *failure = LoadFailure{status, 0, 0, 0};
  return false;
}

bool failWithBytes(LoadFailure* failure, LoadStatus status, int64_t byteCount) {
  *failure = LoadFailure{status, byteCount, 0, 0};
  return false;
}

bool failAtRecord(LoadFailure* failure, LoadStatus status, int32_t recordIndex) {
  *failure = LoadFailure{status, 0, recordIndex, 0};
  return false;
}

bool failAtInfoOffset(LoadFailure* failure, LoadStatus status, uint32_t infoOffset) {
  *failure = LoadFailure{status, 0, 0, infoOffset};
  return false;
}

// Offsets beyond what a long holds (on systems with a 32-bit long) cannot be
// reached with fseek.
bool fitsLong(int64_t value) {
  return value <= LONG_MAX;
}

// What reading a database holds besides the database: the stream and where
// it stands, so that consecutive pieces of the file are read without a seek
// in between; the file's length; and the entry list with the data offsets
// taken from it, kept until the blocks are made.
struct DatabaseReading {
  FILE* in;
  int64_t position;
  int64_t fileLength;
  int32_t count;
  uint32_t entrySize;
  unsigned char* entries;  // the entry list as read
  uint32_t* offsets;       // each entry's data offset
  InfoSpans spans;
};

// Reads length bytes at offset into dest, seeking only when the stream does
// not already stand there.
bool readAt(DatabaseReading* reading, uint32_t offset, unsigned char* dest, size_t length, LoadFailure* failure) {
  if (reading->position != offset) {
    if (!fitsLong(offset) || fseek(reading->in, static_cast<long>(offset), SEEK_SET) != 0 ||
        ftell(reading->in) != static_cast<long>(offset))
      return fail(failure, SeekFailed);
    reading->position = offset;
  }
  if (length > 0 && fread(dest, 1, length, reading->in) != length)
    return failWithBytes(failure, BodyShort, static_cast<int64_t>(length));
  reading->position += static_cast<int64_t>(length);
  return true;
}

bool readInfoBlock(DatabaseReading* reading, uint32_t start, uint32_t size, unsigned char** block,
                   LoadFailure* failure) {
  // One byte at least, so that an empty block is still present.
  *block = static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
  if (!*block) return failWithBytes(failure, AllocationFailed, size);
  return readAt(reading, start, *block, size, failure);
}

// Reads the 76-byte header and the record count behind it.
bool readHeaderAndCount(FILE* in, Database* database, int32_t* count, LoadFailure* failure) {
  if (fread(database->header, 1, DatabaseHeaderSize, in) != DatabaseHeaderSize) return fail(failure, HeaderShort);
  database->resourceDatabase = (database->header[AttributesLowByte] & 1) != 0;

  int high = getc(in);
  int low = high == EOF ? EOF : getc(in);
  if (low == EOF) return fail(failure, ListShort);
  *count = (high << 8) | low;
  return true;
}

// Finds the file's length, as the last body runs to the end of the file,
// and leaves the stream at the entry list. A stream that cannot seek is
// refused here.
bool measureFile(DatabaseReading* reading, LoadFailure* failure) {
  FILE* in = reading->in;
  if (fseek(in, 0, SEEK_END) != 0) return fail(failure, SeekFailed);
  reading->fileLength = ftell(in);
  if (reading->fileLength < 0 || fseek(in, static_cast<long>(RecordListOffset), SEEK_SET) != 0 ||
      ftell(in) != static_cast<long>(RecordListOffset))
    return fail(failure, SeekFailed);
  reading->position = RecordListOffset;
  return true;
}

// Makes the database's record table (empty), reads the whole entry list and
// takes every data offset from it, and checks the layout
// (checkDatabaseLayout) before any info block or body is touched.
bool readEntryList(DatabaseReading* reading, Database* database, LoadFailure* failure) {
  const int32_t count = reading->count;
  // A count that the file has no room for would end at the end of the
  // entry list anyway; finding that out first keeps a short file from
  // claiming the table and list buffers of 65,535 records.
  const size_t listBytes = static_cast<size_t>(count) * reading->entrySize;
  if (RecordListOffset + static_cast<int64_t>(listBytes) > reading->fileLength) return fail(failure, ListShort);
  if (count > 0) {
    const size_t tableBytes = static_cast<size_t>(count) * sizeof(RecordBlock*);
    database->records = reinterpret_cast<RecordBlock**>(allocateLargeBuffer(tableBytes));
    if (!database->records) return failWithBytes(failure, AllocationFailed, static_cast<int64_t>(tableBytes));
    memset(static_cast<void*>(database->records), 0, tableBytes);
  }
  database->recordCount = count;

  reading->entries = allocateLargeBuffer(listBytes);
  reading->offsets = reinterpret_cast<uint32_t*>(allocateLargeBuffer(static_cast<size_t>(count) * sizeof(uint32_t)));
  if (!reading->entries || !reading->offsets)
    return failWithBytes(failure, AllocationFailed, static_cast<int64_t>(listBytes));
  if (fread(reading->entries, 1, listBytes, reading->in) != listBytes) return fail(failure, ListShort);
  reading->position += static_cast<int64_t>(listBytes);
  const size_t offsetField = database->resourceDatabase ? 6 : 0;
  for (int32_t i = 0; i < count; ++i)
    reading->offsets[i] = readU32BE(reading->entries + static_cast<size_t>(i) * reading->entrySize + offsetField);
  return checkDatabaseLayout(reading->offsets, count, database->resourceDatabase,
                             readU32BE(database->header + AppInfoOffsetField),
                             readU32BE(database->header + SortInfoOffsetField), reading->fileLength,
                             &reading->spans, failure);
}

// Reads the info blocks where the checked layout puts them, when present.
bool readInfoBlocks(DatabaseReading* reading, Database* database, LoadFailure* failure) {
  const InfoSpans spans = reading->spans;
  if (spans.appInfoStart != 0) {
    database->hasAppInfo = true;
    database->appInfoSize = spans.appInfoSize;
    if (!readInfoBlock(reading, spans.appInfoStart, spans.appInfoSize, &database->appInfo, failure)) return false;
  }
  if (spans.sortInfoStart != 0) {
    database->hasSortInfo = true;
    database->sortInfoSize = spans.sortInfoSize;
    if (!readInfoBlock(reading, spans.sortInfoStart, spans.sortInfoSize, &database->sortInfo, failure)) return false;
  }
  return true;
}

// Where record i's body ends: at the next record's data offset, the last
// one at the end of the file.
int64_t bodyEnd(const DatabaseReading* reading, int32_t i) {
  return i + 1 < reading->count ? reading->offsets[i + 1] : reading->fileLength;
}

// The bodies follow one another from the first data offset to the end of
// the file: they go into one body buffer, and their blocks are made as one
// array. A body too large for the size field is refused first, as its block
// could not be made. Leaves the stream at the first body, for reading the
// bodies with readMoreBodies.
bool makeBodyRoom(DatabaseReading* reading, Database* database, BodyReading* bodies, LoadFailure* failure) {
  const int32_t count = reading->count;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t size = bodyEnd(reading, i) - reading->offsets[i];
    if (recordBlockBytes(size) == 0)
      return failWithBytes(failure, AllocationFailed, size + static_cast<int64_t>(sizeof(RecordBlock)));
  }
  if (count == 0) return true;
  // No more than the file's length, which a long holds: size_t holds it too.
  const int64_t bodyBytes = reading->fileLength - reading->offsets[0];
  const uint64_t blockBytes = static_cast<uint64_t>(count) * sizeof(RecordBlock);
  database->bodyBuffer = allocateLargeBuffer(static_cast<size_t>(bodyBytes));
  if (!database->bodyBuffer) return failWithBytes(failure, AllocationFailed, bodyBytes);
  // Two megabytes for the most records: a large buffer too.
  database->blockArray = reinterpret_cast<RecordBlock*>(allocateLargeBuffer(static_cast<size_t>(blockBytes)));
  if (!database->blockArray) return failWithBytes(failure, AllocationFailed, static_cast<int64_t>(blockBytes));
  memset(static_cast<void*>(database->blockArray), 0, static_cast<size_t>(blockBytes));
  bodies->total = static_cast<uint64_t>(bodyBytes);
  return readAt(reading, reading->offsets[0], nullptr, 0, failure);
}

// Fills every block of the block array from its entry, points it at its
// body in the body buffer and puts it in the record table. The entries'
// own fields are taken in a pass of their own, the id's bytes decoded one
// after another rather than between the bodies' bounds.
void placeBlocks(const DatabaseReading* reading, Database* database) {
  for (int32_t i = 0; i < reading->count; ++i) {
    RecordBlock* block = &database->blockArray[i];
    block->size = static_cast<int32_t>(bodyEnd(reading, i) - reading->offsets[i]);
    block->body = database->bodyBuffer + (reading->offsets[i] - reading->offsets[0]);
    database->records[i] = block;
  }
  for (int32_t i = 0; i < reading->count; ++i) {
    const unsigned char* entry = reading->entries + static_cast<size_t>(i) * reading->entrySize;
    RecordBlock* block = &database->blockArray[i];
    if (database->resourceDatabase) {
      memcpy(block->type, entry, 4);
      block->id = readU16BE(entry + 4);
    } else {
      block->attributes = entry[4];
      memcpy(block->uniqueId, entry + 5, 3);
    }
  }
}

// Writes the header, its info block offsets set for blocks that follow an
// entry list ending at listEnd, the count, and every entry with each
// block's offset field as it stands: every field of the front encoded in
// one pass. The entries are gathered into a buffer and written a few
// hundred at a time; one write each costs more than the entries themselves.
bool writeHeaderAndEntryList(FILE* out, Database* database, uint32_t entrySize, uint64_t listEnd) {
  const uint32_t appInfoSize = database->hasAppInfo ? database->appInfoSize : 0;
  writeU32BE(database->header + AppInfoOffsetField, database->hasAppInfo ? static_cast<uint32_t>(listEnd) : 0);
  writeU32BE(database->header + SortInfoOffsetField,
             database->hasSortInfo ? static_cast<uint32_t>(listEnd + appInfoSize) : 0);
  unsigned char entries[EntryBufferSize];
  memcpy(entries, database->header, DatabaseHeaderSize);
  writeU16BE(entries + DatabaseHeaderSize, static_cast<uint16_t>(database->recordCount));
  size_t used = RecordListOffset;  // the header and the count
  for (int32_t i = 0; i < database->recordCount; ++i) {
    if (used + entrySize > sizeof entries) {
      if (fwrite(entries, 1, used, out) != used) return false;
      used = 0;
    }
    const RecordBlock* block = database->records[i];
    unsigned char* entry = entries + used;
    if (database->resourceDatabase) {
      memcpy(entry, block->type, 4);
      writeU16BE(entry + 4, block->id);
      writeU32BE(entry + 6, block->offset);
    } else {
      writeU32BE(entry, block->offset);
      entry[4] = block->attributes;
      memcpy(entry + 5, block->uniqueId, 3);
    }
    used += entrySize;
  }
  return fwrite(entries, 1, used, out) == used;
}

}  // namespace

size_t recordBlockBytes(int64_t size) {
  // Within the signed 32-bit size field, the block's bytes fit size_t also
  // where it has 32 bits.
  if (size < 0 || size > INT32_MAX) return 0;
  return sizeof(RecordBlock) + static_cast<size_t>(size);
}

RecordBlock* allocateRecordBlock(int64_t size) {
  size_t bytes = recordBlockBytes(size);
  if (bytes == 0) return nullptr;
  RecordBlock* block = static_cast<RecordBlock*>(malloc(bytes));
  if (!block) return nullptr;
  memset(block, 0, sizeof(RecordBlock));
  block->size = static_cast<int32_t>(size);
  block->ownAllocation = true;
  block->body = reinterpret_cast<unsigned char*>(block) + sizeof(RecordBlock);
  return block;
}

void freeRecordBlock(RecordBlock* block) {
  if (block && block->ownAllocation) free(block);
}

unsigned char* recordBody(RecordBlock* block) {
  return block->body;
}

const unsigned char* recordBody(const RecordBlock* block) {
  return block->body;
}

void initDatabase(Database* database) {
  memset(database->header, 0, sizeof database->header);
  database->recordCount = 0;
  database->records = nullptr;
  database->blockArray = nullptr;
  database->bodyBuffer = nullptr;
  database->resourceDatabase = false;
  database->hasAppInfo = false;
  database->appInfo = nullptr;
  database->appInfoSize = 0;
  database->hasSortInfo = false;
  database->sortInfo = nullptr;
  database->sortInfoSize = 0;
}

void releaseDatabase(Database* database) {
  if (database->records) {
    for (int32_t i = 0; i < database->recordCount; ++i) freeRecordBlock(database->records[i]);
    free(database->records);
    database->records = nullptr;
  }
  free(database->blockArray);
  database->blockArray = nullptr;
  free(database->bodyBuffer);
  database->bodyBuffer = nullptr;
  free(database->appInfo);
  database->appInfo = nullptr;
  free(database->sortInfo);
  database->sortInfo = nullptr;
}

void formatLoadFailure(const LoadFailure& failure, char* text, size_t textSize) {
  const long long byteCount = static_cast<long long>(failure.byteCount);
  const int recordIndex = static_cast<int>(failure.recordIndex);
  const unsigned long infoOffset = static_cast<unsigned long>(failure.infoOffset);
  switch (failure.status) {
    case Loaded:
      snprintf(text, textSize, "%s", "");
      break;
    case HeaderShort:
      snprintf(text, textSize, "Error reading %d x %d bytes.", static_cast<int>(DatabaseHeaderSize), 1);
      break;
    case ListShort:
      snprintf(text, textSize, "Error reading file.");
      break;
    case AllocationFailed:
      snprintf(text, textSize, "Error allocating %lld bytes.", byteCount);
      break;
    case SeekFailed:
      snprintf(text, textSize, "Error seeking!");
      break;
    case BodyShort:
      snprintf(text, textSize, "Error reading %d x %lld bytes.", 1, byteCount);
      break;
    case OffsetFalls:
      snprintf(text, textSize, "Data offset of record %d lies below that of the record before it.", recordIndex);
      break;
    case OffsetBeyondEnd:
      snprintf(text, textSize, "Data offset of record %d lies beyond the end of the file.", recordIndex);
      break;
    case AppInfoOutOfRange:
      snprintf(text, textSize, "Application info offset %lu lies outside the database's data.", infoOffset);
      break;
    case SortInfoOutOfRange:
      snprintf(text, textSize, "Sort info offset %lu lies outside the database's data.", infoOffset);
      break;
  }
}

bool checkDatabaseLayout(const uint32_t* dataOffsets, int32_t count, bool resourceDatabase,
                         uint32_t appInfoOffset, uint32_t sortInfoOffset, int64_t fileLength,
                         InfoSpans* spans, LoadFailure* failure) {
  for (int32_t i = 0; i < count; ++i) {
    if (dataOffsets[i] > fileLength) return failAtRecord(failure, OffsetBeyondEnd, i);
    if (i > 0 && dataOffsets[i] < dataOffsets[i - 1]) return failAtRecord(failure, OffsetFalls, i);
  }
  const int64_t listEnd = RecordListOffset + static_cast<int64_t>(count) * entrySizeOf(resourceDatabase);
  const int64_t firstData = count > 0 ? dataOffsets[0] : fileLength;
  if (appInfoOffset != 0 && (appInfoOffset < listEnd || appInfoOffset > firstData))
    return failAtInfoOffset(failure, AppInfoOutOfRange, appInfoOffset);
  if (sortInfoOffset != 0 &&
      (sortInfoOffset < listEnd || sortInfoOffset > firstData || sortInfoOffset < appInfoOffset))
    return failAtInfoOffset(failure, SortInfoOutOfRange, sortInfoOffset);
  spans->appInfoStart = appInfoOffset;
  spans->appInfoSize = 0;
  spans->sortInfoStart = sortInfoOffset;
  spans->sortInfoSize = 0;
  // The application info block ends where the sort info block starts, or
  // else at the first body; the sort info block ends at the first body.
  // Both lie within the first 4 GiB as the offsets that bound them do.
  if (appInfoOffset != 0) {
    int64_t end = sortInfoOffset > appInfoOffset ? sortInfoOffset : firstData;
    spans->appInfoSize = static_cast<uint32_t>(end - appInfoOffset);
  }
  if (sortInfoOffset != 0) spans->sortInfoSize = static_cast<uint32_t>(firstData - sortInfoOffset);
  return true;
}

bool readDatabaseFront(FILE* in, Database* database, BodyReading* bodies, LoadFailure* failure) {
  *failure = LoadFailure{Loaded, 0, 0, 0};
  *bodies = BodyReading{0, 0};
  DatabaseReading reading;
  memset(&reading, 0, sizeof reading);
  reading.in = in;
  if (!readHeaderAndCount(in, database, &reading.count, failure) || !measureFile(&reading, failure))
    return false;
  reading.entrySize = entrySizeOf(database->resourceDatabase);
  const bool ok = readEntryList(&reading, database, failure) && readInfoBlocks(&reading, database, failure) &&
                  makeBodyRoom(&reading, database, bodies, failure);
  if (ok) placeBlocks(&reading, database);
  free(reading.entries);
  free(reading.offsets);
  return ok;
}

bool readMoreBodies(FILE* in, BodyReading* bodies, Database* database, size_t most, LoadFailure* failure) {
  const uint64_t left = bodies->total - bodies->done;
  const size_t length = left < most ? static_cast<size_t>(left) : most;
  if (length > 0 && fread(database->bodyBuffer + bodies->done, 1, length, in) != length)
    // Reported as the one read of every body it stands for.
    return failWithBytes(failure, BodyShort, static_cast<int64_t>(bodies->total));
  bodies->done += length;
  return true;
}

bool readDatabase(FILE* in, Database* database, LoadFailure* failure) {
  BodyReading bodies;
  return readDatabaseFront(in, database, &bodies, failure) &&
         readMoreBodies(in, &bodies, database, SIZE_MAX, failure);
}

uint64_t firstBodyOffset(const Database* database) {
  const uint64_t listEnd =
      RecordListOffset + static_cast<uint64_t>(database->recordCount) * entrySizeOf(database->resourceDatabase);
  return listEnd + (database->hasAppInfo ? database->appInfoSize : 0) +
         (database->hasSortInfo ? database->sortInfoSize : 0);
}

bool writeDatabaseFront(FILE* out, Database* database) {
  const uint32_t entrySize = entrySizeOf(database->resourceDatabase);
  const uint64_t listEnd = RecordListOffset + static_cast<uint64_t>(database->recordCount) * entrySize;
  const uint32_t appInfoSize = database->hasAppInfo ? database->appInfoSize : 0;
  const uint32_t sortInfoSize = database->hasSortInfo ? database->sortInfoSize : 0;
  if (firstBodyOffset(database) > UINT32_MAX) return false;
  if (!writeHeaderAndEntryList(out, database, entrySize, listEnd)) return false;
  if (appInfoSize > 0 && fwrite(database->appInfo, 1, appInfoSize, out) != appInfoSize) return false;
  if (sortInfoSize > 0 && fwrite(database->sortInfo, 1, sortInfoSize, out) != sortInfoSize) return false;
  return true;
}

bool writeDatabase(FILE* out, Database* database) {
  // Offsets are 32 bits in the file; a database that outgrows them cannot
  // be written.
  uint64_t next = firstBodyOffset(database);
  for (int32_t i = 0; i < database->recordCount; ++i) {
    if (next > UINT32_MAX) return false;
    database->records[i]->offset = static_cast<uint32_t>(next);
    next += static_cast<uint64_t>(database->records[i]->size);
  }
  if (!writeDatabaseFront(out, database)) return false;
  for (int32_t i = 0; i < database->recordCount; ++i) {
    const RecordBlock* block = database->records[i];
    const size_t size = static_cast<size_t>(block->size);
    if (size > 0 && fwrite(recordBody(block), 1, size, out) != size) return false;
  }
  return true;
}
