/*
 * Supplies the inverse transforms and half-sample predictions in portable, MMX, SSE and SSE2
 * forms, and picks one set by processor features. Templates are instantiated for each block width
 * and for put or average, and constant tables gather the results, so callers reach them only
 * through function pointers. The kernels keep no state between calls. Their samples must agree
 * exactly, because decoded pictures serve as references and a difference would grow from picture
 * to picture.
 */
#include "mpeg2/kernels.h"

#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include "common/idct8x8.h"
#include "common/idct8x8_mmx.h"
#include "common/idct8x8_sse2.h"
#include "common/kernel.h"
#include "common/simd.h"
#include "common/simd_mmx.h"

namespace zorik::mpeg2 {
namespace {

// ISO/IEC 13818-2 7.6.4: the half-sample positions are rounded averages of two or four samples.
template <int kWidth, Store kStore>
void McPredict_C(const uint8_t* src, uint8_t* dst, int stride, int rows, int hx, int hy) {
  // With hx set a row reads kWidth + 1 samples, and with hy set one row more than `rows` is read.
  for (; rows > 0; --rows, src += stride, dst += stride) {
    for (int i = 0; i < kWidth; ++i) {
      int p = src[i];
      if (hx && hy) {
        // The sum is rounded once: samples 1, 2, 3 and 5 give (11 + 2) >> 2 = 3.
        p = (src[i] + src[i + 1] + src[stride + i] + src[stride + i + 1] + 2) >> 2;
      } else if (hx) {
        p = RoundedAverage(src[i], src[i + 1]);
      } else if (hy) {
        p = RoundedAverage(src[i], src[stride + i]);
      }
      // The averaging form mixes p with what dst already holds, so another prediction must have
      // been put there first.
      StoreSample<kStore>(dst[i], p);
    }
  }
}

// The sums of each sample and its right neighbour, in 16-bit lanes: low and high eight.
template <int kWidth>
ZORIK_ALWAYS_INLINE void PairSums(const uint8_t* src, __m128i& low, __m128i& high) {
  // Loading again one sample further on reads kWidth + 1 samples. The sums reach 510, hence the
  // 16-bit lanes.
  const __m128i left = simd::Load<kWidth>(src), right = simd::Load<kWidth>(src + 1);
  low = _mm_add_epi16(simd::WidenLow(left), simd::WidenLow(right));
  // At width 8 `high` is left untouched, so the caller has to initialise it.
  if constexpr (kWidth == 16) high = _mm_add_epi16(simd::WidenHigh(left), simd::WidenHigh(right));
}

// The half-sample case is chosen once, outside the row loops. The two vertical cases carry the
// lower row over as the next upper one, so each source row is fetched for one output row only.
template <int kWidth, Store kStore>
void McPredict_Sse2(const uint8_t* src, uint8_t* dst, int stride, int rows, int hx, int hy) {
  if (!hy) {
    for (; rows > 0; --rows, src += stride, dst += stride) {
      __m128i p = simd::Load<kWidth>(src);
      if (hx) p = _mm_avg_epu8(p, simd::Load<kWidth>(src + 1));
      simd::StoreSamples<kWidth, kStore>(dst, p);
    }
  } else if (!hx) {
    __m128i above = simd::Load<kWidth>(src);
    for (; rows > 0; --rows, src += stride, dst += stride) {
      const __m128i below = simd::Load<kWidth>(src + stride);
      simd::StoreSamples<kWidth, kStore>(dst, _mm_avg_epu8(above, below));
      above = below;
    }
  } else {
    // Four samples: exact in 16 bits, where two chained byte averages would round twice.
    const __m128i two = simd::Splat16(2);
    // The upper half is zeroed because PairSums does not write it at width 8, yet it is still
    // added and packed below.
    __m128i aboveLow, aboveHigh = _mm_setzero_si128();
    PairSums<kWidth>(src, aboveLow, aboveHigh);
    for (; rows > 0; --rows, src += stride, dst += stride) {
      __m128i belowLow, belowHigh = _mm_setzero_si128();
      PairSums<kWidth>(src + stride, belowLow, belowHigh);
      const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(aboveLow, belowLow), two), 2);
      const __m128i high =
          _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(aboveHigh, belowHigh), two), 2);
      // After the shift no lane exceeds 255, so the saturating pack changes nothing.
      simd::StoreSamples<kWidth, kStore>(dst, _mm_packus_epi16(low, high));
      aboveLow = belowLow;
      aboveHigh = belowHigh;
    }
  }
}

// The MMX forms work on eight samples at a time; those for processors with SSE average with pavgb,
// the others in 16-bit lanes.
struct WideMmx {
  // Samples 0 to 3 are in `low` and 4 to 7 in `high`, one per 16-bit lane.
  __m64 low, high;
};

// Interleaving with zero extends the unsigned bytes without a sign.
ZORIK_ALWAYS_INLINE WideMmx WidenMmx(__m64 bytes) {
  return {_mm_unpacklo_pi8(bytes, _mm_setzero_si64()), _mm_unpackhi_pi8(bytes, _mm_setzero_si64())};
}

ZORIK_ALWAYS_INLINE WideMmx AddMmx(WideMmx a, WideMmx b) {
  return {_mm_add_pi16(a.low, b.low), _mm_add_pi16(a.high, b.high)};
}

// (sum + rounding) >> shift, back to bytes.
ZORIK_ALWAYS_INLINE __m64 NarrowMmx(WideMmx sum, int rounding, int shift) {
  // Two samples take rounding 1 and shift 1, four take 2 and 2. The sums are never negative, so a
  // logical shift is enough.
  const __m64 round = _mm_set1_pi16(static_cast<int16_t>(rounding));
  return _mm_packs_pu16(_mm_srli_pi16(_mm_add_pi16(sum.low, round), shift),
                        _mm_srli_pi16(_mm_add_pi16(sum.high, round), shift));
}

// Both branches compute (a + b + 1) >> 1, so 3 and 4 give 4. The byte average on MMX registers
// came with SSE, so kPavgb must stay false in the plain MMX table.
template <bool kPavgb>
ZORIK_ALWAYS_INLINE __m64 AverageMmx(__m64 a, __m64 b) {
  if constexpr (kPavgb) {
    return _mm_avg_pu8(a, b);
  } else {
    return NarrowMmx(AddMmx(WidenMmx(a), WidenMmx(b)), 1, 1);
  }
}

template <int kWidth, Store kStore, bool kPavgb>
void McPredict_Mmx(const uint8_t* src, uint8_t* dst, int stride, int rows, int hx, int hy) {
  using simd::LoadMmx;
  for (; rows > 0; --rows, src += stride, dst += stride) {
    // A width of 16 is handled as two strips of eight samples in each row.
    for (int i = 0; i < kWidth; i += 8) {
      const uint8_t* s = src + i;
      __m64 p = LoadMmx(s);
      if (hx && hy) {
        // Four samples: exact in 16 bits, where two chained byte averages would round twice.
        const WideMmx above = AddMmx(WidenMmx(p), WidenMmx(LoadMmx(s + 1)));
        const WideMmx below =
            AddMmx(WidenMmx(LoadMmx(s + stride)), WidenMmx(LoadMmx(s + stride + 1)));
        p = NarrowMmx(AddMmx(above, below), 2, 2);
      } else if (hx) {
        p = AverageMmx<kPavgb>(p, LoadMmx(s + 1));
      } else if (hy) {
        p = AverageMmx<kPavgb>(p, LoadMmx(s + stride));
      }
      // This second rounding comes after the prediction is complete: a prediction of 4 over a
      // stored 7 gives 6.
      if constexpr (kStore == Store::kAverage) p = AverageMmx<kPavgb>(p, LoadMmx(dst + i));
      simd::PutMmx(dst + i, p);
    }
  }
  // MMX registers overlap the x87 stack; without this, later x87 floating-point code would find it
  // occupied.
  _mm_empty();
}

using BlockKernel = void (*)(int16_t* block, uint8_t* dst, ptrdiff_t stride);

// Every block has its own destination and stride, so blocks of different planes or line spacing
// can go through one call. kMmx has to be true for an MMX kernel.
template <BlockKernel kPut, bool kMmx = false>
void IdctPut6(int16_t (*coefficients)[64], uint8_t* const* destinations, const int32_t* strides) {
  for (int i = 0; i < 6; ++i) kPut(coefficients[i], destinations[i], strides[i]);
  // Done once after the last block, not per block.
  if constexpr (kMmx) _mm_empty();
}

// The first `count` entries of the three arrays belong together by index; a count of 0 touches no
// block.
template <BlockKernel kAdd, bool kMmx = false>
void IdctAdd(int16_t (*coefficients)[64], uint8_t* const* destinations, const int32_t* strides,
             int count) {
  for (int i = 0; i < count; ++i) kAdd(coefficients[i], destinations[i], strides[i]);
  if constexpr (kMmx) _mm_empty();
}

// The intra DC leaves out the level of 128.
inline constexpr Mpeg2IdctPut6 Mpeg2Dec_IdctPut6_C =
    IdctPut6<Idct8x8Put_C<IdctRounding::kVideo, 128>>;
inline constexpr Mpeg2IdctAdd Mpeg2Dec_IdctAdd_C = IdctAdd<Idct8x8Add_C<IdctRounding::kVideo>>;
inline constexpr Mpeg2IdctPut6 Mpeg2Dec_IdctPut6_Mmx =
    IdctPut6<Idct8x8Put_Mmx<IdctRounding::kVideo, 128>, true>;
inline constexpr Mpeg2IdctAdd Mpeg2Dec_IdctAdd_Mmx =
    IdctAdd<Idct8x8Add_Mmx<IdctRounding::kVideo>, true>;
inline constexpr Mpeg2IdctPut6 Mpeg2Dec_IdctPut6_Sse2 =
    IdctPut6<Idct8x8Put_Sse2<IdctRounding::kVideo, 128>>;
inline constexpr Mpeg2IdctAdd Mpeg2Dec_IdctAdd_Sse2 =
    IdctAdd<Idct8x8Add_Sse2<IdctRounding::kVideo>>;
inline constexpr Mpeg2Mc Mpeg2Dec_McPut16_C = McPredict_C<16, Store::kPut>;
inline constexpr Mpeg2Mc Mpeg2Dec_McPut8_C = McPredict_C<8, Store::kPut>;
inline constexpr Mpeg2Mc Mpeg2Dec_McAvg16_C = McPredict_C<16, Store::kAverage>;
inline constexpr Mpeg2Mc Mpeg2Dec_McAvg8_C = McPredict_C<8, Store::kAverage>;
inline constexpr Mpeg2Mc Mpeg2Dec_McPut16_Mmx = McPredict_Mmx<16, Store::kPut, false>;
inline constexpr Mpeg2Mc Mpeg2Dec_McPut8_Mmx = McPredict_Mmx<8, Store::kPut, false>;
inline constexpr Mpeg2Mc Mpeg2Dec_McAvg16_Mmx = McPredict_Mmx<16, Store::kAverage, false>;
inline constexpr Mpeg2Mc Mpeg2Dec_McAvg8_Mmx = McPredict_Mmx<8, Store::kAverage, false>;
inline constexpr Mpeg2Mc Mpeg2Dec_McAvg16_Sse = McPredict_Mmx<16, Store::kAverage, true>;
inline constexpr Mpeg2Mc Mpeg2Dec_McAvg8_Sse = McPredict_Mmx<8, Store::kAverage, true>;
inline constexpr Mpeg2Mc Mpeg2Dec_McPut16_Sse2 = McPredict_Sse2<16, Store::kPut>;
inline constexpr Mpeg2Mc Mpeg2Dec_McPut8_Sse2 = McPredict_Sse2<8, Store::kPut>;
inline constexpr Mpeg2Mc Mpeg2Dec_McAvg16_Sse2 = McPredict_Sse2<16, Store::kAverage>;
inline constexpr Mpeg2Mc Mpeg2Dec_McAvg8_Sse2 = McPredict_Sse2<8, Store::kAverage>;

// The order must follow the members of Mpeg2KernelTable. The four prediction slots share one type,
// so swapped entries would compile without complaint.
constexpr Mpeg2KernelTable kPortable = {
    Mpeg2Dec_IdctPut6_C, Mpeg2Dec_IdctAdd_C, Mpeg2Dec_McPut16_C,
    Mpeg2Dec_McPut8_C,   Mpeg2Dec_McAvg16_C, Mpeg2Dec_McAvg8_C,
};

constexpr Mpeg2KernelTable kMmx = {
    Mpeg2Dec_IdctPut6_Mmx, Mpeg2Dec_IdctAdd_Mmx, Mpeg2Dec_McPut16_Mmx,
    Mpeg2Dec_McPut8_Mmx,   Mpeg2Dec_McAvg16_Mmx, Mpeg2Dec_McAvg8_Mmx,
};

// SSE adds the byte average to MMX, which serves the averaging slots.
constexpr Mpeg2KernelTable kSse = {
    Mpeg2Dec_IdctPut6_Mmx, Mpeg2Dec_IdctAdd_Mmx, Mpeg2Dec_McPut16_Mmx,
    Mpeg2Dec_McPut8_Mmx,   Mpeg2Dec_McAvg16_Sse, Mpeg2Dec_McAvg8_Sse,
};

constexpr Mpeg2KernelTable kSse2 = {
    Mpeg2Dec_IdctPut6_Sse2, Mpeg2Dec_IdctAdd_Sse2, Mpeg2Dec_McPut16_Sse2,
    Mpeg2Dec_McPut8_Sse2,   Mpeg2Dec_McAvg16_Sse2, Mpeg2Dec_McAvg8_Sse2,
};

}  // namespace

// Tested from the most capable set down, since a processor with SSE2 has the older sets as well.
// The reference stays valid for the whole run, so a context can keep its address.
const Mpeg2KernelTable& Mpeg2Dec_InitKernelTable(CpuFeatures features) {
  if (features.sse2) return kSse2;
  if (features.sse) return kSse;
  return features.mmx ? kMmx : kPortable;
}

}  // namespace zorik::mpeg2
