// SSE4 forms of the prediction output and edge offset kernels, 8 samples at a time in 16-bit
// lanes. Each gives exactly the samples of its portable form; rows whose width is not a multiple
// of 8 end with the portable arithmetic, so nothing is written beyond the block.
#include <smmintrin.h>

#include "hevc/dsp/portable.h"

namespace zorik::hevc {
namespace {

template <typename Sample>
__m128i LoadSamples(const Sample* src) {
  if constexpr (sizeof(Sample) == 1) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  }
}

// Clips 16-bit lanes to the sample range and stores 8 samples.
template <int kBitDepth>
void StoreSamples(SampleOf<kBitDepth>* dst, __m128i value) {
  if constexpr (kBitDepth == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(value, value));
  } else {
    const __m128i clipped = _mm_min_epi16(_mm_max_epi16(value, _mm_setzero_si128()),
                                          _mm_set1_epi16((1 << kBitDepth) - 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), clipped);
  }
}

template <int kBitDepth>
void PutUni(uint8_t* dstBytes, int dstStride, const int16_t* src, int srcStride, int width,
            int height) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int shift = 14 - kBitDepth;
  const __m128i round = _mm_set1_epi16(1 << (shift - 1));
  for (int y = 0; y < height; ++y) {
    Sample* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const int16_t* row = src + y * srcStride;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      StoreSamples<kBitDepth>(dst + x, _mm_srai_epi16(_mm_adds_epi16(p, round), shift));
    }
    for (; x < width; ++x) {
      dst[x] = static_cast<Sample>(ClipPixel<kBitDepth>((row[x] + (1 << (shift - 1))) >> shift));
    }
  }
}

// The two predictions are added first, then the rounding term, both saturating: a sum beyond
// the 16-bit range is beyond the sample range too, so the clipped result stays exact.
template <int kBitDepth>
void PutBi(uint8_t* dstBytes, int dstStride, const int16_t* src0, const int16_t* src1,
           int srcStride, int width, int height) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int shift = 15 - kBitDepth;
  const __m128i round = _mm_set1_epi16(1 << (shift - 1));
  for (int y = 0; y < height; ++y) {
    Sample* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const int16_t* row0 = src0 + y * srcStride;
    const int16_t* row1 = src1 + y * srcStride;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + x));
      const __m128i sum = _mm_adds_epi16(_mm_adds_epi16(a, b), round);
      StoreSamples<kBitDepth>(dst + x, _mm_srai_epi16(sum, shift));
    }
    for (; x < width; ++x) {
      const int sum = row0[x] + row1[x] + (1 << (shift - 1));
      dst[x] = static_cast<Sample>(ClipPixel<kBitDepth>(sum >> shift));
    }
  }
}

template <int kBitDepth>
void SaoEdge(uint8_t* dstBytes, const uint8_t* srcBytes, int dstStride, int srcStride,
             const SaoParams& params, const SaoEdgeLimits& limits, int width, int height, int c) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int kEdgeIdx[5] = {1, 2, 0, 3, 4};
  const int eoClass = params.eoClass[c];
  const int(&n)[2][2] = kEdgeNeighbour[eoClass];
  const int stride = srcStride / static_cast<int>(sizeof(Sample));
  const int offsetA = n[0][1] * stride + n[0][0], offsetB = n[1][1] * stride + n[1][0];
  int table[5];
  for (int i = 0; i < 5; ++i) table[i] = params.offsetVal[c][kEdgeIdx[i]];
  // The offsets of edge classes 0 to 4 as bytes, looked up by 2 + sign + sign; they fit a byte
  // at these bit depths.
  alignas(16) int8_t bytes[16] = {};
  for (int i = 0; i < 5; ++i) bytes[i] = static_cast<int8_t>(table[i]);
  const __m128i lookup = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i two = _mm_set1_epi16(2);
  for (int y = 0; y < height; ++y) {
    Sample* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const Sample* src = reinterpret_cast<const Sample*>(srcBytes + y * srcStride);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m128i s = LoadSamples(src + x);
      const __m128i a = LoadSamples(src + x + offsetA);
      const __m128i b = LoadSamples(src + x + offsetB);
      // sign(s - a) is (s > a) - (s < a); the compares give -1 for true.
      const __m128i signA = _mm_sub_epi16(_mm_cmplt_epi16(s, a), _mm_cmpgt_epi16(s, a));
      const __m128i signB = _mm_sub_epi16(_mm_cmplt_epi16(s, b), _mm_cmpgt_epi16(s, b));
      const __m128i edge = _mm_add_epi16(two, _mm_add_epi16(signA, signB));
      const __m128i index = _mm_packus_epi16(edge, edge);
      const __m128i offset = _mm_cvtepi8_epi16(_mm_shuffle_epi8(lookup, index));
      StoreSamples<kBitDepth>(dst + x, _mm_add_epi16(s, offset));
    }
    for (; x < width; ++x) {
      const int value = src[x];
      const int edge = 2 + Sign(value - src[x + offsetA]) + Sign(value - src[x + offsetB]);
      dst[x] = static_cast<Sample>(ClipPixel<kBitDepth>(value + table[edge]));
    }
  }
  RestoreUnusableEdges<Sample>(dstBytes, srcBytes, dstStride, srcStride, eoClass, limits, width,
                               height);
}

}  // namespace

template <int kBitDepth>
void FillSse4Kernels(HevcDspFuncs& funcs) {
  if constexpr (kBitDepth == 8 || kBitDepth == 10) {
    for (int i = 0; i < 6; ++i) {
      funcs.putUni[i] = PutUni<kBitDepth>;
      funcs.putBi[i] = PutBi<kBitDepth>;
    }
    funcs.saoEdge = SaoEdge<kBitDepth>;
  }
}

template void FillSse4Kernels<8>(HevcDspFuncs&);
template void FillSse4Kernels<9>(HevcDspFuncs&);
template void FillSse4Kernels<10>(HevcDspFuncs&);

}  // namespace zorik::hevc
