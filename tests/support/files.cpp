/*
 * Moves whole files between disk and memory and makes, lists and deletes folders. The text calls
 * go through the byte calls, so bytes pass unchanged, and deletion recurses over the listing.
 * Reading and listing return empty on failure, so callers can't tell a missing file from an empty
 * one.
 */
#include "tests/support/files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Bytes readFile(const std::string& path) {
  Bytes bytes;
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) return bytes;
  unsigned char chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(in);
  return bytes;
}

std::string readText(const std::string& path) {
  Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  FILE* out = fopen(path.c_str(), "wb");
  // Returns from this function only; the calling test runs on.
  ASSERT_NE(out, nullptr) << path;
  // An empty vector's data() may be null, which fwrite must not be given.
  if (!bytes.empty()) {
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), out), bytes.size()) << path;
  }
  // Buffered bytes may reach the system only here, so a full disk can first show up at fclose.
  EXPECT_EQ(fclose(out), 0) << path;
}

void writeText(const std::string& path, const std::string& text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string makeTempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/palmkeys-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    perror("mkdtemp");
    abort();
  }
  return name.data();
}

void removeTree(const std::string& path) {
  struct stat info;
  // lstat doesn't follow links: a link to a folder is unlinked and its target's contents stay.
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    for (const std::string& name : listDirectory(path)) removeTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  closedir(dir);
  // readdir's order is unspecified; sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}
