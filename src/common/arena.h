// Plans and carves a core's memory with the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace zorik {

// A counting arena measures a layout and hands out null; a real one carves a block. Under
// AddressSanitizer every piece is followed by a poisoned gap, so that an overrun inside the block
// is caught.
class Arena {
 public:
  static constexpr size_t kAlignment = 64;

  // A counting arena.
  Arena() = default;

  // Zeroes the block, which may have any alignment, and carves from it.
  Arena(void* block, size_t size);

  // `count` zeroed elements, aligned to kAlignment. Null when counting or when they do not fit.
  template <typename T>
  T* Take(uint64_t count) {
    static_assert(std::is_trivially_destructible_v<T> && alignof(T) <= kAlignment);
    // T may itself be a pointer, for tables of them.
    return static_cast<T*>(TakeBytes(count, sizeof(T)));  // NOLINT(bugprone-sizeof-expression)
  }

  // One constructed object, or null as for Take. The arena never runs its destructor.
  template <typename T, typename... Arguments>
  T* Create(Arguments&&... arguments) {
    static_assert(alignof(T) <= kAlignment);
    void* place = TakeBytes(1, sizeof(T));
    return place ? new (place) T(std::forward<Arguments>(arguments)...) : nullptr;
  }

  // Whether every piece so far has fitted. A piece must end strictly before the end of the block.
  bool Fits() const { return used_ < capacity_; }

  // The size of a block that holds the pieces so far, whatever its alignment. Nothing when it
  // would not fit 32 bits.
  std::optional<uint32_t> BlockSize() const;

 private:
  static constexpr uint64_t kMaxCapacity = UINT32_MAX - kAlignment;

  void* TakeBytes(uint64_t count, size_t elementSize);

  uint8_t* base_ = nullptr;
  uint64_t capacity_ = kMaxCapacity;
  uint64_t used_ = 0;
};

}  // namespace zorik
