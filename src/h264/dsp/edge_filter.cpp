// The sample filters of the deblocking edges, H.264 8.7.2.3 and 8.7.2.4, for a macroblock whose
// chroma is one plane of interleaved Cb/Cr pairs.
#include "h264/dsp/edge_filter.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/arithmetic.h"

namespace zorik::h264 {

namespace {

uint32_t EdgeWord(const uint8_t* bs) {
  uint32_t word;
  std::memcpy(&word, bs, sizeof(word));
  return word;
}

// p0, p1, q0 and q1 pass the three threshold tests of 8.7.2.2 (8-460).
bool Passes(int p1, int p0, int q0, int q1, int alpha, int beta) {
  return std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta;
}

int Delta(int p1, int p0, int q0, int q1, int tc) {
  return Clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
}

// The thresholds of one lane; tc0[4 bS] is its tC0 of strength bS 1 to 3.
struct LaneThresholds {
  int alpha, beta;
  const uint8_t* tc0;
};

LaneThresholds LaneOf(const DeblockLanes& lanes, int lane) {
  return {lanes.alpha[lane], lanes.beta[lane], lanes.tc0 + lane};
}

// One line of a luma edge, `q` at q0 and `across` from one sample to the next over the edge.
void FilterLumaLine(uint8_t* q, std::ptrdiff_t across, int bs, const LaneThresholds& t) {
  const int p0 = q[-across], p1 = q[-2 * across], p2 = q[-3 * across];
  const int q0 = q[0], q1 = q[across], q2 = q[2 * across];
  if (!Passes(p1, p0, q0, q1, t.alpha, t.beta)) return;
  const bool ap = std::abs(p2 - p0) < t.beta, aq = std::abs(q2 - q0) < t.beta;
  if (bs < 4) {
    const int tc0 = t.tc0[4 * bs];
    const int delta = Delta(p1, p0, q0, q1, tc0 + ap + aq);
    q[-across] = ClipSample(p0 + delta);
    q[0] = ClipSample(q0 - delta);
    const int average = (p0 + q0 + 1) >> 1;
    if (ap)
      q[-2 * across] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + average - 2 * p1) >> 1));
    if (aq) q[across] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + average - 2 * q1) >> 1));
    return;
  }
  const bool smallStep = std::abs(p0 - q0) < (t.alpha >> 2) + 2;
  if (smallStep && ap) {
    const int p3 = q[-4 * across];
    q[-across] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    q[-2 * across] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    q[-3 * across] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    q[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (smallStep && aq) {
    const int q3 = q[3 * across];
    q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    q[across] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    q[2 * across] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// One sample of one chroma component across an edge; only p0 and q0 change.
void FilterChromaLine(uint8_t* q, std::ptrdiff_t across, int bs, const LaneThresholds& t) {
  const int p0 = q[-across], p1 = q[-2 * across], q0 = q[0], q1 = q[across];
  if (!Passes(p1, p0, q0, q1, t.alpha, t.beta)) return;
  if (bs < 4) {
    const int delta = Delta(p1, p0, q0, q1, t.tc0[4 * bs] + 1);
    q[-across] = ClipSample(p0 + delta);
    q[0] = ClipSample(q0 - delta);
  } else {
    q[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// A luma edge of 16 lines at `q`, the first q0 sample; strength k covers lines 4k to 4k + 3.
template <bool kVertical>
void FilterLumaEdge(uint8_t* q, int stride, const uint8_t* bs, const DeblockLanes& lanes) {
  const LaneThresholds t = LaneOf(lanes, 0);
  if (EdgeWord(bs) == 0 || t.alpha == 0 || t.beta == 0) return;
  const std::ptrdiff_t across = kVertical ? 1 : stride, along = kVertical ? stride : 1;
  for (int line = 0; line < 16; ++line) {
    if (bs[line >> 2] != 0) FilterLumaLine(q + line * along, across, bs[line >> 2], t);
  }
}

// A chroma edge of 8 Cb/Cr pairs (horizontal) or 8 rows (vertical) at the Cb sample of `q`;
// strength k covers lines 2k and 2k + 1.
template <bool kVertical>
void FilterChromaEdge(uint8_t* q, int stride, const uint8_t* bs, const DeblockLanes& lanes) {
  if (EdgeWord(bs) == 0) return;
  const LaneThresholds cb = LaneOf(lanes, 0), cr = LaneOf(lanes, 1);
  const std::ptrdiff_t across = kVertical ? 2 : stride, along = kVertical ? stride : 2;
  for (int line = 0; line < 8; ++line) {
    const int strength = bs[line >> 1];
    if (strength == 0) continue;
    FilterChromaLine(q + line * along, across, strength, cb);
    FilterChromaLine(q + line * along + 1, across, strength, cr);
  }
}

// The edge kernels of the macroblock filter, which writes the vertical luma edges out itself.
constexpr auto H264Dsp_FilterLumaHorzEdge_C = FilterLumaEdge<false>;
constexpr auto H264Dsp_FilterChromaVertEdge_C = FilterChromaEdge<true>;
constexpr auto H264Dsp_FilterChromaHorzEdge_C = FilterChromaEdge<false>;

}  // namespace

void MakeDeblockLanes(const DeblockThresholds& even, const DeblockThresholds& odd,
                      DeblockLanes& lanes) {
  for (int lane = 0; lane < 16; ++lane) {
    const DeblockThresholds& t = lane % 2 == 0 ? even : odd;
    lanes.alpha[lane] = t.alpha;
    lanes.beta[lane] = t.beta;
    lanes.tc0[lane] = lane < 4 ? 0 : t.tc0[lane / 4];
  }
  const auto filters = [](const DeblockThresholds& t) { return t.alpha != 0 && t.beta != 0; };
  lanes.filters = filters(even) || filters(odd);
}

void H264Dsp_DeblockMb_C(uint8_t* luma, uint8_t* chroma, int stride, const H264BsRecord& bs,
                         const H264DeblockSliceParams& params) {
  const auto& y = params.edge[0];
  const auto& c = params.edge[1];
  for (int e = 0; e < 4; ++e) {
    FilterLumaEdge<true>(luma + 4 * e, stride, bs.bs + 4 * e,
                         *y[e == 0 ? kDeblockLeft : kDeblockInner]);
  }
  for (int e = 0; e < 4; ++e) {
    H264Dsp_FilterLumaHorzEdge_C(luma + 4 * e * stride, stride, bs.bs + kBsTopEdge + 4 * e,
                                 *y[e == 0 ? kDeblockTop : kDeblockInner]);
  }
  // Chroma edges 0 and 2 of each direction: chroma x = 0 and 4 (bytes 0 and 8), rows 0 and 4.
  for (int e = 0; e < 4; e += 2) {
    const int kind = e == 0 ? kDeblockLeft : kDeblockInner;
    H264Dsp_FilterChromaVertEdge_C(chroma + 4 * e, stride, bs.bs + 4 * e, *c[kind]);
  }
  for (int e = 0; e < 4; e += 2) {
    const int kind = e == 0 ? kDeblockTop : kDeblockInner;
    H264Dsp_FilterChromaHorzEdge_C(chroma + 2 * e * stride, stride, bs.bs + kBsTopEdge + 4 * e,
                                   *c[kind]);
  }
}

void H264Dsp_CoefBsLeftEdge_C(uint8_t* bs, const uint8_t* nnz) {
  for (int r = 0; r < 4; ++r) {
    const uint8_t* row = nnz + r * kNnzGridStride;
    if ((row[-1] | row[0]) != 0 && bs[r] < 2) bs[r] = 2;
  }
}

void H264Dsp_CoefBsTopEdge_C(uint8_t* bs, const uint8_t* nnz) {
  for (int c = 0; c < 4; ++c) {
    if ((nnz[c - kNnzGridStride] | nnz[c]) != 0 && bs[c] < 2) bs[c] = 2;
  }
}

void H264Dsp_CoefBsInnerEdges_C(uint8_t* bs, const uint8_t* nnz) {
  // bs is record byte 4: vertical edge e starts at bs + 4 (e - 1), horizontal edge e at
  // record byte 16 + 4e.
  uint8_t* vertical = bs;
  uint8_t* horizontal = bs + kBsTopEdge - 4;
  for (int e = 1; e < 4; ++e) {
    for (int k = 0; k < 4; ++k) {
      const uint8_t* row = nnz + k * kNnzGridStride;
      uint8_t& v = vertical[4 * (e - 1) + k];
      if ((row[e - 1] | row[e]) != 0 && v < 2) v = 2;
      uint8_t& h = horizontal[4 * e + k];
      if ((nnz[(e - 1) * kNnzGridStride + k] | nnz[e * kNnzGridStride + k]) != 0 && h < 2) h = 2;
    }
  }
}

void FillEdgeKernels(H264DspTable& table) {
  table.deblockMb = H264Dsp_DeblockMb_C;
  table.coefBsLeftEdge = H264Dsp_CoefBsLeftEdge_C;
  table.coefBsTopEdge = H264Dsp_CoefBsTopEdge_C;
  table.coefBsInnerEdges = H264Dsp_CoefBsInnerEdges_C;
}

}  // namespace zorik::h264
