// Inter prediction: fractional-sample interpolation into 14-bit intermediates (H.265 8.5.3.3.3),
// the default and explicit weighted output (8.5.3.3.4) and the edge-replicating reference fetch.
#include <algorithm>

#include "common/kernel.h"
#include "common/plane.h"
#include "hevc/dsp/portable.h"

namespace zorik::hevc {
namespace {

// kCase: bit 0 horizontal fraction, bit 1 vertical fraction.
template <int kBitDepth, bool kChroma, int kCase>
void Interpolate(int16_t* dst, int dstStride, const uint8_t* srcBytes, int srcStride, int height,
                 int fracX, int fracY, int width) {
  using Sample = SampleOf<kBitDepth>;
  // In each filtered direction the kernel reads before samples ahead of the block and taps / 2
  // after it: 3 and 4 for luma, 1 and 2 for chroma. Nothing is clamped here, so those margins must
  // be readable around srcBytes.
  constexpr int taps = kChroma ? 4 : 8;
  constexpr int before = taps / 2 - 1;
  // The coefficients of each filter sum to 64, which adds 6 bits to a sample. Dropping kBitDepth -
  // 8 bits again (0, 1 or 2) brings every depth to the same 14-bit scale.
  constexpr int shift1 = kBitDepth - 8;
  // Only the source stride is in bytes; dstStride already counts int16_t elements.
  const int stride = srcStride / static_cast<int>(sizeof(Sample));
  const auto* src = reinterpret_cast<const Sample*>(srcBytes);
  // Both rows are looked up in every case, even where the filter goes unused, so the fractions
  // must stay within the tables: 0 to 3 for luma, 0 to 7 for chroma.
  const int8_t* filterX = kChroma ? kChromaFilter[fracX] : kLumaFilter[fracX];
  const int8_t* filterY = kChroma ? kChromaFilter[fracY] : kLumaFilter[fracY];
  if constexpr (kCase == 0) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The shift stands in for the filter gain of 64, so copied and filtered blocks have one
        // scale and can be averaged with each other. An 8-bit 100 and a 10-bit 400 both become
        // 6400.
        dst[y * dstStride + x] = static_cast<int16_t>(src[y * stride + x] << (14 - kBitDepth));
      }
    }
  } else if constexpr (kCase == 1) {
    for (int y = 0; y < height; ++y) {
      const Sample* row = src + y * stride - before;
      for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int t = 0; t < taps; ++t) sum += filterX[t] * row[x + t];
        // The cast cannot overflow. The half-sample luma filter has the largest positive
        // coefficient sum, 88, so an 8-bit row gives at most 88 * 255 = 22440 and at least -24 *
        // 255 = -6120.
        dst[y * dstStride + x] = static_cast<int16_t>(sum >> shift1);
      }
    }
  } else if constexpr (kCase == 2) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int sum = 0;
        // The taps step by whole rows here, from before rows above the current one to taps / 2
        // rows below it.
        for (int t = 0; t < taps; ++t) sum += filterY[t] * src[(y + t - before) * stride + x];
        dst[y * dstStride + x] = static_cast<int16_t>(sum >> shift1);
      }
    }
  } else {
    // Holds the horizontally filtered rows of the largest block: 64 columns, and 64 rows plus the
    // 7 extra ones that the 8-tap vertical pass needs. A block wider or taller than 64 would
    // overrun it.
    int16_t temp[(64 + 7) * 64];
    for (int y = 0; y < height + taps - 1; ++y) {
      // Row 0 of temp is source row -before, so the vertical pass finds its first tap for output
      // row y at temp row y and needs no offset of its own.
      const Sample* row = src + (y - before) * stride - before;
      for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int t = 0; t < taps; ++t) sum += filterX[t] * row[x + t];
        temp[y * 64 + x] = static_cast<int16_t>(sum >> shift1);
      }
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int t = 0; t < taps; ++t) sum += filterY[t] * temp[(y + t) * 64 + x];
        // The first pass already reached the 14-bit scale, so this shift removes just the second
        // filter's gain of 64, whatever the bit depth. Unlike a single pass, two passes can leave
        // the int16_t range: with half-sample luma in both directions, 8-bit input can reach (88 *
        // 22440 + 24 * 6120) >> 6 = 33150, hence the saturation.
        dst[y * dstStride + x] = Saturate16(sum >> 6);
      }
    }
  }
}

// Turns one intermediate block into pixels by undoing the 14-bit scale with rounding. For 8 bits
// the shift is 6, so 6400 gives (6400 + 32) >> 6 = 100. The clip is needed because the filters
// overshoot: 22440 would give 351.
template <int kBitDepth>
void PutUni(uint8_t* dstBytes, int dstStride, const int16_t* src, int srcStride, int width,
            int height) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int shift = 14 - kBitDepth;
  for (int y = 0; y < height; ++y) {
    // The destination stride is in bytes, so it is applied before the cast to samples.
    auto* row = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    for (int x = 0; x < width; ++x) {
      row[x] = static_cast<Sample>(
          ClipPixel<kBitDepth>((src[y * srcStride + x] + (1 << (shift - 1))) >> shift));
    }
  }
}

// Averages two intermediate blocks that share one stride. The extra bit in the shift, compared
// with PutUni, is the division by two, so the average is rounded once, at full precision: for 8
// bits, 6400 and 6592 (samples 100 and 103) give (12992 + 64) >> 7 = 102.
template <int kBitDepth>
void PutBi(uint8_t* dstBytes, int dstStride, const int16_t* src0, const int16_t* src1,
           int srcStride, int width, int height) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int shift = 15 - kBitDepth;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    for (int x = 0; x < width; ++x) {
      const int sum = src0[y * srcStride + x] + src1[y * srcStride + x];
      row[x] = static_cast<Sample>(ClipPixel<kBitDepth>((sum + (1 << (shift - 1))) >> shift));
    }
  }
}

// Explicit weighting with one reference. What depends only on the denominator and the offset is
// worked out once for the block; the weight is applied to each sample.
template <int kBitDepth>
void PutWeightedUni(int log2Denom, int weight, int offset, uint8_t* dstBytes, int dstStride,
                    const int16_t* src, int srcStride, int width, int height) {
  using Sample = SampleOf<kBitDepth>;
  const Weighting<kBitDepth> weighting(log2Denom, offset);
  const int log2Wd = weighting.log2Wd, scaledOffset = weighting.offset0;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    for (int x = 0; x < width; ++x) {
      row[x] = static_cast<Sample>(
          WeightedUniSample<kBitDepth>(src[y * srcStride + x], weight, log2Wd, scaledOffset));
    }
  }
}

template <int kBitDepth>
void PutWeightedBi(int log2Denom, int weight0, int weight1, int offset0, int offset1,
                   uint8_t* dstBytes, int dstStride, const int16_t* src0, const int16_t* src1,
                   int srcStride, int width, int height) {
  using Sample = SampleOf<kBitDepth>;
  const Weighting<kBitDepth> weighting(log2Denom, offset0, offset1);
  // The offsets are not passed to the sample formula, so they reach the pixels only through this
  // rounding term.
  const int log2Wd = weighting.log2Wd, rounding = weighting.BiRounding();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    for (int x = 0; x < width; ++x) {
      row[x] = static_cast<Sample>(WeightedBiSample<kBitDepth>(
          src0[y * srcStride + x], src1[y * srcStride + x], weight0, weight1, rounding, log2Wd));
    }
  }
}

// Copies samples without changing them. Both strides are in bytes and are converted to samples for
// the helper, which takes the position before the size, the reverse of the order here.
template <int kBitDepth>
void Fetch(uint8_t* dst, const uint8_t* plane, int dstStride, int srcStride, int width, int height,
           int x, int y, int planeWidth, int planeHeight) {
  using Sample = SampleOf<kBitDepth>;
  // An empty plane has no sample to clamp to, so dst is left unwritten.
  if (planeWidth <= 0 || planeHeight <= 0) return;
  const PlaneView<Sample> view{reinterpret_cast<const Sample*>(plane),
                               srcStride / static_cast<int>(sizeof(Sample)), planeWidth,
                               planeHeight};
  FetchClampedBlock(view, x, y, width, height, reinterpret_cast<Sample*>(dst),
                    dstStride / static_cast<int>(sizeof(Sample)));
}

// The slot index, with bit 0 for a horizontal and bit 1 for a vertical fraction, equals kCase. All
// ten width classes get the same four functions because the width is a run-time argument.
template <int kBitDepth, bool kChroma>
void FillInterpolation(InterpolateFn (&slots)[10][4]) {
  for (auto& widthSlots : slots) {
    // The copy uses no coefficients, so the luma form also serves chroma; both fractions are 0 in
    // this slot, which keeps the luma table lookup in range.
    widthSlots[0] = Interpolate<kBitDepth, false, 0>;
    widthSlots[1] = Interpolate<kBitDepth, kChroma, 1>;
    widthSlots[2] = Interpolate<kBitDepth, kChroma, 2>;
    widthSlots[3] = Interpolate<kBitDepth, kChroma, 3>;
  }
}

}  // namespace

// The portable inter kernels under their table names. Luma and chroma share the whole-sample
// copy; 9- and 10-bit pictures share the 16-bit fetch.
inline constexpr RefFetchFn HevcDsp_FetchRefBlock_8bit = Fetch<8>;
// The bit depth matters to Fetch only through the sample type, which is why one 16-bit form is
// enough.
inline constexpr RefFetchFn HevcDsp_FetchRefBlock_16bit = Fetch<10>;
// In these names H, V and Hv stand for cases 1, 2 and 3.
inline constexpr InterpolateFn HevcDsp_McChromaH_C_8bit = Interpolate<8, true, 1>;
inline constexpr InterpolateFn HevcDsp_McChromaH_C_9bit = Interpolate<9, true, 1>;
inline constexpr InterpolateFn HevcDsp_McChromaH_C_10bit = Interpolate<10, true, 1>;
inline constexpr InterpolateFn HevcDsp_McChromaHv_C_8bit = Interpolate<8, true, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaHv_C_9bit = Interpolate<9, true, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaHv_C_10bit = Interpolate<10, true, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaV_C_8bit = Interpolate<8, true, 2>;
inline constexpr InterpolateFn HevcDsp_McChromaV_C_9bit = Interpolate<9, true, 2>;
inline constexpr InterpolateFn HevcDsp_McChromaV_C_10bit = Interpolate<10, true, 2>;
inline constexpr InterpolateFn HevcDsp_McCopy_C_8bit = Interpolate<8, false, 0>;
inline constexpr InterpolateFn HevcDsp_McCopy_C_9bit = Interpolate<9, false, 0>;
inline constexpr InterpolateFn HevcDsp_McCopy_C_10bit = Interpolate<10, false, 0>;
inline constexpr InterpolateFn HevcDsp_McLumaH_C_8bit = Interpolate<8, false, 1>;
inline constexpr InterpolateFn HevcDsp_McLumaH_C_9bit = Interpolate<9, false, 1>;
inline constexpr InterpolateFn HevcDsp_McLumaH_C_10bit = Interpolate<10, false, 1>;
inline constexpr InterpolateFn HevcDsp_McLumaHv_C_8bit = Interpolate<8, false, 3>;
inline constexpr InterpolateFn HevcDsp_McLumaHv_C_9bit = Interpolate<9, false, 3>;
inline constexpr InterpolateFn HevcDsp_McLumaHv_C_10bit = Interpolate<10, false, 3>;
inline constexpr InterpolateFn HevcDsp_McLumaV_C_8bit = Interpolate<8, false, 2>;
inline constexpr InterpolateFn HevcDsp_McLumaV_C_9bit = Interpolate<9, false, 2>;
inline constexpr InterpolateFn HevcDsp_McLumaV_C_10bit = Interpolate<10, false, 2>;
inline constexpr PutBiFn HevcDsp_PutBi_C_8bit = PutBi<8>;
inline constexpr PutBiFn HevcDsp_PutBi_C_9bit = PutBi<9>;
inline constexpr PutBiFn HevcDsp_PutBi_C_10bit = PutBi<10>;
inline constexpr PutUniFn HevcDsp_PutUni_C_8bit = PutUni<8>;
inline constexpr PutUniFn HevcDsp_PutUni_C_9bit = PutUni<9>;
inline constexpr PutUniFn HevcDsp_PutUni_C_10bit = PutUni<10>;
inline constexpr PutWeightedBiFn HevcDsp_PutWeightedBi_C_8bit = PutWeightedBi<8>;
inline constexpr PutWeightedBiFn HevcDsp_PutWeightedBi_C_9bit = PutWeightedBi<9>;
inline constexpr PutWeightedBiFn HevcDsp_PutWeightedBi_C_10bit = PutWeightedBi<10>;
inline constexpr PutWeightedUniFn HevcDsp_PutWeightedUni_C_8bit = PutWeightedUni<8>;
inline constexpr PutWeightedUniFn HevcDsp_PutWeightedUni_C_9bit = PutWeightedUni<9>;
inline constexpr PutWeightedUniFn HevcDsp_PutWeightedUni_C_10bit = PutWeightedUni<10>;

// Fills the inter entries of both tables and leaves the other entries of funcs as they were.
template <int kBitDepth>
void FillInterKernels(HevcDspFuncs& funcs, HevcRefFetchFuncs& fetch) {
  FillInterpolation<kBitDepth, false>(funcs.interpolate[0]);
  FillInterpolation<kBitDepth, true>(funcs.interpolate[1]);
  // The six slots stand for widths 2 to 64; they can share a function because the output loops run
  // over the given width.
  for (int i = 0; i < 6; ++i) {
    funcs.putUni[i] = PutUni<kBitDepth>;
    funcs.putBi[i] = PutBi<kBitDepth>;
    funcs.putWeightedUni[i] = PutWeightedUni<kBitDepth>;
    funcs.putWeightedBi[i] = PutWeightedBi<kBitDepth>;
  }
  // Both forms have the same byte-pointer signature, so a plain conditional can choose between
  // them.
  fetch.fetch = kBitDepth == 8 ? HevcDsp_FetchRefBlock_8bit : HevcDsp_FetchRefBlock_16bit;
  fetch.nop = Dsp_Nop<>;
}

// The template body is in this source file, so callers elsewhere can link only to the depths
// instantiated here.
template void FillInterKernels<8>(HevcDspFuncs&, HevcRefFetchFuncs&);
template void FillInterKernels<9>(HevcDspFuncs&, HevcRefFetchFuncs&);
template void FillInterKernels<10>(HevcDspFuncs&, HevcRefFetchFuncs&);

}  // namespace zorik::hevc
