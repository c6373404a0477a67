// A whole file read into memory, for the palmdb commands that take a
// bitmap or a BMP by its path.
#ifndef PALMKEYS_PALMDB_WHOLE_FILE_H
#define PALMKEYS_PALMDB_WHOLE_FILE_H

#include <cstddef>
#include <vector>

// Reads the file at path into bytes; false if it cannot be opened or read
// (errno tells why). Reading stops once bytes holds more than sizeLimit:
// a caller that refuses larger files only needs to see that it is larger,
// not the rest of it. SIZE_MAX reads everything.
bool readWholeFile(const char* path, size_t sizeLimit, std::vector<unsigned char>* bytes);

#endif
