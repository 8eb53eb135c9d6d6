/*
 * Checks the 8x8 inverse DCT in its C, MMX and SSE2 forms under two roundings. Fixed cases pin the
 * C code: single row passes, whole DC-only blocks, then put and add on samples. FormsAgree feeds
 * random blocks to the forms that MakeForms wraps in one IdctForms, which ties the SIMD results to
 * the C code.
 */
#include "common/idct8x8.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/idct8x8_mmx.h"
#include "common/idct8x8_sse2.h"
#include "support/kernel_check.h"

namespace zorik {
namespace {

using namespace test;
using Row = std::array<int16_t, 8>;
using Rounding = IdctRounding;

// The columns end with a division by 64, so the 32 in row 0 is half a unit of the result. Rows 3
// and 4 get the same input under both roundings: the rounder 1203 lifts 18 to 19 in row 3 and 10
// to 11 in row 4.
TEST(Idct8x8, RowPass) {
  const struct {
    const char* reason;
    Rounding rounding;
    int index;
    Row in, out;
  } kCases[] = {
      {"row 0 of zeros carries the column rounding",
       Rounding::kVideo,
       0,
       {},
       Row{32, 32, 32, 32, 32, 32, 32, 32}},
      {"rows 1 and 2 of zeros give 1", Rounding::kJpeg, 1, {}, Row{1, 1, 1, 1, 1, 1, 1, 1}},
      {"rows 1 and 2 of zeros give 1", Rounding::kVideo, 2, {}, Row{1, 1, 1, 1, 1, 1, 1, 1}},
      {"video row 4 has no rounder",
       Rounding::kVideo,
       4,
       {0, 0, 1},
       Row{10, 4, -5, -11, -11, -5, 4, 10}},
      {"JPEG row 4 has 1203", Rounding::kJpeg, 4, {0, 0, 1}, Row{11, 4, -4, -10, -10, -4, 4, 11}},
      {"video row 3 has 1203", Rounding::kVideo, 3, {2}, Row{19, 19, 19, 19, 19, 19, 19, 19}},
      {"JPEG row 3 has none", Rounding::kJpeg, 3, {2}, Row{18, 18, 18, 18, 18, 18, 18, 18}},
      {"sums wrap at 32 bits before they saturate",
       Rounding::kVideo,
       1,
       {-32768, 0, -32768, 0, -32768, 0, -32768, 0},
       Row{32767, 32767, -32768, -32768, -32768, -32768, 32767, 32767}},
  };
  // In the last case all four nonzero inputs are negative, and sample 0 weights them all
  // positively, so its true sum is far below zero; the 32-bit wrap turns it into 32767.
  for (const auto& c : kCases) {
    Row row = c.in;
    if (c.rounding == Rounding::kVideo) {
      Idct8x8Row_C<Rounding::kVideo>(row.data(), c.index);
    } else {
      Idct8x8Row_C<Rounding::kJpeg>(row.data(), c.index);
    }
    EXPECT_EQ(row, c.out) << c.reason;
  }
}

// Rows of the unclipped output of a block whose only coefficient is its DC.
std::array<Row, 8> DcOnly(Rounding rounding, int16_t dc) {
  alignas(16) int16_t block[64] = {dc};
  if (rounding == Rounding::kVideo) {
    Idct8x8_C<Rounding::kVideo>(block);
  } else {
    Idct8x8_C<Rounding::kJpeg>(block);
  }
  std::array<Row, 8> rows;
  for (int i = 0; i < 64; ++i) rows[i / 8][i % 8] = block[i];
  return rows;
}

// A DC-only block comes out as DC / 8, such as 1024 / 8 = 128. 1828 / 8 = 228.5 is a tie, which
// the ones that empty rows take from the row pass settle differently from row to row. For -32768
// the result is -32768 / 64 = -512, not -4096, since the column sum saturates at 16 bits first.
TEST(Idct8x8, DcOnlyBlocks) {
  const auto flat = [](int16_t value) {
    return Row{value, value, value, value, value, value, value, value};
  };
  const struct {
    const char* reason;
    Rounding rounding;
    int16_t dc;
    std::array<Row, 8> out;
  } kCases[] = {
      {"DC 8 is 1",
       Rounding::kVideo,
       8,
       {flat(1), flat(1), flat(1), flat(1), flat(1), flat(1), flat(1), flat(1)}},
      {"the level shift of JPEG",
       Rounding::kJpeg,
       1024,
       {flat(128), flat(128), flat(128), flat(128), flat(128), flat(128), flat(128), flat(128)}},
      {"DC mod 8 = 4 is not flat",
       Rounding::kJpeg,
       1828,
       {flat(229), flat(229), flat(229), flat(228), flat(228), flat(229), flat(229), flat(229)}},
      {"the columns saturate before they shift",
       Rounding::kVideo,
       -32768,
       {flat(-512), flat(-512), flat(-512), flat(-512), flat(-512), flat(-512), flat(-512),
        flat(-512)}},
  };
  for (const auto& c : kCases) EXPECT_EQ(DcOnly(c.rounding, c.dc), c.out) << c.reason;
}

TEST(Idct8x8, PutAndAddClipAndClearTheBlock) {
  const struct {
    const char* reason;
    int16_t dc;
    uint8_t put;    // with the bias of 128
    uint8_t added;  // to a prediction of 100
  } kCases[] = {
      {"an intra block at level 0", -1024, 0, 0},
      {"an empty block", 0, 128, 100},
      {"DC 8", 8, 129, 101},
      {"above the range", 8 * 300, 255, 255},
  };
  // DC 8 * 300 stands for 300, so 428 and 400 both clip to 255. DC -1024 stands for -128, which
  // the bias brings to 0, while 100 - 128 = -28 clips to 0.
  for (const auto& c : kCases) {
    alignas(16) int16_t block[64] = {c.dc};
    // Rows are 12 apart but 8 wide, so the four bytes after each row reveal a write beyond it.
    std::vector<uint8_t> samples(8 * 12, 7);
    Idct8x8Put_C<Rounding::kVideo, 128>(block, samples.data(), 12);
    for (int i = 0; i < 8 * 12; ++i) {
      EXPECT_EQ(samples[i], i % 12 < 8 ? c.put : 7) << c.reason << ", sample " << i;
    }
    EXPECT_EQ(std::vector<int16_t>(block, block + 64), std::vector<int16_t>(64)) << c.reason;
    // Put has cleared the block, so the DC must be set again before Add.
    block[0] = c.dc;
    samples.assign(8 * 12, 100);
    Idct8x8Add_C<Rounding::kVideo>(block, samples.data(), 12);
    for (int i = 0; i < 8 * 12; ++i) {
      EXPECT_EQ(samples[i], i % 12 < 8 ? c.added : 100) << c.reason << ", sample " << i;
    }
    EXPECT_EQ(std::vector<int16_t>(block, block + 64), std::vector<int16_t>(64)) << c.reason;
  }
}

// The three entry points of one instruction set. The transform works in place and leaves unclipped
// values; put and add clear the block after use.
struct IdctForms {
  void (*transform)(int16_t* block);
  void (*put)(int16_t* block, uint8_t* dst, ptrdiff_t stride);
  void (*add)(int16_t* block, uint8_t* dst, ptrdiff_t stride);
};

template <Rounding kRounding, bool kSkipZeroRows>
void TransformSse2(int16_t* block) {
  __m128i rows[8];
  Idct8x8_Sse2<kRounding, kSkipZeroRows>(block, rows);
  for (int i = 0; i < 8; ++i) simd::PutAligned(block + 8 * i, rows[i]);
}

template <Rounding kRounding>
void TransformMmx(int16_t* block) {
  __m64 left[8], right[8];
  Idct8x8_Mmx<kRounding>(block, left, right);
  for (int i = 0; i < 8; ++i) {
    std::memcpy(block + 8 * i, &left[i], 8);
    std::memcpy(block + 8 * i + 4, &right[i], 8);
  }
  // MMX registers share the x87 register file, so later floating-point code could go wrong without
  // this reset.
  _mm_empty();
}

template <Rounding kRounding, int kBias, bool kSkipZeroRows>
IdctForms MakeForms(CpuFeatures cpu) {
  // SSE2 comes first, so a CPU with both flags gets this form. kSkipZeroRows reaches only this
  // branch; the MMX and C forms are the same with and without it.
  if (cpu.sse2) {
    return {TransformSse2<kRounding, kSkipZeroRows>,
            [](int16_t* block, uint8_t* dst, ptrdiff_t stride) {
              Idct8x8Put_Sse2<kRounding, kBias, kSkipZeroRows>(block, dst, stride);
            },
            [](int16_t* block, uint8_t* dst, ptrdiff_t stride) {
              Idct8x8Add_Sse2<kRounding, kSkipZeroRows>(block, dst, stride);
            }};
  }
  if (cpu.mmx) {
    return {TransformMmx<kRounding>,
            [](int16_t* block, uint8_t* dst, ptrdiff_t stride) {
              Idct8x8Put_Mmx<kRounding, kBias>(block, dst, stride);
              _mm_empty();
            },
            [](int16_t* block, uint8_t* dst, ptrdiff_t stride) {
              Idct8x8Add_Mmx<kRounding>(block, dst, stride);
              _mm_empty();
            }};
  }
  return {Idct8x8_C<kRounding>, Idct8x8Put_C<kRounding, kBias>, Idct8x8Add_C<kRounding>};
}

// Coefficients of every size: a few of a real block, or any 16-bit values.
int16_t* Coefficients(KernelTrial& trial) {
  if (trial.Flag()) return trial.Values<int16_t>(64, -32768, 32767);
  int16_t* block = trial.Values<int16_t>(64, 0, 0);
  const int limit = trial.Flag() ? 2048 : 256;
  // Positions may repeat, so a block can hold fewer nonzero values than draws. So few values often
  // leave whole rows at zero, which is what the row-skipping form has to meet.
  for (int i = trial.Int(1, 12); i > 0; --i)
    block[trial.Int(0, 63)] = static_cast<int16_t>(trial.Int(-limit, limit - 1));
  return block;
}

// The SSE2 form that skips the row pass of trailing zero rows is compared as well.
template <Rounding kRounding, int kBias, bool kSkipZeroRows = false>
void CompareForms() {
  CompareKernelForms(
      MakeForms<kRounding, kBias, kSkipZeroRows>, kSse2Forms,
      [](const IdctForms& forms, KernelTrial& trial) {
        // Each call draws new coefficients, since put and add clear theirs. Add takes the samples
        // that put wrote as its prediction.
        forms.transform(Coefficients(trial));
        const Block dst = trial.Samples(8, 8);
        forms.put(Coefficients(trial), dst.data, dst.stride);
        forms.add(Coefficients(trial), dst.data, dst.stride);
      },
      2000);
}

TEST(Idct8x8, FormsAgree) {
  CompareForms<Rounding::kVideo, 128>();
  CompareForms<Rounding::kVideo, 0>();
  CompareForms<Rounding::kJpeg, 0>();
  CompareForms<Rounding::kVideo, 0, true>();
  CompareForms<Rounding::kJpeg, 0, true>();
}

}  // namespace
}  // namespace zorik
