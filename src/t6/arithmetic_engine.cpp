// The binary arithmetic decoder: the range and the offset of the coded value are held as an
// exponent and an 8-bit fraction, and each context's probability as a 10-bit logarithm.
#include <cstring>

#include "t6/context.h"

namespace zorik {
namespace {

// Beyond this the engine has run more than 8 bytes past the payload, and every loop that would
// go on reading zeros stops.
inline bool PastEnd(const T6DecContext& ctx) {
  return static_cast<int64_t>(ctx.aec.bytePos) * 8 > ctx.bits.bitEnd + 64;
}

inline uint32_t ReadBit(T6AecEngine& e) {
  if (--e.bitIndex < 0) {
    e.curByte = e.bytePos < e.size ? e.data[e.bytePos] : 0;
    ++e.bytePos;
    e.bitIndex = 7;
  }
  return e.curByte >> e.bitIndex & 1;
}

// Shifts bits into valueT until its ninth bit is set, counting them in valueS.
inline void Normalise(T6DecContext& ctx) {
  T6AecEngine& e = ctx.aec;
  while (e.valueT < 256 && !PastEnd(ctx)) {
    e.valueT = 2 * e.valueT + ReadBit(e);
    ++e.valueS;
  }
  e.valueT &= 255;
}

void Update(T6AecContext& x, uint32_t bin) {
  const int cwr = x.cycno <= 1 ? 3 : x.cycno == 2 ? 4 : 5;
  if (bin != x.mps) {
    x.cycno = static_cast<uint8_t>(std::min<int>(x.cycno, 2) + 1);
    uint32_t lg = x.lgPmps + (cwr == 3 ? 197 : cwr == 4 ? 95 : 46);
    if (lg >= 1024) {
      x.mps = static_cast<uint8_t>(1 - x.mps);
      lg = 2047 - lg;
    }
    x.lgPmps = static_cast<uint16_t>(lg);
  } else {
    if (x.cycno == 0) x.cycno = 1;
    x.lgPmps = static_cast<uint16_t>(x.lgPmps - (x.lgPmps >> cwr) - (x.lgPmps >> (cwr + 2)));
  }
}

}  // namespace

void T6Aec_InitContexts(T6DecContext& ctx) {
  for (int i = 0; i < kT6AecContexts; ++i) ctx.aecContexts[i] = {1023, 0, 0};
  ctx.aecContexts[kT6AecEndOfSlice].lgPmps = 4;
}

void T6Aec_ClearMbInfo(T6DecContext& ctx) {
  ctx.prevQpDelta = 0;
  std::memset(ctx.aecMbInfo, 0, sizeof(T6AecMbInfo) * ctx.mbWidth * ctx.mbHeight);
}

void T6Aec_Init(T6DecContext& ctx, uint64_t startByte) {
  T6AecEngine& e = ctx.aec;
  e = {};
  e.data = ctx.bits.data;
  e.size = ctx.bits.size;
  e.bytePos = startByte;
  e.bitIndex = -1;
  e.t1 = 255;
  for (int i = 0; i < 9; ++i) e.valueT = 2 * e.valueT + ReadBit(e);
  Normalise(ctx);
}

bool T6Aec_Overrun(const T6DecContext& ctx) { return ctx.aec.failed || PastEnd(ctx); }

uint32_t T6Aec_DecodeBin(T6DecContext& ctx, int index) {
  T6AecEngine& e = ctx.aec;
  T6AecContext& c = ctx.aecContexts[index];
  uint32_t m = c.mps, g = c.lgPmps;
  T6AecContext* second = nullptr;
  if (e.pairMode) {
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
      e.valueT = 2 * e.valueT + ReadBit(e) - t2 + 256;
    }
    while (r < 256) {
      r *= 2;
      e.valueT = 2 * e.valueT + ReadBit(e);
    }
    e.t1 = r & 255;
    e.s1 = e.valueS = 0;
    Normalise(ctx);
  } else {
    bin = m;
    e.s1 = s2;
    e.t1 = t2;
  }
  if (!e.freeze) {
    Update(c, bin);
    if (second) Update(*second, bin);
  }
  return bin;
}

}  // namespace zorik
