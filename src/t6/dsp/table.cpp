#include "common/kernel.h"
#include "t6/dsp/dsp.h"

namespace zorik::t6 {

T6DspTable MakeT6DspTable(CpuFeatures cpu) {
  T6DspTable table{};
  FillIntraPortable(table);
  FillInterPortable(table);
  FillTransformPortable(table);
  FillDeblockPortable(table);
  // The reference rows come into cache soon enough without a hint.
  table.prefetchLuma = Dsp_Nop<const uint8_t*, int, const uint8_t*>;
  table.prefetchChroma = Dsp_Nop<const uint8_t*, int, const uint8_t*>;
  if (cpu.sse2) {
    FillIntraSse2(table);
    FillInterSse2(table);
    FillTransformSse2(table);
    FillDeblockSse2(table);
  }
  return table;
}

}  // namespace zorik::t6
