// Quarter-sample luma and eighth-sample chroma prediction, put or averaged into the destination.
#include <algorithm>

#include "common/arithmetic.h"
#include "common/kernel.h"
#include "t6/dsp/dsp.h"
#include "t6/dsp/inter_family.h"

namespace zorik::t6 {
namespace {

// The three one-dimensional filters, at the sample `p` points to; kStep steps along the filter.
enum class Tap { kHalf, kQuarter, kThreeQuarter };

// Steps are counted in elements of T, so one body filters bytes along a row or a column and the
// int sums of the two-stage positions. The taps add up to 8 for the half-sample filter and 128 for
// the other two, which is the gain that every later shift has to remove.
template <Tap kTap, typename T>
inline int Filter(const T* p, ptrdiff_t step) {
  // The cast widens bytes before they are multiplied; already widened sums pass through unchanged.
  const auto at = [&](int i) { return static_cast<int>(p[i * step]); };
  // Symmetric filter over offsets -1 to 2, centred between samples 0 and 1.
  if constexpr (kTap == Tap::kHalf) return 5 * (at(0) + at(1)) - at(-1) - at(2);
  // The quarter filter leans on sample 0 and reads offsets -2 to 2. The three-quarter filter below
  // is its mirror image, leans on sample 1 and reads -1 to 3, so the two need different margins
  // around the block.
  if constexpr (kTap == Tap::kQuarter)
    return -at(-2) - 2 * at(-1) + 96 * at(0) + 42 * at(1) - 7 * at(2);
  return -7 * at(-1) + 42 * at(0) + 96 * at(1) - 2 * at(2) - at(3);
}

// Meant for fractions 1 to 3 only. A 0 would fall through to the three-quarter filter, so callers
// branch away whole-sample axes before asking.
constexpr Tap TapOf(int fraction) {
  return fraction == 1 ? Tap::kQuarter : fraction == 2 ? Tap::kHalf : Tap::kThreeQuarter;
}

// Normalises a one-dimensional sum: halves by 8, the others by 128.
template <Tap kTap>
inline int Normalise(int sum) {
  // Adding half the divisor rounds to nearest: a flat area of 100 gives (800 + 4) >> 3 = 100. The
  // sum can be negative next to a sharp edge: samples 255, 0, 0, 255 give -510 and then -64, hence
  // the clip that follows in the caller.
  return kTap == Tap::kHalf ? (sum + 4) >> 3 : (sum + 64) >> 7;
}

// A tag that is never defined; it only selects this set of kernels. Its place in the unnamed
// namespace makes the instances local to this source file, so they cannot clash with a family
// built on another tag.
struct Portable;
using Kernels = InterKernels<Portable>;

}  // namespace

// One N x N block at fraction (kDx, kDy), every sum exact and normalised once, then clipped.
template <>
template <int kSize, int kDx, int kDy, Store kStore>
void Kernels::Luma(uint8_t* dst, const uint8_t* src, int stride) {
  // Whole-sample position: no filter runs, so nothing outside the block is read and no clip is
  // needed.
  if constexpr (kDx == 0 && kDy == 0) {
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) StoreSample<kStore>(dst[y * stride + x], src[y * stride + x]);
    }
  } else if constexpr (kDy == 0) {
    // Horizontal only. Across a 16-wide block the quarter filter reads columns -2 to 17 and the
    // three-quarter filter -1 to 18, while no row outside the block is touched.
    constexpr Tap kTap = TapOf(kDx);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const int value = Normalise<kTap>(Filter<kTap>(src + y * stride + x, 1));
        StoreSample<kStore>(dst[y * stride + x], ClipSample(value));
      }
    }
  } else if constexpr (kDx == 0) {
    constexpr Tap kTap = TapOf(kDy);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        // Same filter with the stride as its step, so the margin is now rows above and below.
        // Source and destination must not overlap, because a row is written before later rows are
        // filtered from their neighbours.
        const int value = Normalise<kTap>(Filter<kTap>(src + y * stride + x, stride));
        StoreSample<kStore>(dst[y * stride + x], ClipSample(value));
      }
    }
  } else {
    // Horizontal sums of rows -2 to kSize + 2: half-sample sums, except for the positions whose
    // vertical stage is the half-sample filter over quarter or three-quarter sums.
    constexpr int kRows = kSize + 5;
    // True for fractions (1, 2) and (3, 2) alone. There the longer filter runs along the rows and
    // the half-sample filter down the columns; (2, 1) and (2, 3) do the reverse.
    constexpr bool kHorizontalOuter = kDy == 2 && kDx != 2;
    int sums[kRows][kSize];
    // All five extra rows are filtered at every two-dimensional position, so source rows -2 to
    // kSize + 2 must be readable even where the vertical half-sample filter uses only -1 to kSize
    // + 1.
    for (int r = 0; r < kRows; ++r) {
      const uint8_t* row = src + (r - 2) * stride;
      for (int x = 0; x < kSize; ++x) {
        // Sums stay unrounded and need an int: the positive quarter taps alone can reach 138 * 255
        // = 35190, beyond 16 bits.
        sums[r][x] =
            kHorizontalOuter ? Filter<TapOf(kDx)>(row + x, 1) : Filter<Tap::kHalf>(row + x, 1);
      }
    }
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        // Row r of the sums holds source row r - 2, so y + 2 is the row of the output sample. The
        // vertical step is kSize, the width of the sums array, and not the plane's stride.
        const int* column = &sums[y + 2][x];
        int value;
        if constexpr (kDx == 2 && kDy == 2) {
          // Two half-sample stages have a gain of 8 * 8 = 64, removed in one rounding shift.
          value = (Filter<Tap::kHalf>(column, kSize) + 32) >> 6;
        } else if constexpr (kHorizontalOuter) {
          // Gain 128 * 8 = 1024: a flat 100 becomes 12800, then 102400, and (102400 + 512) >> 10
          // is 100 again.
          value = (Filter<Tap::kHalf>(column, kSize) + 512) >> 10;
        } else if constexpr (kDx == 2) {
          // The same gain of 1024 with the stages swapped: half-sample sums first, the longer
          // filter down the column.
          value = (Filter<TapOf(kDy)>(column, kSize) + 512) >> 10;
        } else {
          // Diagonal: the centre sum plus 64 times the integer sample nearest the position.
          const int nearest = src[(y + (kDy == 3)) * stride + x + (kDx == 3)];
          // The centre sum already carries a gain of 64, so weighting the integer sample by 64
          // makes an even mean over 128. With a nearest sample of 120 and a centre sum of 6400,
          // (7680 + 6400 + 64) >> 7 is 110. For (3, 1) the nearest sample is one to the right, for
          // (1, 3) one below, for (3, 3) both.
          value = (64 * nearest + Filter<Tap::kHalf>(column, kSize) + 64) >> 7;
        }
        // The clip comes before the store, so in the averaging form a sample in range is what
        // meets the earlier prediction in the destination.
        StoreSample<kStore>(dst[y * stride + x], ClipSample(value));
      }
    }
  }
}

// H.264 8.4.2.2.2 applied to the interleaved plane: both components at once, 2 bytes apart.
template <>
template <int kSize, Store kStore>
void Kernels::Chroma(const uint8_t* src, uint8_t* dst, int stride, const int16_t* mv) {
  // The mask also suits negative vectors: -3 & 7 is 5, which is right when the source pointer was
  // moved by the vector rounded down, here to -1.
  const int fx = mv[0] & 7, fy = mv[1] & 7;
  // The weights always total 64. For fx = 2 and fy = 4 they are 24, 8, 24 and 8.
  const int a = (8 - fx) * (8 - fy), b = fx * (8 - fy), c = (8 - fx) * fy, d = fx * fy;
  for (int y = 0; y < kSize; ++y, src += stride, dst += stride) {
    // kSize counts Cb/Cr pairs, so a row is twice as many bytes.
    for (int i = 0; i < 2 * kSize; ++i) {
      // The pair to the right and the row below are read even when their weights are 0, so they
      // must be readable for whole-sample vectors too.
      const int value =
          (a * src[i] + b * src[i + 2] + c * src[i + stride] + d * src[i + stride + 2] + 32) >> 6;
      // No clip is needed: the weights are never negative, and (64 * 255 + 32) >> 6 is still 255.
      StoreSample<kStore>(dst[i], value);
    }
  }
}

namespace {

// The table's names of the instances; the slot of a fraction is dx + 4 dy.
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc00_C = Kernels::Luma<16, 0, 0, Store::kPut>;
// The digits after Mc are the horizontal, then the vertical fraction, matching the second and
// third template arguments.
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc10_C = Kernels::Luma<16, 1, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc20_C = Kernels::Luma<16, 2, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc30_C = Kernels::Luma<16, 3, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc01_C = Kernels::Luma<16, 0, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc11_C = Kernels::Luma<16, 1, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc21_C = Kernels::Luma<16, 2, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc31_C = Kernels::Luma<16, 3, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc02_C = Kernels::Luma<16, 0, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc12_C = Kernels::Luma<16, 1, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc22_C = Kernels::Luma<16, 2, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc32_C = Kernels::Luma<16, 3, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc03_C = Kernels::Luma<16, 0, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc13_C = Kernels::Luma<16, 1, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc23_C = Kernels::Luma<16, 2, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc33_C = Kernels::Luma<16, 3, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc00_C = Kernels::Luma<8, 0, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc10_C = Kernels::Luma<8, 1, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc20_C = Kernels::Luma<8, 2, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc30_C = Kernels::Luma<8, 3, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc01_C = Kernels::Luma<8, 0, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc11_C = Kernels::Luma<8, 1, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc21_C = Kernels::Luma<8, 2, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc31_C = Kernels::Luma<8, 3, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc02_C = Kernels::Luma<8, 0, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc12_C = Kernels::Luma<8, 1, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc22_C = Kernels::Luma<8, 2, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc32_C = Kernels::Luma<8, 3, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc03_C = Kernels::Luma<8, 0, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc13_C = Kernels::Luma<8, 1, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc23_C = Kernels::Luma<8, 2, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc33_C = Kernels::Luma<8, 3, 3, Store::kPut>;
// Averaging forms, which read the destination as well, so it must already hold the first
// prediction.
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc00_C = Kernels::Luma<16, 0, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc10_C = Kernels::Luma<16, 1, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc20_C = Kernels::Luma<16, 2, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc30_C = Kernels::Luma<16, 3, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc01_C = Kernels::Luma<16, 0, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc11_C = Kernels::Luma<16, 1, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc21_C = Kernels::Luma<16, 2, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc31_C = Kernels::Luma<16, 3, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc02_C = Kernels::Luma<16, 0, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc12_C = Kernels::Luma<16, 1, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc22_C = Kernels::Luma<16, 2, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc32_C = Kernels::Luma<16, 3, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc03_C = Kernels::Luma<16, 0, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc13_C = Kernels::Luma<16, 1, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc23_C = Kernels::Luma<16, 2, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc33_C = Kernels::Luma<16, 3, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc00_C = Kernels::Luma<8, 0, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc10_C = Kernels::Luma<8, 1, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc20_C = Kernels::Luma<8, 2, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc30_C = Kernels::Luma<8, 3, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc01_C = Kernels::Luma<8, 0, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc11_C = Kernels::Luma<8, 1, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc21_C = Kernels::Luma<8, 2, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc31_C = Kernels::Luma<8, 3, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc02_C = Kernels::Luma<8, 0, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc12_C = Kernels::Luma<8, 1, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc22_C = Kernels::Luma<8, 2, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc32_C = Kernels::Luma<8, 3, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc03_C = Kernels::Luma<8, 0, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc13_C = Kernels::Luma<8, 1, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc23_C = Kernels::Luma<8, 2, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc33_C = Kernels::Luma<8, 3, 3, Store::kAverage>;
// Chroma needs one instance per size and store mode, since the fraction is taken from the vector
// at run time. The source comes before the destination here, the reverse of luma.
constexpr T6ChromaMcFn T6Dsp_ChromaPut4x4_C = Kernels::Chroma<4, Store::kPut>;
constexpr T6ChromaMcFn T6Dsp_ChromaPut8x8_C = Kernels::Chroma<8, Store::kPut>;
constexpr T6ChromaMcFn T6Dsp_ChromaAvg4x4_C = Kernels::Chroma<4, Store::kAverage>;
constexpr T6ChromaMcFn T6Dsp_ChromaAvg8x8_C = Kernels::Chroma<8, Store::kAverage>;

}  // namespace

// Overwrites its slots unconditionally and leaves the rest of the table alone, so faster kernels
// have to be filled in afterwards.
void FillInterPortable(T6DspTable& table) {
  // Position in the list is the slot, with the horizontal fraction running fastest: Mc21 is entry
  // 6 and Mc12 entry 9. All entries share one type, so a swap would compile and silently predict
  // from the wrong position.
  const T6LumaMcFn lumaPut16x16[kT6Fractions] = {
      T6Dsp_LumaPut16x16Mc00_C, T6Dsp_LumaPut16x16Mc10_C, T6Dsp_LumaPut16x16Mc20_C,
      T6Dsp_LumaPut16x16Mc30_C, T6Dsp_LumaPut16x16Mc01_C, T6Dsp_LumaPut16x16Mc11_C,
      T6Dsp_LumaPut16x16Mc21_C, T6Dsp_LumaPut16x16Mc31_C, T6Dsp_LumaPut16x16Mc02_C,
      T6Dsp_LumaPut16x16Mc12_C, T6Dsp_LumaPut16x16Mc22_C, T6Dsp_LumaPut16x16Mc32_C,
      T6Dsp_LumaPut16x16Mc03_C, T6Dsp_LumaPut16x16Mc13_C, T6Dsp_LumaPut16x16Mc23_C,
      T6Dsp_LumaPut16x16Mc33_C};
  // The copy length comes from the local array. An initialiser list that is too short would still
  // compile and leave null pointers in the last slots.
  std::ranges::copy(lumaPut16x16, table.lumaPut16x16);
  const T6LumaMcFn lumaPut8x8[kT6Fractions] = {
      T6Dsp_LumaPut8x8Mc00_C, T6Dsp_LumaPut8x8Mc10_C, T6Dsp_LumaPut8x8Mc20_C,
      T6Dsp_LumaPut8x8Mc30_C, T6Dsp_LumaPut8x8Mc01_C, T6Dsp_LumaPut8x8Mc11_C,
      T6Dsp_LumaPut8x8Mc21_C, T6Dsp_LumaPut8x8Mc31_C, T6Dsp_LumaPut8x8Mc02_C,
      T6Dsp_LumaPut8x8Mc12_C, T6Dsp_LumaPut8x8Mc22_C, T6Dsp_LumaPut8x8Mc32_C,
      T6Dsp_LumaPut8x8Mc03_C, T6Dsp_LumaPut8x8Mc13_C, T6Dsp_LumaPut8x8Mc23_C,
      T6Dsp_LumaPut8x8Mc33_C};
  std::ranges::copy(lumaPut8x8, table.lumaPut8x8);
  const T6LumaMcFn lumaAvg16x16[kT6Fractions] = {
      T6Dsp_LumaAvg16x16Mc00_C, T6Dsp_LumaAvg16x16Mc10_C, T6Dsp_LumaAvg16x16Mc20_C,
      T6Dsp_LumaAvg16x16Mc30_C, T6Dsp_LumaAvg16x16Mc01_C, T6Dsp_LumaAvg16x16Mc11_C,
      T6Dsp_LumaAvg16x16Mc21_C, T6Dsp_LumaAvg16x16Mc31_C, T6Dsp_LumaAvg16x16Mc02_C,
      T6Dsp_LumaAvg16x16Mc12_C, T6Dsp_LumaAvg16x16Mc22_C, T6Dsp_LumaAvg16x16Mc32_C,
      T6Dsp_LumaAvg16x16Mc03_C, T6Dsp_LumaAvg16x16Mc13_C, T6Dsp_LumaAvg16x16Mc23_C,
      T6Dsp_LumaAvg16x16Mc33_C};
  std::ranges::copy(lumaAvg16x16, table.lumaAvg16x16);
  const T6LumaMcFn lumaAvg8x8[kT6Fractions] = {
      T6Dsp_LumaAvg8x8Mc00_C, T6Dsp_LumaAvg8x8Mc10_C, T6Dsp_LumaAvg8x8Mc20_C,
      T6Dsp_LumaAvg8x8Mc30_C, T6Dsp_LumaAvg8x8Mc01_C, T6Dsp_LumaAvg8x8Mc11_C,
      T6Dsp_LumaAvg8x8Mc21_C, T6Dsp_LumaAvg8x8Mc31_C, T6Dsp_LumaAvg8x8Mc02_C,
      T6Dsp_LumaAvg8x8Mc12_C, T6Dsp_LumaAvg8x8Mc22_C, T6Dsp_LumaAvg8x8Mc32_C,
      T6Dsp_LumaAvg8x8Mc03_C, T6Dsp_LumaAvg8x8Mc13_C, T6Dsp_LumaAvg8x8Mc23_C,
      T6Dsp_LumaAvg8x8Mc33_C};
  std::ranges::copy(lumaAvg8x8, table.lumaAvg8x8);
  table.chromaPut4x4 = T6Dsp_ChromaPut4x4_C;
  table.chromaPut8x8 = T6Dsp_ChromaPut8x8_C;
  table.chromaAvg4x4 = T6Dsp_ChromaAvg4x4_C;
  table.chromaAvg8x8 = T6Dsp_ChromaAvg8x8_C;
}

}  // namespace zorik::t6
