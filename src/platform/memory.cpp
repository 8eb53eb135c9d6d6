/*
 * Aligned blocks come from the platform's own allocator and go back through the matching free.
 */
#include "platform/memory.h"

#include <cstdlib>

#ifdef _WIN32
#include <malloc.h>
#endif

namespace zorik {

#ifdef _WIN32

void* QB_Aligned_Malloc(uint32_t size, uint32_t alignment) {
  return _aligned_malloc(size, alignment);
}

void QB_Aligned_Free(void* block) { _aligned_free(block); }

#else

void* QB_Aligned_Malloc(uint32_t size, uint32_t alignment) {
  void* block = nullptr;
  // Failure shows in the return value; posix_memalign does not set errno.
  return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void QB_Aligned_Free(void* block) { std::free(block); }

#endif

}  // namespace zorik
