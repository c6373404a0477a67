// What recsqueeze does differently for a few databases, because of the
// handheld applications that read them: some expect a compressed database
// under a type of its own, and some open record 0 themselves and cannot
// unpack it. These rules belong to the run alone: the database itself is
// read and written as it is stored (common/palm_database.h).
#ifndef PALMKEYS_RECSQUEEZE_RULES_H
#define PALMKEYS_RECSQUEEZE_RULES_H

#include <cstdint>

// Type renaming for the direction of the run: only the fourth character of
// the header's type changes, and only for the creators that expect it.
void renameDatabaseType(unsigned char* header, bool compressing);
// Whether record 0 of this type and creator must stay uncompressed.
bool keepsRecordZeroPlain(const unsigned char* header);

// How a run treats the records of one database.
struct RecordRules {
  bool compressing;          // off with -u
  bool keepRecordZeroPlain;  // record 0 is restored, never compressed
};

// The rules for the database whose header, as stored, is given, for the
// direction of the run; then renames the header's type for it. The record
// 0 rule goes by the type as stored.
RecordRules takeRecordRules(unsigned char* header, bool compressing);

// Whether record i is compressed; every other record has an envelope it
// holds restored. So when compressing, an envelope in a record 0 kept
// plain is undone, and with -u every record is restored.
bool compressesRecord(const RecordRules& rules, int32_t i);

#endif
