// The kernel tables of one bit depth and processor. Portable kernels fill every slot first.
#include "hevc/dsp/portable.h"

namespace zorik::hevc {
namespace {

// The run-time depth becomes a template argument here. No call argument can deduce it, so the
// lambda's call operator is named with it explicitly.
template <typename Table, typename Fill>
Table ForBitDepth(int bitDepth, Fill fill) {
  Table table{};
  switch (bitDepth) {
    case 9:
      fill.template operator()<9>(table);
      break;
    case 10:
      fill.template operator()<10>(table);
      break;
    // A depth other than 9 or 10 gets the 8-bit kernels; none is rejected.
    default:
      fill.template operator()<8>(table);
      break;
  }
  return table;
}

}  // namespace

HevcIntraFuncs HevcDec_InitIntraFuncs(int bitDepth, HevcCpuFlags cpu) {
  return ForBitDepth<HevcIntraFuncs>(bitDepth, [cpu]<int kBitDepth>(HevcIntraFuncs& table) {
    FillIntraKernels<kBitDepth>(table);
    // Has to follow the portable fill, which would otherwise overwrite the slots set here.
    if (cpu.sse4) FillIntraSse4Kernels<kBitDepth>(table);
  });
}

HevcDspFuncs HevcDec_InitDspFuncs(int bitDepth, HevcCpuFlags cpu) {
  return ForBitDepth<HevcDspFuncs>(bitDepth, [cpu]<int kBitDepth>(HevcDspFuncs& table) {
    // FillInterKernels writes two tables in one call; this one is dropped, and
    // HevcDec_InitRefFetch keeps it and drops the other.
    HevcRefFetchFuncs unused;
    FillTransformKernels<kBitDepth>(table);
    FillInterKernels<kBitDepth>(table, unused);
    FillLoopFilterKernels<kBitDepth>(table);
    if (cpu.sse4) {
      FillSse4Kernels<kBitDepth>(table);
      FillLoopFilterSse4Kernels<kBitDepth>(table);
    }
  });
}

HevcRefFetchFuncs HevcDec_InitRefFetch(int bitDepth, HevcCpuFlags) {
  return ForBitDepth<HevcRefFetchFuncs>(bitDepth, []<int kBitDepth>(HevcRefFetchFuncs& table) {
    HevcDspFuncs unused;
    FillInterKernels<kBitDepth>(unused, table);
  });
}

}  // namespace zorik::hevc
