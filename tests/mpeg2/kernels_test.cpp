/*
 * Checks the motion compensation and inverse transform kernels in two ways. Random trials run one
 * operation on every form and compare the outcome, which shows agreement but not correctness.
 * Fixed cases then hold each form to values worked out by hand, mainly where rounding or clamping
 * could go wrong. The transform cases share one set of blocks between two kernels, so their order
 * matters.
 */
#include "mpeg2/kernels.h"

#include <vector>

#include "support/kernel_check.h"

namespace zorik::mpeg2 {
namespace {

using namespace test;

const Mpeg2KernelTable& Table(CpuFeatures features) { return Mpeg2Dec_InitKernelTable(features); }

TEST(Mpeg2Kernels, MotionFormsAgree) {
  CompareKernelForms(Table, kSse2Forms, [](const Mpeg2KernelTable& table, KernelTrial& trial) {
    const Mpeg2Mc forms[] = {table.mcPut16, table.mcPut8, table.mcAvg16, table.mcAvg8};
    // Even entries of the table above are 16 wide and odd ones 8; reordering it would break the
    // buffer sizes below.
    const int form = trial.Int(0, 3), width = form % 2 == 0 ? 16 : 8;
    const int rows = trial.Int(1, 3) * 4, hx = trial.Int(0, 1), hy = trial.Int(0, 1);
    // One stride for both; the source holds the extra column and row of the half-sample positions,
    // no more.
    const int stride = 48;
    // The last row ends at its last sample instead of a full stride: 4 rows of 16 with both half
    // positions need 4 * 48 + 17 = 209 samples.
    uint8_t* src = trial.Values<uint8_t>((rows + hy - 1) * stride + width + hx, 0, 255);
    uint8_t* dst = trial.Values<uint8_t>((rows - 1) * stride + width, 0, 255);
    forms[form](src, dst, stride, rows, hx, hy);
  });
}

TEST(Mpeg2Kernels, TransformFormsAgree) {
  CompareKernelForms(Table, kSse2Forms, [](const Mpeg2KernelTable& table, KernelTrial& trial) {
    // The kernels take six blocks of 64, while the trial hands out one flat run of 384 values.
    auto* coefficients = reinterpret_cast<int16_t(*)[64]>(
        trial.Values<int16_t>(6 * 64, -2048, 2047, trial.Flag() ? Texture::kNoise : Texture::kAny));
    // Most blocks are sparse.
    if (trial.Flag()) {
      for (int i = 0; i < 6 * 64; ++i) {
        // Keeps about one coefficient in eight, so some 48 of the 384 survive.
        if (trial.Int(0, 7) != 0) coefficients[i / 64][i % 64] = 0;
      }
    }
    // Six blocks side by side fill the 48 columns. With a doubled stride the eight lines of a
    // block fall on rows 0 to 14, hence 16 rows.
    const Block frame = trial.Samples(48, 16);
    uint8_t* places[6];
    int32_t strides[6];
    for (int i = 0; i < 6; ++i) {
      places[i] = frame.data + 8 * i;
      strides[i] = trial.Flag() ? 2 * frame.stride : frame.stride;  // field or frame blocks
    }
    if (trial.Flag()) {
      table.idctPut6(coefficients, places, strides);
    } else {
      // The count may be anything from no block to all six.
      table.idctAdd(coefficients, places, strides, trial.Int(0, 6));
    }
  });
}

constexpr KernelForm kForms[] = {
    {"portable", kCpuPortable}, {"MMX", kCpuMmx}, {"SSE", kCpuSse}, {"SSE2", kCpuSse2}};

TEST(Mpeg2Kernels, SamplesOfEveryForm) {
  for (const KernelForm& kernelForm : kForms) {
    const Mpeg2KernelTable& table = Mpeg2Dec_InitKernelTable(kernelForm.features);
    const char* form = kernelForm.name;

    // Alternating 0 and 255 in both directions: the four-sample average rounds once, to 128.
    std::vector<uint8_t> checker(17 * 17), dst(17 * 16, 7);
    for (int i = 0; i < 17 * 17; ++i) checker[i] = (i % 17 + i / 17) % 2 ? 255 : 0;
    // Every 2 x 2 group holds two 0s and two 255s: (510 + 2) / 4 = 128. The stride of 17 leaves a
    // column beyond the 16 written, which must keep its 7.
    table.mcPut16(checker.data(), dst.data(), 17, 16, 1, 1);
    for (int i = 0; i < 17 * 16; ++i) EXPECT_EQ(dst[i], i % 17 < 16 ? 128 : 7) << form << " " << i;

    // Averaging rounds up, the same in both halves of a row.
    std::vector<uint8_t> ramp(17 * 2), average(16 * 1, 100);
    for (int i = 0; i < 34; ++i) ramp[i] = static_cast<uint8_t>(i % 17 * 3);
    table.mcAvg16(ramp.data(), average.data(), 17, 1, 1, 0);
    // The half-sample value is 3 * i + 2, then averaged with 100: column 0 gives (100 + 2 + 1) / 2
    // = 51 and column 15 gives (100 + 47 + 1) / 2 = 74.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(average[i], (100 + (6 * i + 3 + 1) / 2 + 1) / 2) << form;

    std::vector<uint8_t> ones(8, 1), twos(8, 2);
    table.mcAvg8(ones.data(), twos.data(), 8, 1, 0, 0);
    // (2 + 1 + 1) / 2 = 2; an average that rounds down would give 1.
    EXPECT_EQ(twos, std::vector<uint8_t>(8, 2)) << form;

    // An intra block at level 0 puts 0, an empty one 128; an empty residual changes nothing.
    alignas(16) int16_t blocks[6][64] = {};
    // A DC of -1024 is -128 per sample, which the level shift of 128 brings to 0.
    blocks[0][0] = -1024;
    std::vector<uint8_t> frame(6 * 8 * 8, 9);
    uint8_t* places[6];
    int32_t strides[6];
    for (int i = 0; i < 6; ++i) {
      places[i] = frame.data() + 64 * i;
      strides[i] = 8;
    }
    table.idctPut6(blocks, places, strides);
    for (int i = 0; i < 6 * 64; ++i) EXPECT_EQ(frame[i], i < 64 ? 0 : 128) << form << " " << i;
    // The blocks are not refilled, so this relies on idctPut6 having zeroed them. A leftover -128
    // in block 0 would clamp at 0 and stay hidden in the samples; the check of the coefficients
    // below covers what they cannot show.
    table.idctAdd(blocks, places, strides, 6);
    for (int i = 0; i < 6 * 64; ++i) EXPECT_EQ(frame[i], i < 64 ? 0 : 128) << form << " " << i;
    for (const auto& block : blocks) {
      EXPECT_EQ(std::vector<int16_t>(block, block + 64), std::vector<int16_t>(64)) << form;
    }
  }
}

}  // namespace
}  // namespace zorik::mpeg2
