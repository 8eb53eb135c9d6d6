/*
 * Checks the SSE2 form of the chroma splitter against the C form on random blocks, and the block
 * fetch at positions outside a plane against values worked out by hand.
 */
#include "common/plane.h"

#include "support/kernel_check.h"

namespace zorik {
namespace {

using namespace test;

TEST(Plane, ChromaSplitFormsAgree) {
  const auto form = [](CpuFeatures cpu) { return cpu.sse2 ? Dsp_SplitCbCr_Sse2 : Dsp_SplitCbCr_C; };
  CompareKernelForms(form, kSse2Forms, [](SplitCbCrFn split, KernelTrial& trial) {
    // Pair counts that are no multiple of a vector leave a remainder to split.
    const int pairs = trial.Int(1, 70), rows = trial.Int(1, 4);
    const Block src = trial.Samples(2 * pairs, rows);
    uint8_t* cb = trial.Values<uint8_t>(pairs * rows, 0, 255);
    uint8_t* cr = trial.Values<uint8_t>(pairs * rows, 0, 255);
    split(src.data, cb, cr, pairs, rows, src.stride);
  });
}

TEST(Plane, AFetchBeyondTheEdgeRepeatsIt) {
  const uint8_t samples[] = {1, 2, 3, 4, 5, 6};
  const PlaneView<uint8_t> plane{samples, 3, 3, 2};
  const struct {
    int x, y;
    std::vector<uint8_t> block;
  } kCases[] = {
      {-1, 0, {1, 1, 2, 3, 3, 4, 4, 5, 6, 6}},
      {1, -1, {2, 3, 3, 3, 3, 2, 3, 3, 3, 3}},
      {-900, 900, std::vector<uint8_t>(10, 4)},
      {900, -900, std::vector<uint8_t>(10, 3)},
  };
  // Column and row are clamped separately: at (-1, 0) columns -1 to 3 read as 0, 0, 1, 2, 2, which
  // gives 1 1 2 3 3 and 4 4 5 6 6. Far outside, one corner sample fills the block.
  for (const auto& c : kCases) {
    std::vector<uint8_t> block(10);
    FetchClampedBlock(plane, c.x, c.y, 5, 2, block.data(), 5);
    EXPECT_EQ(block, c.block) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace zorik
