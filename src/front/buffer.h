// Memory that the front owns: grow-only buffers from the aligned allocator.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/memory.h"

namespace zorik::front {

// Every block the front hands out is aligned for the widest vector loads of any core.
inline constexpr uint32_t kBlockAlignment = 64;

// Null when `size` does not fit the allocator's 32 bits or the memory cannot be had.
inline uint8_t* AllocateAligned(uint64_t size) {
  if (size == 0 || size > UINT32_MAX) return nullptr;
  return static_cast<uint8_t*>(QB_Aligned_Malloc(static_cast<uint32_t>(size), kBlockAlignment));
}

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  AlignedBuffer(AlignedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}
  ~AlignedBuffer() { Free(); }

  // Makes room for `size` bytes, keeping a larger block. New blocks are zeroed; the contents of
  // a kept one are not. False when the memory cannot be had, which leaves no block.
  [[nodiscard]] bool Reserve(uint64_t size) {
    if (data_ && capacity_ >= size) return true;
    Free();
    data_ = AllocateAligned(size);
    if (!data_) return false;
    capacity_ = size;
    QB_ZeroMemory(data_, static_cast<uint32_t>(size));
    return true;
  }

  void Free() {
    if (data_) QB_Aligned_Free(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

  uint8_t* data() const { return data_; }
  uint64_t capacity() const { return capacity_; }

 private:
  uint8_t* data_ = nullptr;
  uint64_t capacity_ = 0;
};

}  // namespace zorik::front

namespace zorik::front {

// Zero bytes behind every access unit that a core or probe reads: the cores' bit readers may look
// a few bytes past the end of what they parse.
inline constexpr uint32_t kInputPadding = 256;

// Copies `length` bytes into `buffer` and zeroes kInputPadding bytes behind them. Cores rewrite
// their input, and the host's bytes must stay as they are.
[[nodiscard]] inline bool CopyPadded(AlignedBuffer& buffer, const uint8_t* data, uint32_t length) {
  if (!buffer.Reserve(uint64_t{length} + kInputPadding)) return false;
  QB_MemoryCopy(buffer.data(), data, length);
  QB_ZeroMemory(buffer.data() + length, kInputPadding);
  return true;
}

}  // namespace zorik::front
