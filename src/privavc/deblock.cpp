// The in-loop filter of a picture: the choice of tables, the boundary strengths (H.264 8.7.2.1
// for one vector and one reference a macroblock) and the order of macroblocks.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/h264_tables.h"
#include "privavc/context.h"
#include "privavc/tables.h"

namespace zorik::privavc {
namespace {

enum DeblockMode { kDeblockLegacy = 0, kDeblockLegacyTables = 1 };

bool FieldStrengths(const PrivAvcDecContext& c) { return !c.IsRunLevel() && c.interlaced; }

// The left (direction 0) or top (direction 1) edge of an inter macroblock.
void PrivAvcDec_NeighbourEdgeStrength(const PrivAvcDecContext& c, uint8_t* bs, int neighbour,
                                      int current, int direction) {
  const bool field = FieldStrengths(c);
  const int threshold = field ? 2 : 4;
  const uint8_t start = field && direction == 1 ? 3 : 4;
  const PrivAvcMbRecord& n = c.mbRecords[neighbour];
  const PrivAvcMbRecord& m = c.mbRecords[current];
  std::memset(bs, start, 4);
  if (IsIntra(n.kind)) return;
  // Outside P pictures the set's vectors are the last P picture's: a macroblock that is not intra
  // there was concealed by a copy, which does not move.
  uint8_t motion = 0;
  if (c.picType == kPicP) {
    const MotionVector mv = c.curPictureSet->mv[current], nv = c.curPictureSet->mv[neighbour];
    motion = std::abs(mv.x - nv.x) >= 4 || std::abs(mv.y - nv.y) >= threshold;
  }
  // The blocks along the edge: the current one's first column or row, the neighbour's last.
  const uint32_t currentSide = direction == 0 ? 0x1111 : 0x000F;
  const uint32_t neighbourSide = direction == 0 ? 0x8888 : 0xF000;
  if ((m.codedBlocks & currentSide) == 0 && (n.codedBlocks & neighbourSide) == 0) {
    std::memset(bs, motion, 4);
    return;
  }
  for (int k = 0; k < 4; ++k) {
    const int a = direction == 0 ? 4 * k : k, b = direction == 0 ? 4 * k + 3 : 12 + k;
    bs[k] = (m.codedBlocks >> a & 1) || (n.codedBlocks >> b & 1) ? 2 : motion;
  }
}

void PrivAvcDec_DeriveBoundaryStrength(const PrivAvcDecContext& c, PrivAvcEdgeStrengths& s, int mbx,
                                       int mby) {
  const int index = mby * c.mbColumns + mbx;
  const PrivAvcMbRecord& record = c.mbRecords[index];
  uint8_t* bs = s.bs;
  const bool transform8x8 = c.frameFlags & kFlagTransform8x8;
  if (IsIntra(record.kind)) {
    std::memset(bs, 3, 32);
    std::memset(bs, 4, 4);
    std::memset(bs + 16, FieldStrengths(c) ? 3 : 4, 4);
  } else {
    if (mbx > 0) PrivAvcDec_NeighbourEdgeStrength(c, bs, index - 1, index, 0);
    if (mby > 0) PrivAvcDec_NeighbourEdgeStrength(c, bs + 16, index - c.mbColumns, index, 1);
    const uint32_t coded = record.codedBlocks;
    const uint32_t vertical = coded | coded >> 1, horizontal = coded | coded >> 4;
    std::memset(bs + 4, 0, 12);
    std::memset(bs + 20, 0, 12);
    for (int e = 1; e < 4 && coded != 0; ++e) {
      for (int r = 0; r < 4; ++r) {
        bs[4 * e + r] = vertical >> (4 * r + e - 1) & 1 ? 2 : 0;
        bs[16 + 4 * e + r] = horizontal >> (4 * (e - 1) + r) & 1 ? 2 : 0;
      }
    }
  }
  if (transform8x8) {
    for (const int edge : {1, 3, 5, 7}) std::memset(bs + 4 * edge, 0, 4);
  }
  if (mbx == 0) std::memset(bs, 0, 4);
  if (mby == 0) std::memset(bs + 16, 0, 4);
}

}  // namespace

void PrivAvcDec_DeblockPicture(PrivAvcDecContext& c, int firstRow, int endRow) {
  // The legacy tables end at index 39; the H.264 range can reach beyond them.
  const auto legacyIndex = [](int qp) { return std::clamp(qp, 0, kLegacyDeblockIndices - 1); };
  const bool legacyFilter = c.deblockMode == kDeblockLegacy;
  int q, qc;
  EdgeThresholds luma, chroma;
  if (legacyFilter || c.deblockMode == kDeblockLegacyTables) {
    q = legacyIndex(c.qp);
    qc = kLegacyChromaQp[q];
    luma = {kLegacyAlpha[q], kLegacyBeta[q], LegacyTc0(q)};
    chroma = {kLegacyAlpha[qc], kLegacyBeta[qc], LegacyTc0(qc)};
  } else {
    q = std::clamp(c.IsRunLevel() ? c.qp + 12 : c.qp, 0, kH264FilterIndices - 1);
    qc = kH264ChromaQp[q];
    luma = {kH264Alpha[q], kH264Beta[q], Tc0Row(q)};
    chroma = {kH264Alpha[qc], kH264Beta[qc], Tc0Row(qc)};
  }
  const int w = c.codedWidth;
  PrivAvcEdgeStrengths strengths;
  for (int mby = firstRow; mby < endRow; ++mby) {
    for (int mbx = 0; mbx < c.mbColumns; ++mbx) {
      PrivAvcDec_DeriveBoundaryStrength(c, strengths, mbx, mby);
      uint64_t any = 0;
      for (int i = 0; i < 32; i += 8) any |= LoadUnaligned<uint64_t>(strengths.bs + i);
      if (any == 0) continue;
      const ptrdiff_t chromaOffset = static_cast<ptrdiff_t>(8 * mby) * (w / 2) + 8 * mbx;
      const MacroblockPlanes planes{c.planeY + static_cast<ptrdiff_t>(16 * mby) * w + 16 * mbx,
                                    {c.planeCb + chromaOffset, c.planeCr + chromaOffset},
                                    w};
      if (legacyFilter) {
        c.kernels.deblockMacroblockLegacy(planes, strengths, q, qc);
      } else {
        c.kernels.deblockMacroblock(planes, strengths, luma, chroma);
      }
    }
  }
}

}  // namespace zorik::privavc
