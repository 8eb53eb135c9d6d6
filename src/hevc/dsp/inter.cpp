// Inter prediction: fractional-sample interpolation into 14-bit intermediates (H.265 8.5.3.3.3),
// the default and explicit weighted output (8.5.3.3.4) and the edge-replicating reference fetch.
#include <algorithm>

#include "common/plane.h"
#include "hevc/dsp/portable.h"

namespace zorik::hevc {
namespace {

// kCase: bit 0 horizontal fraction, bit 1 vertical fraction.
template <int kBitDepth, bool kChroma, int kCase>
void Interpolate(int16_t* dst, int dstStride, const uint8_t* srcBytes, int srcStride, int height,
                 int fracX, int fracY, int width) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int taps = kChroma ? 4 : 8;
  constexpr int before = taps / 2 - 1;
  constexpr int shift1 = kBitDepth - 8;
  const int stride = srcStride / static_cast<int>(sizeof(Sample));
  const auto* src = reinterpret_cast<const Sample*>(srcBytes);
  const int8_t* filterX = kChroma ? kChromaFilter[fracX] : kLumaFilter[fracX];
  const int8_t* filterY = kChroma ? kChromaFilter[fracY] : kLumaFilter[fracY];
  if constexpr (kCase == 0) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        dst[y * dstStride + x] = static_cast<int16_t>(src[y * stride + x] << (14 - kBitDepth));
      }
    }
  } else if constexpr (kCase == 1) {
    for (int y = 0; y < height; ++y) {
      const Sample* row = src + y * stride - before;
      for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int t = 0; t < taps; ++t) sum += filterX[t] * row[x + t];
        dst[y * dstStride + x] = static_cast<int16_t>(sum >> shift1);
      }
    }
  } else if constexpr (kCase == 2) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int t = 0; t < taps; ++t) sum += filterY[t] * src[(y + t - before) * stride + x];
        dst[y * dstStride + x] = static_cast<int16_t>(sum >> shift1);
      }
    }
  } else {
    int16_t temp[(64 + 7) * 64];
    for (int y = 0; y < height + taps - 1; ++y) {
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
        dst[y * dstStride + x] = Saturate16(sum >> 6);
      }
    }
  }
}

template <int kBitDepth>
void PutUni(uint8_t* dstBytes, int dstStride, const int16_t* src, int srcStride, int width,
            int height) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int shift = 14 - kBitDepth;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    for (int x = 0; x < width; ++x) {
      row[x] = static_cast<Sample>(
          ClipPixel<kBitDepth>((src[y * srcStride + x] + (1 << (shift - 1))) >> shift));
    }
  }
}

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

template <int kBitDepth>
void WeightUni(int log2Denom, int weight, int offset, uint8_t* dstBytes, int dstStride,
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
void WeightBi(int log2Denom, int weight0, int weight1, int offset0, int offset1, uint8_t* dstBytes,
              int dstStride, const int16_t* src0, const int16_t* src1, int srcStride, int width,
              int height) {
  using Sample = SampleOf<kBitDepth>;
  const Weighting<kBitDepth> weighting(log2Denom, offset0, offset1);
  const int log2Wd = weighting.log2Wd, rounding = weighting.BiRounding();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    for (int x = 0; x < width; ++x) {
      row[x] = static_cast<Sample>(WeightedBiSample<kBitDepth>(
          src0[y * srcStride + x], src1[y * srcStride + x], weight0, weight1, rounding, log2Wd));
    }
  }
}

template <int kBitDepth>
void Fetch(uint8_t* dst, const uint8_t* plane, int dstStride, int srcStride, int width, int height,
           int x, int y, int planeWidth, int planeHeight) {
  using Sample = SampleOf<kBitDepth>;
  if (planeWidth <= 0 || planeHeight <= 0) return;
  const PlaneView<Sample> view{reinterpret_cast<const Sample*>(plane),
                               srcStride / static_cast<int>(sizeof(Sample)), planeWidth,
                               planeHeight};
  FetchClampedBlock(view, x, y, width, height, reinterpret_cast<Sample*>(dst),
                    dstStride / static_cast<int>(sizeof(Sample)));
}

template <int kBitDepth, bool kChroma>
void FillInterpolation(InterpolateFn (&slots)[10][4]) {
  for (auto& widthSlots : slots) {
    widthSlots[0] = Interpolate<kBitDepth, kChroma, 0>;
    widthSlots[1] = Interpolate<kBitDepth, kChroma, 1>;
    widthSlots[2] = Interpolate<kBitDepth, kChroma, 2>;
    widthSlots[3] = Interpolate<kBitDepth, kChroma, 3>;
  }
}

}  // namespace

template <int kBitDepth>
void FillInterKernels(HevcDspFuncs& funcs, HevcRefFetchFuncs& fetch) {
  FillInterpolation<kBitDepth, false>(funcs.interpolate[0]);
  FillInterpolation<kBitDepth, true>(funcs.interpolate[1]);
  for (int i = 0; i < 6; ++i) {
    funcs.putUni[i] = PutUni<kBitDepth>;
    funcs.putBi[i] = PutBi<kBitDepth>;
    funcs.weightUni[i] = WeightUni<kBitDepth>;
    funcs.weightBi[i] = WeightBi<kBitDepth>;
  }
  fetch.fetch = Fetch<kBitDepth>;
}

template void FillInterKernels<8>(HevcDspFuncs&, HevcRefFetchFuncs&);
template void FillInterKernels<9>(HevcDspFuncs&, HevcRefFetchFuncs&);
template void FillInterKernels<10>(HevcDspFuncs&, HevcRefFetchFuncs&);

}  // namespace zorik::hevc
