#include "palmdb/whole_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/files.h"

namespace {

// Files of every size around the limit and the reading chunk: a file up to
// the limit comes whole; a larger one comes only as far as shows that it is
// larger, however large it is.
TEST(WholeFile, ReadsUpToJustPastTheLimit) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/file";
  const size_t Limit = 65535;
  struct Case {
    size_t fileSize;
    size_t sizeLimit;
    bool whole;  // all of the file is read
  } cases[] = {
      {0, Limit, true},
      {Limit, Limit, true},
      {Limit + 1, Limit, true},  // one byte past the limit shows it is larger
      {Limit + 2, Limit, false},
      {size_t{8} << 20, Limit, false},
      {size_t{8} << 20, SIZE_MAX, true},
      {20000, 0, false},  // a limit of nothing still reads enough to tell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fileSize) + " bytes, limit " + std::to_string(c.sizeLimit));
    Bytes file(c.fileSize);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i * 7 + i / 251);
    writeFile(path, file);
    Bytes bytes;
    ASSERT_TRUE(readWholeFile(path.c_str(), c.sizeLimit, &bytes));
    if (c.whole) {
      EXPECT_TRUE(bytes == file);
      continue;
    }
    EXPECT_GT(bytes.size(), c.sizeLimit);
    EXPECT_LT(bytes.size(), c.sizeLimit + 65536);  // a chunk or so past it
    EXPECT_TRUE(Bytes(file.begin(), file.begin() + static_cast<long>(bytes.size())) == bytes);
  }
  removeTree(dir);
}

TEST(WholeFile, MissingFileOrFolderIsAFailure) {
  const std::string dir = makeTempDir();
  Bytes bytes;
  EXPECT_FALSE(readWholeFile((dir + "/missing").c_str(), SIZE_MAX, &bytes));
  // A folder opens for reading on POSIX systems, but reading it fails.
  EXPECT_FALSE(readWholeFile(dir.c_str(), SIZE_MAX, &bytes));
  removeTree(dir);
}

}  // namespace
