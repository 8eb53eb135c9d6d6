// Start of the binary arithmetic decoder, and its slow ways.
#include "t6/arithmetic_engine.h"

namespace zorik::t6 {

uint64_t T6Aec_TailBytes(const T6AecEngine& in, uint64_t byte) {
  uint64_t word = 0;
  for (uint64_t i = byte; i < byte + 8; ++i) word = word << 8 | (i < in.size ? in.data[i] : 0);
  return word;
}

T6AecShifted T6Aec_NormaliseSlowly(uint64_t window, int64_t cursor, const T6AecEngine& in,
                                   int forced) {
  T6AecState e{0, window, cursor};
  for (int64_t count = 0;; ++count) {
    if (T6Aec_WindowBits(e.cursor) <= kT6AecValueTBits) T6Aec_Refill(e, in);
    if (count >= forced) {
      if (e.window >> 63 != 0) return {e.window, e.cursor, count};
      if (e.window >> kT6AecValueTShift == 0 && e.cursor > in.lastCursor) {
        return {e.window, e.cursor, count};
      }
    }
    e.window <<= 1;
    e.cursor += 255;
  }
}

namespace {

ZORIK_NO_INLINE void LessProbableInFull(T6AecState& e, const T6AecEngine& in, uint32_t l) {
  T6AecState local = e;
  T6Aec_LessProbable(local, in, l);
  e = local;
}

}  // namespace

// Without calls where the window holds the bits, so that the common way needs no frame. One copy
// for all: link-time optimisation must not inline it.
ZORIK_NO_INLINE void T6Aec_LessProbableStored(T6AecState& e, const T6AecEngine& in, uint32_t l) {
  if (!T6Aec_LessProbable<true>(e, in, l)) [[unlikely]]
    LessProbableInFull(e, in, l);
}

void T6Aec_InitContexts(T6DecContext& ctx) {
  for (int i = 0; i < kT6AecContexts; ++i) ctx.aecContexts[i] = kT6AecFreshContext;
  ctx.aecContexts[kT6AecEndOfSlice] = kT6AecEndOfSlicePreset;
}

// A macroblock's record is cleared as the macroblock starts (StartAecMbInfo): the elements
// read only neighbours of their own slice, so that clearing all records here would be the same.
void T6Aec_ClearMbInfo(T6DecContext& ctx) { ctx.prevQpDelta = 0; }

void T6Aec_Init(T6DecContext& ctx, uint64_t startByte) {
  T6AecEngine& e = ctx.aec;
  e.data = ctx.bits.data;
  e.size = ctx.bits.size;
  e.lastCursor = T6Aec_LastCursor(ctx.bits.bitEnd);
  // valueT starts at the first bit 1, with valueS counting the zeros before it; the range is
  // exponent 0, fraction 255.
  e.state.window = 0;
  e.state.cursor = T6Aec_Cursor(static_cast<int64_t>(8 * startByte) + kT6AecValueTBits, 0);
  T6Aec_Refill(e.state, e);
  const T6AecShifted first = T6Aec_NormaliseSlowly(e.state.window, e.state.cursor, e, 0);
  e.state.window = first.window;
  e.state.cursor = first.cursor;
  const auto valueT = static_cast<int64_t>(e.state.window >> kT6AecValueTShift & 255);
  e.state.gap = 256 * first.shift - valueT + 255;
}

bool AecOverrun(const T6DecContext& ctx) { return ctx.aec.state.cursor > ctx.aec.lastCursor; }

}  // namespace zorik::t6
