// Every form of the motion-compensation kernels against the portable one, for every fraction and
// shape, on exactly sized buffers.
#include "h264/dsp/dsp.h"
#include "support/kernel_check.h"

namespace zorik {
namespace {

using namespace h264;
using namespace test;

// A vector with the given fraction (quarter luma or eighth chroma samples) and a small integer
// part either way, so that the block reads from all around its position.
void RandomVector(KernelTrial& trial, int fraction, int unit, int16_t (&mv)[2]) {
  mv[0] = static_cast<int16_t>(unit * trial.Int(-2, 2) + fraction % unit);
  mv[1] = static_cast<int16_t>(unit * trial.Int(-2, 2) + fraction / unit);
}

TEST(H264MotionKernels, LumaFormsAgree) {
  // The 6-tap filter reaches 2 samples before and 3 after, beyond the two samples of the vector.
  constexpr int kBefore = 4, kAfter = 5;
  CompareKernelForms(
      H264Dec_MakeDspTable, kSse2Forms,
      [](const H264DspTable& table, KernelTrial& trial) {
        for (int shape = 0; shape < kShapes; ++shape) {
          const int w = kShapeWidth[shape], h = kShapeHeight[shape];
          for (int fraction = 0; fraction < 16; ++fraction) {
            const Block src = trial.Samples(w + kBefore + kAfter, h + kBefore + kAfter);
            const Block dst = trial.Samples(w, h);
            int16_t mv[2];
            RandomVector(trial, fraction, 4, mv);
            const MotionKernel kernel =
                trial.Flag() ? table.putLuma[shape] : table.averageLuma[shape];
            kernel(src.data + kBefore * src.stride + kBefore, dst.data, src.stride, dst.stride, mv);
          }
        }
      },
      20);
}

TEST(H264MotionKernels, ChromaFormsAgree) {
  // Two pairs a side for the vector, one more pair and row for the interpolation.
  constexpr int kBefore = 2, kAfter = 3;
  CompareKernelForms(
      H264Dec_MakeDspTable, kSse2Forms,
      [](const H264DspTable& table, KernelTrial& trial) {
        for (int shape = 0; shape < kShapes; ++shape) {
          const int bytes = kShapeWidth[shape], rows = kShapeHeight[shape] / 2;
          for (int fraction = 0; fraction < 64; ++fraction) {
            const Block src =
                trial.Samples(bytes + 2 * (kBefore + kAfter), rows + kBefore + kAfter);
            const Block dst = trial.Samples(bytes, rows);
            int16_t mv[2];
            RandomVector(trial, fraction, 8, mv);
            const MotionKernel kernel =
                trial.Flag() ? table.putChroma[shape] : table.averageChroma[shape];
            kernel(src.data + kBefore * src.stride + 2 * kBefore, dst.data, src.stride, dst.stride,
                   mv);
          }
        }
      },
      20);
}

}  // namespace
}  // namespace zorik
