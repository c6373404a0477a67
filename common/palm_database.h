// A Palm OS database (.pdb record database or .prc resource database) in
// memory: reading it from a stream as it is stored, writing it out. What a
// program changes on the way (recsqueeze renames a few types) is that
// program's own rule.
//
// Nothing here ends the process: reading reports a LoadFailure that the
// caller turns into a message, writing reports whether every byte went out.
// Another program can build a Database by hand and write it with
// writeDatabase.
#ifndef PALMKEYS_COMMON_PALM_DATABASE_H
#define PALMKEYS_COMMON_PALM_DATABASE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/byte_order.h"

// The first 76 bytes of the file, held and written back as one block. The
// record count (2 bytes) follows it and is handled on its own.
const size_t DatabaseHeaderSize = 76;
const uint32_t RecordListOffset = 78;
const uint32_t RecordEntrySize = 8;    // record database entry
const uint32_t ResourceEntrySize = 10; // resource database entry

// Fields inside the 76-byte header, all big-endian.
const size_t NameField = 0;              // 32 bytes, NUL-terminated
const size_t AttributesField = 32;       // 16 bits
const size_t AttributesLowByte = 33;     // bit 0: a resource database
const size_t VersionField = 34;          // 16 bits
const size_t CreationDateField = 36;     // seconds since 1904
const size_t ModificationDateField = 40;
const size_t BackupDateField = 44;
const size_t ModificationNumberField = 48;
const size_t AppInfoOffsetField = 52;
const size_t SortInfoOffsetField = 56;
const size_t TypeField = 60;             // four characters
const size_t CreatorField = 64;          // four characters
const size_t UniqueIdSeedField = 68;
const size_t NextRecordListField = 72;

// The name field holds 31 characters and the NUL.
const size_t DatabaseNameSize = 32;
const size_t MaxDatabaseNameLength = DatabaseNameSize - 1;
// Bit 0 of the attributes: a resource database.
const uint16_t ResourceDatabaseAttribute = 0x0001;
// Seconds from the Palm OS epoch (1904-01-01) to the Unix epoch (1970-01-01).
const uint32_t PalmEpochOffset = 2082844800u;

// One record and its size body bytes (see recordBody). A block read from a
// file lies in the database's block array and its body in the database's
// body buffer, so that reading a database costs a few allocations however
// many records it has. A block made later (allocateRecordBlock) is an
// allocation of its own with the body right behind the fields.
struct RecordBlock {
  unsigned char type[4];     // resource databases only
  uint16_t id;               // resource databases only
  int32_t size;              // length of the body in bytes
  uint32_t offset;           // data offset in the written file
  unsigned char uniqueId[3]; // record databases only, as read
  unsigned char attributes;  // record databases only
  bool ownAllocation;        // made by allocateRecordBlock, freed on its own
  unsigned char* body;
};

// Bytes one allocation needs for a block of size body bytes; 0 when that is
// not representable.
size_t recordBlockBytes(int64_t size);
// Allocates a block with room for size body bytes, fields cleared and size
// set; null when it cannot be had. It is freed with free().
RecordBlock* allocateRecordBlock(int64_t size);
// Frees the block if it is an allocation of its own; blocks of the
// database's block array go with the array.
void freeRecordBlock(RecordBlock* block);
unsigned char* recordBody(RecordBlock* block);
const unsigned char* recordBody(const RecordBlock* block);

struct Database {
  unsigned char header[DatabaseHeaderSize];
  int32_t recordCount;     // 0 to 65,535
  RecordBlock** records;   // recordCount entries, null when the count is 0
  RecordBlock* blockArray; // the blocks as read, one allocation
  unsigned char* bodyBuffer; // the bodies as read, one allocation
  bool resourceDatabase;   // bit 0 of the header attributes
  // The optional application info and sort info blocks. When present they
  // are written between the entry list and the first body, and the header's
  // offsets are set to where they land; when absent the offset is 0.
  bool hasAppInfo;
  unsigned char* appInfo;
  uint32_t appInfoSize;
  bool hasSortInfo;
  unsigned char* sortInfo;
  uint32_t sortInfoSize;
};

void initDatabase(Database* database);
// Frees every block, the table and the info blocks; harmless to repeat.
void releaseDatabase(Database* database);

enum LoadStatus {
  Loaded,
  HeaderShort,          // "Error reading %d x %d bytes." 76 x 1
  ListShort,            // "Error reading file."
  AllocationFailed,     // "Error allocating %ld bytes.", byteCount
  SeekFailed,           // "Error seeking!"
  BodyShort,            // "Error reading %d x %d bytes." 1 x byteCount
  OffsetFalls,          // recordIndex
  OffsetBeyondEnd,      // recordIndex
  AppInfoOutOfRange,    // infoOffset
  SortInfoOutOfRange,   // infoOffset
};

// Why a load failed, with the one number its message names.
struct LoadFailure {
  LoadStatus status;
  int64_t byteCount;    // of the failed allocation or read
  int32_t recordIndex;  // of the entry whose data offset is wrong
  uint32_t infoOffset;  // of the info block that lies outside the data
};

// The message a failed load is reported with.
void formatLoadFailure(const LoadFailure& failure, char* text, size_t textSize);

// Where the optional info blocks lie in the input file (0 sizes when absent).
struct InfoSpans {
  uint32_t appInfoStart;
  uint32_t appInfoSize;
  uint32_t sortInfoStart;
  uint32_t sortInfoSize;
};

// Checks the layout of a database from its entry list before anything is
// allocated: data offsets never fall from one entry to the next nor point
// beyond the file, and the info blocks lie between the entry list and the
// first body. Fills spans with the info blocks' extents.
bool checkDatabaseLayout(const uint32_t* dataOffsets, int32_t count, bool resourceDatabase,
                         uint32_t appInfoOffset, uint32_t sortInfoOffset, int64_t fileLength,
                         InfoSpans* spans, LoadFailure* failure);

// Reads a whole database, exactly as it is stored, from a seekable stream
// positioned at its start into database (which must be empty), and sets
// resourceDatabase from the attributes. On failure whatever was read stays
// in database for releaseDatabase. The stream is not closed.
bool readDatabase(FILE* in, Database* database, LoadFailure* failure);

// Reading a database in two steps, so that its records can be worked on
// while the bodies are still coming in: readDatabaseFront reads everything
// but the bodies and makes every record, with its body still to be read;
// readMoreBodies then reads them in order into the database's body buffer.
// Record i's body is there once it ends within the first done bytes of the
// buffer.
struct BodyReading {
  uint64_t total;  // the body bytes, from the first data offset to the end of the file
  uint64_t done;   // those read so far
};
bool readDatabaseFront(FILE* in, Database* database, BodyReading* bodies, LoadFailure* failure);
// Reads up to most more body bytes from in, the stream readDatabaseFront
// read; false when the file ends short of them.
bool readMoreBodies(FILE* in, BodyReading* bodies, Database* database, size_t most, LoadFailure* failure);

// Where the first body starts: behind the entry list and the info blocks.
uint64_t firstBodyOffset(const Database* database);

// Writes the header (with the info offsets set to where the blocks land),
// the count, the entry list with every block's offset field as it stands,
// and the info blocks: everything before the first body. Returns false if
// any write fails.
bool writeDatabaseFront(FILE* out, Database* database);

// Writes the header, count, entry list, info blocks and bodies, computing
// every data offset afresh (stored in each block's offset field and in the
// header's info offsets). Returns false if any write fails.
bool writeDatabase(FILE* out, Database* database);

#endif
