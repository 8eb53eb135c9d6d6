// SSE4 forms of the inverse transforms, interpolation, prediction output (plain and weighted) and
// edge offset kernels. Each gives exactly the samples of its portable form; rows whose width is not
// a multiple of 8 end with the portable arithmetic, so nothing is written beyond the block.
#include <smmintrin.h>

#include <algorithm>

#include "common/simd.h"
#include "hevc/dsp/portable.h"

namespace zorik::hevc {
namespace {

// kLanes (8 or 4) samples or prediction words into 16-bit lanes, reading nothing beyond them.
template <int kLanes = 8, typename Sample>
__m128i LoadSamples(const Sample* src) {
  if constexpr (sizeof(Sample) == 1) {
    return _mm_cvtepu8_epi16(simd::Load<kLanes>(src));
  } else {
    return simd::Load<2 * kLanes>(src);
  }
}

template <int kLanes = 8>
__m128i LoadWords(const int16_t* src) {
  return simd::Load<2 * kLanes>(src);
}

// Clips 16-bit lanes to the sample range and stores kLanes samples.
template <int kBitDepth, int kLanes = 8>
void StoreSamples(SampleOf<kBitDepth>* dst, __m128i value) {
  if constexpr (kBitDepth == 8) {
    simd::Put<kLanes>(dst, _mm_packus_epi16(value, value));
  } else {
    const __m128i clipped = _mm_min_epi16(_mm_max_epi16(value, _mm_setzero_si128()),
                                          _mm_set1_epi16((1 << kBitDepth) - 1));
    simd::Put<2 * kLanes>(dst, clipped);
  }
}

// Runs step<8>(x) along a row from x, then step<4>(x) where four samples remain, and returns where
// the portable arithmetic takes over.
template <typename Step>
ZORIK_ALWAYS_INLINE int VectorSteps(int width, Step step, int x = 0) {
  for (; x + 8 <= width; x += 8) step.template operator()<8>(x);
  if (x + 4 <= width) {
    step.template operator()<4>(x);
    x += 4;
  }
  return x;
}

// (x + 2^(shift - 1)) >> shift of signed 16-bit lanes as one rounding multiply by 2^(15 - shift),
// without the overflow of the sum: where it would pass 32767 the result is beyond the sample
// range either way.
template <int kShift>
ZORIK_ALWAYS_INLINE __m128i RoundShift(__m128i x) {
  return _mm_mulhrs_epi16(x, _mm_set1_epi16(1 << (15 - kShift)));
}

template <int kBitDepth>
void PutUni(uint8_t* dstBytes, int dstStride, const int16_t* src, int srcStride, int width,
            int height) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int shift = 14 - kBitDepth;
  if (kBitDepth == 8 && width % 16 == 0) {
    // Sixteen samples a store.
    for (int y = 0; y < height; ++y) {
      uint8_t* dst = dstBytes + y * dstStride;
      const int16_t* row = src + y * srcStride;
      for (int x = 0; x < width; x += 16) {
        const __m128i low = RoundShift<shift>(LoadWords(row + x));
        const __m128i high = RoundShift<shift>(LoadWords(row + x + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(low, high));
      }
    }
    return;
  }
  for (int y = 0; y < height; ++y) {
    auto* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const int16_t* row = src + y * srcStride;
    int x = VectorSteps(width, [&]<int kLanes>(int at) {
      StoreSamples<kBitDepth, kLanes>(dst + at, RoundShift<shift>(LoadWords<kLanes>(row + at)));
    });
    for (; x < width; ++x) {
      dst[x] = static_cast<Sample>(ClipPixel<kBitDepth>((row[x] + (1 << (shift - 1))) >> shift));
    }
  }
}

// The two predictions are added with saturation before the rounding shift: a sum beyond the
// 16-bit range is beyond the sample range too, so the clipped result stays exact.
template <int kBitDepth>
void PutBi(uint8_t* dstBytes, int dstStride, const int16_t* src0, const int16_t* src1,
           int srcStride, int width, int height) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int shift = 15 - kBitDepth;
  if (kBitDepth == 8 && width % 16 == 0) {
    // Sixteen samples a store.
    for (int y = 0; y < height; ++y) {
      uint8_t* dst = dstBytes + y * dstStride;
      const int16_t* row0 = src0 + y * srcStride;
      const int16_t* row1 = src1 + y * srcStride;
      auto half = [&](int at) {
        return RoundShift<shift>(_mm_adds_epi16(LoadWords(row0 + at), LoadWords(row1 + at)));
      };
      for (int x = 0; x < width; x += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_packus_epi16(half(x), half(x + 8)));
      }
    }
    return;
  }
  for (int y = 0; y < height; ++y) {
    auto* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const int16_t* row0 = src0 + y * srcStride;
    const int16_t* row1 = src1 + y * srcStride;
    int x = VectorSteps(width, [&]<int kLanes>(int at) {
      const __m128i a = LoadWords<kLanes>(row0 + at);
      const __m128i b = LoadWords<kLanes>(row1 + at);
      StoreSamples<kBitDepth, kLanes>(dst + at, RoundShift<shift>(_mm_adds_epi16(a, b)));
    });
    for (; x < width; ++x) {
      const int sum = row0[x] + row1[x] + (1 << (shift - 1));
      dst[x] = static_cast<Sample>(ClipPixel<kBitDepth>(sum >> shift));
    }
  }
}

// Explicit weighting in 32-bit lanes: a product of a 16-bit prediction and a weight of at most
// 255 in magnitude, or the sum of two, fits with room for the rounding term.
__m128i Widen32(const int16_t* src, int half) {
  return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 4 * half)));
}

template <int kBitDepth>
void PutWeightedUni(int log2Denom, int weight, int offset, uint8_t* dstBytes, int dstStride,
                    const int16_t* src, int srcStride, int width, int height) {
  using Sample = SampleOf<kBitDepth>;
  const Weighting<kBitDepth> weighting(log2Denom, offset);
  const int log2Wd = weighting.log2Wd, scaledOffset = weighting.offset0;
  const __m128i weights = _mm_set1_epi32(weight), round = _mm_set1_epi32(1 << (log2Wd - 1));
  const __m128i shift = _mm_cvtsi32_si128(log2Wd);
  const __m128i offsets = _mm_set1_epi32(scaledOffset);
  for (int y = 0; y < height; ++y) {
    auto* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const int16_t* row = src + y * srcStride;
    int x = VectorSteps(width, [&]<int kLanes>(int at) {
      __m128i halves[2] = {};
      for (int h = 0; h < kLanes / 4; ++h) {
        const __m128i product = _mm_mullo_epi32(Widen32(row + at, h), weights);
        halves[h] = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(product, round), shift), offsets);
      }
      StoreSamples<kBitDepth, kLanes>(dst + at, _mm_packs_epi32(halves[0], halves[1]));
    });
    for (; x < width; ++x) {
      dst[x] =
          static_cast<Sample>(WeightedUniSample<kBitDepth>(row[x], weight, log2Wd, scaledOffset));
    }
  }
}

template <int kBitDepth>
void PutWeightedBi(int log2Denom, int weight0, int weight1, int offset0, int offset1,
                   uint8_t* dstBytes, int dstStride, const int16_t* src0, const int16_t* src1,
                   int srcStride, int width, int height) {
  using Sample = SampleOf<kBitDepth>;
  const Weighting<kBitDepth> weighting(log2Denom, offset0, offset1);
  const int log2Wd = weighting.log2Wd, rounding = weighting.BiRounding();
  const __m128i w0 = _mm_set1_epi32(weight0), w1 = _mm_set1_epi32(weight1);
  const __m128i round = _mm_set1_epi32(rounding), shift = _mm_cvtsi32_si128(log2Wd + 1);
  for (int y = 0; y < height; ++y) {
    auto* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const int16_t* row0 = src0 + y * srcStride;
    const int16_t* row1 = src1 + y * srcStride;
    int x = VectorSteps(width, [&]<int kLanes>(int at) {
      __m128i halves[2] = {};
      for (int h = 0; h < kLanes / 4; ++h) {
        const __m128i sum = _mm_add_epi32(_mm_mullo_epi32(Widen32(row0 + at, h), w0),
                                          _mm_mullo_epi32(Widen32(row1 + at, h), w1));
        halves[h] = _mm_sra_epi32(_mm_add_epi32(sum, round), shift);
      }
      StoreSamples<kBitDepth, kLanes>(dst + at, _mm_packs_epi32(halves[0], halves[1]));
    });
    for (; x < width; ++x) {
      dst[x] = static_cast<Sample>(
          WeightedBiSample<kBitDepth>(row0[x], row1[x], weight0, weight1, rounding, log2Wd));
    }
  }
}

template <int kBitDepth>
void SaoEdge(uint8_t* dstBytes, const uint8_t* srcBytes, int dstStride, int srcStride,
             const HevcSaoParams& params, const SaoEdgeLimits& limits, int width, int height,
             int c) {
  using Sample = SampleOf<kBitDepth>;
  const EdgeOffsets edge(params, c, srcStride / static_cast<int>(sizeof(Sample)));
  const int eoClass = edge.eoClass, offsetA = edge.offsetA, offsetB = edge.offsetB;
  const int(&table)[5] = edge.table;
  // The offsets of edge classes 0 to 4 as bytes, looked up by 2 + sign + sign; they fit a byte
  // at these bit depths.
  alignas(16) int8_t bytes[16] = {};
  for (int i = 0; i < 5; ++i) bytes[i] = static_cast<int8_t>(table[i]);
  const __m128i lookup = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i two = _mm_set1_epi16(2);
  // 8-bit samples go 16 at a time in bytes: the offsets split into a raising and a lowering part,
  // each added with saturation, which is the clip.
  alignas(16) uint8_t raise[16] = {}, lower[16] = {};
  for (int i = 0; i < 5; ++i) {
    raise[i] = static_cast<uint8_t>(std::max(table[i], 0));
    lower[i] = static_cast<uint8_t>(std::max(-table[i], 0));
  }
  const __m128i raiseBy = _mm_load_si128(reinterpret_cast<const __m128i*>(raise));
  const __m128i lowerBy = _mm_load_si128(reinterpret_cast<const __m128i*>(lower));
  const __m128i twoBytes = _mm_set1_epi8(2), zero = _mm_setzero_si128();
  // sign(s - n) is (n <= s) - (s <= n); the compares give -1 for true.
  auto sign = [&](__m128i s, __m128i n) {
    return _mm_sub_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(s, n), zero),
                        _mm_cmpeq_epi8(_mm_subs_epu8(n, s), zero));
  };
  // The edge index 2 + sign(s - a) + sign(s - b) picks the raising and the lowering part.
  auto offset = [&](__m128i s, __m128i edge) {
    const __m128i raised = _mm_adds_epu8(s, _mm_shuffle_epi8(raiseBy, edge));
    return _mm_subs_epu8(raised, _mm_shuffle_epi8(lowerBy, edge));
  };
  auto load = [](const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); };
  auto store = [](void* at, __m128i value) { _mm_storeu_si128(static_cast<__m128i*>(at), value); };
  // 8-bit samples go 16 at a time over the columns below `shared`, comparing each pair of
  // neighbours once: a sample's sign against neighbour a is the negated sign of a against it,
  // which was found as a's own sign against its neighbour b.
  int shared = 0;
  if constexpr (kBitDepth == 8) {
    shared = width & ~15;
    if (eoClass == 0) {
      for (int y = 0; y < height && shared > 0; ++y) {
        uint8_t* dst = dstBytes + y * dstStride;
        const uint8_t* src = srcBytes + y * srcStride;
        __m128i s = load(src);
        __m128i toRight = sign(s, load(src + 1));
        __m128i fromLeft = sign(load(src - 1), s);
        for (int x = 0;;) {
          store(dst + x, offset(s, _mm_add_epi8(twoBytes, _mm_sub_epi8(toRight, fromLeft))));
          x += 16;
          if (x >= shared) break;
          const __m128i next = load(src + x);
          const __m128i nextToRight = sign(next, load(src + x + 1));
          fromLeft = _mm_alignr_epi8(nextToRight, toRight, 15);
          s = next;
          toRight = nextToRight;
        }
      }
    } else {
      // Row by row, with the signs of the row above against their neighbours below, which lie
      // `along` columns away (a = (along, -1), b = (-along, 1)). The row keeps one sign more on
      // the side that the next row reads: column -1 or `shared`. CTBs are at most 64 wide.
      const int along = kEdgeNeighbour[eoClass][0][0];
      alignas(16) int8_t rows[2][16 + 64 + 16];
      int8_t* above = rows[0] + 16;
      int8_t* current = rows[1] + 16;
      for (int y = 0; y < height && shared > 0; ++y) {
        uint8_t* dst = dstBytes + y * dstStride;
        const uint8_t* src = srcBytes + y * srcStride;
        for (int x = 0; x < shared; x += 16) {
          const __m128i s = load(src + x);
          const __m128i toBelow = sign(s, load(src + x + offsetB));
          const __m128i fromAbove =
              y == 0 ? sign(load(src + x + offsetA), s) : load(above + x + along);
          store(dst + x, offset(s, _mm_add_epi8(twoBytes, _mm_sub_epi8(toBelow, fromAbove))));
          store(current + x, toBelow);
        }
        if (along != 0) {
          const int extra = along < 0 ? -1 : shared;
          current[extra] = static_cast<int8_t>(Sign(src[extra] - src[extra + offsetB]));
        }
        std::swap(above, current);
      }
    }
  }
  for (int y = 0; y < height && shared < width; ++y) {
    auto* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const auto* src = reinterpret_cast<const Sample*>(srcBytes + y * srcStride);
    int x = shared;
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

// For the pair of taps 2p and 2p + 1, output i takes the samples i + 2p and i + 2p + 1 of a row
// loaded from the first tap.
alignas(16) constexpr int8_t kTapPairs[4][16] = {
    {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8},
    {2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10},
    {4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12},
    {6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14}};

// The taps of a filter by pairs, each repeated across a vector for one multiply-add: pairs of
// bytes for _mm_maddubs_epi16, or of words for _mm_madd_epi16.
template <int kTaps, bool kBytes>
struct TapPairs {
  explicit TapPairs(const int8_t* f) {
    for (int t = 0; t < kTaps; t += 2) {
      if constexpr (kBytes) {
        pairs[t / 2] = _mm_set1_epi16(
            static_cast<int16_t>(static_cast<uint8_t>(f[t]) |
                                 static_cast<uint16_t>(static_cast<uint8_t>(f[t + 1]) << 8)));
      } else {
        pairs[t / 2] = simd::SplatPair(f[t], f[t + 1]);
      }
    }
  }
  __m128i pairs[kTaps / 2];
};

template <int kTaps>
const int8_t* FilterTaps(int frac) {
  return kTaps == 8 ? kLumaFilter[frac] : kChromaFilter[frac];
}

// kLanes outputs of a row from column `from`, of a row `columns` wide. The taps go by pairs into
// one multiply-add: of bytes for 8-bit samples, where a pair's sum stays within 255 x 80 and the
// whole sum in 16 bits, and of words otherwise, summed in 32 bits and shifted right by
// kBitDepth - 8.
template <int kBitDepth, int kTaps, int kLanes>
ZORIK_ALWAYS_INLINE __m128i FilterRowStep(const SampleOf<kBitDepth>* at, int from, int columns,
                                          const TapPairs<kTaps, kBitDepth == 8>& xPairs) {
  constexpr int before = kTaps / 2 - 1;
  const __m128i(&pairs)[kTaps / 2] = xPairs.pairs;
  if constexpr (kBitDepth == 8) {
    __m128i sum = _mm_setzero_si128();
    // 16 samples from the first tap reach past the row's last tap by 1 (luma, 8 lanes) to 9
    // (chroma, 4 lanes). Luma kernels may read that far; chroma ones stay on their taps.
    if (kTaps == 8 || from + 16 <= columns + kTaps - 1) {
      // One load serves all taps: a shuffle takes each pair's two samples for every output.
      const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + from - before));
      for (int t = 0; t < kTaps; t += 2) {
        const __m128i taps = _mm_shuffle_epi8(row, simd::Load<16>(kTapPairs[t / 2]));
        sum = _mm_add_epi16(sum, _mm_maddubs_epi16(taps, pairs[t / 2]));
      }
    } else {
      for (int t = 0; t < kTaps; t += 2) {
        const uint8_t* tap = at + from + (t - before);
        const __m128i a = simd::Load<kLanes>(tap), b = simd::Load<kLanes>(tap + 1);
        sum = _mm_add_epi16(sum, _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), pairs[t / 2]));
      }
    }
    return sum;
  } else {
    constexpr int shift1 = kBitDepth - 8;
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
    for (int t = 0; t < kTaps; t += 2) {
      const SampleOf<kBitDepth>* tap = at + from + (t - before);
      const __m128i a = LoadSamples<kLanes>(tap);
      const __m128i b = LoadSamples<kLanes>(tap + 1);
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[t / 2]));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[t / 2]));
    }
    return _mm_packs_epi32(_mm_srai_epi32(low, shift1), _mm_srai_epi32(high, shift1));
  }
}

// One row of `columns` outputs filtered along, the columns past the last vector one by one.
template <int kBitDepth, int kTaps>
ZORIK_ALWAYS_INLINE void FilterRow(const SampleOf<kBitDepth>* at, const int8_t* f,
                                   const TapPairs<kTaps, kBitDepth == 8>& xPairs, int16_t* out,
                                   int columns) {
  constexpr int before = kTaps / 2 - 1;
  int x = VectorSteps(columns, [&]<int kLanes>(int from) {
    simd::Put<2 * kLanes>(out + from,
                          FilterRowStep<kBitDepth, kTaps, kLanes>(at, from, columns, xPairs));
  });
  for (; x < columns; ++x) {
    int sum = 0;
    for (int t = 0; t < kTaps; ++t) sum += f[t] * at[x + t - before];
    out[x] = static_cast<int16_t>(sum >> (kBitDepth - 8));
  }
}

// One pass down the columns from `start`, `kLanes` at a time: the kTaps rows under the filter stay
// in a window that moves down by one row for each output row, so that every row is loaded once.
// `load` gives a vector of 16-bit lanes (or of bytes) of row r of the input, `filter` the outputs
// of one row from the window, `scalar` one output of the columns past the last vector.
template <int kTaps, typename Load, typename Filter, typename Scalar>
ZORIK_ALWAYS_INLINE void FilterColumns(int16_t* dst, int dstStride, int height, int columns,
                                       Load load, Filter filter, Scalar scalar, int start = 0) {
  int x = VectorSteps(
      columns,
      [&]<int kLanes>(int from) {
        __m128i window[kTaps];
        for (int t = 0; t < kTaps - 1; ++t) {
          window[t] = load.template operator()<kLanes>(t, from);
        }
        for (int y = 0; y < height; ++y) {
          window[kTaps - 1] = load.template operator()<kLanes>(y + kTaps - 1, from);
          simd::Put<2 * kLanes>(dst + y * dstStride + from, filter(window));
          for (int t = 0; t < kTaps - 1; ++t) window[t] = window[t + 1];
        }
      },
      start);
  for (int y = 0; y < height; ++y) {
    for (int column = x; column < columns; ++column) {
      dst[y * dstStride + column] = scalar(y, column);
    }
  }
}

// The window's 16-bit rows under the taps by pairs, low and high halves summed in 32 bits.
template <int kTaps>
ZORIK_ALWAYS_INLINE __m128i FilterWords(const __m128i (&window)[kTaps],
                                        const TapPairs<kTaps, false>& yWords, int shift) {
  __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
  for (int t = 0; t < kTaps; t += 2) {
    const __m128i taps = yWords.pairs[t / 2];
    low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(window[t], window[t + 1]), taps));
    high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(window[t], window[t + 1]), taps));
  }
  return _mm_packs_epi32(_mm_srai_epi32(low, shift), _mm_srai_epi32(high, shift));
}

// Whole-sample position: the samples scaled to 14 bits.
template <int kBitDepth>
ZORIK_ALWAYS_INLINE void CopySamples(int16_t* dst, int dstStride, const uint8_t* srcBytes,
                                     int srcStride, int height, int width) {
  using Sample = SampleOf<kBitDepth>;
  if (kBitDepth == 8 && width % 16 == 0) {
    // Sixteen samples a load.
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = srcBytes + y * srcStride;
      int16_t* out = dst + y * dstStride;
      for (int x = 0; x < width; x += 16) {
        const __m128i samples = simd::Load<16>(row + x);
        simd::Put<16>(out + x, _mm_slli_epi16(_mm_unpacklo_epi8(samples, _mm_setzero_si128()), 6));
        simd::Put<16>(out + x + 8,
                      _mm_slli_epi16(_mm_unpackhi_epi8(samples, _mm_setzero_si128()), 6));
      }
    }
    return;
  }
  const auto* src = reinterpret_cast<const Sample*>(srcBytes);
  const int stride = srcStride / static_cast<int>(sizeof(Sample));
  for (int y = 0; y < height; ++y) {
    const Sample* row = src + y * stride;
    int16_t* out = dst + y * dstStride;
    int x = VectorSteps(width, [&]<int kLanes>(int at) {
      simd::Put<2 * kLanes>(out + at,
                            _mm_slli_epi16(LoadSamples<kLanes>(row + at), 14 - kBitDepth));
    });
    for (; x < width; ++x) out[x] = static_cast<int16_t>(row[x] << (14 - kBitDepth));
  }
}

// Fractional horizontal position only: each row filtered along.
template <int kBitDepth, int kTaps>
ZORIK_ALWAYS_INLINE void FilterAlong(int16_t* dst, int dstStride, const SampleOf<kBitDepth>* src,
                                     int stride, int height, int fracX, int width) {
  const int8_t* fx = FilterTaps<kTaps>(fracX);
  const TapPairs<kTaps, kBitDepth == 8> xPairs(fx);
  for (int y = 0; y < height; ++y) {
    FilterRow<kBitDepth, kTaps>(src + y * stride, fx, xPairs, dst + y * dstStride, width);
  }
}

// Fractional vertical position only: the columns filtered down, 8-bit samples as bytes in one
// multiply-add a pair of taps.
template <int kBitDepth, int kTaps>
ZORIK_ALWAYS_INLINE void FilterDown(int16_t* dst, int dstStride, const SampleOf<kBitDepth>* src,
                                    int stride, int height, int fracY, int width) {
  constexpr int before = kTaps / 2 - 1;
  constexpr int shift1 = kBitDepth - 8;
  const int8_t* fy = FilterTaps<kTaps>(fracY);
  const SampleOf<kBitDepth>* top = src - before * stride;
  auto scalar = [&](int y, int column) {
    int sum = 0;
    for (int t = 0; t < kTaps; ++t) sum += fy[t] * top[(y + t) * stride + column];
    return static_cast<int16_t>(sum >> shift1);
  };
  if constexpr (kBitDepth == 8) {
    const TapPairs<kTaps, true> yBytes(fy);
    auto load = [&]<int kLanes>(int r, int from) {
      return simd::Load<kLanes>(top + r * stride + from);
    };
    auto filter = [&](const __m128i(&window)[kTaps]) {
      __m128i sum = _mm_setzero_si128();
      for (int t = 0; t < kTaps; t += 2) {
        sum = _mm_add_epi16(sum, _mm_maddubs_epi16(_mm_unpacklo_epi8(window[t], window[t + 1]),
                                                   yBytes.pairs[t / 2]));
      }
      return sum;
    };
    // Sixteen columns at a time where they fit: the window's rows of bytes give the outputs of
    // their low and high halves.
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      __m128i window[kTaps];
      for (int t = 0; t < kTaps - 1; ++t) window[t] = simd::Load<16>(top + t * stride + x);
      for (int y = 0; y < height; ++y) {
        window[kTaps - 1] = simd::Load<16>(top + (y + kTaps - 1) * stride + x);
        __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
        for (int t = 0; t < kTaps; t += 2) {
          const __m128i taps = yBytes.pairs[t / 2];
          low = _mm_add_epi16(low,
                              _mm_maddubs_epi16(_mm_unpacklo_epi8(window[t], window[t + 1]), taps));
          high = _mm_add_epi16(
              high, _mm_maddubs_epi16(_mm_unpackhi_epi8(window[t], window[t + 1]), taps));
        }
        simd::Put<16>(dst + y * dstStride + x, low);
        simd::Put<16>(dst + y * dstStride + x + 8, high);
        for (int t = 0; t < kTaps - 1; ++t) window[t] = window[t + 1];
      }
    }
    FilterColumns<kTaps>(dst, dstStride, height, width, load, filter, scalar, x);
  } else {
    const TapPairs<kTaps, false> yWords(fy);
    auto load = [&]<int kLanes>(int r, int from) {
      return LoadSamples<kLanes>(top + r * stride + from);
    };
    FilterColumns<kTaps>(
        dst, dstStride, height, width, load,
        [&](const __m128i(&window)[kTaps]) { return FilterWords<kTaps>(window, yWords, shift1); },
        scalar);
  }
}

// Both positions fractional: rows filtered along into 16-bit intermediates, then down in 32-bit
// sums shifted right by 6.
template <int kBitDepth, int kTaps>
ZORIK_ALWAYS_INLINE void FilterBoth(int16_t* dst, int dstStride, const SampleOf<kBitDepth>* src,
                                    int stride, int height, int fracX, int fracY, int width) {
  constexpr int before = kTaps / 2 - 1;
  const int8_t* fx = FilterTaps<kTaps>(fracX);
  const int8_t* fy = FilterTaps<kTaps>(fracY);
  const TapPairs<kTaps, kBitDepth == 8> xPairs(fx);
  const TapPairs<kTaps, false> yWords(fy);
  if (width % 8 == 0) {
    // Eight columns at a time, each row filtered along and then interleaved with the row above,
    // so that the pairs of rows that the vertical taps take lie ready for the multiply-adds.
    alignas(16) __m128i rowPairs[64 + 7][2];
    for (int x0 = 0; x0 < width; x0 += 8) {
      const SampleOf<kBitDepth>* column = src - before * stride;
      __m128i previous = FilterRowStep<kBitDepth, kTaps, 8>(column, x0, width, xPairs);
      for (int r = 1; r < height + kTaps - 1; ++r) {
        const __m128i current =
            FilterRowStep<kBitDepth, kTaps, 8>(column + r * stride, x0, width, xPairs);
        rowPairs[r - 1][0] = _mm_unpacklo_epi16(previous, current);
        rowPairs[r - 1][1] = _mm_unpackhi_epi16(previous, current);
        previous = current;
      }
      for (int y = 0; y < height; ++y) {
        __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
        for (int t = 0; t < kTaps; t += 2) {
          low = _mm_add_epi32(low, _mm_madd_epi16(rowPairs[y + t][0], yWords.pairs[t / 2]));
          high = _mm_add_epi32(high, _mm_madd_epi16(rowPairs[y + t][1], yWords.pairs[t / 2]));
        }
        simd::Put<16>(dst + y * dstStride + x0,
                      _mm_packs_epi32(_mm_srai_epi32(low, 6), _mm_srai_epi32(high, 6)));
      }
    }
  } else {
    alignas(16) int16_t temp[(64 + 7) * 64];
    for (int y = 0; y < height + kTaps - 1; ++y) {
      FilterRow<kBitDepth, kTaps>(src + (y - before) * stride, fx, xPairs, temp + y * 64, width);
    }
    auto load = [&]<int kLanes>(int r, int from) {
      return LoadWords<kLanes>(temp + r * 64 + from);
    };
    auto scalar = [&](int y, int column) {
      int sum = 0;
      for (int t = 0; t < kTaps; ++t) sum += fy[t] * temp[(y + t) * 64 + column];
      return Saturate16(sum >> 6);
    };
    FilterColumns<kTaps>(
        dst, dstStride, height, width, load,
        [&](const __m128i(&window)[kTaps]) { return FilterWords<kTaps>(window, yWords, 6); },
        scalar);
  }
}

// Fractional-sample interpolation: case 0 copies, 1 filters along the rows, 2 down the columns,
// 3 both. The first pass: 8-bit samples fit 16-bit lanes (at most 255 x 88), 10-bit ones are
// summed in 32-bit lanes and shifted right by 2. The second pass of the two-dimensional case works
// on 16-bit intermediates in 32-bit sums.
template <int kBitDepth, int kTaps, int kCase>
void Interpolate(int16_t* dst, int dstStride, const uint8_t* srcBytes, int srcStride, int height,
                 int fracX, int fracY, int width) {
  using Sample = SampleOf<kBitDepth>;
  const auto* src = reinterpret_cast<const Sample*>(srcBytes);
  const int stride = srcStride / static_cast<int>(sizeof(Sample));
  if constexpr (kCase == 0) {
    CopySamples<kBitDepth>(dst, dstStride, srcBytes, srcStride, height, width);
  } else if constexpr (kCase == 1) {
    FilterAlong<kBitDepth, kTaps>(dst, dstStride, src, stride, height, fracX, width);
  } else if constexpr (kCase == 2) {
    FilterDown<kBitDepth, kTaps>(dst, dstStride, src, stride, height, fracY, width);
  } else {
    FilterBoth<kBitDepth, kTaps>(dst, dstStride, src, stride, height, fracX, fracY, width);
  }
}

// The matrix by halves: T[k][n - 1 - x] is T[k][x] for even k and -T[k][x] for odd k, so the n
// outputs come from the even rows' sums E and the odd rows' sums O over x < n / 2 as E + O and,
// backwards, E - O. Rows go by pairs into one multiply-add: pair j of the even half holds
// T[4j][x] and T[4j + 2][x] side by side in a 32-bit word, of the odd half T[4j + 1][x] and
// T[4j + 3][x]. Each word is stored repeated across a vector, by output x and then pair, so that
// the multiply-add takes it straight from memory.
// Row k, column x of the n-point matrix, and two taps side by side in a 32-bit word (low first)
// for one multiply-add.
template <int kLog2Size>
constexpr int16_t DctTap(int k, int x) {
  return kDct[k << (5 - kLog2Size)][x];
}

constexpr int32_t TapWord(int16_t low, int16_t high) {
  return static_cast<int32_t>(static_cast<uint16_t>(low) |
                              static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

template <int kLog2Size>
struct HalfMatrix {
  static constexpr int n = 1 << kLog2Size;
  alignas(16) int32_t even[n / 2][n / 4][4];
  alignas(16) int32_t odd[n / 2][n / 4][4];
};

template <int kLog2Size>
constexpr HalfMatrix<kLog2Size> MakeHalfMatrix() {
  HalfMatrix<kLog2Size> m{};
  constexpr int n = 1 << kLog2Size;
  auto t = [](int k, int x) { return DctTap<kLog2Size>(k, x); };
  for (int x = 0; x < n / 2; ++x) {
    for (int j = 0; j < n / 4; ++j) {
      for (int lane = 0; lane < 4; ++lane) {
        m.even[x][j][lane] = TapWord(t(4 * j, x), t(4 * j + 2, x));
        m.odd[x][j][lane] = TapWord(t(4 * j + 1, x), t(4 * j + 3, x));
      }
    }
  }
  return m;
}

template <int kLog2Size>
inline constexpr HalfMatrix<kLog2Size> kHalves = MakeHalfMatrix<kLog2Size>();

// One stage of the inverse transform down eight columns from x0 of an n x n block whose rows from
// `rows` on are zero: out[y][x] = (sum over k of T[k][y] in[k][x] + rounding) >> kShift, saturated
// to 16 bits. kEvenPairs and kOddPairs pairs of rows of each half cover the rows below `rows`
// (more rows read as zero); the rows go interleaved by pairs into one multiply-add, and output
// rows y and n - 1 - y come from the same sums.
template <int kLog2Size, int kShift, int kEvenPairs, int kOddPairs>
ZORIK_ALWAYS_INLINE void TransformColumns(const int16_t* in, int rows, int x0, int16_t* out) {
  constexpr int n = 1 << kLog2Size;
  const HalfMatrix<kLog2Size>& m = kHalves<kLog2Size>;
  const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
  auto row = [&](int k) {
    return k < rows ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * n + x0))
                    : _mm_setzero_si128();
  };
  auto taps = [](const int32_t(&word)[4]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(word));
  };
  __m128i evenLow[kEvenPairs], evenHigh[kEvenPairs];
  constexpr int kOddSlots = std::max(kOddPairs, 1);  // a DC row alone has no odd pair
  __m128i oddLow[kOddSlots], oddHigh[kOddSlots];
  for (int j = 0; j < kEvenPairs; ++j) {
    const __m128i a = row(4 * j), b = row(4 * j + 2);
    evenLow[j] = _mm_unpacklo_epi16(a, b);
    evenHigh[j] = _mm_unpackhi_epi16(a, b);
  }
  for (int j = 0; j < kOddPairs; ++j) {
    const __m128i a = row(4 * j + 1), b = row(4 * j + 3);
    oddLow[j] = _mm_unpacklo_epi16(a, b);
    oddHigh[j] = _mm_unpackhi_epi16(a, b);
  }
  for (int y = 0; y < n / 2; ++y) {
    __m128i eLow = round, eHigh = round;
    __m128i oLow = _mm_setzero_si128(), oHigh = _mm_setzero_si128();
    for (int j = 0; j < kEvenPairs; ++j) {
      eLow = _mm_add_epi32(eLow, _mm_madd_epi16(evenLow[j], taps(m.even[y][j])));
      eHigh = _mm_add_epi32(eHigh, _mm_madd_epi16(evenHigh[j], taps(m.even[y][j])));
    }
    for (int j = 0; j < kOddPairs; ++j) {
      oLow = _mm_add_epi32(oLow, _mm_madd_epi16(oddLow[j], taps(m.odd[y][j])));
      oHigh = _mm_add_epi32(oHigh, _mm_madd_epi16(oddHigh[j], taps(m.odd[y][j])));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(out + y * n + x0),
                    _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(eLow, oLow), kShift),
                                    _mm_srai_epi32(_mm_add_epi32(eHigh, oHigh), kShift)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + (n - 1 - y) * n + x0),
                    _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(eLow, oLow), kShift),
                                    _mm_srai_epi32(_mm_sub_epi32(eHigh, oHigh), kShift)));
  }
}

// TransformColumns on the strips of eight columns below `width`, with as few pairs of rows as
// `rows` allows: the pairs are fixed at compile time, so that the sums unroll.
template <int kLog2Size, int kShift>
void TransformStrips(const int16_t* in, int rows, int width, int16_t* out) {
  constexpr int n = 1 << kLog2Size;
  auto strips = [&]<int kEvenPairs, int kOddPairs>() {
    for (int x0 = 0; x0 < width; x0 += 8) {
      TransformColumns<kLog2Size, kShift, kEvenPairs, kOddPairs>(in, rows, x0, out);
    }
  };
  if (rows == 1) return strips.template operator()<1, 0>();
  if (rows <= 4) return strips.template operator()<1, 1>();
  if constexpr (n >= 16) {
    if (rows <= 8) return strips.template operator()<2, 2>();
  }
  if constexpr (n >= 32) {
    if (rows <= 16) return strips.template operator()<4, 4>();
  }
  strips.template operator()<n / 4, n / 4>();
}

// The 8 x 8 tile at (x0, y0) of an n x n block of 16-bit values, transposed: rows[i] holds
// column x0 + i from y0.
template <int n>
ZORIK_ALWAYS_INLINE void LoadTransposed(const int16_t* block, int x0, int y0, __m128i (&rows)[8]) {
  for (int i = 0; i < 8; ++i) {
    rows[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + (y0 + i) * n + x0));
  }
  simd::Transpose8x8Words(rows);
}

// The second stage along the rows, for blocks whose coefficients lie in their first sixteen
// columns, so that the intermediate rows hold at most sixteen values: the pairs (T[4j][x],
// T[4j + 2][x]) and (T[4j + 1][x], T[4j + 3][x]) of the first four pairs j of each half (two
// for 8 x 8 blocks), four outputs x < n / 2 a vector, against the row's values taken by pairs
// across the lanes.
template <int kLog2Size>
struct RowTaps {
  static constexpr int n = 1 << kLog2Size;
  static constexpr int kMaxPairs = n == 8 ? 2 : 4;
  alignas(16) int32_t even[kMaxPairs][n / 2];
  alignas(16) int32_t odd[kMaxPairs][n / 2];
};

template <int kLog2Size>
constexpr RowTaps<kLog2Size> MakeRowTaps() {
  RowTaps<kLog2Size> m{};
  constexpr int n = 1 << kLog2Size;
  auto t = [](int k, int x) { return DctTap<kLog2Size>(k, x); };
  for (int j = 0; j < RowTaps<kLog2Size>::kMaxPairs; ++j) {
    for (int x = 0; x < n / 2; ++x) {
      m.even[j][x] = TapWord(t(4 * j, x), t(4 * j + 2, x));
      m.odd[j][x] = TapWord(t(4 * j + 1, x), t(4 * j + 3, x));
    }
  }
  return m;
}

template <int kLog2Size>
inline constexpr RowTaps<kLog2Size> kRowTaps = MakeRowTaps<kLog2Size>();

// Byte shuffles that repeat the values (v[k], v[k + 2]) of eight of a row across the lanes, for
// k = 0, 1, 4 and 5; and one that reverses eight 16-bit lanes.
alignas(16) constexpr int8_t kRowPairs[4][16] = {
    {0, 1, 4, 5, 0, 1, 4, 5, 0, 1, 4, 5, 0, 1, 4, 5},
    {2, 3, 6, 7, 2, 3, 6, 7, 2, 3, 6, 7, 2, 3, 6, 7},
    {8, 9, 12, 13, 8, 9, 12, 13, 8, 9, 12, 13, 8, 9, 12, 13},
    {10, 11, 14, 15, 10, 11, 14, 15, 10, 11, 14, 15, 10, 11, 14, 15}};
alignas(16) constexpr int8_t kReverseWords[16] = {14, 15, 12, 13, 10, 11, 8, 9,
                                                  6,  7,  4,  5,  2,  3,  0, 1};

// Adds the residual of the rows of `intermediate` (row-major, n a row, values in the first
// 4 kPairs columns) to the block: out[y][x] = (sum over k of T[k][x] in[y][k] + rounding) >>
// kShift, saturated to 16 bits, from kPairs pairs of each half.
template <int kBitDepth, int kLog2Size, int kPairs>
void AddRowsTransformed(uint8_t* dstBytes, int stride, const int16_t* intermediate) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int n = 1 << kLog2Size, kShift = 20 - kBitDepth, kGroups = n / 8;
  const RowTaps<kLog2Size>& m = kRowTaps<kLog2Size>;
  const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
  auto taps = [](const int32_t* words) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(words));
  };
  for (int y = 0; y < n; ++y) {
    __m128i evenPairs[kPairs], oddPairs[kPairs];
    for (int j = 0; j < kPairs; ++j) {
      const __m128i values =
          _mm_load_si128(reinterpret_cast<const __m128i*>(intermediate + y * n + 8 * (j / 2)));
      evenPairs[j] = _mm_shuffle_epi8(values, simd::Load<16>(kRowPairs[2 * (j % 2)]));
      oddPairs[j] = _mm_shuffle_epi8(values, simd::Load<16>(kRowPairs[2 * (j % 2) + 1]));
    }
    __m128i sums[kGroups], differences[kGroups];  // x = 4g .. 4g + 3, and n - 1 - x
    for (int g = 0; g < kGroups; ++g) {
      __m128i e = round, o = _mm_setzero_si128();
      for (int j = 0; j < kPairs; ++j) {
        e = _mm_add_epi32(e, _mm_madd_epi16(evenPairs[j], taps(m.even[j] + 4 * g)));
        o = _mm_add_epi32(o, _mm_madd_epi16(oddPairs[j], taps(m.odd[j] + 4 * g)));
      }
      sums[g] = _mm_srai_epi32(_mm_add_epi32(e, o), kShift);
      differences[g] = _mm_srai_epi32(_mm_sub_epi32(e, o), kShift);
    }
    __m128i out[n / 8];
    if constexpr (n == 8) {
      out[0] = _mm_packs_epi32(sums[0], _mm_shuffle_epi32(differences[0], 0x1B));
    } else {
      const __m128i reverse = simd::Load<16>(kReverseWords);
      for (int h = 0; h < n / 16; ++h) {
        out[h] = _mm_packs_epi32(sums[2 * h], sums[2 * h + 1]);
        out[n / 8 - 1 - h] =
            _mm_shuffle_epi8(_mm_packs_epi32(differences[2 * h], differences[2 * h + 1]), reverse);
      }
    }
    auto* dst = reinterpret_cast<Sample*>(dstBytes + y * stride);
    for (int i = 0; i < n / 8; ++i) {
      StoreSamples<kBitDepth>(dst + 8 * i, _mm_adds_epi16(LoadSamples(dst + 8 * i), out[i]));
    }
  }
}

// Both stages go down the columns: the first over the coefficients, the second over the
// transposed intermediate block, whose rows from `columns` on are zero; the residual comes back
// transposed once more, a tile at a time. The saturating packs are the clip of the first stage
// and a clip of the residual that cannot change the clipped sample.
template <int kBitDepth, int kLog2Size>
void InverseDct(uint8_t* dstBytes, const int16_t* coefficients, int stride, int columns, int rows) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int n = 1 << kLog2Size;
  alignas(16) int16_t intermediate[n * n];
  alignas(16) int16_t transposed[n * n];
  TransformStrips<kLog2Size, 7>(coefficients, rows, columns, intermediate);
  // Few columns: the second stage along the rows needs neither transpose.
  if (columns <= 4) {
    return AddRowsTransformed<kBitDepth, kLog2Size, 1>(dstBytes, stride, intermediate);
  }
  if (columns <= 8) {
    return AddRowsTransformed<kBitDepth, kLog2Size, 2>(dstBytes, stride, intermediate);
  }
  if constexpr (n >= 16) {
    if (columns <= 16) {
      return AddRowsTransformed<kBitDepth, kLog2Size, 4>(dstBytes, stride, intermediate);
    }
  }
  for (int x0 = 0; x0 < columns; x0 += 8) {
    for (int y0 = 0; y0 < n; y0 += 8) {
      __m128i tile[8];
      LoadTransposed<n>(intermediate, x0, y0, tile);
      for (int i = 0; i < 8; ++i) {
        _mm_store_si128(reinterpret_cast<__m128i*>(transposed + (x0 + i) * n + y0), tile[i]);
      }
    }
  }
  // The residual of column x, row y is at residual[x][y].
  int16_t* residual = intermediate;
  TransformStrips<kLog2Size, 20 - kBitDepth>(transposed, columns, n, residual);
  for (int y0 = 0; y0 < n; y0 += 8) {
    for (int x0 = 0; x0 < n; x0 += 8) {
      __m128i tile[8];
      LoadTransposed<n>(residual, y0, x0, tile);
      for (int i = 0; i < 8; ++i) {
        auto* dst = reinterpret_cast<Sample*>(dstBytes + (y0 + i) * stride) + x0;
        StoreSamples<kBitDepth>(dst, _mm_adds_epi16(LoadSamples(dst), tile[i]));
      }
    }
  }
}

// 4x4 inverse transforms by a matrix m[k][n]: the first stage multiplies interleaved coefficient
// rows (0, 1) and (2, 3) by a pair of matrix values per output row, all four columns at once; the
// second takes each intermediate row's pairs of values by broadcast against the matrix columns.
template <int kBitDepth, const int (&kMatrix)[4][4]>
void Inverse4x4(uint8_t* dstBytes, const int16_t* coefficients, int stride, int, int) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int shift2 = 20 - kBitDepth;
  const __m128i block01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients));
  const __m128i block23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8));
  const __m128i rows01 = _mm_unpacklo_epi16(block01, simd::HighHalf(block01));
  const __m128i rows23 = _mm_unpacklo_epi16(block23, simd::HighHalf(block23));
  __m128i first[4];
  for (int y = 0; y < 4; ++y) {
    const __m128i sum =
        _mm_add_epi32(_mm_madd_epi16(rows01, simd::SplatPair(kMatrix[0][y], kMatrix[1][y])),
                      _mm_madd_epi16(rows23, simd::SplatPair(kMatrix[2][y], kMatrix[3][y])));
    first[y] = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(64)), 7);
  }
  const __m128i intermediate[2] = {_mm_packs_epi32(first[0], first[1]),
                                   _mm_packs_epi32(first[2], first[3])};
  const __m128i columns01 =
      _mm_setr_epi16(kMatrix[0][0], kMatrix[1][0], kMatrix[0][1], kMatrix[1][1], kMatrix[0][2],
                     kMatrix[1][2], kMatrix[0][3], kMatrix[1][3]);
  const __m128i columns23 =
      _mm_setr_epi16(kMatrix[2][0], kMatrix[3][0], kMatrix[2][1], kMatrix[3][1], kMatrix[2][2],
                     kMatrix[3][2], kMatrix[2][3], kMatrix[3][3]);
  const __m128i round2 = _mm_set1_epi32(1 << (shift2 - 1));
  __m128i second[4];
  for (int y = 0; y < 4; ++y) {
    // Row y's values 0 and 1, and 2 and 3, are its 32-bit words 2 (y % 2) and 2 (y % 2) + 1.
    const __m128i row = y % 2 ? simd::HighHalf(intermediate[y / 2]) : intermediate[y / 2];
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(row, 0x00), columns01),
                                      _mm_madd_epi16(_mm_shuffle_epi32(row, 0x55), columns23));
    second[y] = _mm_srai_epi32(_mm_add_epi32(sum, round2), shift2);
  }
  for (int y = 0; y < 4; y += 2) {
    const __m128i residual = _mm_packs_epi32(second[y], second[y + 1]);
    auto* row0 = reinterpret_cast<Sample*>(dstBytes + y * stride);
    auto* row1 = reinterpret_cast<Sample*>(dstBytes + (y + 1) * stride);
    StoreSamples<kBitDepth, 4>(row0, _mm_adds_epi16(LoadSamples<4>(row0), residual));
    StoreSamples<kBitDepth, 4>(row1,
                               _mm_adds_epi16(LoadSamples<4>(row1), simd::HighHalf(residual)));
  }
}

// The 4-point DCT matrix, the 32-point one's rows 0, 8, 16 and 24.
inline constexpr int kDct4[4][4] = {
    {64, 64, 64, 64}, {83, 36, -36, -83}, {64, -64, -64, 64}, {36, -83, 83, -36}};

// Transform skip at 8 bits, the whole block in two vectors. The saturating rounding changes only
// coefficients from 32752 up, whose residual of 1023 or 1024 drives any sample to 255 alike.
void HevcDsp_TransformSkip4_Sse4_8bit(uint8_t* dst, const int16_t* coefficients, int stride) {
  for (int half = 0; half < 2; ++half) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * half));
    const __m128i residual = _mm_srai_epi16(_mm_adds_epi16(c, _mm_set1_epi16(16)), 5);
    uint8_t* row0 = dst + 2 * half * stride;
    uint8_t* row1 = row0 + stride;
    StoreSamples<8, 4>(row0, _mm_add_epi16(LoadSamples<4>(row0), residual));
    StoreSamples<8, 4>(row1, _mm_add_epi16(LoadSamples<4>(row1), simd::HighHalf(residual)));
  }
}

}  // namespace

// The SSE4 kernels under their table names. One kernel serves every width of its family.
inline constexpr InverseTransformFn HevcDsp_InvDct4_Sse4_8bit = Inverse4x4<8, kDct4>;
inline constexpr InverseTransformFn HevcDsp_InvDct8_Sse4_8bit = InverseDct<8, 3>;
inline constexpr InverseTransformFn HevcDsp_InvDct16_Sse4_8bit = InverseDct<8, 4>;
inline constexpr InverseTransformFn HevcDsp_InvDct32_Sse4_8bit = InverseDct<8, 5>;
inline constexpr InverseTransformFn HevcDsp_InvDct4_Sse4_10bit = Inverse4x4<10, kDct4>;
inline constexpr InverseTransformFn HevcDsp_InvDct8_Sse4_10bit = InverseDct<10, 3>;
inline constexpr InverseTransformFn HevcDsp_InvDct16_Sse4_10bit = InverseDct<10, 4>;
inline constexpr InverseTransformFn HevcDsp_InvDct32_Sse4_10bit = InverseDct<10, 5>;
inline constexpr InverseTransformFn HevcDsp_InvDst4_Sse4_8bit = Inverse4x4<8, kDst>;
inline constexpr InverseTransformFn HevcDsp_InvDst4_Sse4_10bit = Inverse4x4<10, kDst>;
inline constexpr InterpolateFn HevcDsp_McChromaHW4_Sse4_8bit = Interpolate<8, 4, 1>;
inline constexpr InterpolateFn HevcDsp_McChromaHW8_Sse4_8bit = Interpolate<8, 4, 1>;
inline constexpr InterpolateFn HevcDsp_McChromaHW4_Sse4_10bit = Interpolate<10, 4, 1>;
inline constexpr InterpolateFn HevcDsp_McChromaHW8_Sse4_10bit = Interpolate<10, 4, 1>;
inline constexpr InterpolateFn HevcDsp_McChromaHvW4_Sse4_8bit = Interpolate<8, 4, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaHvW8_Sse4_8bit = Interpolate<8, 4, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaHvW12_Sse4_8bit = Interpolate<8, 4, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaHvW16_Sse4_8bit = Interpolate<8, 4, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaHvW4_Sse4_10bit = Interpolate<10, 4, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaHvW8_Sse4_10bit = Interpolate<10, 4, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaHvW12_Sse4_10bit = Interpolate<10, 4, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaHvW16_Sse4_10bit = Interpolate<10, 4, 3>;
inline constexpr InterpolateFn HevcDsp_McChromaVW4_Sse4_8bit = Interpolate<8, 4, 2>;
inline constexpr InterpolateFn HevcDsp_McChromaVW8_Sse4_8bit = Interpolate<8, 4, 2>;
inline constexpr InterpolateFn HevcDsp_McChromaVW4_Sse4_10bit = Interpolate<10, 4, 2>;
inline constexpr InterpolateFn HevcDsp_McChromaVW8_Sse4_10bit = Interpolate<10, 4, 2>;
inline constexpr InterpolateFn HevcDsp_McCopyW4_Sse4_8bit = Interpolate<8, 8, 0>;
inline constexpr InterpolateFn HevcDsp_McCopyW8_Sse4_8bit = Interpolate<8, 8, 0>;
inline constexpr InterpolateFn HevcDsp_McCopyW16_Sse4_8bit = Interpolate<8, 8, 0>;
inline constexpr InterpolateFn HevcDsp_McCopyW4_Sse4_10bit = Interpolate<10, 8, 0>;
inline constexpr InterpolateFn HevcDsp_McCopyW8_Sse4_10bit = Interpolate<10, 8, 0>;
inline constexpr InterpolateFn HevcDsp_McLumaHW4_Sse4_8bit = Interpolate<8, 8, 1>;
inline constexpr InterpolateFn HevcDsp_McLumaHW8_Sse4_8bit = Interpolate<8, 8, 1>;
inline constexpr InterpolateFn HevcDsp_McLumaHW16_Sse4_8bit = Interpolate<8, 8, 1>;
inline constexpr InterpolateFn HevcDsp_McLumaHW4_Sse4_10bit = Interpolate<10, 8, 1>;
inline constexpr InterpolateFn HevcDsp_McLumaHW8_Sse4_10bit = Interpolate<10, 8, 1>;
inline constexpr InterpolateFn HevcDsp_McLumaHvW4_Sse4_8bit = Interpolate<8, 8, 3>;
inline constexpr InterpolateFn HevcDsp_McLumaHvW8_Sse4_8bit = Interpolate<8, 8, 3>;
inline constexpr InterpolateFn HevcDsp_McLumaHvW4_Sse4_10bit = Interpolate<10, 8, 3>;
inline constexpr InterpolateFn HevcDsp_McLumaHvW8_Sse4_10bit = Interpolate<10, 8, 3>;
inline constexpr InterpolateFn HevcDsp_McLumaVW4_Sse4_8bit = Interpolate<8, 8, 2>;
inline constexpr InterpolateFn HevcDsp_McLumaVW8_Sse4_8bit = Interpolate<8, 8, 2>;
inline constexpr InterpolateFn HevcDsp_McLumaVW16_Sse4_8bit = Interpolate<8, 8, 2>;
inline constexpr InterpolateFn HevcDsp_McLumaVW4_Sse4_10bit = Interpolate<10, 8, 2>;
inline constexpr InterpolateFn HevcDsp_McLumaVW8_Sse4_10bit = Interpolate<10, 8, 2>;
inline constexpr PutBiFn HevcDsp_PutBiW2_Sse4_8bit = PutBi<8>;
inline constexpr PutBiFn HevcDsp_PutBiW4_Sse4_8bit = PutBi<8>;
inline constexpr PutBiFn HevcDsp_PutBiW8_Sse4_8bit = PutBi<8>;
inline constexpr PutBiFn HevcDsp_PutBiW16_Sse4_8bit = PutBi<8>;
inline constexpr PutBiFn HevcDsp_PutBiW2_Sse4_10bit = PutBi<10>;
inline constexpr PutBiFn HevcDsp_PutBiW4_Sse4_10bit = PutBi<10>;
inline constexpr PutBiFn HevcDsp_PutBiW8_Sse4_10bit = PutBi<10>;
inline constexpr PutUniFn HevcDsp_PutUniW2_Sse4_8bit = PutUni<8>;
inline constexpr PutUniFn HevcDsp_PutUniW4_Sse4_8bit = PutUni<8>;
inline constexpr PutUniFn HevcDsp_PutUniW8_Sse4_8bit = PutUni<8>;
inline constexpr PutUniFn HevcDsp_PutUniW16_Sse4_8bit = PutUni<8>;
inline constexpr PutUniFn HevcDsp_PutUniW2_Sse4_10bit = PutUni<10>;
inline constexpr PutUniFn HevcDsp_PutUniW4_Sse4_10bit = PutUni<10>;
inline constexpr PutUniFn HevcDsp_PutUniW8_Sse4_10bit = PutUni<10>;
inline constexpr PutWeightedBiFn HevcDsp_PutWeightedBiW2_Sse4_8bit = PutWeightedBi<8>;
inline constexpr PutWeightedBiFn HevcDsp_PutWeightedBiW4_Sse4_8bit = PutWeightedBi<8>;
inline constexpr PutWeightedBiFn HevcDsp_PutWeightedBiW8_Sse4_8bit = PutWeightedBi<8>;
inline constexpr PutWeightedBiFn HevcDsp_PutWeightedBiW16_Sse4_8bit = PutWeightedBi<8>;
inline constexpr PutWeightedBiFn HevcDsp_PutWeightedBiW2_Sse4_10bit = PutWeightedBi<10>;
inline constexpr PutWeightedBiFn HevcDsp_PutWeightedBiW4_Sse4_10bit = PutWeightedBi<10>;
inline constexpr PutWeightedBiFn HevcDsp_PutWeightedBiW8_Sse4_10bit = PutWeightedBi<10>;
inline constexpr PutWeightedUniFn HevcDsp_PutWeightedUniW2_Sse4_8bit = PutWeightedUni<8>;
inline constexpr PutWeightedUniFn HevcDsp_PutWeightedUniW4_Sse4_8bit = PutWeightedUni<8>;
inline constexpr PutWeightedUniFn HevcDsp_PutWeightedUniW8_Sse4_8bit = PutWeightedUni<8>;
inline constexpr PutWeightedUniFn HevcDsp_PutWeightedUniW16_Sse4_8bit = PutWeightedUni<8>;
inline constexpr PutWeightedUniFn HevcDsp_PutWeightedUniW2_Sse4_10bit = PutWeightedUni<10>;
inline constexpr PutWeightedUniFn HevcDsp_PutWeightedUniW4_Sse4_10bit = PutWeightedUni<10>;
inline constexpr PutWeightedUniFn HevcDsp_PutWeightedUniW8_Sse4_10bit = PutWeightedUni<10>;
inline constexpr SaoEdgeFn HevcDsp_SaoEdge_Sse4_8bit = SaoEdge<8>;
inline constexpr SaoEdgeFn HevcDsp_SaoEdge_Sse4_10bit = SaoEdge<10>;
inline constexpr SaoEdgeFn HevcDsp_SaoEdgeBounded_Sse4_8bit = SaoEdge<8>;
inline constexpr SaoEdgeFn HevcDsp_SaoEdgeBounded_Sse4_10bit = SaoEdge<10>;

template <int kBitDepth>
void FillSse4Kernels(HevcDspFuncs& funcs) {
  if constexpr (kBitDepth == 8 || kBitDepth == 10) {
    for (int w = 0; w < 10; ++w) {
      funcs.interpolate[0][w][0] = Interpolate<kBitDepth, 8, 0>;
      funcs.interpolate[0][w][1] = Interpolate<kBitDepth, 8, 1>;
      funcs.interpolate[0][w][2] = Interpolate<kBitDepth, 8, 2>;
      funcs.interpolate[0][w][3] = Interpolate<kBitDepth, 8, 3>;
      funcs.interpolate[1][w][0] = Interpolate<kBitDepth, 8, 0>;
      funcs.interpolate[1][w][1] = Interpolate<kBitDepth, 4, 1>;
      funcs.interpolate[1][w][2] = Interpolate<kBitDepth, 4, 2>;
      funcs.interpolate[1][w][3] = Interpolate<kBitDepth, 4, 3>;
    }
  }
  if constexpr (kBitDepth == 8 || kBitDepth == 10) {
    for (int i = 0; i < 6; ++i) {
      funcs.putUni[i] = PutUni<kBitDepth>;
      funcs.putBi[i] = PutBi<kBitDepth>;
      funcs.putWeightedUni[i] = PutWeightedUni<kBitDepth>;
      funcs.putWeightedBi[i] = PutWeightedBi<kBitDepth>;
    }
    funcs.saoEdge = SaoEdge<kBitDepth>;
    funcs.saoEdgeBounded = SaoEdge<kBitDepth>;
    funcs.inverseDst4x4 = Inverse4x4<kBitDepth, kDst>;
    funcs.inverseDct[0] = Inverse4x4<kBitDepth, kDct4>;
    funcs.inverseDct[1] = InverseDct<kBitDepth, 3>;
    funcs.inverseDct[2] = InverseDct<kBitDepth, 4>;
    funcs.inverseDct[3] = InverseDct<kBitDepth, 5>;
  }
  if constexpr (kBitDepth == 8) funcs.transformSkip4x4 = HevcDsp_TransformSkip4_Sse4_8bit;
}

template void FillSse4Kernels<8>(HevcDspFuncs&);
template void FillSse4Kernels<9>(HevcDspFuncs&);
template void FillSse4Kernels<10>(HevcDspFuncs&);

}  // namespace zorik::hevc
