#include "common/simd.h"
#include "front/deinterlace/kernels.h"

namespace zorik::front {
namespace {

using namespace simd;

// For 200, 105 and 100 the minimum of the first two is 105, the other term is min(200, 100) = 100,
// and the larger of both is the median, 105.
ZORIK_ALWAYS_INLINE __m128i Median8(__m128i a, __m128i b, __m128i c) {
  return _mm_max_epu8(_mm_min_epu8(a, b), _mm_min_epu8(_mm_max_epu8(a, b), c));
}

// Eight 16-bit lanes, each shifted right arithmetically by its own count (0 to 15) in `counts`.
ZORIK_ALWAYS_INLINE __m128i ShiftEach(__m128i value, __m128i counts) {
  // SSE2 shifts all lanes by one common count, so each lane's count is put together from its bits:
  // a count of 5 takes the steps of 1 and 4. Each step shifts what the steps before it left in
  // `value`.
  const __m128i zero = _mm_setzero_si128();
  const auto step = [&](__m128i shifted, int bit) {
    const __m128i taken = _mm_cmpgt_epi16(_mm_and_si128(counts, Splat16(bit)), zero);
    value = Select(taken, shifted, value);
  };
  step(_mm_srai_epi16(value, 1), 1);
  step(_mm_srai_epi16(value, 2), 2);
  step(_mm_srai_epi16(value, 4), 4);
  step(_mm_srai_epi16(value, 8), 8);
  return value;
}

template <bool kShifted>
void MotionAdaptiveLine(const MotionLines& l, uint8_t* dst, int width, int shift) {
  // Without kShifted the argument `shift` is ignored.
  const __m128i shiftCount = _mm_cvtsi32_si128(kShifted ? shift : 0);
  for (int x = 0; x < width; x += 16) {
    const __m128i a1 = Load<16>(l.a1 + x), a2 = Load<16>(l.a2 + x);
    const __m128i b0 = Load<16>(l.b0 + x), b1 = Load<16>(l.b1 + x), b2 = Load<16>(l.b2 + x);
    const __m128i p0 = Load<16>(l.p0 + x), p1 = Load<16>(l.p1 + x), p2 = Load<16>(l.p2 + x);
    const __m128i outer = _mm_avg_epu8(AbsDiff8(b0, p0), AbsDiff8(b2, p2));
    __m128i motion = _mm_avg_epu8(AbsDiff8(b1, p1), outer);
    const __m128i average = _mm_avg_epu8(a1, a2), previousAverage = _mm_avg_epu8(p0, p2);
    __m128i halves[2];
    for (int half = 0; half < 2; ++half) {
      const auto widen = [half](__m128i v) { return half ? WidenHigh(v) : WidenLow(v); };
      __m128i motionWords = widen(motion);
      if constexpr (kShifted) motionWords = _mm_srl_epi16(motionWords, shiftCount);
      // ShiftEach looks only at the four lowest bits of a count. Without this cap a motion of 16
      // would count as 0 and keep the full detail where the picture moves.
      motionWords = _mm_min_epi16(motionWords, Splat16(15));
      // The difference lies within -255 to 255, so four times it stays within 1020 either way and
      // fits a signed lane.
      const __m128i detail = _mm_slli_epi16(_mm_sub_epi16(widen(p1), widen(previousAverage)), 2);
      halves[half] = _mm_add_epi16(widen(average), ShiftEach(detail, motionWords));
    }
    // Sums outside the byte range, such as 255 + 1020 or a negative one, become 255 or 0 here.
    const __m128i spatial = _mm_packus_epi16(halves[0], halves[1]);
    Put<16>(dst + x, Median8(b1, spatial, Median8(a1, a2, p1)));
  }
}

}  // namespace

void Deint_InterpolateLine_Sse2(const uint8_t* above, const uint8_t* below,
                                const uint8_t* otherAbove, const uint8_t* other,
                                const uint8_t* otherBelow, uint8_t* dst, int width) {
  const __m128i eight = Splat16(8), ten = Splat16(10), five = Splat16(5);
  for (int x = 0; x < width; x += 16) {
    const __m128i k0 = Load<16>(above + x), k1 = Load<16>(below + x);
    const __m128i om = Load<16>(otherAbove + x), o0 = Load<16>(other + x);
    const __m128i op = Load<16>(otherBelow + x);
    __m128i halves[2];
    for (int half = 0; half < 2; ++half) {
      const auto widen = [half](__m128i v) { return half ? WidenHigh(v) : WidenLow(v); };
      // All sums stay between -2550 and 6630, so the low 16 bits of the products are enough.
      const __m128i kept = _mm_mullo_epi16(_mm_add_epi16(widen(k0), widen(k1)), eight);
      const __m128i outer = _mm_mullo_epi16(_mm_add_epi16(widen(om), widen(op)), five);
      const __m128i sum =
          _mm_sub_epi16(_mm_add_epi16(kept, _mm_mullo_epi16(widen(o0), ten)), outer);
      // The arithmetic shift keeps negative sums negative, and the pack then turns them into 0.
      halves[half] = _mm_srai_epi16(sum, 4);
    }
    Put<16>(dst + x, _mm_packus_epi16(halves[0], halves[1]));
  }
}

void Deint_InterpolateField_Sse2(const uint8_t* first, const uint8_t* second, uint8_t* dst,
                                 uint32_t width, uint32_t height, ptrdiff_t fieldPitch,
                                 ptrdiff_t dstPitch, DeintKeep keep) {
  // The line kernel is a template argument, so the frame loop calls it directly and not through a
  // pointer.
  InterpolateField<Deint_InterpolateLine_Sse2>(first, second, dst, width, height, fieldPitch,
                                               dstPitch, keep);
}

void Deint_MotionAdaptiveLine_Sse2(const MotionLines& lines, uint8_t* dst, int width, int shift) {
  MotionAdaptiveLine<true>(lines, dst, width, shift);
}

// Has the `shift` parameter only to match MotionAdaptiveLineFn.
void Deint_MotionAdaptiveLineS2_Sse2(const MotionLines& lines, uint8_t* dst, int width, int shift) {
  MotionAdaptiveLine<false>(lines, dst, width, shift);
}

}  // namespace zorik::front
