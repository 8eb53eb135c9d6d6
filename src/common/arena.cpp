/*
 * Hands out consecutive aligned pieces of one zeroed block, or only adds up their sizes when there
 * is no block. Both kinds of arena go through TakeBytes, so the same requests advance used_
 * equally in each. A request that does not fit still raises used_, which makes Fits() and each
 * later request fail too.
 */
#include "common/arena.h"

#include <algorithm>
#include <cstring>

#include "common/arithmetic.h"

#if defined(__has_feature) && !defined(__SANITIZE_ADDRESS__)
#if __has_feature(address_sanitizer)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

namespace zorik {
namespace {

#ifdef __SANITIZE_ADDRESS__
constexpr size_t kGap = 4 * Arena::kAlignment;
void Poison(void* bytes, size_t size) { __asan_poison_memory_region(bytes, size); }
void Unpoison(void* bytes, size_t size) { __asan_unpoison_memory_region(bytes, size); }
#else
constexpr size_t kGap = 0;
void Poison(void*, size_t) {}
void Unpoison(void*, size_t) {}
#endif

}  // namespace

Arena::Arena(void* block, size_t size) {
  Unpoison(block, size);
  std::memset(block, 0, size);
  // An address 16 bytes past a multiple of 64 skips 48 bytes; a block smaller than that is skipped
  // whole.
  const size_t skipped = std::min(size, -reinterpret_cast<uintptr_t>(block) % kAlignment);
  base_ = static_cast<uint8_t*>(block) + skipped;
  capacity_ = std::min<uint64_t>(size - skipped, kMaxCapacity);
}

void* Arena::TakeBytes(uint64_t count, size_t elementSize) {
  if (!Fits()) return nullptr;
  const uint64_t start = used_;
  // The cap keeps the product from wrapping 64 bits, and a capped count is still too large to fit.
  const uint64_t size = std::min<uint64_t>(count, UINT32_MAX) * elementSize;
  used_ += AlignUp(size, kAlignment) + kGap;
  if (!base_ || !Fits()) return nullptr;
  Poison(base_ + start + size, used_ - start - size);
  return base_ + start;
}

std::optional<uint32_t> Arena::BlockSize() const {
  if (!Fits()) return std::nullopt;
  // Aligning the base can skip 63 bytes and Fits() needs one byte to spare, 64 in all.
  return static_cast<uint32_t>(used_ + kAlignment);
}

}  // namespace zorik
