// Buffers of many megabytes that are filled once from end to end: a whole
// database's bodies, a whole picture.
#ifndef PALMKEYS_COMMON_LARGE_BUFFER_H
#define PALMKEYS_COMMON_LARGE_BUFFER_H

#include <cstddef>

// Allocates size bytes (at least one) that free() releases; null when they
// cannot be had. On Linux a buffer of a few megabytes or more is laid on
// huge-page boundaries and offered to the kernel for huge pages: filling
// it then takes one page fault every 2 MiB instead of every 4 KiB, and on
// a virtual machine those faults cost more than copying the bytes. The
// buffer takes at most one huge page more memory than size.
unsigned char* allocateLargeBuffer(size_t size);

#endif
