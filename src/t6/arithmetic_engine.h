// The decision of the binary arithmetic decoder, inline for the element readers. The range and
// the offset of the coded value are each an exponent and an 8-bit fraction, and each context's
// probability a 10-bit logarithm, so that a decision needs no multiplication. The engine holds
// the offset less the range as one number, so that the more probable bin is a compare and a
// subtraction, and the offset's fraction with the stream's next bits in a 64-bit window, so that
// the less probable one renormalises by a count of leading zeros.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>

#include "common/arithmetic.h"
#include "common/compiler.h"
#include "t6/context.h"

namespace zorik::t6 {

// valueT's nine bits, its leading one included, stand in bits 63 to 55 of the window.
inline constexpr int kT6AecValueTBits = 9;
inline constexpr int kT6AecValueTShift = 64 - kT6AecValueTBits;

constexpr int64_t T6Aec_Cursor(int64_t bitPos, int windowBits) { return bitPos * 256 + windowBits; }
constexpr int T6Aec_WindowBits(int64_t cursor) { return static_cast<int>(cursor & 255); }

// The largest cursor of an engine that has loaded no more than 8 bytes beyond the payload: the
// bits it has taken end in byte (bitEnd + 64) / 8 or before.
constexpr int64_t T6Aec_LastCursor(int64_t bitEnd) {
  return T6Aec_Cursor((bitEnd + 64) & ~int64_t{7}, 255);
}

// The eight bytes from `byte` on where some lie beyond the input: those read as zeros.
uint64_t T6Aec_TailBytes(const T6AecEngine& in, uint64_t byte);

// Whole bytes into the free low bits of the window, zeros beyond the input. Inline, so that an
// element's engine never has its address taken and can stay in registers.
ZORIK_ALWAYS_INLINE void T6Aec_Refill(T6AecState& e, const T6AecEngine& in) {
  const int bits = T6Aec_WindowBits(e.cursor);
  // The window's bits end on a byte boundary, kT6AecValueTBits before the cursor's position.
  const auto byte = static_cast<uint64_t>((e.cursor >> 8) - kT6AecValueTBits + bits) >> 3;
  const uint64_t word =
      byte + 8 <= in.size ? LoadBigEndian64(in.data + byte) : T6Aec_TailBytes(in, byte);
  // Refills come with fewer than 40 bits kept, so the shift is below 64.
  e.window |= word >> bits;
  e.cursor += (64 - bits) & ~7;
}

// The window and cursor after the bits that renormalise the offset, and their number.
struct T6AecShifted {
  uint64_t window;
  int64_t cursor, shift;
};

// Takes bits into the window one at a time, as the decoder does: `forced` of them, then on until
// its leading bit is set, stopping once past the end while valueT is all zeros. The slow way, for
// differences with more leading zeros than bits at hand.
T6AecShifted T6Aec_NormaliseSlowly(uint64_t window, int64_t cursor, const T6AecEngine& in,
                                   int forced);

// A range r of 1 to 510 renormalised: doubled n times to 256 or more, as its fraction less 256n.
inline constexpr auto kT6AecRenormalised = [] {
  std::array<int32_t, 512> renormalised{};
  for (int r = 1; r < 512; ++r) {
    const int doublings = std::countl_zero(static_cast<uint32_t>(r)) - 23;
    renormalised[r] = (r << doublings & 255) - 256 * doublings;
  }
  return renormalised;
}();

// The less probable bin, on the range L = `l` (1 to 255): the range of the more probable one
// comes off the offset, and both are renormalised. With kAtHandOnly, false and the state untouched
// where the bin needs more bits than the window holds.
template <bool kAtHandOnly = false>
ZORIK_ALWAYS_INLINE bool T6Aec_LessProbable(T6AecState& e, const T6AecEngine& in, uint32_t l) {
  // With 40 bits or more at hand every renormalisation but one of 31 zeros or more has its bits.
  if (T6Aec_WindowBits(e.cursor) < 40) [[unlikely]] {
    if constexpr (kAtHandOnly) return false;
    T6Aec_Refill(e, in);
  }
  const auto valueT = static_cast<uint32_t>(e.window >> kT6AecValueTShift) & 255;
  // The range's fraction before the decision, t1, and after taking L off it, t2 = u & 255,
  // with a borrow from its exponent when L exceeds t1. Its exponent less the offset's is `key`
  // >> 8 before the decision and u >> 8 after it, so the range of the more probable bin has a
  // greater exponent than the offset (a carry) when u is negative.
  const int64_t key = e.gap + valueT;
  const auto t1 = static_cast<uint32_t>(key) & 255;
  const int64_t u = key - l;
  const int carry = u < 0;
  // The range of the less probable bin, renormalised: its fraction less 256 times its doublings.
  const int32_t range = kT6AecRenormalised[t1 < l ? t1 + l : l];
  // The offset less that range doubles with the range, then until its ninth bit is set, so the
  // leading zeros of the difference give all the doublings at once. Doublings that the range
  // needs beyond them drop valueT's bits above the ninth.
  const uint64_t mpsRange = (static_cast<uint64_t>(u) << kT6AecValueTShift | uint64_t{1} << 63);
  const uint64_t difference = e.window - (mpsRange >> carry);
  const int forced = carry - (range >> 8);
  // The lowest bit cannot decide: a difference with that many zeros goes the slow way.
  const int zeros = std::countl_zero(difference | 1);
  int64_t shift;
  if (zeros <= T6Aec_WindowBits(e.cursor) - kT6AecValueTBits) [[likely]] {
    shift = std::max(zeros, forced);
    // valueT's ninth bit is one: after the forced doublings of a damaged offset it stands for
    // the bits above it that they dropped.
    e.window = difference << shift | uint64_t{1} << 63;
    // The bit position moves on by `shift`, and as many bits leave the window.
    e.cursor += shift * 255;
  } else {
    if constexpr (kAtHandOnly) return false;
    const T6AecShifted slowly = T6Aec_NormaliseSlowly(difference, e.cursor, in, forced);
    e.window = slowly.window;
    e.cursor = slowly.cursor;
    shift = slowly.shift;
  }
  const auto nextT = static_cast<uint32_t>(e.window >> kT6AecValueTShift) & 255;
  // valueS is the doublings beyond the forced ones; the new range has exponent 0 and the
  // fraction that renormalising left.
  e.gap = 256 * (shift - carry) + range - nextT;
  return true;
}

// The same out of line, on the state where it is stored: one copy serves the elements of few bins.
void T6Aec_LessProbableStored(T6AecState& e, const T6AecEngine& in, uint32_t l);

// Where an element's reader keeps the state of the decisions.
enum class T6AecHold {
  kRegisters,  // in locals, with the less probable bin inline
  kStore,      // in the decoder context, with the less probable bin out of line
};

template <T6AecHold kHold>
ZORIK_ALWAYS_INLINE void T6Aec_LessProbableBin(T6AecState& e, const T6AecEngine& in, uint32_t l) {
  if constexpr (kHold == T6AecHold::kRegisters) {
    T6Aec_LessProbable(e, in, l);
  } else {
    T6Aec_LessProbableStored(e, in, l);
  }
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

// The state after a decision, by whether the bin was the less probable one (bit 12 of the index)
// and lgPmps and cycno (bits 0 to 11): XORed into the state, it adapts them and flips mps where
// it must. A state with bit 12 replaced by bin XOR mps is its index; the table leaves mps out so
// that it stays small in the cache.
inline constexpr int kT6AecLpsIndex = T6AecContext::kStates / 2;
inline constexpr auto kT6AecNextState = [] {
  std::array<uint16_t, T6AecContext::kStates> next{};
  for (int index = 0; index < T6AecContext::kStates; ++index) {
    const T6AecContext from{static_cast<uint16_t>(index & (kT6AecLpsIndex - 1))};
    next[index] =
        static_cast<uint16_t>(AdaptContext(from, index >= kT6AecLpsIndex).state ^ from.state);
  }
  return next;
}();

// The adaptation of a context state after bin `bin`: the state XOR bin << 12 is its index.
ZORIK_ALWAYS_INLINE uint32_t AdaptedState(uint32_t state, uint32_t bin) {
  return state ^ kT6AecNextState[state ^ bin << 12];
}

ZORIK_ALWAYS_INLINE void UpdateContext(T6AecContext& c, bool lps) {
  c.state = static_cast<uint16_t>(AdaptedState(c.state, c.Mps() ^ lps));
}

enum class T6AecBin { kAdaptive, kFrozen, kPaired };

// lgPmps by a state's low ten bits, which hold it rotated by two.
inline constexpr auto kT6AecLgPmps = [] {
  std::array<uint16_t, 1024> lg{};
  for (int bits = 0; bits < 1024; ++bits) {
    lg[bits] = static_cast<uint16_t>(T6AecContext{static_cast<uint16_t>(bits)}.LgPmps());
  }
  return lg;
}();

ZORIK_ALWAYS_INLINE uint32_t LgPmpsOf(uint32_t state) { return kT6AecLgPmps[state & 1023]; }

// One bin against context c; a paired bin against the mean of c and `second`, and adapts both. A
// frozen decision adapts no context.
template <T6AecBin kKind = T6AecBin::kAdaptive, T6AecHold kHold = T6AecHold::kRegisters>
ZORIK_ALWAYS_INLINE uint32_t T6Aec_DecodeBin(T6AecState& e, const T6AecEngine& in, T6AecContext& c,
                                             T6AecContext& second) {
  // On 32-bit copies of the states: no partial-register work on the 16-bit fields.
  const uint32_t state = c.state;
  uint32_t m = state >> 12, l = state & 255;
  uint32_t other = 0;
  if constexpr (kKind == T6AecBin::kPaired) {
    other = second.state;
    const uint32_t g1 = LgPmpsOf(state), g2 = LgPmpsOf(other);
    if (((state ^ other) >> 12) == 0) {
      l = (g1 + g2) >> 3;
    } else if (g1 >= g2) {
      m = other >> 12;
      l = (1023 - ((g1 - g2) >> 1)) >> 2;
    } else {
      l = (1023 - ((g2 - g1) >> 1)) >> 2;
    }
  }
  uint32_t bin;
  if (e.gap > int64_t{l}) {
    e.gap -= l;
    bin = m;
    // Without a pair the decision's own context is the less probable one exactly when bin != m.
    if constexpr (kKind == T6AecBin::kAdaptive) {
      c.state = static_cast<uint16_t>(state ^ kT6AecNextState[state & (kT6AecLpsIndex - 1)]);
    }
  } else {
    T6Aec_LessProbableBin<kHold>(e, in, l);
    bin = 1 - m;
    if constexpr (kKind == T6AecBin::kAdaptive) {
      c.state = static_cast<uint16_t>(state ^ kT6AecNextState[state | kT6AecLpsIndex]);
    }
  }
  if constexpr (kKind == T6AecBin::kPaired) {
    c.state = static_cast<uint16_t>(AdaptedState(state, bin));
    second.state = static_cast<uint16_t>(AdaptedState(other, bin));
  }
  return bin;
}

// The state of a slice's decisions for the length of one element: in locals, so that it stays in
// registers and goes back into the decoder context at the end, or where it is stored, for
// elements of few bins. The input's fields are read only where bits come in.
template <T6AecHold kHold>
class T6AecReaderOf {
 public:
  explicit T6AecReaderOf(T6DecContext& ctx)
      : ctx_(ctx), in_(ctx.aec), s_(ctx.aec.state), contexts_(ctx.aecContexts) {}
  ~T6AecReaderOf() {
    if constexpr (kHold == T6AecHold::kRegisters) ctx_.aec.state = s_;
  }
  T6AecReaderOf(const T6AecReaderOf&) = delete;

  ZORIK_ALWAYS_INLINE uint32_t Bin(int index) { return Bin(contexts_[index]); }
  // A bin against a context that the caller holds.
  ZORIK_ALWAYS_INLINE uint32_t Bin(T6AecContext& context) {
    return T6Aec_DecodeBin<T6AecBin::kAdaptive, kHold>(s_, in_, context, context);
  }
  ZORIK_ALWAYS_INLINE uint32_t Frozen(int index) {
    return T6Aec_DecodeBin<T6AecBin::kFrozen, kHold>(s_, in_, contexts_[index], contexts_[index]);
  }
  // A frozen bin on context 331, the equiprobable one, or 326, the end of slice. A damaged
  // enhancement flag can walk into them and adapt them, so they are read from the store.
  ZORIK_ALWAYS_INLINE uint32_t Equiprobable() { return Frozen(kT6AecEquiprobable); }
  ZORIK_ALWAYS_INLINE uint32_t EndOfSlice() { return Frozen(kT6AecEndOfSlice); }
  // A bin against the pair of `first` and `second`.
  ZORIK_ALWAYS_INLINE uint32_t Paired(T6AecContext& first, T6AecContext& second) {
    return T6Aec_DecodeBin<T6AecBin::kPaired, kHold>(s_, in_, first, second);
  }
  // Bins on one context until one differs from kContinuing, asking `more` after each that does
  // not; false when `more` said no. The context's state stays in a register for the string.
  template <uint32_t kContinuing = 0, typename More>
  ZORIK_ALWAYS_INLINE bool RunOn(T6AecContext& context, More&& more) {
    uint32_t state = context.state;
    bool closed;
    for (;;) {
      const uint32_t l = state & 255;
      if (s_.gap > int64_t{l}) {
        s_.gap -= l;
        // The more probable value, which an adaptation after it never flips.
        state ^= kT6AecNextState[state & (kT6AecLpsIndex - 1)];
        closed = (state & kT6AecLpsIndex) != kContinuing * kT6AecLpsIndex;
      } else {
        closed = (state & kT6AecLpsIndex) == kContinuing * kT6AecLpsIndex;
        T6Aec_LessProbableBin<kHold>(s_, in_, l);
        state ^= kT6AecNextState[state | kT6AecLpsIndex];
      }
      if (closed || !more()) break;
    }
    context.state = static_cast<uint16_t>(state);
    return closed;
  }
  // `read` of the decoder context, on the stored state: for the rare strings, so that their bins
  // need no copy of the less probable bin inline.
  template <typename Read>
  ZORIK_ALWAYS_INLINE auto OnStore(Read&& read) {
    if constexpr (kHold == T6AecHold::kRegisters) ctx_.aec.state = s_;
    const auto result = read(ctx_);
    if constexpr (kHold == T6AecHold::kRegisters) s_ = ctx_.aec.state;
    return result;
  }
  // Whether the engine has loaded more than 8 bytes beyond the payload, or a string has failed.
  ZORIK_ALWAYS_INLINE bool Overrun() const { return s_.cursor > in_.lastCursor; }
  T6AecContext* Contexts() const { return contexts_; }
  void Fail() { ctx_.aec.lastCursor = -1; }
  T6DecContext& Context() { return ctx_; }

 private:
  T6DecContext& ctx_;
  const T6AecEngine& in_;
  std::conditional_t<kHold == T6AecHold::kRegisters, T6AecState, T6AecState&> s_;
  T6AecContext* const contexts_;
};

using T6AecReader = T6AecReaderOf<T6AecHold::kRegisters>;
using T6AecStoredReader = T6AecReaderOf<T6AecHold::kStore>;

}  // namespace zorik::t6
