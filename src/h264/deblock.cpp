// The loop filter, H.264 8.7: boundary strengths (8.7.2.1), thresholds (8.7.2.2) and the edge
// order, a macroblock row at a time.
#include <cstdlib>

#include "common/arithmetic.h"
#include "h264/macroblock.h"

namespace zorik::h264 {

namespace {

// Tables 8-16 and 8-17 by indexA or indexB.
constexpr uint8_t kAlpha[52] = {0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                0,  0,  0,  4,   4,   5,   6,   7,   8,   9,   10,  12,  13,
                                15, 17, 20, 22,  25,  28,  32,  36,  40,  45,  50,  56,  63,
                                71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
constexpr uint8_t kBeta[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
constexpr int8_t kTc0[52][3] = {
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 1},  {0, 0, 1},   {0, 0, 1},   {0, 0, 1},
    {0, 1, 1},    {0, 1, 1},    {1, 1, 1},   {1, 1, 1},  {1, 1, 1},   {1, 1, 1},   {1, 1, 2},
    {1, 1, 2},    {1, 1, 2},    {1, 1, 2},   {1, 2, 3},  {1, 2, 3},   {2, 2, 3},   {2, 2, 4},
    {2, 3, 4},    {2, 3, 4},    {3, 3, 5},   {3, 4, 6},  {3, 4, 6},   {4, 5, 7},   {4, 5, 8},
    {4, 6, 9},    {5, 7, 10},   {6, 8, 11},  {6, 8, 13}, {7, 10, 14}, {8, 11, 16}, {9, 12, 18},
    {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

bool MvDiffers(const int16_t* a, const int16_t* b, int verticalLimit) {
  return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= verticalLimit;
}

// The motion rule of bS 1 between the 4x4 blocks p and q.
bool MotionDiffers(const MbMotion& mp, int p, const MbMotion& mq, int q, int limit) {
  const auto differs = [limit](const int16_t* a, const int16_t* b) {
    return MvDiffers(a, b, limit);
  };
  const int quadP = ((p >> 3) << 1) | ((p & 3) >> 1), quadQ = ((q >> 3) << 1) | ((q & 3) >> 1);
  const uint16_t a0 = mp.refIdx[0][quadP] >= 0 ? mp.refId[0][quadP] : kNoPicture;
  const uint16_t a1 = mp.refIdx[1][quadP] >= 0 ? mp.refId[1][quadP] : kNoPicture;
  const uint16_t b0 = mq.refIdx[0][quadQ] >= 0 ? mq.refId[0][quadQ] : kNoPicture;
  const uint16_t b1 = mq.refIdx[1][quadQ] >= 0 ? mq.refId[1][quadQ] : kNoPicture;
  const int countP = (a0 != kNoPicture) + (a1 != kNoPicture);
  const int countQ = (b0 != kNoPicture) + (b1 != kNoPicture);
  if (countP != countQ) return true;
  if (!((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0))) return true;
  const int16_t* p0 = mp.mv[0][p];
  const int16_t* p1 = mp.mv[1][p];
  const int16_t* q0 = mq.mv[0][q];
  const int16_t* q1 = mq.mv[1][q];
  if (countP == 1) {
    return differs(a0 != kNoPicture ? p0 : p1, b0 != kNoPicture ? q0 : q1);
  }
  if (a0 != a1) {
    return a0 == b0 ? differs(p0, q0) || differs(p1, q1) : differs(p0, q1) || differs(p1, q0);
  }
  return (differs(p0, q0) || differs(p1, q1)) && (differs(p0, q1) || differs(p1, q0));
}

// In a field picture the horizontal macroblock edges of intra macroblocks get 3, and vertical
// vectors, in field units, differ from 2 on.
int Strength(const MbRecord& p, const MbMotion& mp, int blockP, const MbRecord& q,
             const MbMotion& mq, int blockQ, bool mbEdge, bool field, bool horizontal) {
  if (IsIntraKind(p.kind) || IsIntraKind(q.kind)) return mbEdge && !(field && horizontal) ? 4 : 3;
  if ((p.nonZero >> blockP & 1) || (q.nonZero >> blockQ & 1)) return 2;
  return MotionDiffers(mp, blockP, mq, blockQ, field ? 2 : 4) ? 1 : 0;
}

struct Thresholds {
  int alpha, beta;
  const int8_t* tc0;
};

Thresholds ThresholdsOf(int qpAverage, const SliceInfo& slice) {
  const int indexA = Clip3(0, 51, qpAverage + slice.filterOffsetA);
  const int indexB = Clip3(0, 51, qpAverage + slice.filterOffsetB);
  return {kAlpha[indexA], kBeta[indexB], kTc0[indexA]};
}

// One edge of `length` samples with the kernels of its plane; bS 4 takes the strong one.
void FilterEdge(EdgeKernel normal, EdgeKernel strong, uint8_t* pixels, int across, int along,
                int length, const int (&bs)[4], const Thresholds& t) {
  int8_t tc0[4];
  bool any = false, intra = false;
  for (int i = 0; i < 4; ++i) {
    tc0[i] = static_cast<int8_t>(bs[i] == 0 ? -1 : bs[i] == 4 ? 0 : t.tc0[bs[i] - 1]);
    any |= bs[i] != 0;
    intra |= bs[i] == 4;
  }
  if (!any || t.alpha == 0 || t.beta == 0) return;
  (intra ? strong : normal)(pixels, across, along, length, t.alpha, t.beta, tc0);
}

void DeblockMacroblock(Context& ctx, uint32_t mbX, uint32_t mbY) {
  const uint32_t address = mbY * ctx.widthInMbs + mbX;
  const MbRecord& q = ctx.mbs[address];
  const SliceInfo& slice = ctx.slices[q.slice];
  if (slice.disableDeblocking == 1) return;
  const MbMotion* motion = ctx.Motion(ctx.current, ctx.structure);
  const int stride = ctx.PictureStride();
  uint8_t* luma = ctx.LumaOrigin(ctx.current, ctx.structure) + 16 * mbY * stride + 16 * mbX;
  uint8_t* chroma = ctx.ChromaOrigin(ctx.current, ctx.structure) + 8 * mbY * stride + 16 * mbX;
  const bool field = ctx.Field();
  const auto edgeUsable = [&](bool inside, uint32_t neighbour) {
    if (!inside || ctx.mbs[neighbour].slice < 0) return false;
    return !(slice.disableDeblocking == 2 && ctx.mbs[neighbour].slice != q.slice);
  };
  const bool leftEdge = edgeUsable(mbX > 0, address - 1);
  const bool topEdge = edgeUsable(mbY > 0, address - ctx.widthInMbs);
  for (int direction = 0; direction < 2; ++direction) {
    const bool vertical = direction == 0;
    for (int edge = 0; edge < 4; ++edge) {
      if (edge == 0 && !(vertical ? leftEdge : topEdge)) continue;
      if (q.transform8x8 && (edge & 1)) continue;
      const uint32_t pAddress = edge > 0   ? address
                                : vertical ? address - 1
                                           : address - ctx.widthInMbs;
      const MbRecord& p = ctx.mbs[pAddress];
      int bs[4];
      for (int i = 0; i < 4; ++i) {
        const int blockQ = vertical ? 4 * i + edge : 4 * edge + i;
        const int blockP =
            edge > 0 ? (vertical ? blockQ - 1 : blockQ - 4) : (vertical ? 4 * i + 3 : 12 + i);
        bs[i] = Strength(p, motion[pAddress], blockP, q, motion[address], blockQ, edge == 0, field,
                         !vertical);
      }
      const int qpAverage = (p.qp + q.qp + 1) >> 1;
      const int across = vertical ? 1 : stride, along = vertical ? stride : 1;
      uint8_t* lumaEdge = luma + (vertical ? 4 * edge : 4 * edge * stride);
      FilterEdge(ctx.dsp.lumaEdge, ctx.dsp.lumaStrongEdge, lumaEdge, across, along, 16, bs,
                 ThresholdsOf(qpAverage, slice));
      if (edge & 1) continue;
      for (int c = 0; c < 2; ++c) {
        const int qpc = (ChromaQp(p.qp, slice.chromaQpOffset[c]) +
                         ChromaQp(q.qp, slice.chromaQpOffset[c]) + 1) >>
                        1;
        uint8_t* chromaEdge = chroma + c + (vertical ? 4 * edge : 2 * edge * stride);
        FilterEdge(ctx.dsp.chromaEdge, ctx.dsp.chromaStrongEdge, chromaEdge, vertical ? 2 : stride,
                   vertical ? stride : 2, 8, bs, ThresholdsOf(qpc, slice));
      }
    }
  }
}

}  // namespace

void DeblockRow(Context& ctx, uint32_t y) {
  for (uint32_t x = 0; x < ctx.widthInMbs; ++x) {
    if (ctx.mbs[y * ctx.widthInMbs + x].slice >= 0) DeblockMacroblock(ctx, x, y);
  }
}

}  // namespace zorik::h264
