// Start of the binary arithmetic decoder.
#include "t6/arithmetic_engine.h"

#include "common/arithmetic.h"

namespace zorik::t6 {
void T6Aec_InitContexts(T6DecContext& ctx) {
  for (int i = 0; i < kT6AecContexts; ++i) ctx.aecContexts[i] = kT6AecFreshContext;
  ctx.aecContexts[kT6AecEndOfSlice] = kT6AecEndOfSlicePreset;
}

// A macroblock's record is cleared as the macroblock starts (StartAecMbInfo): the elements
// read only neighbours of their own slice, so that clearing all records here would be the same.
void T6Aec_ClearMbInfo(T6DecContext& ctx) { ctx.prevQpDelta = 0; }

void T6Aec_Init(T6DecContext& ctx, uint64_t startByte) {
  T6AecEngine& e = ctx.aec;
  e = {};
  e.data = ctx.bits.data;
  e.size = ctx.bits.size;
  e.bitEnd = ctx.bits.bitEnd;
  e.state.nextByte = startByte;
  e.state.rangeKey = -255;
  // valueT starts at the first bit 1, with valueS counting the zeros before it.
  Refill(e.state, e);
  e.state.valueKey = ValueKey(e.state, ShiftSlowly(e.state, e, 0));
}

bool AecOverrun(const T6DecContext& ctx) {
  return ctx.aec.failed || PastEnd(ctx.aec.state, ctx.aec.bitEnd);
}

}  // namespace zorik::t6
