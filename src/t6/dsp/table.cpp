#include "t6/dsp/dsp.h"

namespace zorik::t6 {

T6DspTable MakeT6DspTable(CpuFeatures cpu) {
  T6DspTable table{};
  FillIntraPortable(table);
  FillInterPortable(table);
  FillTransformPortable(table);
  FillDeblockPortable(table);
  if (cpu.sse2) {
    FillIntraSse2(table);
    FillInterSse2(table);
    FillTransformSse2(table);
    FillDeblockSse2(table);
  }
  return table;
}

}  // namespace zorik::t6
