// Helpers shared by the recsqueeze tests: databases of many records, the
// file that processing in memory gives, and a squeeze begun on the bytes of
// a file.
#ifndef PALMKEYS_RECSQUEEZE_TEST_UTIL_H
#define PALMKEYS_RECSQUEEZE_TEST_UTIL_H

#include <cstddef>
#include <cstdint>

#include "recsqueeze/squeeze.h"
#include "tests/support/files.h"
#include "tests/support/test_database.h"

// count records of smallest to smallest + spread - 1 bytes, which compress
// by different amounts (every fifth not at all).
TestDatabase manyRecords(size_t count, size_t smallest, size_t spread);

// The file that processing every record in memory gives
// (processRecordsInMemory, with the rules taken from the file for the
// direction) and writing it with writeDatabase; the sums of the record
// sizes before and after go to before and after. What recsqueeze's
// streaming writer gives is held against it.
Bytes processedInMemory(const Bytes& file, bool compressing, int64_t* before, int64_t* after);

// Begins the squeeze on file, through a temporary stream it then owns.
// With piece 0 every body is read at once; otherwise only the front, as
// beginSqueeze does for more than one thread, and the writer reads the
// bodies piece bytes at a time (with one thread, all at once).
bool beginOnBytes(Squeeze* squeeze, const Bytes& file, bool compressing, size_t piece);

// writeProcessedDatabase into a temporary stream; the bytes it wrote.
Bytes writtenBytes(Squeeze* squeeze);

#endif
