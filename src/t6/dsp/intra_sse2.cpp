// SSE2 forms of the 8x8 luma and the interleaved chroma intra prediction, with the portable forms'
// exact results. The [1 2 1] filters of the neighbours are computed sixteen at a time.
#include <algorithm>

#include "common/simd.h"
#include "t6/dsp/dsp.h"

namespace zorik::t6 {
namespace {

using namespace simd;

enum class LumaMode { kVert, kHor, kDc, kDownLeft, kDownRight, kDcLeft, kDcTop, kDc128 };
enum class ChromaMode { kDc, kHor, kVert, kDcLeft, kDcTop, kDc128 };

// (a + 2 b + c + 2) >> 2 of 16 bytes, exact: avg rounds up, so the low bit that it adds is taken
// off first.
ZORIK_ALWAYS_INLINE __m128i Filter121(__m128i a, __m128i b, __m128i c) {
  const __m128i outer = _mm_avg_epu8(a, c);
  const __m128i correction = _mm_and_si128(_mm_xor_si128(a, c), Splat8(1));
  return _mm_avg_epu8(_mm_subs_epu8(outer, correction), b);
}

// (a + b) >> 1 of 16 bytes.
ZORIK_ALWAYS_INLINE __m128i Mean(__m128i a, __m128i b) {
  return _mm_subs_epu8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), Splat8(1)));
}

// The filtered neighbours FT(1) .. FT(8) of an 8x8 block (or, on interleaved chroma, of both
// components), from elements 0 to 9 (chroma: 0 to 19) of the array.
template <int kStep>
ZORIK_ALWAYS_INLINE __m128i FilteredLine(const uint8_t* line) {
  if constexpr (kStep == 1) {
    return Filter121(Load<8>(line), Load<8>(line + 1), Load<8>(line + 2));
  } else {
    return Filter121(Load<16>(line), Load<16>(line + 2), Load<16>(line + 4));
  }
}

template <LumaMode kMode>
void PredictLuma8x8(uint8_t* dst, const uint8_t* top, const uint8_t* left, int stride) {
  if constexpr (kMode == LumaMode::kVert) {
    const __m128i row = Load<8>(top + 1);
    for (int y = 0; y < 8; ++y) Put<8>(dst + y * stride, row);
  } else if constexpr (kMode == LumaMode::kHor) {
    for (int y = 0; y < 8; ++y) Put<8>(dst + y * stride, Splat8(left[y + 1]));
  } else if constexpr (kMode == LumaMode::kDc || kMode == LumaMode::kDcLeft ||
                       kMode == LumaMode::kDcTop) {
    const __m128i ft = FilteredLine<1>(top);
    alignas(16) uint8_t fl[16];
    PutAligned(fl, FilteredLine<1>(left));
    for (int y = 0; y < 8; ++y) {
      __m128i row = ft;
      if constexpr (kMode == LumaMode::kDc) row = Mean(ft, Splat8(fl[y]));
      if constexpr (kMode == LumaMode::kDcLeft) row = Splat8(fl[y]);
      Put<8>(dst + y * stride, row);
    }
  } else if constexpr (kMode == LumaMode::kDownLeft) {
    // Diagonal k = x + y + 2 of both filtered arrays, for k from 2 to 16.
    const auto filtered = [](const uint8_t* line) {
      const __m128i middle = Load<16>(line + 2);
      return Filter121(Load<16>(line + 1), middle, _mm_srli_si128(middle, 1));
    };
    const __m128i diagonal = Mean(filtered(top), filtered(left));
    alignas(16) uint8_t values[16];
    PutAligned(values, diagonal);
    for (int y = 0; y < 8; ++y) Put<8>(dst + y * stride, Load<8>(values + y));
  } else if constexpr (kMode == LumaMode::kDownRight) {
    // The line L[8] .. L[1], T[0] .. T[8], filtered, read from N - y on for row y.
    alignas(16) uint8_t line[18] = {};
    for (int i = 0; i < 8; ++i) line[i] = left[8 - i];
    for (int i = 0; i <= 8; ++i) line[8 + i] = top[i];
    const __m128i g = Filter121(Load<16>(line), Load<16>(line + 1), Load<16>(line + 2));
    alignas(16) uint8_t values[16];
    PutAligned(values, g);  // values[j - 1] is G(j)
    for (int y = 0; y < 8; ++y) Put<8>(dst + y * stride, Load<8>(values + 7 - y));
  } else {
    for (int y = 0; y < 8; ++y) Put<8>(dst + y * stride, Splat8(128));
  }
}

template <ChromaMode kMode>
void PredictChroma(uint8_t* dst, const uint8_t* top, const uint8_t* left, int stride) {
  if constexpr (kMode == ChromaMode::kVert) {
    const __m128i row = Load<16>(top + 2);
    for (int y = 0; y < 8; ++y) Put<16>(dst + y * stride, row);
  } else if constexpr (kMode == ChromaMode::kHor) {
    for (int y = 0; y < 8; ++y) {
      Put<16>(dst + y * stride,
              _mm_set1_epi16(static_cast<int16_t>(LoadUnaligned<uint16_t>(left + 2 * y + 2))));
    }
  } else if constexpr (kMode == ChromaMode::kDc128) {
    for (int y = 0; y < 8; ++y) Put<16>(dst + y * stride, Splat8(128));
  } else {
    const __m128i ft = FilteredLine<2>(top);
    alignas(16) uint8_t fl[16];
    PutAligned(fl, FilteredLine<2>(left));
    for (int y = 0; y < 8; ++y) {
      const __m128i pair =
          _mm_set1_epi16(static_cast<int16_t>(LoadUnaligned<uint16_t>(fl + 2 * y)));
      __m128i row = ft;
      if constexpr (kMode == ChromaMode::kDc) row = Mean(ft, pair);
      if constexpr (kMode == ChromaMode::kDcLeft) row = pair;
      Put<16>(dst + y * stride, row);
    }
  }
}

constexpr T6IntraFn T6Dsp_IntraLuma8x8Vert_Sse2 = PredictLuma8x8<LumaMode::kVert>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8Hor_Sse2 = PredictLuma8x8<LumaMode::kHor>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8Dc_Sse2 = PredictLuma8x8<LumaMode::kDc>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8DownLeft_Sse2 = PredictLuma8x8<LumaMode::kDownLeft>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8DownRight_Sse2 = PredictLuma8x8<LumaMode::kDownRight>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8DcLeft_Sse2 = PredictLuma8x8<LumaMode::kDcLeft>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8DcTop_Sse2 = PredictLuma8x8<LumaMode::kDcTop>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8Dc128_Sse2 = PredictLuma8x8<LumaMode::kDc128>;
constexpr T6IntraFn T6Dsp_IntraChromaDc_Sse2 = PredictChroma<ChromaMode::kDc>;
constexpr T6IntraFn T6Dsp_IntraChromaHor_Sse2 = PredictChroma<ChromaMode::kHor>;
constexpr T6IntraFn T6Dsp_IntraChromaVert_Sse2 = PredictChroma<ChromaMode::kVert>;
constexpr T6IntraFn T6Dsp_IntraChromaDcLeft_Sse2 = PredictChroma<ChromaMode::kDcLeft>;
constexpr T6IntraFn T6Dsp_IntraChromaDcTop_Sse2 = PredictChroma<ChromaMode::kDcTop>;
constexpr T6IntraFn T6Dsp_IntraChromaDc128_Sse2 = PredictChroma<ChromaMode::kDc128>;

}  // namespace

// The chroma plane mode and the 4x4 blocks keep their portable forms.
void FillIntraSse2(T6DspTable& table) {
  const T6IntraFn luma[kT6LumaModes] = {
      T6Dsp_IntraLuma8x8Vert_Sse2,      T6Dsp_IntraLuma8x8Hor_Sse2,
      T6Dsp_IntraLuma8x8Dc_Sse2,        T6Dsp_IntraLuma8x8DownLeft_Sse2,
      T6Dsp_IntraLuma8x8DownRight_Sse2, T6Dsp_IntraLuma8x8DcLeft_Sse2,
      T6Dsp_IntraLuma8x8DcTop_Sse2,     T6Dsp_IntraLuma8x8Dc128_Sse2};
  std::copy(luma, luma + kT6LumaModes, table.intraLuma8x8);
  table.intraChroma[0] = T6Dsp_IntraChromaDc_Sse2;
  table.intraChroma[1] = T6Dsp_IntraChromaHor_Sse2;
  table.intraChroma[2] = T6Dsp_IntraChromaVert_Sse2;
  table.intraChroma[4] = T6Dsp_IntraChromaDcLeft_Sse2;
  table.intraChroma[5] = T6Dsp_IntraChromaDcTop_Sse2;
  table.intraChroma[6] = T6Dsp_IntraChromaDc128_Sse2;
}

}  // namespace zorik::t6
