// The decision of the binary arithmetic decoder, inline for the element readers. The range and
// the offset of the coded value are held as an exponent and an 8-bit fraction, and each context's
// probability as a 10-bit logarithm, so that a decision needs no multiplication.
#pragma once

#include <algorithm>
#include <array>
#include <bit>

#include "common/arithmetic.h"
#include "common/compiler.h"
#include "t6/context.h"

namespace zorik::t6 {

// A window of the offset: valueT's nine bits (its leading one included) in bits 63 to 55, then
// the stream's bits from the cursor's position on.
inline constexpr int kT6AecWindowStream = 55;

constexpr int64_t T6Aec_Cursor(int64_t bitPos, uint32_t valueT) { return bitPos * 256 + valueT; }

// The largest cursor of an engine that has loaded no more than 8 bytes beyond the payload: the
// bits it has taken end in byte (bitEnd + 64) / 8 or before.
constexpr int64_t T6Aec_LastCursor(int64_t bitEnd) {
  return T6Aec_Cursor((bitEnd + 64) & ~int64_t{7}, 255);
}

// The eight bytes from `byte` on where some lie beyond the input: those read as zeros.
uint64_t T6Aec_TailBytes(const T6AecEngine& in, uint64_t byte);

// The stream's 64 bits from bit `bitPos` on; at least the first 57 are the stream's own.
ZORIK_ALWAYS_INLINE uint64_t T6Aec_StreamBits(const T6AecEngine& in, int64_t bitPos) {
  const uint64_t byte = static_cast<uint64_t>(bitPos) >> 3;
  const uint64_t word = byte + 8 <= in.size ? LoadBigEndian64(in.data + byte)
                                            : T6Aec_TailBytes(in, byte);
  return word << (bitPos & 7);
}

// The offset's window after the bits that renormalise it, and their number.
struct T6AecShifted {
  uint64_t window;
  int64_t shift;
};

// Takes bits into `window` one at a time, as the decoder does: `forced` of them, then on until its
// leading bit is set, stopping once past the end while valueT is all zeros. The slow way, for
// differences with more leading zeros than the window holds.
T6AecShifted T6Aec_NormaliseSlowly(const T6AecEngine& in, uint64_t window, int64_t bitPos,
                                   int64_t forced);

// The less probable bin, on the range L = `l` (1 to 255): the range of the more probable one
// comes off the offset, and both are renormalised.
ZORIK_ALWAYS_INLINE void T6Aec_LessProbable(T6AecState& e, const T6AecEngine& in, uint32_t l) {
  const auto valueT = static_cast<uint32_t>(e.cursor & 255);
  const int64_t bitPos = e.cursor >> 8;
  // The range's fraction before the decision, t1, and after taking L off it, t2, with a borrow
  // from its exponent when L exceeds t1. Its exponent less the offset's is `above` before the
  // decision, so the range of the more probable bin has a greater exponent than the offset
  // (a carry) when the borrow makes up for more than that.
  const int64_t key = e.gap + valueT;
  const auto t1 = static_cast<uint32_t>(key) & 255;
  const int64_t above = key >> 8;
  const bool borrow = t1 < l;
  const int carry = borrow > above;
  const uint32_t t2 = (t1 - l) & 255;
  uint32_t r = borrow ? t1 + l : l;
  // r is 1 to 510: as many doublings as bring it to 256 or more.
  const int rShift = std::countl_zero(r) - 23;
  r <<= rShift;
  const uint64_t window = uint64_t{256 + valueT} << kT6AecWindowStream |
                          T6Aec_StreamBits(in, bitPos) >> (64 - kT6AecWindowStream);
  // The offset less that range doubles with r, then until its ninth bit is set, so the leading
  // zeros of the difference give all the doublings at once. Doublings that r needs beyond them
  // drop valueT's bits above the ninth.
  const uint64_t difference = window - (uint64_t{256 + t2} << (kT6AecWindowStream - carry));
  const int forced = carry + rShift;
  // The lowest bit cannot decide: a difference with that many zeros goes the slow way.
  const int zeros = std::countl_zero(difference | 1);
  T6AecShifted next;
  if (zeros <= kT6AecWindowStream) [[likely]] {
    const int shift = std::max(zeros, forced);
    next = {difference << shift, shift};
  } else {
    next = T6Aec_NormaliseSlowly(in, difference, bitPos, forced);
  }
  const auto nextT = static_cast<uint32_t>(next.window >> kT6AecWindowStream) & 255;
  // valueS is the doublings beyond the forced ones; the new range has exponent 0.
  e.gap = 256 * (next.shift - forced) - nextT + (r & 255);
  e.cursor = T6Aec_Cursor(bitPos + next.shift, nextT);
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
  const auto adaptOwn = [&](bool lps) {
    // Without a pair the decision's own context is the less probable one exactly when bin != m.
    c.state = static_cast<uint16_t>(state ^ kT6AecNextState[lps][state & (kT6AecAdaptations - 1)]);
  };
  uint32_t bin;
  if (e.gap > int64_t{l}) {
    e.gap -= l;
    bin = m;
    if constexpr (kKind == T6AecBin::kAdaptive) adaptOwn(false);
  } else {
    T6Aec_LessProbable(e, in, l);
    bin = 1 - m;
    if constexpr (kKind == T6AecBin::kAdaptive) adaptOwn(true);
  }
  if constexpr (kKind == T6AecBin::kPaired) {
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
      : ctx_(ctx), in_(ctx.aec), s_(ctx.aec.state), contexts_(ctx.aecContexts) {}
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
  // Whether the engine has loaded more than 8 bytes beyond the payload, or a string has failed.
  ZORIK_ALWAYS_INLINE bool Overrun() const { return s_.cursor > in_.lastCursor; }
  T6AecContext* Contexts() const { return contexts_; }
  void Fail() { ctx_.aec.lastCursor = -1; }
  T6DecContext& Context() { return ctx_; }

 private:
  T6DecContext& ctx_;
  const T6AecEngine& in_;
  T6AecState s_;
  T6AecContext* const contexts_;
};

}  // namespace zorik::t6
