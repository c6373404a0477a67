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

}  // namespace

unsigned char* allocateLargeBuffer(size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (size >= SmallestHugeBuffer) return allocateHugePageBuffer(size);
#endif
  return static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
}
