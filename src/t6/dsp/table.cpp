#include "t6/dsp/dsp.h"

namespace zorik {

T6DspTable MakeT6DspTable(CpuFeatures) {
  T6DspTable table{};
  T6Dsp_FillIntraPortable(table);
  T6Dsp_FillInterPortable(table);
  T6Dsp_FillTransformPortable(table);
  T6Dsp_FillDeblockPortable(table);
  return table;
}

}  // namespace zorik
