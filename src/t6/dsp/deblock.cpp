// The loop-filter edge kernels: 16 luma lines, or 8 rows of interleaved Cb/Cr lines, across one
// edge. Thresholds take part with their full 32-bit values; the arithmetic is done in 64 bits so
// that no bit depth can make it overflow.
#include "t6/dsp/deblock.h"

#include <cstdlib>

#include "common/arithmetic.h"
#include "t6/dsp/dsp.h"

namespace zorik::t6 {
namespace {

inline int64_t Clip64(int64_t low, int64_t high, int64_t value) {
  return std::min(std::max(value, low), high);
}

// One line: p[-k * step] is p(k - 1), p[k * step] is q(k).
template <bool kLuma>
inline void FilterLine(uint8_t* q, ptrdiff_t step, int alpha, int beta, bool strong, int64_t tc0) {
  const auto at = [&](int i) -> int { return q[i * step]; };
  const int p0 = at(-1), p1 = at(-2), q0 = at(0), q1 = at(1);
  if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
  const int p2 = at(-3), q2 = at(2);
  if (strong) {
    const bool small = std::abs(p0 - q0) < (alpha >> 2) + 2;
    if (std::abs(p2 - p0) < beta && small) {
      q[-step] = static_cast<uint8_t>((p2 + p1 + 3 * p0 + 2 * q0 + q1 + 4) >> 3);
      if (kLuma) {
        const int p3 = at(-4);
        q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        q[-3 * step] = static_cast<uint8_t>((2 * p3 + 2 * p2 + 2 * p1 + p0 + q0 + 4) >> 3);
      }
    } else {
      q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (std::abs(q2 - q0) < beta && small) {
      q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 3 * q0 + q1 + q2 + 4) >> 3);
      if (kLuma) {
        const int q3 = at(3);
        q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        q[2 * step] = static_cast<uint8_t>((p0 + q0 + 2 * q1 + 2 * q2 + 2 * q3 + 4) >> 3);
      }
    } else {
      q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
    return;
  }
  const bool ap = kLuma && std::abs(p2 - p0) < beta, aq = kLuma && std::abs(q2 - q0) < beta;
  const int64_t tc = kLuma ? tc0 + ap + aq : tc0 + 1;
  const int64_t delta = Clip64(-tc, tc, (4 * (q0 - p0) + (p1 - q1) + 4) >> 3);
  q[-step] = ClipSample(static_cast<int>(Clip64(-1, 256, p0 + delta)));
  q[0] = ClipSample(static_cast<int>(Clip64(-1, 256, q0 - delta)));
  if (ap) {
    const int64_t p3 = at(-4);
    q[-2 * step] =
        ClipSample(static_cast<int>(p1 + Clip64(-tc0, tc0, (p3 + p2 - 4 * p1 + p0 + q0 + 2) >> 2)));
  }
  if (aq) {
    const int64_t q3 = at(3);
    q[step] =
        ClipSample(static_cast<int>(q1 + Clip64(-tc0, tc0, (q3 + q2 - 4 * q1 + q0 + p0 + 2) >> 2)));
  }
}

// kAcross: the step from one line to the next; kAlong: the step across the edge. Chroma lines of
// a vertical edge take the sample of their own component two bytes away.
template <bool kLuma, bool kVertical>
void FilterEdge(uint8_t* edge, int stride, int alpha, int beta, int indexA, int bs0, int bs1,
                int bitDepth) {
  if (bs0 == 0 && bs1 == 0) return;
  const ptrdiff_t along = kVertical ? (kLuma ? 1 : 2) : stride;
  constexpr int kLinesPerHalf = kLuma || !kVertical ? 8 : 4;
  // A first half of strength 3 makes the whole edge strong; a second half of 3 alone is filtered
  // normally.
  const bool strong = bs0 == 3;
  for (int half = 0; half < 2; ++half) {
    const int strength = strong ? 3 : half == 0 ? bs0 : bs1;
    if (strength == 0) continue;
    const int64_t tc0 = DeblockTc0(indexA, strength, bitDepth);
    for (int line = half * kLinesPerHalf; line < (half + 1) * kLinesPerHalf; ++line) {
      if constexpr (kVertical) {
        uint8_t* row = edge + line * stride;
        if constexpr (kLuma) {
          FilterLine<true>(row, along, alpha, beta, strong, tc0);
        } else {
          FilterLine<false>(row, along, alpha, beta, strong, tc0);
          FilterLine<false>(row + 1, along, alpha, beta, strong, tc0);
        }
      } else {
        FilterLine<kLuma>(edge + line, along, alpha, beta, strong, tc0);
      }
    }
  }
}

constexpr T6DeblockFn T6Dsp_DeblockLumaVertEdge_C = FilterEdge<true, true>;
constexpr T6DeblockFn T6Dsp_DeblockLumaHorEdge_C = FilterEdge<true, false>;
constexpr T6DeblockFn T6Dsp_DeblockChromaVertEdge_C = FilterEdge<false, true>;
constexpr T6DeblockFn T6Dsp_DeblockChromaHorEdge_C = FilterEdge<false, false>;
constexpr T6DeblockMbFn T6Dsp_DeblockMb_C =
    FilterMbEdges<T6Dsp_DeblockLumaVertEdge_C, T6Dsp_DeblockLumaHorEdge_C,
                  T6Dsp_DeblockChromaVertEdge_C, T6Dsp_DeblockChromaHorEdge_C>;

}  // namespace

void FillDeblockPortable(T6DspTable& table) {
  table.deblockLumaVert = T6Dsp_DeblockLumaVertEdge_C;
  table.deblockLumaHor = T6Dsp_DeblockLumaHorEdge_C;
  table.deblockChromaVert = T6Dsp_DeblockChromaVertEdge_C;
  table.deblockChromaHor = T6Dsp_DeblockChromaHorEdge_C;
  table.deblockMb = T6Dsp_DeblockMb_C;
}

}  // namespace zorik::t6
