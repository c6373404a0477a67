#include "common/large_buffer.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
const size_t HugePageSize = 2u << 20;
// Below this the few faults saved do not pay for the rounding up.
const size_t SmallestHugeBuffer = 1u << 20;

// The kernel only backs whole, aligned huge pages, so the allocation is
// aligned and rounded up to them and advised as a whole.
unsigned char* allocateHugePageBuffer(size_t size) {
  if (size > SIZE_MAX - HugePageSize) return nullptr;
  const size_t rounded = (size + HugePageSize - 1) & ~(HugePageSize - 1);
  void* buffer = nullptr;
  if (posix_memalign(&buffer, HugePageSize, rounded) != 0) return nullptr;
  madvise(buffer, rounded, MADV_HUGEPAGE);  // only advice: a refusal costs speed, nothing else
  return static_cast<unsigned char*>(buffer);
}
#endif

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
const size_t PageSize = 4096;
const size_t SmallestPopulatedBuffer = 256u << 10;

// Faults the whole pages of the buffer in with one call, many times
// cheaper than one fault at a time; a kernel that does not know the
// advice leaves them to be faulted as they are touched.
void populate(unsigned char* buffer, size_t size) {
  const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + PageSize - 1) & ~(PageSize - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(PageSize - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}
#endif

}  // namespace

unsigned char* allocateLargeBuffer(size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (size >= SmallestHugeBuffer) return allocateHugePageBuffer(size);
#endif
  unsigned char* buffer = static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (buffer && size >= SmallestPopulatedBuffer) populate(buffer, size);
#endif
  return buffer;
}
