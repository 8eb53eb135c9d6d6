// Every SSE2 kernel against its portable twin, and the worked values that catch a misreading of
// the filters.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/kernel_check.h"
#include "t6/dsp/deblock.h"
#include "t6/dsp/dsp.h"

namespace zorik::t6 {
namespace {

using namespace test;

// Tests the kernels of T6DspTable in two ways. CompareKernelForms hands a table and a KernelTrial
// to a lambda, which draws random input and calls kernels from that table; no draw depends on the
// table, so the portable and the SSE2 form can be given the same work. T6KernelValues then runs
// fixed inputs with results worked out by hand on both forms, which catches an error that the two
// forms share.
constexpr int kMargin = 3;  // the luma filters reach 2 samples before and 3 after a block

TEST(T6Kernels, LumaPredictionFormsAgree) {
  CompareKernelForms(
      MakeT6DspTable, kSse2Forms,
      [](const T6DspTable& table, KernelTrial& trial) {
        for (int fraction = 0; fraction < kT6Fractions; ++fraction) {
          for (const int size : {8, 16}) {
            const T6LumaMcFn put =
                size == 8 ? table.lumaPut8x8[fraction] : table.lumaPut16x16[fraction];
            const T6LumaMcFn avg =
                size == 8 ? table.lumaAvg8x8[fraction] : table.lumaAvg16x16[fraction];
            const Block src = trial.Samples(size + 2 * kMargin, size + 2 * kMargin);
            const Block dst = trial.Samples(size + 2 * kMargin, size + 2 * kMargin);
            // Three rows down and three samples in. The same offset and src.stride serve the
            // destination too, so both areas must be drawn with equal dimensions.
            const int origin = kMargin * src.stride + kMargin;
            (trial.Flag() ? put : avg)(dst.data + origin, src.data + origin, src.stride);
          }
        }
      },
      40);
}

TEST(T6Kernels, IntraPredictionFormsAgree) {
  CompareKernelForms(MakeT6DspTable, kSse2Forms, [](const T6DspTable& table, KernelTrial& trial) {
    const uint8_t* top = trial.Values<uint8_t>(20, 0, 255);
    const uint8_t* left = trial.Values<uint8_t>(20, 0, 255);
    // The mode's range depends on kind, which is drawn first: a mode outside its family's range
    // would index past the table.
    const int kind = trial.Int(0, 2), mode = trial.Int(0, kind == 1 ? kT6ChromaModes - 1 : 7);
    const Block dst = trial.Samples(16, 8);
    const T6IntraFn kernel = kind == 0   ? table.intraLuma8x8[mode]
                             : kind == 1 ? table.intraChroma[mode]
                                         : table.intraLuma4x4[mode];
    kernel(dst.data, top, left, dst.stride);
  });
}

TEST(T6Kernels, ChromaPredictionFormsAgree) {
  CompareKernelForms(MakeT6DspTable, kSse2Forms, [](const T6DspTable& table, KernelTrial& trial) {
    const int size = trial.Flag() ? 4 : 8;
    // Blocks at any alignment: a right-hand block pair of a macroblock lies 8 bytes past one.
    const int shift = trial.Int(0, 15);
    const Block src = trial.Samples(2 * size + 2 + shift, size + 1);
    const Block dst = trial.Samples(2 * size + 2 + shift, size + 1);
    // The source has only one pair and one row to spare, so the whole-sample part of a vector must
    // not move the read position; a caller has to apply it to src beforehand.
    const int16_t mv[2] = {static_cast<int16_t>(trial.Int(-64, 64)),
                           static_cast<int16_t>(trial.Int(-64, 64))};
    const bool put = trial.Flag();
    const T6ChromaMcFn kernel = size == 4 ? (put ? table.chromaPut4x4 : table.chromaAvg4x4)
                                          : (put ? table.chromaPut8x8 : table.chromaAvg8x8);
    // Source first, unlike the luma kernels, which take the destination first. Both pointers have
    // the same type, so the compiler accepts a swap.
    kernel(src.data + shift, dst.data + shift, src.stride, mv);
  });
}

// Mostly coefficients of real blocks, sometimes values that overflow every intermediate. Blocks
// of only a DC coefficient, and of coefficients in the first rows only, take short paths.
int32_t* Coefficients(KernelTrial& trial) {
  // INT32_MAX rather than INT32_MIN, because the range is negated for its lower end and -INT32_MIN
  // overflows.
  const int limit = trial.Int(0, 3) == 0 ? INT32_MAX : trial.Int(1, 4000);
  int32_t* c = trial.Values<int32_t>(64, -limit, limit);
  const int shape = trial.Int(0, 3), rows = trial.Int(1, 8);
  for (int i = 1; i < 64; ++i) {
    // Shape 0 keeps only the DC, which the loop never touches. Shape 1 clears everything from the
    // drawn row on, so rows = 3 clears from index 24. Elsewhere about one coefficient in four
    // survives.
    if (shape == 0 || (shape == 1 && i >= 8 * rows) || trial.Int(0, 3) != 0) c[i] = 0;
  }
  return c;
}

TEST(T6Kernels, TransformFormsAgree) {
  CompareKernelForms(MakeT6DspTable, kSse2Forms, [](const T6DspTable& table, KernelTrial& trial) {
    int32_t* coeffs = Coefficients(trial);
    switch (trial.Int(0, 2)) {
      case 0: {
        const Block dst = trial.Samples(8, 8);
        table.idct8x8Add(dst.data, coeffs, dst.stride);
        break;
      }
      case 1: {
        // Rows of 12 for a block 8 wide leave four zeros after each row, where a kernel that
        // ignores the stride or writes too far leaves traces.
        int16_t* residual = trial.Values<int16_t>(8 * 12, 0, 0);
        table.idct8x8Chroma(residual, coeffs, 12);
        break;
      }
      default: {
        const Block dst = trial.Samples(4, 4);
        table.idct4x4Add(dst.data, coeffs, dst.stride);
      }
    }
  });
}

TEST(T6Kernels, ChromaResidualFormsAgree) {
  CompareKernelForms(MakeT6DspTable, kSse2Forms, [](const T6DspTable& table, KernelTrial& trial) {
    // Up to 300 either way carries sums beyond both ends of 0 to 255, so the forms must also agree
    // on clipping.
    int16_t* residual = trial.Values<int16_t>(128, -300, 300);
    const Block pred = trial.Samples(16, 8);
    const Block dst = trial.Samples(16, 8);
    if (trial.Flag()) {
      table.chromaAddResidual(residual, pred.data, pred.data, pred.stride, pred.stride);
    } else {
      // The strides come in the opposite order to the pointers: the destination's, then the
      // prediction's.
      table.chromaAddResidual(residual, pred.data, dst.data, dst.stride, pred.stride);
    }
  });
}

TEST(T6Kernels, LoopFilterFormsAgree) {
  CompareKernelForms(MakeT6DspTable, kSse2Forms, [](const T6DspTable& table, KernelTrial& trial) {
    const int kind = trial.Int(0, 3);
    // The filters act only where steps across the edge are small, so noise alone would mostly
    // leave the samples as they are; smooth areas reach the filtering itself. The edge at row 8,
    // column 8 leaves exactly 16 rows below it.
    const Block area = trial.Samples(32, 24, trial.Flag() ? Texture::kSmooth : Texture::kAny);
    uint8_t* edge = area.data + 8 * area.stride + 8;
    const bool extreme = trial.Int(0, 7) == 0;
    // Scaled thresholds wrap to -2^31 at absurd bit depths.
    const auto wide = [&](int high) {
      return trial.Int(0, 7) == 0 ? INT32_MIN : trial.Int(-5, high);
    };
    const int alpha = extreme ? wide(1 << 30) : trial.Int(0, 300);
    const int beta = extreme ? wide(1 << 20) : trial.Int(0, 30);
    const int indexA = extreme ? trial.Int(-100, 100) : trial.Int(10, 55);
    // The threshold is shifted by bitDepth - 8, so a depth of 80 asks for a shift of 72, wider
    // than an int. The forms must agree even there.
    const int bitDepth = extreme ? trial.Int(8, 80) : 8;
    int bs0 = trial.Int(0, 3), bs1 = trial.Int(0, 3);
    if (trial.Flag()) bs1 = bs0;
    const T6DeblockFn kernels[4] = {table.deblockLumaVert, table.deblockLumaHor,
                                    table.deblockChromaVert, table.deblockChromaHor};
    kernels[kind](edge, area.stride, alpha, beta, indexA, bs0, bs1, bitDepth);
  });
}

// A whole macroblock's edges, thresholds drawn as the edge kernels' above.
TEST(T6Kernels, MacroblockLoopFilterFormsAgree) {
  CompareKernelForms(MakeT6DspTable, kSse2Forms, [](const T6DspTable& table, KernelTrial& trial) {
    const Texture texture = trial.Flag() ? Texture::kSmooth : Texture::kAny;
    // Luma and chroma with one stride: the macroblock and 8 samples or 4 pairs around it.
    const Block luma = trial.Samples(32, 28, texture);
    const Block chroma = trial.Samples(32, 16, texture);
    const bool extreme = trial.Int(0, 7) == 0;
    const auto wide = [&](int high) {
      return trial.Int(0, 7) == 0 ? INT32_MIN : trial.Int(-5, high);
    };
    const auto thresholds = [&] {
      // Braces evaluate their elements from left to right, so the draws come in a fixed order; the
      // arguments of a function call would not guarantee that.
      return T6EdgeThresholds{extreme ? wide(1 << 30) : trial.Int(0, 300),
                              extreme ? wide(1 << 20) : trial.Int(0, 30),
                              extreme ? trial.Int(-100, 100) : trial.Int(10, 55)};
    };
    const auto strengths = [&] {
      const auto first = static_cast<uint8_t>(trial.Int(0, 3));
      return T6EdgeStrengths{first, trial.Flag() ? first : static_cast<uint8_t>(trial.Int(0, 3))};
    };
    T6MbDeblock mb;
    mb.luma = luma.data + 8 * luma.stride + 8;
    mb.chroma = chroma.data + 4 * chroma.stride + 8;
    mb.stride = luma.stride;
    mb.bitDepthLuma = extreme ? trial.Int(8, 80) : 8;
    mb.bitDepthChroma = extreme ? trial.Int(8, 80) : 8;
    mb.lumaLeft = thresholds(), mb.lumaTop = thresholds();
    mb.lumaInner = trial.Flag() ? mb.lumaLeft : thresholds();
    mb.chromaLeft = thresholds();
    mb.chromaTop = trial.Flag() ? mb.chromaLeft : thresholds();
    mb.left = strengths(), mb.innerVertical = strengths();
    mb.top = strengths(), mb.innerHorizontal = strengths();
    mb.blocks4x4 = trial.Int(0, 5) == 0;
    // A slice of one QP: each plane's edges share thresholds, made ready once; the per-edge
    // thresholds then go unread.
    T6PlaneThresholds lumaPlan, chromaPlan;
    if (trial.Flag()) {
      // The plan has the bit depth worked into it, so it must be made after mb.bitDepthLuma is set
      // and from that same value.
      lumaPlan = T6PlanThresholds(thresholds(), mb.bitDepthLuma);
      chromaPlan = T6PlanThresholds(thresholds(), mb.bitDepthChroma);
      // The macroblock keeps only pointers, so the plans are declared outside this branch to live
      // until deblockMb has run.
      mb.lumaPlan = &lumaPlan, mb.chromaPlan = &chromaPlan;
    }
    table.deblockMb(mb);
  });
}

// The worked values, on every form.
class T6KernelValues : public testing::TestWithParam<CpuFeatures> {
 protected:
  T6DspTable table = MakeT6DspTable(GetParam());
};

// Three slots hold no kernel in any form; the prefetch hooks are there and do nothing.
TEST_P(T6KernelValues, EmptySlotsAndPrefetchHooks) {
  EXPECT_EQ(table.emptySlot15, nullptr);
  EXPECT_EQ(table.emptySlots58And59[0], nullptr);
  EXPECT_EQ(table.emptySlots58And59[1], nullptr);
  ASSERT_NE(table.prefetchLuma, nullptr);
  ASSERT_NE(table.prefetchChroma, nullptr);
  uint8_t rows[4 * 80] = {};
  table.prefetchLuma(rows + 64, 80, rows);
  table.prefetchChroma(rows + 64, 80, rows);
  EXPECT_EQ(std::count(std::begin(rows), std::end(rows), 0), 4 * 80);
}

TEST_P(T6KernelValues, LumaEdgeFilters) {
  constexpr uint8_t kUntouched[8] = {70, 70, 70, 70, 80, 80, 80, 80};
  // With tC0 = 1 and both sides smooth, tC = 1 + 1 + 1 = 3. The raw change (4 * 10 - 10 + 4) >> 3
  // = 4 is cut to 3, which gives 73 and 77. For p1, (70 + 75 - 2 * 70) >> 1 = 2 is cut to 1, which
  // gives 71.
  constexpr uint8_t kNormal[8] = {70, 70, 71, 73, 77, 79, 80, 80};
  const struct {
    const char* reason;
    int alpha, bs0, bs1;
    // Null where all 16 rows are expected to look like lower.
    const uint8_t* upper;  // rows 0 to 7
    uint8_t lower[8];      // rows 8 to 15
    int bitDepth = 8;
  } kCases[] = {
      {"normal filter: p1 and q1 corrections clip to tC0",
       20,
       1,
       1,
       kNormal,
       {70, 70, 71, 73, 77, 79, 80, 80}},
      {"strong filter, steep edge: only p0 and q0 change",
       20,
       3,
       3,
       nullptr,
       {70, 70, 70, 73, 78, 80, 80, 80}},
      {"strong filter, smooth sides", 40, 3, 3, nullptr, {70, 71, 73, 74, 76, 78, 79, 80}},
      {"a second half of strength 3 alone is filtered normally",
       20,
       0,
       3,
       kUntouched,
       {70, 70, 71, 73, 77, 79, 80, 80}},
      // tC0 = 1 << 31 reads as -2^31, so the lower bound of each clip lies above its upper
      // one, which wins: p1 and p0 fall to 0, q0 rises to 255 and q1 falls to 0.
      {"a tC0 of -2^31 at bit depth 39", 20, 1, 1, nullptr, {70, 70, 0, 0, 255, 0, 80, 80}, 39},
  };
  for (const auto& c : kCases) {
    uint8_t rows[16][16];
    for (auto& row : rows) {
      std::memset(row, 70, 8);
      std::memset(row + 8, 80, 8);
    }
    // Beta 6 and indexA 20 are the same for every case, and so is the step of 10. Between the two
    // cases where both halves have strength 3, only alpha, 20 or 40, decides whether the edge
    // counts as steep.
    table.deblockLumaVert(&rows[0][8], 16, c.alpha, 6, 20, c.bs0, c.bs1, c.bitDepth);
    for (int y = 0; y < 16; ++y) {
      const uint8_t* after = y < 8 && c.upper ? c.upper : c.lower;
      EXPECT_EQ(std::vector<uint8_t>(rows[y] + 4, rows[y] + 12),
                std::vector<uint8_t>(after, after + 8))
          << c.reason << ", row " << y;
    }
  }
}

TEST_P(T6KernelValues, DiagonalPositionsRoundOnce) {
  // H = 85 and C = 680 in every row: the quarter position is (64 * 10 + 680 + 64) >> 7 = 10,
  // though the rounded centre is 11.
  uint8_t area[24][24];
  // Each row repeats 7, 10, 10, 8. Reads before column 0 land in the end of the previous row,
  // which continues the pattern because 24 is a multiple of 4.
  for (auto& row : area) {
    std::memset(row, 10, 24);
    for (int x = 0; x < 24; x += 4) row[x] = 7, row[x + 3] = 8;
  }
  uint8_t centre[8 * 24], diagonal[8 * 24];
  table.lumaPut8x8[2 + 4 * 2](centre, &area[8][1], 24);
  // Averaging the sample 10 with the rounded centre 11 would give (10 + 11 + 1) >> 1 = 11, so a
  // kernel that rounds twice fails here.
  table.lumaPut8x8[1 + 4 * 1](diagonal, &area[8][1], 24);
  EXPECT_EQ(centre[0], 11);
  EXPECT_EQ(diagonal[0], 10);
}

TEST_P(T6KernelValues, TransformBases) {
  // A DC of 256 adds 1, so 2048 would add 8 as a DC; the first frequency weights that by 12/8,
  // 10/8, 6/8 and 3/8, then the same negated in reverse.
  const struct {
    const char* reason;
    int index;
    int32_t coefficient;
    int added[8];
  } kCases[] = {
      {"DC below half a step adds nothing", 0, 127, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"DC of half a step adds 1", 0, 128, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"the first horizontal frequency", 1, 2048, {12, 10, 6, 3, -3, -6, -10, -12}},
  };
  alignas(16) int32_t coeffs[64] = {};
  for (const auto& c : kCases) {
    uint8_t block[8 * 8];
    std::memset(block, 128, sizeof block);
    // Only one coefficient is set and nothing is reset between cases: each case, and the 4x4 block
    // below, relies on the kernel having cleared the array.
    coeffs[c.index] = c.coefficient;
    table.idct8x8Add(block, coeffs, 8);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(block[x] - 128, c.added[x]) << c.reason;
    for (const int32_t left : coeffs) EXPECT_EQ(left, 0) << "the kernel clears its coefficients";
  }
  uint8_t small[4 * 4];
  std::memset(small, 128, sizeof small);
  coeffs[0] = 32;
  table.idct4x4Add(small, coeffs, 4);
  EXPECT_EQ(small[15], 129) << "a 4x4 DC of 32 adds (16 * 32 + 512) >> 10";
}

INSTANTIATE_TEST_SUITE_P(Forms, T6KernelValues, testing::Values(kCpuPortable, kCpuSse2),
                         [](const testing::TestParamInfo<CpuFeatures>& info) {
                           return info.param.sse2 ? "Sse2" : "Portable";
                         });

}  // namespace
}  // namespace zorik::t6
