// The edge filters of one macroblock: the legacy arithmetic and that of H.264 8.7.2.3 and 8.7.2.4.
#include <cstddef>
#include <cstdlib>

#include "common/arithmetic.h"
#include "privavc/dsp/kernels.h"

namespace zorik::privavc {

// The first eight entries are 0 here and in the beta table. The activity test compares with a
// strict less-than, so indices 0 to 7 leave the picture unchanged.
const uint8_t kLegacyAlpha[kLegacyDeblockIndices] = {
    0,  0,  0,  0,  0,  0,  0,  0,  4,   4,   5,   6,   7,   9,   10,  12,  14,  17,  20,  24,
    28, 33, 39, 46, 55, 65, 76, 90, 106, 126, 148, 175, 207, 245, 255, 255, 255, 255, 255, 255};
const uint8_t kLegacyBeta[kLegacyDeblockIndices] = {
    0, 0, 0,  0,  0,  0,  0,  0,  3,  3,  3,  4,  4,  4,  6,  6,  7,  7,  8,  8,
    9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};

namespace portable {
namespace {

constexpr uint32_t kStrongWord = 0x04040404;

// Loads an edge's four strengths as one word, so "all zero" and "all 4" each take one comparison.
// Byte order doesn't matter, as both patterns repeat one byte.
uint32_t EdgeWord(const PrivAvcEdgeStrengths& strengths, int edge) {
  return LoadUnaligned<uint32_t>(strengths.bs + 4 * edge);
}

// The samples across an edge: p[i] = line[-(i + 1) * step], q[i] = line[i * step].
struct Line {
  uint8_t* at;
  ptrdiff_t step;
  // Returns a reference into the picture, so a write is seen by later reads. The filters therefore
  // copy the samples they need before they store results.
  uint8_t& p(int i) const { return at[-(i + 1) * step]; }
  uint8_t& q(int i) const { return at[i * step]; }
};

// The step across the edge must be below alpha and the steps on either side below beta; larger
// ones are taken as picture detail and kept. A threshold of 0 rejects everything.
bool PassesActivity(const Line& s, int alpha, int beta) {
  return std::abs(s.q(0) - s.p(0)) < alpha && std::abs(s.p(0) - s.p(1)) < beta &&
         std::abs(s.q(0) - s.q(1)) < beta;
}

// Every edge: `lines` lines of which each strength byte covers lines / 4. `across` is the step
// between the samples of a line, `along` the step between lines.
template <typename Filter>
void ForEachLine(uint8_t* edge, ptrdiff_t across, ptrdiff_t along, int lines, const uint8_t* bs,
                 Filter filter) {
  const int perSegment = lines / 4;
  for (int i = 0; i < lines; ++i) {
    // Null `bs` stands for strength 4 on every line, as the strong edges pass it.
    const int strength = bs ? bs[i / perSegment] : 4;
    if (strength == 0) continue;
    filter(Line{edge + i * along, across}, strength);
  }
}

// The legacy normal filter. Chroma changes p0 and q0 only; luma also corrects p1 and q1 from the
// filtered p0 and q0.
void LegacyNormal(const Line& s, int alpha, int beta, int tc0, bool luma) {
  if (!PassesActivity(s, alpha, beta)) return;
  const int p0 = s.p(0), p1 = s.p(1), p2 = s.p(2), q0 = s.q(0), q1 = s.q(1), q2 = s.q(2);
  // Used as numbers as well as conditions: each smooth side widens the clipping range by one.
  // Chroma takes part too, so p2 and q2 are read for it as well.
  const int ap = std::abs(p0 - p2) < beta, aq = std::abs(q0 - q2) < beta;
  const int tc = tc0 + ap + aq;
  // With p1 = p0 = 60, q0 = q1 = 68 and tc = 3, the delta is (32 - 8 + 4) >> 3 = 3, which makes p0
  // 63 and q0 65.
  const int delta = Clip3(-tc, tc, (((q0 - p0) << 2) + p1 - q1 + 4) >> 3);
  const int p0f = ClipSample(p0 + delta), q0f = ClipSample(q0 - delta);
  s.p(0) = static_cast<uint8_t>(p0f);
  s.q(0) = static_cast<uint8_t>(q0f);
  if (!luma) return;
  // Limited by tc0, not by the wider tc. With p2 = p1 = 60, p0f = 63 and tc0 = 1, the correction
  // is (60 + 63 - 120) >> 1 = 1. It moves p1 towards the mean of two samples, so no clipping to
  // the sample range is needed.
  if (ap) s.p(1) = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + p0f - 2 * p1) >> 1));
  if (aq) s.q(1) = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + q0f - 2 * q1) >> 1));
}

void LegacyStrong(const Line& s, int index, bool luma) {
  const int alpha = kLegacyAlpha[index], beta = kLegacyBeta[index];
  if (!PassesActivity(s, alpha, beta)) return;
  const int p0 = s.p(0), p1 = s.p(1), p2 = s.p(2), p3 = s.p(3);
  const int q0 = s.q(0), q1 = s.q(1), q2 = s.q(2), q3 = s.q(3);
  const int ap = std::abs(p0 - p2) < beta, aq = std::abs(q0 - q2) < beta;
  const int step = std::abs(q0 - p0);
  // The long filter needs smooth sides and a step from 2 up to, but not including, index / 4:
  // steps 2 to 7 at index 32. Below index 12 no step qualifies. All other lines take the normal
  // filter.
  if (step < (index >> 2) && ap && aq && step >= 2) {
    s.q(0) = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    s.p(0) = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    s.q(1) = static_cast<uint8_t>((p0 + 2 * q0 + 2 * q1 + 2 * q2 + q3 + 4) >> 3);
    s.p(1) = static_cast<uint8_t>((p3 + 2 * p2 + 2 * p1 + 2 * p0 + q0 + 4) >> 3);
    // Chroma also changes p1 and q1 here, but p2 and q2 are changed for luma alone.
    if (luma) {
      s.p(2) = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
      s.q(2) = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    }
    return;
  }
  LegacyNormal(s, alpha, beta, LegacyTc0(index)[4], luma);
}

// H.264 8.7.2.3 for bS < 4.
void H264Normal(const Line& s, int strength, const EdgeThresholds& t, bool luma) {
  if (!PassesActivity(s, t.alpha, t.beta)) return;
  const int p0 = s.p(0), p1 = s.p(1), q0 = s.q(0), q1 = s.q(1);
  // Lines of strength 4 arrive here too, when the edge's other strengths differ or the edge is
  // inside the macroblock, so entry 4 of the row is read.
  const int tc0 = t.tc0[strength];
  // Chroma keeps this range and leaves ap and aq at 0, so its p1 and q1 are not touched.
  int tc = tc0 + 1;
  int ap = 0, aq = 0;
  if (luma) {
    ap = std::abs(s.p(2) - p0) < t.beta;
    aq = std::abs(s.q(2) - q0) < t.beta;
    tc = tc0 + ap + aq;
  }
  const int delta = Clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
  s.p(0) = ClipSample(p0 + delta);
  s.q(0) = ClipSample(q0 - delta);
  // Taken from the unfiltered p0 and q0, whereas the legacy filter corrects p1 and q1 from the
  // filtered ones; the two can't share this step.
  const int average = (p0 + q0 + 1) >> 1;
  if (ap) s.p(1) = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (s.p(2) + average - (p1 << 1)) >> 1));
  if (aq) s.q(1) = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (s.q(2) + average - (q1 << 1)) >> 1));
}

// H.264 8.7.2.4 for bS = 4.
void H264Strong(const Line& s, const EdgeThresholds& t, bool luma) {
  if (!PassesActivity(s, t.alpha, t.beta)) return;
  const int p0 = s.p(0), p1 = s.p(1), q0 = s.q(0), q1 = s.q(1);
  if (!luma) {
    s.p(0) = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    s.q(0) = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    return;
  }
  const int p2 = s.p(2), p3 = s.p(3), q2 = s.q(2), q3 = s.q(3);
  // With alpha 40 the step must be below 12. Each side then decides by its own smoothness, so one
  // may get the three-sample filter while the other changes only its nearest sample.
  const bool small = std::abs(p0 - q0) < (t.alpha >> 2) + 2;
  if (std::abs(p2 - p0) < t.beta && small) {
    s.p(0) = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    s.p(1) = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    s.p(2) = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    s.p(0) = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (std::abs(q2 - q0) < t.beta && small) {
    s.q(0) = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    s.q(1) = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    s.q(2) = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    s.q(0) = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// Calls `filter(edgeStart, across, along, lines, bs, strong)` for the edges of one macroblock in
// their order: luma vertical, luma horizontal, then each chroma plane's vertical and horizontal.
template <typename Filter>
void ForEachEdge(const MacroblockPlanes& planes, const PrivAvcEdgeStrengths& strengths,
                 Filter filter) {
  const ptrdiff_t stride = planes.stride, chromaStride = stride / 2;
  // Vertical edges go first because the horizontal ones work on their output; swapping them
  // changes the picture.
  for (int vertical = 1; vertical >= 0; --vertical) {
    const ptrdiff_t across = vertical ? 1 : stride, along = vertical ? stride : 1;
    // Edge words 0 to 3 hold the vertical edges, 4 to 7 the horizontal ones.
    const int base = vertical ? 0 : 4;
    for (int e = 0; e < 4; ++e) {
      if (EdgeWord(strengths, base + e) == 0) continue;
      // Only the macroblock's outer edge can be strong, and only if all four of its strengths are
      // 4; inner edges take the normal filter whatever their strength.
      const bool strong = e == 0 && EdgeWord(strengths, base) == kStrongWord;
      filter(planes.luma + 4 * e * across, across, along, 16, strengths.bs + 4 * (base + e), strong,
             true);
    }
  }
  for (uint8_t* chroma : planes.chroma) {
    for (int vertical = 1; vertical >= 0; --vertical) {
      const ptrdiff_t across = vertical ? 1 : chromaStride, along = vertical ? chromaStride : 1;
      const int base = vertical ? 0 : 4;
      for (int e = 0; e < 2; ++e) {
        // Chroma has half the resolution, so its edges at 0 and 4 take the strengths of luma edges
        // 0 and 8, which are words 0 and 2 of each direction.
        const int edge = base + 2 * e;
        if (EdgeWord(strengths, edge) == 0) continue;
        const bool strong = e == 0 && EdgeWord(strengths, edge) == kStrongWord;
        filter(chroma + 4 * e * across, across, along, 8, strengths.bs + 4 * edge, strong, false);
      }
    }
  }
}

void PrivAvcDec_DeblockMacroblockLegacy_C(const MacroblockPlanes& planes,
                                          const PrivAvcEdgeStrengths& strengths, int q, int qc) {
  ForEachEdge(planes, strengths,
              [&](uint8_t* edge, ptrdiff_t across, ptrdiff_t along, int lines, const uint8_t* bs,
                  bool strong, bool luma) {
                // Both indices must lie in 0..39, since they address the legacy tables directly.
                const int index = luma ? q : qc;
                if (strong) {
                  ForEachLine(edge, across, along, lines, nullptr,
                              [&](const Line& s, int) { LegacyStrong(s, index, luma); });
                  return;
                }
                ForEachLine(edge, across, along, lines, bs, [&](const Line& s, int strength) {
                  LegacyNormal(s, kLegacyAlpha[index], kLegacyBeta[index],
                               LegacyTc0(index)[strength], luma);
                });
              });
}

void PrivAvcDec_DeblockMacroblock_C(const MacroblockPlanes& planes,
                                    const PrivAvcEdgeStrengths& strengths,
                                    const EdgeThresholds& luma, const EdgeThresholds& chroma) {
  ForEachEdge(planes, strengths,
              [&](uint8_t* edge, ptrdiff_t across, ptrdiff_t along, int lines, const uint8_t* bs,
                  bool strong, bool isLuma) {
                // The caller has already looked up the thresholds, so no index is needed here.
                const EdgeThresholds& t = isLuma ? luma : chroma;
                if (strong) {
                  ForEachLine(edge, across, along, lines, nullptr,
                              [&](const Line& s, int) { H264Strong(s, t, isLuma); });
                  return;
                }
                ForEachLine(edge, across, along, lines, bs, [&](const Line& s, int strength) {
                  H264Normal(s, strength, t, isLuma);
                });
              });
}

}  // namespace
}  // namespace portable

void FillDeblockKernels(PrivAvcKernelTable& table) {
  table.deblockMacroblockLegacy = portable::PrivAvcDec_DeblockMacroblockLegacy_C;
  table.deblockMacroblock = portable::PrivAvcDec_DeblockMacroblock_C;
}

}  // namespace zorik::privavc
