/*
 * Checks the type renaming, the record 0 rule, their combination in takeRecordRules and the choice
 * made for each record. The first three run tables of cases on headers that hold nothing but a
 * type and a creator, and read the codes back with codeAt. The last needs no header, since
 * compressesRecord works from the rules alone.
 */
#include "recsqueeze/rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/palm_database.h"

namespace {

// The length is given because the code is followed directly by other header bytes, not by a
// terminator.
std::string codeAt(const unsigned char* header, size_t field) {
  return std::string(reinterpret_cast<const char*>(header + field), 4);
}

// A header of zeros with only the two codes set, which is enough because the rules look at no
// other field. Both strings must have at least four characters.
struct Header {
  unsigned char bytes[DatabaseHeaderSize] = {};
  Header(const char* type, const char* creator) {
    memcpy(bytes + TypeField, type, 4);
    memcpy(bytes + CreatorField, creator, 4);
  }
};

TEST(RenameDatabaseType, RenamingTable) {
  struct Case {
    const char* creator;
    const char* type;
    bool compressing;
    const char* expected;
  };
  const Case cases[] = {
      {"Kvth", "skin", true, "ski_"},
      {"Kvth", "ski_", false, "skin"},
      {"Kvth", "skin", false, "skin"},  // restoring leaves a plain type alone
      {"Kvth", "ski_", true, "ski_"},
      {"Kvth", "rsrc", true, "rsrc"},   // not this creator's type
      {"Mx8r", "rsrc", true, "rsr_"},
      {"Wq5n", "rsrc", true, "rsr_"},
      {"jLuv", "rsrc", true, "rsr_"},
      {"jLuv", "rsr_", false, "rsrc"},
      {"Mx8r", "skin", true, "skin"},
      {"mx8r", "rsrc", true, "rsrc"},   // codes compare case-sensitively
      {"Kvth", "Skin", true, "Skin"},
      {"Test", "skin", true, "skin"},
  };
  for (const Case& c : cases) {
    Header header(c.type, c.creator);
    renameDatabaseType(header.bytes, c.compressing);
    EXPECT_EQ(codeAt(header.bytes, TypeField), c.expected) << c.creator << " " << c.type << " " << c.compressing;
    // The renaming finds its row by the creator and must leave that field as it was.
    EXPECT_EQ(codeAt(header.bytes, CreatorField), c.creator);
  }
}

TEST(KeepRecordZeroPlain, RecordZeroTable) {
  struct Case {
    const char* type;
    const char* creator;
    bool expected;
  };
  // Type and creator must match as a pair: "bibl" with "Cewf" takes one code from each row and is
  // refused.
  const Case cases[] = {
      {"bibl", "Hyto", true},  {"xref", "Cewf", true},  {"bibl", "Cewf", false},
      {"xref", "Hyto", false}, {"Bibl", "Hyto", false}, {"skin", "Kvth", false},
  };
  for (const Case& c : cases) {
    Header header(c.type, c.creator);
    EXPECT_EQ(keepsRecordZeroPlain(header.bytes), c.expected) << c.type << " " << c.creator;
  }
}

TEST(TakeRecordRules, FlagFromTheTypeAsStoredThenTheRenaming) {
  struct Case {
    const char* type;
    const char* creator;
    bool compressing;
    bool keepRecordZeroPlain;
    const char* renamed;
  };
  // The flag does not depend on the direction: "bibl" sets it while restoring too. No type here is
  // both renamed and kept plain, so each row shows one effect at most.
  const Case cases[] = {
      {"xref", "Cewf", true, true, "xref"},
      {"bibl", "Hyto", false, true, "bibl"},
      {"skin", "Kvth", true, false, "ski_"},
      {"ski_", "Kvth", false, false, "skin"},
      {"DATA", "Test", true, false, "DATA"},
  };
  for (const Case& c : cases) {
    Header header(c.type, c.creator);
    const RecordRules rules = takeRecordRules(header.bytes, c.compressing);
    EXPECT_EQ(rules.compressing, c.compressing) << c.type;
    EXPECT_EQ(rules.keepRecordZeroPlain, c.keepRecordZeroPlain) << c.type;
    EXPECT_EQ(codeAt(header.bytes, TypeField), c.renamed);
  }
}

TEST(CompressesRecord, OnlyRecordZeroOfTheReaderDatabasesIsSpared) {
  const RecordRules compressing = {true, false};
  const RecordRules reader = {true, true};
  const RecordRules restoring = {false, false};
  const RecordRules readerRestoring = {false, true};
  EXPECT_TRUE(compressesRecord(compressing, 0));
  EXPECT_TRUE(compressesRecord(compressing, 1));
  EXPECT_FALSE(compressesRecord(reader, 0));
  EXPECT_TRUE(compressesRecord(reader, 1));
  EXPECT_FALSE(compressesRecord(restoring, 0));
  EXPECT_FALSE(compressesRecord(restoring, 5));
  // When restoring, the record 0 flag makes no difference, as nothing is compressed anyway.
  EXPECT_FALSE(compressesRecord(readerRestoring, 0));
  EXPECT_FALSE(compressesRecord(readerRestoring, 1));
}

}  // namespace
