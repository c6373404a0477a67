// The plain form of what recsqueeze does to a database, which its tests and
// fuzz targets hold the streaming writer against (writeProcessedDatabase in
// squeeze.h): the whole database in memory, every record processed one by
// one with a coder made afresh, a restored record in a block of its own.
// Not part of the program; the workbench page compresses the skin it makes
// with it (web/workbench_make.cpp), having no threads and no files.
#ifndef PALMKEYS_RECSQUEEZE_REFERENCE_H
#define PALMKEYS_RECSQUEEZE_REFERENCE_H

#include <cstdint>

#include "common/palm_database.h"
#include "recsqueeze/rules.h"

// Processes every record of database (read whole, with the rules taken from
// it) in place: compressRecord where the rules compress it, else its
// envelope restored into a new block that takes its place. Sets the sums of
// the record sizes before and after. writeDatabase then gives the file the
// program writes.
void processRecordsInMemory(Database* database, const RecordRules& rules, int64_t* before, int64_t* after);

#endif
