// Start of the binary arithmetic decoder, and its slow ways.
#include "t6/arithmetic_engine.h"

namespace zorik::t6 {

uint64_t T6Aec_TailBytes(const T6AecEngine& in, uint64_t byte) {
  uint64_t word = 0;
  for (uint64_t i = byte; i < byte + 8; ++i) word = word << 8 | (i < in.size ? in.data[i] : 0);
  return word;
}

T6AecShifted T6Aec_NormaliseSlowly(const T6AecEngine& in, uint64_t window, int64_t bitPos,
                                   int64_t forced) {
  for (int64_t count = 0;; ++count) {
    if (count >= forced) {
      if (window >> 63 != 0) return {window, count};
      if (window >> kT6AecWindowStream == 0 && T6Aec_Cursor(bitPos + count, 0) > in.lastCursor) {
        return {window, count};
      }
    }
    window = window << 1 | T6Aec_StreamBits(in, bitPos + kT6AecWindowStream + count) >> 63;
  }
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
  const auto start = static_cast<int64_t>(8 * startByte);
  const int64_t bitPos = start + 64 - kT6AecWindowStream;
  const T6AecShifted first = T6Aec_NormaliseSlowly(e, T6Aec_StreamBits(e, start), bitPos, 0);
  const auto valueT = static_cast<uint32_t>(first.window >> kT6AecWindowStream) & 255;
  e.state = {256 * first.shift - valueT + 255, T6Aec_Cursor(bitPos + first.shift, valueT)};
}

bool AecOverrun(const T6DecContext& ctx) { return ctx.aec.state.cursor > ctx.aec.lastCursor; }

}  // namespace zorik::t6
