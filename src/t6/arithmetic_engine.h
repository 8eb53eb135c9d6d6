// The decision of the binary arithmetic decoder, inline for the element readers. The range and
// the offset of the coded value are held as an exponent and an 8-bit fraction, and each context's
// probability as a 10-bit logarithm, so that a decision needs no multiplication.
#pragma once

#include <algorithm>
#include <array>
#include <bit>

#include "common/arithmetic.h"
#include "t6/context.h"

namespace zorik::t6 {

// The bits of valueT, 9 from bit 63 of `value`.
inline constexpr int kT6AecValueTBits = 9;

// Whether the engine has loaded more than 8 bytes beyond the payload. Every loop that could go on
// reading zeros stops there.
inline bool PastEnd(const T6AecState& s, int64_t bitEnd) {
  // Of the next bit to take: the first after valueT.
  const uint64_t bitPos = 8 * s.nextByte - (s.valueBits - kT6AecValueTBits);
  return static_cast<int64_t>((bitPos + 7) / 8) * 8 > bitEnd + 64;
}

// Whole bytes into the free low bits of `value`, zeros beyond the input. Inline, so that an
// element's engine never has its address taken and can stay in registers.
ZORIK_ALWAYS_INLINE void Refill(T6AecState& s, const T6AecEngine& in) {
  const uint64_t byte = s.nextByte;
  const int keep = s.valueBits;
  uint64_t word;
  if (byte + 8 <= in.size) [[likely]] {
    word = LoadBigEndian64(in.data + byte);
  } else {
    word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | (byte + i < in.size ? in.data[byte + i] : 0);
  }
  // The bits below the kept ones are zero, or those of the same bytes loaded before. Callers
  // refill with fewer than 40 bits kept, so the shift is below 64.
  const int take = (64 - keep) / 8 * 8;
  s.value |= keep == 0 ? word : word >> keep;
  s.valueBits = keep + take;
  s.nextByte += take / 8;
}

// The exponent of a key, and its fraction.
constexpr int64_t KeyExponent(int64_t key) { return (key + 255) >> 8; }
constexpr uint32_t KeyFraction(int64_t key) { return static_cast<uint32_t>(-key) & 255; }

// The key of the offset: `exponent` for valueS, and the fraction of valueT.
ZORIK_ALWAYS_INLINE int64_t ValueKey(const T6AecState& s, int64_t exponent) {
  return 256 * exponent - static_cast<int64_t>(s.value >> (64 - kT6AecValueTBits) & 255);
}

// Shifts `value` by `forced` bits, then on until its ninth bit is set, one bit at a time as the
// decoder takes them, and stops once past the end while valueT is all zeros; returns the shifts
// beyond the forced ones. The slow way, for differences with more leading zeros than bits at
// hand.
inline int ShiftSlowly(T6AecState& s, const T6AecEngine& in, int forced) {
  int count = 0;
  for (;;) {
    if (s.valueBits <= kT6AecValueTBits) Refill(s, in);
    if (count >= forced) {
      if (s.value >> 63 != 0) break;
      if (s.value >> (64 - kT6AecValueTBits) == 0 && PastEnd(s, in.bitEnd)) break;
    }
    s.value <<= 1;
    --s.valueBits;
    ++count;
  }
  return count - forced;
}

// The adaptation of a context after a decision; its class chooses the speed.
constexpr T6AecContext AdaptContext(T6AecContext x, bool lps) {
  const uint32_t cycno = x.Cycno(), mps = x.Mps();
  uint32_t lg = x.LgPmps();
  const int cwr = cycno <= 1 ? 3 : static_cast<int>(cycno) + 2;
  if (lps) {
    lg += cwr == 3 ? 197 : cwr == 4 ? 95 : 46;
    const bool flip = lg >= 1024;
    return T6AecContext::Make(flip ? 2047 - lg : lg, flip ? 1 - mps : mps, std::min(cycno, 2u) + 1);
  }
  return T6AecContext::Make(lg - (lg >> cwr) - (lg >> (cwr + 2)), mps, cycno == 0 ? 1 : cycno);
}

// The state after a decision, by whether the bin was the less probable one, from lgPmps and
// cycno: XORed into the state, it adapts them and flips mps where it must. The table leaves mps
// out of its index so that it stays small in the cache.
inline constexpr int kT6AecAdaptations = T6AecContext::kStates / 2;
inline constexpr auto kT6AecNextState = [] {
  std::array<std::array<uint16_t, kT6AecAdaptations>, 2> next{};
  for (int lps = 0; lps < 2; ++lps) {
    for (int state = 0; state < kT6AecAdaptations; ++state) {
      const T6AecContext from{static_cast<uint16_t>(state)};
      next[lps][state] = static_cast<uint16_t>(AdaptContext(from, lps != 0).state ^ from.state);
    }
  }
  return next;
}();

ZORIK_ALWAYS_INLINE void UpdateContext(T6AecContext& c, bool lps) {
  c.state ^= kT6AecNextState[lps][c.state & (kT6AecAdaptations - 1)];
}

enum class T6AecBin { kAdaptive, kFrozen, kPaired };

// One bin against context c; a paired bin against the mean of c and `second`, and adapts both. A
// frozen decision adapts no context.
template <T6AecBin kKind = T6AecBin::kAdaptive>
ZORIK_ALWAYS_INLINE uint32_t T6Aec_DecodeBin(T6AecState& e, const T6AecEngine& in, T6AecContext& c,
                                             T6AecContext& second) {
  // On 32-bit copies of the states: no partial-register work on the 16-bit fields.
  const uint32_t state = c.state;
  uint32_t m = state >> 12, l = state & 255;
  if constexpr (kKind == T6AecBin::kPaired) {
    const uint32_t g1 = c.LgPmps(), g2 = second.LgPmps();
    uint32_t g;
    if (m == second.Mps()) {
      g = (g1 + g2) >> 1;
    } else if (g1 >= g2) {
      m = second.Mps();
      g = 1023 - ((g1 - g2) >> 1);
    } else {
      g = 1023 - ((g2 - g1) >> 1);
    }
    l = g >> 2;
  }
  const int64_t rangeKey = e.rangeKey + l;
  uint32_t bin;
  if (rangeKey >= e.valueKey) {
    bin = 1 - m;
    const uint32_t t1 = KeyFraction(e.rangeKey), t2 = KeyFraction(rangeKey);
    // The range of the more probable bin has valueS for its exponent, or valueS + 1 after a
    // borrow: then the offset is taken one bit further before that range comes off it.
    const int carry = KeyExponent(rangeKey) != KeyExponent(e.valueKey);
    uint32_t r = t1 < l ? t1 + l : l;
    // r is 1 to 510: as many doublings as bring it to 256 or more.
    const int rShift = std::countl_zero(r) - 23;
    r <<= rShift;
    e.rangeKey = -static_cast<int64_t>(r & 255);
    if (e.valueBits < 40) [[unlikely]]
      Refill(e, in);
    // The offset less that range, as valueT and the bits that follow it: it doubles with r, then
    // until its ninth bit is set, so the leading zeros of the difference give all the doublings
    // at once. Doublings that r needs beyond them drop valueT's bits above the ninth.
    const uint64_t difference = e.value - (uint64_t{256 + t2} << (64 - kT6AecValueTBits - carry));
    const int forced = carry + rShift;
    const int zeros = difference != 0 ? std::countl_zero(difference) : 64;
    if (zeros <= e.valueBits - kT6AecValueTBits) [[likely]] {
      const int shift = std::max(zeros, forced);
      e.value = difference << shift | uint64_t{1} << 63;
      e.valueBits -= shift;
      e.valueKey = ValueKey(e, shift - forced);
    } else {
      e.value = difference;
      e.valueKey = ValueKey(e, ShiftSlowly(e, in, forced));
    }
  } else {
    bin = m;
    e.rangeKey = rangeKey;
  }
  if constexpr (kKind == T6AecBin::kAdaptive) {
    // Without a pair the decision's own context is the less probable one exactly when bin != m.
    c.state =
        static_cast<uint16_t>(state ^ kT6AecNextState[bin != m][state & (kT6AecAdaptations - 1)]);
  } else if constexpr (kKind == T6AecBin::kPaired) {
    UpdateContext(c, bin != c.Mps());
    UpdateContext(second, bin != second.Mps());
  }
  return bin;
}

// The state of a slice's decisions in locals, for the length of one element, so that it stays in
// registers; it goes back into the decoder context at the end. The input's fields are read only
// where bits come in.
class T6AecReader {
 public:
  explicit T6AecReader(T6DecContext& ctx)
      : ctx_(ctx),
        in_(ctx.aec),
        s_(ctx.aec.state),
        contexts_(ctx.aecContexts),
        lastBitBeforeEnd_(LastBitBeforeEnd(ctx.aec.bitEnd)) {}
  ~T6AecReader() { ctx_.aec.state = s_; }
  T6AecReader(const T6AecReader&) = delete;

  ZORIK_ALWAYS_INLINE uint32_t Bin(int index) { return Bin(contexts_[index]); }
  // A bin against a context that the caller holds.
  ZORIK_ALWAYS_INLINE uint32_t Bin(T6AecContext& context) {
    return T6Aec_DecodeBin(s_, in_, context, context);
  }
  ZORIK_ALWAYS_INLINE uint32_t Frozen(int index) {
    return T6Aec_DecodeBin<T6AecBin::kFrozen>(s_, in_, contexts_[index], contexts_[index]);
  }
  // A frozen bin on context 331, the equiprobable one, or 326, the end of slice. A damaged
  // enhancement flag can walk into them and adapt them, so they are read from the store.
  ZORIK_ALWAYS_INLINE uint32_t Equiprobable() { return Frozen(kT6AecEquiprobable); }
  ZORIK_ALWAYS_INLINE uint32_t EndOfSlice() { return Frozen(kT6AecEndOfSlice); }
  // A bin against the pair of `first` and `second`.
  ZORIK_ALWAYS_INLINE uint32_t Paired(T6AecContext& first, T6AecContext& second) {
    return T6Aec_DecodeBin<T6AecBin::kPaired>(s_, in_, first, second);
  }
  bool Overrun() const { return in_.failed || PastEnd(); }
  // PastEnd of the engine in locals: the bytes loaded reach more than 8 beyond the payload
  // exactly when the bits taken pass the last bit of the last byte allowed.
  ZORIK_ALWAYS_INLINE bool PastEnd() const {
    return static_cast<int64_t>(8 * s_.nextByte) - s_.valueBits > lastBitBeforeEnd_;
  }
  bool Failed() const { return in_.failed; }
  T6AecContext* Contexts() const { return contexts_; }
  void Fail() { ctx_.aec.failed = true; }
  T6DecContext& Context() { return ctx_; }

 private:
  // Of the bits taken (valueT's first, then those after it), the last of byte bitEnd / 8 + 8.
  static constexpr int64_t LastBitBeforeEnd(int64_t bitEnd) {
    return ((bitEnd + 64) & ~int64_t{7}) - kT6AecValueTBits;
  }

  T6DecContext& ctx_;
  const T6AecEngine& in_;
  T6AecState s_;
  T6AecContext* const contexts_;
  const int64_t lastBitBeforeEnd_;
};

}  // namespace zorik::t6
