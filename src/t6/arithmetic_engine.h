// The decision of the binary arithmetic decoder, inline for the element readers. The range and
// the offset of the coded value are held as an exponent and an 8-bit fraction, and each context's
// probability as a 10-bit logarithm, so that a decision needs no multiplication.
#pragma once

#include <algorithm>
#include <bit>

#include "t6/context.h"

namespace zorik {

// Whether the engine has loaded more than 8 bytes beyond the payload. Every loop that could go on
// reading zeros stops there.
inline bool T6Aec_PastEnd(const T6DecContext& ctx) {
  return static_cast<int64_t>((ctx.aec.bitPos + 7) / 8) * 8 > ctx.bits.bitEnd + 64;
}

void T6Aec_Refill(T6AecEngine& e);

// The next `count` bits, 1 to 32.
ZORIK_ALWAYS_INLINE uint32_t T6Aec_ReadBits(T6AecEngine& e, int count) {
  if (e.cacheBits < count) T6Aec_Refill(e);
  const uint32_t bits = static_cast<uint32_t>(e.cache >> (64 - count));
  e.cache <<= count;
  e.cacheBits -= count;
  e.bitPos += count;
  return bits;
}

// Shifts bits into valueT until its ninth bit is set, counting them in valueS.
ZORIK_ALWAYS_INLINE void T6Aec_Normalise(T6DecContext& ctx) {
  T6AecEngine& e = ctx.aec;
  while (e.valueT == 0) {
    if (T6Aec_PastEnd(ctx)) return;
    e.valueT = T6Aec_ReadBits(e, 1);
    ++e.valueS;
  }
  if (e.valueT < 256) {
    const int shift = std::countl_zero(e.valueT) - 23;
    e.valueT = e.valueT << shift | T6Aec_ReadBits(e, shift);
    e.valueS += shift;
  }
  e.valueT &= 255;
}

ZORIK_ALWAYS_INLINE void T6Aec_Update(T6AecContext& x, uint32_t bin) {
  const int cwr = x.cycno <= 1 ? 3 : x.cycno + 2;
  if (bin != x.mps) {
    x.cycno = static_cast<uint8_t>(std::min<int>(x.cycno, 2) + 1);
    uint32_t lg = x.lgPmps + (cwr == 3 ? 197 : cwr == 4 ? 95 : 46);
    if (lg >= 1024) {
      x.mps = static_cast<uint8_t>(1 - x.mps);
      lg = 2047 - lg;
    }
    x.lgPmps = static_cast<uint16_t>(lg);
  } else {
    x.cycno |= x.cycno == 0;
    x.lgPmps = static_cast<uint16_t>(x.lgPmps - (x.lgPmps >> cwr) - (x.lgPmps >> (cwr + 2)));
  }
}

// One bin against context `index`, or against the pair it opens while pairMode is set.
ZORIK_ALWAYS_INLINE uint32_t T6Aec_DecodeBin(T6DecContext& ctx, int index) {
  T6AecEngine& e = ctx.aec;
  T6AecContext& c = ctx.aecContexts[index];
  uint32_t m = c.mps, g = c.lgPmps;
  T6AecContext* second = nullptr;
  if (e.pairMode) [[unlikely]] {
    second = &ctx.aecContexts[index + e.pairOffset];
    if (c.mps == second->mps) {
      g = (c.lgPmps + second->lgPmps) >> 1;
    } else if (c.lgPmps >= second->lgPmps) {
      m = second->mps;
      g = 1023 - ((c.lgPmps - second->lgPmps) >> 1);
    } else {
      g = 1023 - ((second->lgPmps - c.lgPmps) >> 1);
    }
  }
  const uint32_t l = g >> 2;
  const bool borrow = e.t1 < l;
  const uint32_t s2 = e.s1 + borrow, t2 = e.t1 - l + (borrow ? 256 : 0);
  uint32_t bin;
  if (s2 > e.valueS || (s2 == e.valueS && t2 <= e.valueT)) {
    bin = 1 - m;
    uint32_t r = borrow ? e.t1 + l : l;
    if (s2 == e.valueS) {
      e.valueT -= t2;
    } else {
      e.valueT = 2 * e.valueT + T6Aec_ReadBits(e, 1) - t2 + 256;
    }
    if (r < 256) {
      // As many doublings as bring r to 256 or more.
      const int shift = std::countl_zero(r) - 23;
      e.valueT = e.valueT << shift | T6Aec_ReadBits(e, shift);
      r <<= shift;
    }
    e.t1 = r & 255;
    e.s1 = e.valueS = 0;
    T6Aec_Normalise(ctx);
  } else {
    bin = m;
    e.s1 = s2;
    e.t1 = t2;
  }
  if (!e.freeze) {
    T6Aec_Update(c, bin);
    if (second) T6Aec_Update(*second, bin);
  }
  return bin;
}

}  // namespace zorik
