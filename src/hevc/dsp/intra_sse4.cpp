// SSE4 planar and angular loops of intra prediction, for 8- and 10-bit samples. Both compute in
// 16-bit lanes: a planar sum is at most 64 x 1023 + 32 and an angular one 32 x 1023 + 16, and
// neither is negative. Blocks of 4 compute eight lanes and store four.
#include <smmintrin.h>

#include "common/simd.h"
#include "hevc/dsp/intra.h"

namespace zorik::hevc {
namespace {

template <int kBitDepth>
struct Sse4Intra {
  using Sample = SampleOf<kBitDepth>;

  // Eight samples as 16-bit lanes.
  static __m128i Load(const Sample* src) {
    if constexpr (kBitDepth == 8) {
      return simd::LoadWidened<8>(src);
    } else {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    }
  }

  // The first `count` (4 or 8) lanes, which lie in the sample range.
  static void Store(Sample* dst, __m128i value, int count) {
    if constexpr (kBitDepth == 8) {
      const __m128i bytes = _mm_packus_epi16(value, value);
      if (count == 4) {
        simd::Put<4>(dst, bytes);
      } else {
        simd::Put<8>(dst, bytes);
      }
    } else if (count == 4) {
      simd::Put<8>(dst, value);
    } else {
      simd::Put<16>(dst, value);
    }
  }

  static void Planar(Sample* dst, int stride, const Sample* top, const Sample* left, int log2Size) {
    const int n = 1 << log2Size;
    const int count = n < 8 ? n : 8;
    const __m128i shift = _mm_cvtsi32_si128(log2Size + 1);
    const int bottomLeft = left[-n];
    for (int x0 = 0; x0 < n; x0 += 8) {
      const __m128i x = _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), simd::Splat16(x0));
      const __m128i leftWeight = _mm_sub_epi16(simd::Splat16(n - 1), x);
      const __m128i rightTerm =
          _mm_mullo_epi16(_mm_add_epi16(x, simd::Splat16(1)), simd::Splat16(top[n]));
      const __m128i above = Load(top + x0);
      for (int y = 0; y < n; ++y) {
        const __m128i horizontal =
            _mm_add_epi16(_mm_mullo_epi16(leftWeight, simd::Splat16(left[-y])), rightTerm);
        const __m128i vertical = _mm_add_epi16(_mm_mullo_epi16(above, simd::Splat16(n - 1 - y)),
                                               simd::Splat16((y + 1) * bottomLeft + n));
        Store(dst + y * stride + x0, _mm_srl_epi16(_mm_add_epi16(horizontal, vertical), shift),
              count);
      }
    }
  }

  // Row j of the block along the main direction: ((32 - f) a + f b + 16) >> 5, which is a itself
  // where f is 0.
  static __m128i AngularRow(const int16_t* ref, int i0, int j, int angle) {
    const int idx = ((j + 1) * angle) >> 5;
    const int fact = ((j + 1) * angle) & 31;
    const int16_t* at = ref + i0 + idx + 1;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, simd::Splat16(32 - fact)),
                                      _mm_mullo_epi16(b, simd::Splat16(fact)));
    return _mm_srai_epi16(_mm_add_epi16(sum, simd::Splat16(16)), 5);
  }

  static void Angular(Sample* dst, int stride, const int16_t* ref, int log2Size, int angle,
                      bool vertical) {
    const int n = 1 << log2Size;
    const int count = n < 8 ? n : 8;
    if (vertical) {
      for (int j = 0; j < n; ++j) {
        for (int i0 = 0; i0 < n; i0 += 8) {
          Store(dst + j * stride + i0, AngularRow(ref, i0, j, angle), count);
        }
      }
      return;
    }
    // Horizontal modes: the rows along the left column, turned by transposes.
    if (n == 4) {
      __m128i rows[4];
      for (int j = 0; j < 4; ++j) rows[j] = AngularRow(ref, 0, j, angle);
      simd::Transpose4x4Words(rows);
      for (int i = 0; i < 4; ++i) Store(dst + i * stride, rows[i], 4);
      return;
    }
    for (int j0 = 0; j0 < n; j0 += 8) {
      for (int i0 = 0; i0 < n; i0 += 8) {
        __m128i rows[8];
        for (int j = 0; j < 8; ++j) rows[j] = AngularRow(ref, i0, j0 + j, angle);
        simd::Transpose8x8Words(rows);
        for (int i = 0; i < 8; ++i) Store(dst + (i0 + i) * stride + j0, rows[i], 8);
      }
    }
  }
};

}  // namespace

// The SSE4 planar and angular loops under their names, one function for every block size.
inline constexpr auto HevcDsp_IntraAngular4_Sse4_8bit = Sse4Intra<8>::Angular;
inline constexpr auto HevcDsp_IntraAngular8_Sse4_8bit = Sse4Intra<8>::Angular;
inline constexpr auto HevcDsp_IntraAngular16_Sse4_8bit = Sse4Intra<8>::Angular;
inline constexpr auto HevcDsp_IntraAngular32_Sse4_8bit = Sse4Intra<8>::Angular;
inline constexpr auto HevcDsp_IntraAngular4_Sse4_10bit = Sse4Intra<10>::Angular;
inline constexpr auto HevcDsp_IntraAngular8_Sse4_10bit = Sse4Intra<10>::Angular;
inline constexpr auto HevcDsp_IntraAngular16_Sse4_10bit = Sse4Intra<10>::Angular;
inline constexpr auto HevcDsp_IntraAngular32_Sse4_10bit = Sse4Intra<10>::Angular;
inline constexpr auto HevcDsp_IntraPlanar4_Sse4_8bit = Sse4Intra<8>::Planar;
inline constexpr auto HevcDsp_IntraPlanar8_Sse4_8bit = Sse4Intra<8>::Planar;
inline constexpr auto HevcDsp_IntraPlanar16_Sse4_8bit = Sse4Intra<8>::Planar;
inline constexpr auto HevcDsp_IntraPlanar32_Sse4_8bit = Sse4Intra<8>::Planar;
inline constexpr auto HevcDsp_IntraPlanar4_Sse4_10bit = Sse4Intra<10>::Planar;
inline constexpr auto HevcDsp_IntraPlanar8_Sse4_10bit = Sse4Intra<10>::Planar;
inline constexpr auto HevcDsp_IntraPlanar16_Sse4_10bit = Sse4Intra<10>::Planar;
inline constexpr auto HevcDsp_IntraPlanar32_Sse4_10bit = Sse4Intra<10>::Planar;

template <int kBitDepth>
void FillIntraSse4Kernels(HevcIntraFuncs& funcs) {
  if constexpr (kBitDepth == 8 || kBitDepth == 10) {
    funcs.predict = Predict<kBitDepth, Sse4Intra<kBitDepth>>;
  }
}

template void FillIntraSse4Kernels<8>(HevcIntraFuncs&);
template void FillIntraSse4Kernels<9>(HevcIntraFuncs&);
template void FillIntraSse4Kernels<10>(HevcIntraFuncs&);

}  // namespace zorik::hevc
