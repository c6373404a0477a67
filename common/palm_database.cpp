#include "common/palm_database.h"

#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

struct TypeRenaming {
  const char* creator;
  const char* plainType;      // the type as the creator's tools write it
  const char* compressedType; // the type its reader expects once compressed
};

const TypeRenaming TypeRenamings[] = {
    {"Kvth", "skin", "ski_"},
    {"Wq5n", "rsrc", "rsr_"},
    {"Mx8r", "rsrc", "rsr_"},
    {"jLuv", "rsrc", "rsr_"},
};

// These readers open record 0 directly and cannot unpack it.
struct TypeAndCreator {
  const char* type;
  const char* creator;
};

const TypeAndCreator PlainRecordZero[] = {
    {"bibl", "Hyto"},
    {"xref", "Cewf"},
};

bool sameCode(const unsigned char* field, const char* code) {
  return memcmp(field, code, 4) == 0;
}

// Room for 400 record entries or 320 resource entries.
const size_t EntryBufferSize = 3200;

uint32_t entrySizeOf(bool resourceDatabase) {
  return resourceDatabase ? ResourceEntrySize : RecordEntrySize;
}

LoadStatus fail(LoadFailure* failure, LoadStatus status, int64_t first = 0, int64_t second = 0) {
  failure->status = status;
  failure->first = first;
  failure->second = second;
  return status;
}

// Offsets beyond what a long holds (on systems with a 32-bit long) cannot be
// reached with fseek.
bool fitsLong(int64_t value) {
  return value <= LONG_MAX;
}

// The stream's position is tracked here so that consecutive pieces of the
// file are read without a seek in between.
LoadStatus readAt(FILE* in, int64_t* position, uint32_t offset, unsigned char* dest, size_t length,
                  LoadFailure* failure) {
  if (*position != offset) {
    if (!fitsLong(offset) ||
        fseek(in, static_cast<long>(offset), SEEK_SET) != 0 || ftell(in) != static_cast<long>(offset))
      return fail(failure, SeekFailed);
    *position = offset;
  }
  if (length > 0 && fread(dest, 1, length, in) != length)
    return fail(failure, BodyShort, static_cast<int64_t>(length));
  *position += static_cast<int64_t>(length);
  return Loaded;
}

LoadStatus readInfoBlock(FILE* in, int64_t* position, uint32_t start, uint32_t size,
                         unsigned char** block, LoadFailure* failure) {
  // One byte at least, so that an empty block is still present.
  *block = static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
  if (!*block) return fail(failure, AllocationFailed, size);
  return readAt(in, position, start, *block, size, failure);
}

}  // namespace

size_t recordBlockBytes(int64_t size) {
  if (size < 0 || size > INT32_MAX) return 0;
  if (static_cast<uint64_t>(size) > SIZE_MAX - sizeof(RecordBlock)) return 0;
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
  database->keepRecordZeroPlain = false;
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

void renameDatabaseType(unsigned char* header, bool compressing) {
  unsigned char* type = header + TypeField;
  for (const TypeRenaming& renaming : TypeRenamings) {
    if (!sameCode(header + CreatorField, renaming.creator)) continue;
    const char* from = compressing ? renaming.plainType : renaming.compressedType;
    const char* to = compressing ? renaming.compressedType : renaming.plainType;
    if (sameCode(type, from)) type[3] = static_cast<unsigned char>(to[3]);
    return;
  }
}

bool keepsRecordZeroPlain(const unsigned char* header) {
  for (const TypeAndCreator& pair : PlainRecordZero)
    if (sameCode(header + TypeField, pair.type) && sameCode(header + CreatorField, pair.creator))
      return true;
  return false;
}

void formatLoadFailure(const LoadFailure& failure, char* text, size_t textSize) {
  long long first = static_cast<long long>(failure.first);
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
      snprintf(text, textSize, "Error allocating %lld bytes.", first);
      break;
    case SeekFailed:
      snprintf(text, textSize, "Error seeking!");
      break;
    case BodyShort:
      snprintf(text, textSize, "Error reading %d x %lld bytes.", 1, first);
      break;
    case OffsetFalls:
      snprintf(text, textSize, "Data offset of record %lld lies below that of the record before it.", first);
      break;
    case OffsetBeyondEnd:
      snprintf(text, textSize, "Data offset of record %lld lies beyond the end of the file.", first);
      break;
    case AppInfoOutOfRange:
      snprintf(text, textSize, "Application info offset %lld lies outside the database's data.", first);
      break;
    case SortInfoOutOfRange:
      snprintf(text, textSize, "Sort info offset %lld lies outside the database's data.", first);
      break;
  }
}

bool checkDatabaseLayout(const uint32_t* dataOffsets, int32_t count, bool resourceDatabase,
                         uint32_t appInfoOffset, uint32_t sortInfoOffset, int64_t fileLength,
                         InfoSpans* spans, LoadFailure* failure) {
  for (int32_t i = 0; i < count; ++i) {
    if (dataOffsets[i] > fileLength) {
      fail(failure, OffsetBeyondEnd, i);
      return false;
    }
    if (i > 0 && dataOffsets[i] < dataOffsets[i - 1]) {
      fail(failure, OffsetFalls, i);
      return false;
    }
  }
  const int64_t listEnd = RecordListOffset + static_cast<int64_t>(count) * entrySizeOf(resourceDatabase);
  const int64_t firstData = count > 0 ? dataOffsets[0] : fileLength;
  if (appInfoOffset != 0 && (appInfoOffset < listEnd || appInfoOffset > firstData)) {
    fail(failure, AppInfoOutOfRange, appInfoOffset);
    return false;
  }
  if (sortInfoOffset != 0 &&
      (sortInfoOffset < listEnd || sortInfoOffset > firstData || sortInfoOffset < appInfoOffset)) {
    fail(failure, SortInfoOutOfRange, sortInfoOffset);
    return false;
  }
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

bool readDatabase(FILE* in, bool compressing, Database* database, LoadFailure* failure) {
  fail(failure, Loaded);
  if (fread(database->header, 1, DatabaseHeaderSize, in) != DatabaseHeaderSize) {
    fail(failure, HeaderShort);
    return false;
  }
  database->resourceDatabase = (database->header[AttributesLowByte] & 1) != 0;
  database->keepRecordZeroPlain = keepsRecordZeroPlain(database->header);
  renameDatabaseType(database->header, compressing);

  int high = getc(in);
  int low = high == EOF ? EOF : getc(in);
  if (low == EOF) {
    fail(failure, ListShort);
    return false;
  }
  const int32_t count = (high << 8) | low;

  // The last body runs to the end of the file.
  if (fseek(in, 0, SEEK_END) != 0) {
    fail(failure, SeekFailed);
    return false;
  }
  const int64_t fileLength = ftell(in);
  if (fileLength < 0 || fseek(in, static_cast<long>(RecordListOffset), SEEK_SET) != 0 ||
      ftell(in) != static_cast<long>(RecordListOffset)) {
    fail(failure, SeekFailed);
    return false;
  }
  int64_t position = RecordListOffset;

  // A count that the file has no room for would end at the end of the
  // entry list anyway; finding that out first keeps a short file from
  // claiming the table and list buffers of 65,535 records.
  const uint32_t entrySize = entrySizeOf(database->resourceDatabase);
  const size_t listBytes = static_cast<size_t>(count) * entrySize;
  if (RecordListOffset + static_cast<int64_t>(listBytes) > fileLength) {
    fail(failure, ListShort);
    return false;
  }

  if (count > 0) {
    database->records = static_cast<RecordBlock**>(calloc(static_cast<size_t>(count), sizeof(RecordBlock*)));
    if (!database->records) {
      fail(failure, AllocationFailed, static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(RecordBlock*)));
      return false;
    }
  }
  database->recordCount = count;

  // The whole entry list is read and checked before any body is touched.
  unsigned char* list = static_cast<unsigned char*>(malloc(listBytes > 0 ? listBytes : 1));
  uint32_t* offsets = static_cast<uint32_t*>(malloc(count > 0 ? static_cast<size_t>(count) * sizeof(uint32_t) : 1));
  bool ok = false;
  InfoSpans spans;
  if (!list || !offsets) {
    fail(failure, AllocationFailed, static_cast<int64_t>(listBytes));
  } else if (fread(list, 1, listBytes, in) != listBytes) {
    fail(failure, ListShort);
  } else {
    position += static_cast<int64_t>(listBytes);
    const size_t offsetField = database->resourceDatabase ? 6 : 0;
    for (int32_t i = 0; i < count; ++i) offsets[i] = readU32BE(list + static_cast<size_t>(i) * entrySize + offsetField);
    ok = checkDatabaseLayout(offsets, count, database->resourceDatabase,
                             readU32BE(database->header + AppInfoOffsetField),
                             readU32BE(database->header + SortInfoOffsetField), fileLength, &spans, failure);
  }

  if (ok && spans.appInfoStart != 0) {
    database->hasAppInfo = true;
    database->appInfoSize = spans.appInfoSize;
    ok = readInfoBlock(in, &position, spans.appInfoStart, spans.appInfoSize, &database->appInfo, failure) == Loaded;
  }
  if (ok && spans.sortInfoStart != 0) {
    database->hasSortInfo = true;
    database->sortInfoSize = spans.sortInfoSize;
    ok = readInfoBlock(in, &position, spans.sortInfoStart, spans.sortInfoSize, &database->sortInfo, failure) == Loaded;
  }

  // The bodies follow one another from the first data offset to the end of
  // the file: they are read with one read into one buffer. A body too large
  // for the size field is refused first, as its block could not be made.
  for (int32_t i = 0; ok && i < count; ++i) {
    const int64_t end = i + 1 < count ? offsets[i + 1] : fileLength;
    const int64_t size = end - offsets[i];
    if (recordBlockBytes(size) == 0) {
      fail(failure, AllocationFailed, size + static_cast<int64_t>(sizeof(RecordBlock)));
      ok = false;
    }
  }
  if (ok && count > 0) {
    const int64_t bodyBytes = fileLength - offsets[0];
    const uint64_t blockBytes = static_cast<uint64_t>(count) * sizeof(RecordBlock);
    if (static_cast<uint64_t>(bodyBytes) >= SIZE_MAX ||
        !(database->bodyBuffer = static_cast<unsigned char*>(malloc(bodyBytes > 0 ? static_cast<size_t>(bodyBytes) : 1)))) {
      fail(failure, AllocationFailed, bodyBytes);
      ok = false;
    } else if (!(database->blockArray = static_cast<RecordBlock*>(calloc(static_cast<size_t>(count), sizeof(RecordBlock))))) {
      fail(failure, AllocationFailed, static_cast<int64_t>(blockBytes));
      ok = false;
    } else {
      ok = readAt(in, &position, offsets[0], database->bodyBuffer, static_cast<size_t>(bodyBytes), failure) == Loaded;
    }
  }
  for (int32_t i = 0; ok && i < count; ++i) {
    const unsigned char* entry = list + static_cast<size_t>(i) * entrySize;
    const int64_t end = i + 1 < count ? offsets[i + 1] : fileLength;
    RecordBlock* block = &database->blockArray[i];
    block->size = static_cast<int32_t>(end - offsets[i]);
    block->body = database->bodyBuffer + (offsets[i] - offsets[0]);
    if (database->resourceDatabase) {
      memcpy(block->type, entry, 4);
      block->id = readU16BE(entry + 4);
    } else {
      block->attributes = entry[4];
      memcpy(block->uniqueId, entry + 5, 3);
    }
    database->records[i] = block;
  }
  free(list);
  free(offsets);
  return ok;
}

uint64_t firstBodyOffset(const Database* database) {
  const uint64_t listEnd =
      RecordListOffset + static_cast<uint64_t>(database->recordCount) * entrySizeOf(database->resourceDatabase);
  return listEnd + (database->hasAppInfo ? database->appInfoSize : 0) +
         (database->hasSortInfo ? database->sortInfoSize : 0);
}

bool writeDatabaseFront(FILE* out, Database* database) {
  const int32_t count = database->recordCount;
  const uint32_t entrySize = entrySizeOf(database->resourceDatabase);
  const uint64_t listEnd = RecordListOffset + static_cast<uint64_t>(count) * entrySize;
  const uint32_t appInfoSize = database->hasAppInfo ? database->appInfoSize : 0;
  const uint32_t sortInfoSize = database->hasSortInfo ? database->sortInfoSize : 0;
  if (firstBodyOffset(database) > UINT32_MAX) return false;

  writeU32BE(database->header + AppInfoOffsetField, database->hasAppInfo ? static_cast<uint32_t>(listEnd) : 0);
  writeU32BE(database->header + SortInfoOffsetField,
           database->hasSortInfo ? static_cast<uint32_t>(listEnd + appInfoSize) : 0);
  unsigned char countBytes[2];
  writeU16BE(countBytes, static_cast<uint16_t>(count));
  if (fwrite(database->header, 1, DatabaseHeaderSize, out) != DatabaseHeaderSize) return false;
  if (fwrite(countBytes, 1, 2, out) != 2) return false;

  // The entries are gathered into a buffer and written a few hundred at a
  // time; one write each costs more than the entries themselves.
  unsigned char entries[EntryBufferSize];
  size_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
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
  if (used > 0 && fwrite(entries, 1, used, out) != used) return false;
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

bool readDatabaseAsStored(FILE* in, Database* database, LoadFailure* failure) {
  const long start = ftell(in);
  if (!readDatabase(in, false, database, failure)) return false;
  // readDatabase renamed the type for a restoring run; the header is read
  // again rather than renamed back, as the renaming cannot be undone (a
  // stored "ski_" and a stored "skin" both read as "skin").
  if (start < 0 || fseek(in, start, SEEK_SET) != 0) {
    fail(failure, SeekFailed);
    return false;
  }
  if (fread(database->header, 1, DatabaseHeaderSize, in) != DatabaseHeaderSize) {
    fail(failure, HeaderShort);
    return false;
  }
  return true;
}
