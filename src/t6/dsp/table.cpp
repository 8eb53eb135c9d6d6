#include "t6/dsp/dsp.h"

namespace zorik {

T6DspTable MakeT6DspTable(CpuFeatures cpu) {
  T6DspTable table{};
  T6Dsp_FillIntraPortable(table);
  T6Dsp_FillInterPortable(table);
  T6Dsp_FillTransformPortable(table);
  T6Dsp_FillDeblockPortable(table);
  if (cpu.sse2) {
    T6Dsp_FillIntraSse2(table);
    T6Dsp_FillInterSse2(table);
    T6Dsp_FillTransformSse2(table);
    T6Dsp_FillDeblockSse2(table);
  }
  return table;
}

}  // namespace zorik
