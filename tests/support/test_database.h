// Builds Palm database files for the tests.
#ifndef PALMKEYS_TESTS_SUPPORT_TEST_DATABASE_H
#define PALMKEYS_TESTS_SUPPORT_TEST_DATABASE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/palm_database.h"
#include "tests/support/files.h"

struct TestRecord {
  Bytes body;
  unsigned char attributes = 0x40;
  uint32_t uniqueId = 0;    // 24 bits
  std::string type = "tSTR"; // resource databases
  uint16_t id = 0;          // resource databases
};

struct TestDatabase {
  std::string name = "Test database";
  std::string type = "DATA";
  std::string creator = "Test";
  bool resource = false;
  size_t fillerBytes = 0;   // between the entry list and the first block
  bool hasAppInfo = false;
  Bytes appInfo;
  bool hasSortInfo = false;
  Bytes sortInfo;
  std::vector<TestRecord> records;
};

// The file bytes: header, entry list, filler, info blocks, bodies.
Bytes buildDatabase(const TestDatabase& database);

Bytes zeros(size_t count);
// Reproducible bytes that do not compress.
Bytes noise(size_t count, uint32_t seed);

// An envelope of the given original size around stream, and a level-9 zlib
// stream of data made in one call.
Bytes envelope(uint32_t original, const Bytes& stream);
Bytes zlibStream(const Bytes& data);
// A level-9 zlib stream of start followed by zeros, count bytes in all,
// deflated a megabyte at a time: a few hundred kilobytes for a stream of
// hundreds of megabytes, made without holding them.
Bytes zlibStreamOfZeros(const Bytes& start, size_t count);

// A temporary stream holding file, standing at its start; null when none
// can be made.
FILE* streamOf(const Bytes& file);

// readDatabase and writeDatabase on bytes, through a temporary stream.
bool loadBytes(const Bytes& file, Database* database, LoadFailure* failure);
Bytes saveBytes(Database* database);

#endif
