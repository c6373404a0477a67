// For tests: whole files, temporary folders and folder listings (POSIX).
#ifndef PALMKEYS_TESTS_SUPPORT_FILES_H
#define PALMKEYS_TESTS_SUPPORT_FILES_H

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// A whole file; a file that cannot be read gives no bytes.
Bytes readFile(const std::string& path);
std::string readText(const std::string& path);
// Writes the whole file; a failure is reported as a test failure.
void writeFile(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);

// A fresh empty folder under TMPDIR (or /tmp), removed with everything in
// it by removeTree.
std::string makeTempDir();
void removeTree(const std::string& path);
// Names in a folder, "." and ".." left out, sorted.
std::vector<std::string> listDirectory(const std::string& path);

#endif
