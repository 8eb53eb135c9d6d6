// The coeff_token and level decoding of H.264's context-adaptive variable-length coding (9.2.1,
// 9.2.2.1), which the cores of the H.264 family share.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "common/bit_reader.h"
#include "common/cavlc_tables.h"
#include "common/compiler.h"

namespace zorik {

// coeff_token for nC (9.2.1): TotalCoeff << 2 | TrailingOnes, or VlcEntry::kInvalid for bits that
// are no code. No coefficients is the shortest code of the two tables of small nC: 1 and 11.
ZORIK_ALWAYS_INLINE int ReadCoeffToken(BitReader& bits, int nC) {
  const uint64_t window = bits.Window();
  if (nC >= 0 && nC < 4) {
    const int zeroLength = nC < 2 ? 1 : 2;
    if (window >> (64 - zeroLength) == (1u << zeroLength) - 1) {
      bits.Skip(zeroLength);
      return 0;
    }
  }
  const VlcEntry entry = kCoeffTokenVlc[CoeffTokenTable(nC)].Lookup(window);
  bits.Skip(entry.length);
  return entry.value;
}

// The `total` levels of one block in reverse scan order, the first `trailingOnes` of them +-1.
// kMaxPrefix is the largest level_prefix taken: 15 where the escapes beyond it are not allowed,
// 19 for H.264 at 8 bits (longer prefixes serve only greater bit depths). False for a longer one.
template <int kMaxPrefix>
ZORIK_ALWAYS_INLINE bool ReadCavlcLevels(BitReader& bits, int total, int trailingOnes,
                                         int (&levels)[16]) {
  static_assert(kMaxPrefix >= 15 && kMaxPrefix <= 19);
  if (trailingOnes > 0) {
    const uint32_t signs = bits.Read(trailingOnes);
    for (int i = 0; i < trailingOnes; ++i) levels[i] = signs >> (trailingOnes - 1 - i) & 1 ? -1 : 1;
  }
  int suffixLength = total > 10 && trailingOnes < 3 ? 1 : 0;
  for (int i = trailingOnes; i < total; ++i) {
    // A prefix of at most 19 and a suffix of at most 16 bits: one window holds both.
    const uint64_t window = bits.Window();
    const int prefix = std::countl_zero(window | 1);
    if (prefix > kMaxPrefix) return false;
    int suffixSize = suffixLength;
    if (prefix == 14 && suffixLength == 0) suffixSize = 4;
    if (prefix >= 15) suffixSize = prefix - 3;
    const uint64_t afterPrefix = window << (prefix + 1);
    const int suffix = suffixSize ? static_cast<int>(afterPrefix >> (64 - suffixSize)) : 0;
    bits.Skip(prefix + 1 + suffixSize);
    int levelCode = ((prefix < 15 ? prefix : 15) << suffixLength) + suffix;
    if (prefix >= 15 && suffixLength == 0) levelCode += 15;
    if (prefix >= 16) levelCode += (1 << (prefix - 3)) - 4096;
    if (i == trailingOnes && trailingOnes < 3) levelCode += 2;
    const int level = levelCode % 2 == 0 ? (levelCode + 2) >> 1 : (-levelCode - 1) >> 1;
    levels[i] = level;
    if (suffixLength == 0) suffixLength = 1;
    if (std::abs(level) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }
  return true;
}

}  // namespace zorik
