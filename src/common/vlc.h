// Look-up tables for variable-length codes, built at compile time from a standard's code list:
//
//   constexpr VlcCode kMotionCodes[] = {{0b1, 1, 0}, {0b01, 2, 1}, ...};
//   constexpr Vlc kMotionVlc = MakeVlc<kMotionCodes, /*kRootBits=*/8>();
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/bit_reader.h"
#include "common/compiler.h"

namespace zorik {

struct VlcCode {
  uint32_t code;
  int length;
  int value;  // fits 16 bits
};

struct VlcEntry {
  static constexpr int16_t kInvalid = INT16_MIN;

  // In the root table a negative length links to a table of -length further bits at `value`.
  int16_t value = kInvalid;
  int16_t length = 0;
};

// A two-level table. Bits that are no code give VlcEntry::kInvalid and the length 0.
class Vlc {
 public:
  constexpr Vlc(const VlcEntry* entries, int rootBits) : entries_(entries), rootBits_(rootBits) {}

  // The code at the top of `window`.
  ZORIK_ALWAYS_INLINE constexpr VlcEntry Lookup(uint64_t window) const {
    const VlcEntry root = entries_[window >> (64 - rootBits_)];
    if (root.length >= 0) [[likely]] {
      return root;
    }
    return entries_[root.value + (window << rootBits_ >> (64 + root.length))];
  }

  ZORIK_ALWAYS_INLINE int Read(BitReader& bits) const {
    const VlcEntry entry = Lookup(bits.Window());
    bits.Skip(entry.length);
    return entry.value;
  }

 private:
  const VlcEntry* entries_;
  int rootBits_;
};

namespace vlc_internal {

// Never defined: reaching it stops the compilation.
void CodeListIsMalformed();

// For each root entry, how many further bits its longest code has.
template <const auto& kCodes, int kRootBits>
constexpr auto kFurtherBits = [] {
  std::array<int, 1 << kRootBits> further{};
  for (const VlcCode& code : kCodes) {
    const int excess = code.length - kRootBits;
    if (excess > 0) further[code.code >> excess] = std::max(further[code.code >> excess], excess);
  }
  return further;
}();

template <const auto& kCodes, int kRootBits>
consteval int TableSize() {
  int size = 1 << kRootBits;
  for (const int bits : kFurtherBits<kCodes, kRootBits>) size += bits > 0 ? 1 << bits : 0;
  return size;
}

template <const auto& kCodes, int kRootBits>
consteval auto BuildTable() {
  std::array<VlcEntry, TableSize<kCodes, kRootBits>()> table{};
  static_assert(table.size() <= INT16_MAX);
  int next = 1 << kRootBits;
  for (int root = 0; root < 1 << kRootBits; ++root) {
    const int bits = kFurtherBits<kCodes, kRootBits>[root];
    if (bits == 0) continue;
    table[root] = {static_cast<int16_t>(next), static_cast<int16_t>(-bits)};
    next += 1 << bits;
  }
  for (const VlcCode& code : kCodes) {
    const int excess = code.length - kRootBits;
    const VlcEntry link = excess > 0 ? table[code.code >> excess] : VlcEntry{0, 0};
    const int freeBits = -link.length - excess;
    const uint32_t ownBits = excess > 0 ? code.code & ((1u << excess) - 1) : code.code;
    for (int i = 0; i < 1 << freeBits; ++i) {
      VlcEntry& entry = table[link.value + (ownBits << freeBits) + i];
      entry.value = static_cast<int16_t>(code.value);
      if (entry.length != 0 || entry.value != code.value) CodeListIsMalformed();
      entry.length = static_cast<int16_t>(code.length);
    }
  }
  return table;
}

template <const auto& kCodes, int kRootBits>
inline constexpr auto kTable = BuildTable<kCodes, kRootBits>();

}  // namespace vlc_internal

// `kCodes` is any constant range of VlcCode. A list that is not prefix-free does not compile.
template <const auto& kCodes, int kRootBits>
constexpr Vlc MakeVlc() {
  return Vlc(vlc_internal::kTable<kCodes, kRootBits>.data(), kRootBits);
}

}  // namespace zorik
