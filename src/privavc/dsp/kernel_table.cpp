#include "privavc/dsp/kernels.h"

namespace zorik::privavc {

PrivAvcKernelTable MakePrivAvcKernelTable(CpuFeatures features) {
  PrivAvcKernelTable table = {
      .idct4x4Add = portable::Idct4x4Add,
      .idct8x8As4x4Add = portable::Idct8x8As4x4Add,
      .idct8x8Add = portable::Idct8x8Add,
      .chromaIdctAdd = portable::ChromaIdctAdd,
      .lumaMc = {portable::LumaMcBilinear, portable::LumaMc6Tap, portable::LumaMc4Tap},
      .chromaMc8x8 = portable::ChromaMc8x8,
      .average16x16 = portable::Average16x16,
      .average8x8 = portable::Average8x8,
      .deblockMacroblockLegacy = portable::DeblockMacroblockLegacy,
      .deblockMacroblock = portable::DeblockMacroblock,
      .lineAverage = portable::LineAverage,
  };
  if (features.sse2) {
    table.idct4x4Add = sse2::Idct4x4Add;
    table.idct8x8As4x4Add = sse2::Idct8x8As4x4Add;
    table.idct8x8Add = sse2::Idct8x8Add;
    table.chromaIdctAdd = sse2::ChromaIdctAdd;
    table.lumaMc[kLumaBilinear] = sse2::LumaMcBilinear;
    table.lumaMc[kLuma6Tap] = sse2::LumaMc6Tap;
    table.lumaMc[kLuma4Tap] = sse2::LumaMc4Tap;
    table.chromaMc8x8 = sse2::ChromaMc8x8;
    table.average16x16 = sse2::Average16x16;
    table.average8x8 = sse2::Average8x8;
    table.deblockMacroblockLegacy = sse2::DeblockMacroblockLegacy;
    table.deblockMacroblock = sse2::DeblockMacroblock;
    table.lineAverage = sse2::LineAverage;
  }
  return table;
}

}  // namespace zorik::privavc
