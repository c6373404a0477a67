/*
 * Matches a database's type and creator against two small tables to settle how its records are
 * treated and which type its header ends up with. takeRecordRules joins the two steps: it reads
 * the type for the record 0 rule first, because the renaming then writes over that field.
 * Afterwards compressesRecord needs only the resulting rules and a record's index.
 */
#include "recsqueeze/rules.h"

#include <cstring>

#include "common/palm_database.h"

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

// The codes in a header have no terminator, so exactly four bytes are compared.
bool sameCode(const unsigned char* field, const char* code) {
  return memcmp(field, code, 4) == 0;
}

}  // namespace

void renameDatabaseType(unsigned char* header, bool compressing) {
  unsigned char* type = header + TypeField;
  for (const TypeRenaming& renaming : TypeRenamings) {
    if (!sameCode(header + CreatorField, renaming.creator)) continue;
    const char* from = compressing ? renaming.plainType : renaming.compressedType;
    const char* to = compressing ? renaming.compressedType : renaming.plainType;
    // Both types of a table row share their first three characters, so one byte is enough: "skin"
    // becomes "ski_".
    if (sameCode(type, from)) type[3] = static_cast<unsigned char>(to[3]);
    // No creator has a second row, so the search ends here even when the type did not match.
    return;
  }
}

bool keepsRecordZeroPlain(const unsigned char* header) {
  for (const TypeAndCreator& pair : PlainRecordZero)
    if (sameCode(header + TypeField, pair.type) && sameCode(header + CreatorField, pair.creator))
      return true;
  return false;
}

RecordRules takeRecordRules(unsigned char* header, bool compressing) {
  const RecordRules rules = {compressing, keepsRecordZeroPlain(header)};
  renameDatabaseType(header, compressing);
  return rules;
}

bool compressesRecord(const RecordRules& rules, int32_t i) {
  return rules.compressing && !(i == 0 && rules.keepRecordZeroPlain);
}
