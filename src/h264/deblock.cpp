// The loop filter, H.264 8.7, a macroblock row at a time: each macroblock's boundary strengths
// (8.7.2.1) and thresholds (8.7.2.2), then its edges through the macroblock kernel.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/arithmetic.h"
#include "common/h264_tables.h"
#include "h264/boundary_strength.h"
#include "h264/macroblock.h"

namespace zorik::h264 {

namespace {

// {0, tC0 of bS 1, 2, 3} by indexA, so that a kernel indexes the row by the strength.
struct Tc0Rows {
  uint8_t row[kH264FilterIndices][4];
};

constexpr Tc0Rows MakeTc0Rows() {
  Tc0Rows rows{};
  for (int index = 0; index < kH264FilterIndices; ++index) {
    for (int bs = 1; bs <= 3; ++bs) rows.row[index][bs] = kH264Tc0[index][bs - 1];
  }
  return rows;
}

constexpr Tc0Rows kTc0Rows = MakeTc0Rows();

// The first indexA with a non-zero alpha and the first indexB with a non-zero beta.
constexpr int FirstNonZero(const uint8_t (&table)[kH264FilterIndices]) {
  int index = 0;
  while (index < kH264FilterIndices && table[index] == 0) ++index;
  return index;
}

constexpr int kFirstAlphaIndex = FirstNonZero(kH264Alpha);
constexpr int kFirstBetaIndex = FirstNonZero(kH264Beta);

bool NothingToFilter(const H264BsRecord& bs) {
  uint64_t words[4];
  std::memcpy(words, bs.bs, sizeof(words));
  return (words[0] | words[1] | words[2] | words[3]) == 0;
}

}  // namespace

void MakeDeblockThresholds(const SliceInfo& slice, DeblockThresholdsByQp& byQp) {
  for (int qp = 0; qp < kH264FilterIndices; ++qp) {
    const int indexA = Clip3(0, 51, qp + slice.filterOffsetA);
    const int indexB = Clip3(0, 51, qp + slice.filterOffsetB);
    byQp.t[qp] = {kH264Alpha[indexA], kH264Beta[indexB], kTc0Rows.row[indexA]};
    MakeDeblockLanes(byQp.t[qp], byQp.t[qp], byQp.lanes[qp]);
    for (int c = 0; c < 2; ++c) {
      byQp.chromaQp[c][qp] = kH264ChromaQp[Clip3(0, 51, qp + slice.chromaQpOffset[c])];
    }
  }
  byQp.chromaAlike = slice.chromaQpOffset[0] == slice.chromaQpOffset[1];
  // No average QP of an edge exceeds the larger QP of its sides, and QPc grows with QPY.
  byQp.firstFilteringQp = kH264FilterIndices;
  for (int qp = kH264FilterIndices - 1; qp >= 0; --qp) {
    const int largest = std::max({qp, int{byQp.chromaQp[0][qp]}, int{byQp.chromaQp[1][qp]}});
    if (largest + slice.filterOffsetA < kFirstAlphaIndex ||
        largest + slice.filterOffsetB < kFirstBetaIndex) {
      break;
    }
    byQp.firstFilteringQp = static_cast<uint8_t>(qp);
  }
}

void H264Dec_SetDeblockEdgeParams(const DeblockThresholdsByQp& byQp, int qp, int qpLeft, int qpTop,
                                  H264DeblockSliceParams& params) {
  const auto average = [](int p, int q) { return (p + q + 1) >> 1; };
  const DeblockLanes* lanes = byQp.lanes;
  params.edge[0][kDeblockLeft] = &lanes[average(qp, qpLeft)];
  params.edge[0][kDeblockTop] = &lanes[average(qp, qpTop)];
  params.edge[0][kDeblockInner] = &lanes[qp];
  const uint8_t* cb = byQp.chromaQp[0];
  if (byQp.chromaAlike) {
    const int own = cb[qp];
    params.edge[1][kDeblockLeft] = &lanes[average(own, cb[qpLeft])];
    params.edge[1][kDeblockTop] = &lanes[average(own, cb[qpTop])];
    params.edge[1][kDeblockInner] = &lanes[own];
    return;
  }
  const uint8_t* cr = byQp.chromaQp[1];
  const int sides[kDeblockEdgeKinds] = {qpLeft, qpTop, qp};
  for (int kind = 0; kind < kDeblockEdgeKinds; ++kind) {
    const int cbQp = average(cb[qp], cb[sides[kind]]), crQp = average(cr[qp], cr[sides[kind]]);
    if (cbQp == crQp) {
      params.edge[1][kind] = &lanes[cbQp];
    } else {
      MakeDeblockLanes(byQp.t[cbQp], byQp.t[crQp], params.mixed[kind]);
      params.edge[1][kind] = &params.mixed[kind];
    }
  }
}

void DeblockRow(H264ThreadCtx& ctx, uint32_t y) {
  const MbMotion* motion = ctx.Motion(ctx.current, ctx.structure);
  const int stride = ctx.PictureStride();
  uint8_t* luma = ctx.LumaOrigin(ctx.current, ctx.structure) + 16 * y * stride;
  uint8_t* chroma = ctx.ChromaOrigin(ctx.current, ctx.structure) + 8 * y * stride;
  const bool field = ctx.Field();
  // Kept in locals: the kernels' calls would have them read again from the context.
  const H264DspTable& dsp = ctx.dsp;
  const PrefetchKernel prefetchLuma = dsp.prefetchLuma, prefetchChroma = dsp.prefetchChroma;
  const uint32_t width = ctx.widthInMbs;
  const H264MbInfo* row = ctx.mbs + y * width;
  const MbMotion* motionRow = motion + y * width;
  // The thresholds change only with the slice or a QP on either side of an edge.
  H264DeblockSliceParams params;
  uint32_t paramsKey = UINT32_MAX;
  for (uint32_t x = 0; x < width; ++x) {
    if (x % 4 == 0 && x + 4 < width) {
      // The next cache line of every row that the next four macroblocks filter.
      const std::ptrdiff_t ahead = 16 * (x + 4);
      for (int r = -4; r < 16; r += 4) prefetchLuma(luma + ahead + r * stride, stride);
      for (int r = -2; r < 8; r += 2) prefetchChroma(chroma + ahead + r * stride, stride);
    }
    const H264MbInfo& mb = row[x];
    if (mb.slice < 0) continue;
    const SliceInfo& slice = ctx.slices[mb.slice];
    if (slice.disableDeblocking == 1) continue;
    const auto usable = [&](const H264MbInfo& neighbour) {
      if (neighbour.slice < 0) return false;
      return !(slice.disableDeblocking == 2 && neighbour.slice != mb.slice);
    };
    BsNeighbours n;
    if (x > 0 && usable(row[x - 1])) {
      n.left = &row[x - 1];
      n.leftMotion = &motionRow[x - 1];
    }
    if (y > 0 && usable(*(&mb - width))) {
      n.top = &mb - width;
      n.topMotion = &motionRow[x] - width;
    }
    const int qpLeft = n.left ? n.left->qp : mb.qp, qpTop = n.top ? n.top->qp : mb.qp;
    if (mb.slice != ctx.deblockSlice) {
      MakeDeblockThresholds(slice, ctx.deblockThresholds);
      ctx.deblockSlice = mb.slice;
    }
    // At low QP no threshold filters: the strengths need not be computed.
    const int firstQp = ctx.deblockThresholds.firstFilteringQp;
    if (mb.qp < firstQp && std::max(qpLeft, qpTop) < firstQp) continue;
    H264BsRecord bs;
    H264Dec_ComputeMbBs(dsp, mb, motionRow[x], n, field, bs);
    if (NothingToFilter(bs)) continue;
    const uint32_t key = static_cast<uint32_t>(mb.slice) | uint32_t{mb.qp} << 8 |
                         static_cast<uint32_t>(qpLeft) << 16 | static_cast<uint32_t>(qpTop) << 24;
    if (key != paramsKey) {
      H264Dec_SetDeblockEdgeParams(ctx.deblockThresholds, mb.qp, qpLeft, qpTop, params);
      paramsKey = key;
    }
    dsp.deblockMb(luma + 16 * x, chroma + 16 * x, stride, bs, params);
  }
}

}  // namespace zorik::h264
