// The in-loop filters of a finished picture: boundary strengths (H.265 8.7.2.4), the deblocking
// edge decisions (8.7.2.5) and sample-adaptive offset (8.7.3).
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "hevc/stages.h"

namespace zorik::hevc {
namespace {

constexpr uint8_t kBeta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                               0,  0,  0,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                               16, 17, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38,
                               40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
constexpr uint8_t kTc[54] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,
                             1, 1, 1, 1, 1, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,
                             4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24};

// kBeta and kTc with the clip of their index folded in, over every index that the average of two
// 8-bit QPs, a chroma QP offset, a strength and a slice offset can form (-150 to 141).
constexpr int kThresholdBias = 160;
struct ClippedThresholds {
  uint8_t beta[2 * kThresholdBias];
  uint8_t tc[2 * kThresholdBias];
};
constexpr ClippedThresholds kClippedThresholds = [] {
  ClippedThresholds t{};
  for (int i = 0; i < 2 * kThresholdBias; ++i) {
    t.beta[i] = kBeta[Clip3(0, 51, i - kThresholdBias)];
    t.tc[i] = kTc[Clip3(0, 53, i - kThresholdBias)];
  }
  return t;
}();

// The edges of one direction as both deblocking passes walk them. Blocks are found by index: p is
// left of or above q, and a segment's second half is `along` blocks after its first. In locals of
// the passes, as the compiler cannot keep the instance's fields across the stores of the loops.
struct EdgeWalk {
  bool vertical;
  int width, height, log2Ctb, widthInCtbs;
  const BlockInfo* blocks;
  const CtbInfo* ctbs;
  int toP, along, edgeShift;
  bool masked;
  int EdgeOf(const BlockInfo& q) const { return q.edges >> edgeShift & 3; }
};

class PictureFilter {
 public:
  PictureFilter(HevcInstance& instance, HevcPicture& picture)
      : in(instance),
        sps(instance.sps),
        pps(instance.pps),
        pic(picture),
        stride4(instance.geometry.widthIn4()) {}

  // Deblocks the edges of CTB row `ry`, which changes at most the three luma lines and the one
  // chroma line above it. The row's bottom line as decoded is kept first for the intra prediction
  // of the row below. Then SAO follows wherever its deblocked neighbours are final: the rest of
  // the row above, and this row but for its last kUnsettledLines.
  void HevcDec_FilterCtbDeferred(int ry);
  // SAO of the last row.
  void Finish() {
    if (sps.saoEnabled) HevcDec_SaoCtb(sps.heightInCtbs - 1, 0, 1 << sps.log2CtbSize);
  }

 private:
  const BlockInfo& Block(int x, int y) const { return in.blocks[(y >> 2) * stride4 + (x >> 2)]; }
  const HevcPuMotion& Motion(int x, int y) const {
    return in.motion[(y >> 2) * stride4 + (x >> 2)];
  }
  const CtbInfo& Ctb(int x, int y) const {
    return in.ctbs[(y >> sps.log2CtbSize) * sps.widthInCtbs + (x >> sps.log2CtbSize)];
  }
  const HevcSliceRefs& Refs(int x, int y) const {
    return *pic.ctbSliceRefs[(y >> sps.log2CtbSize) * sps.widthInCtbs + (x >> sps.log2CtbSize)];
  }
  // bS of an inter edge without coefficients (H.265 8.7.2.4): from the motion of p and q.
  int MotionStrength(int xp, int yp, int xq, int yq) const;
  uint8_t* Sample(int c, int x, int y) const {
    const int bytes = sps.bitDepth > 8 ? 2 : 1;
    return pic.planes[c] + static_cast<ptrdiff_t>(y) * pic.strides[c] + x * bytes;
  }
  void HevcDec_DeblockCtb(EdgeDir dir, int yBegin, int yEnd);
  ZORIK_ALWAYS_INLINE EdgeWalk WalkOf(EdgeDir dir, int yEnd) const;
  ZORIK_ALWAYS_INLINE void DeblockLumaEdges(EdgeDir dir, int yBegin, int yEnd);
  ZORIK_ALWAYS_INLINE void DeblockChromaEdges(EdgeDir dir, int yBegin, int yEnd);
  // SAO of the luma lines [begin, end) of CTB row `ry`, counted from its top, and of the chroma
  // lines of half those numbers. A piece that starts below the top follows the piece above it.
  void HevcDec_SaoCtb(int ry, int begin, int end);
  ZORIK_ALWAYS_INLINE bool SaoChangesRow(int row, int c) const;
  void KeepDeblockedLines(int ry, int begin, int end);
  void RestoreBypassSamples(int c, int x0, int y0, int w, int h, uint8_t* dst, const uint8_t* src,
                            int srcStride) const;

  HevcInstance& in;
  const HevcSps& sps;
  const HevcPps& pps;
  HevcPicture& pic;
  int stride4;
};

int PictureFilter::MotionStrength(int xp, int yp, int xq, int yq) const {
  const HevcPuMotion& mp = Motion(xp, yp);
  const HevcPuMotion& mq = Motion(xq, yq);
  const HevcSliceRefs& rp = Refs(xp, yp);
  const HevcSliceRefs& rq = Refs(xq, yq);
  // Blocks of one prediction, the usual case across a transform edge, move alike.
  if (&rp == &rq && std::memcmp(&mp, &mq, offsetof(HevcPuMotion, predFlags) + 1) == 0) return 0;
  const int np = (mp.predFlags & 1) + (mp.predFlags >> 1);
  const int nq = (mq.predFlags & 1) + (mq.predFlags >> 1);
  if (np != nq) return 1;
  auto refOf = [](const HevcPuMotion& m, const HevcSliceRefs& r, int list) -> const HevcPicture* {
    return (m.predFlags & (1 << list)) ? r.list[list].pic[m.refIdx[list]] : nullptr;
  };
  auto far = [](const HevcPuMotion& a, int la, const HevcPuMotion& b, int lb) {
    return std::abs(a.mv[la][0] - b.mv[lb][0]) >= 4 || std::abs(a.mv[la][1] - b.mv[lb][1]) >= 4;
  };
  const HevcPicture* p0 = refOf(mp, rp, 0);
  const HevcPicture* p1 = refOf(mp, rp, 1);
  const HevcPicture* q0 = refOf(mq, rq, 0);
  const HevcPicture* q1 = refOf(mq, rq, 1);
  if (np == 1) {
    const int lp = p0 ? 0 : 1, lq = q0 ? 0 : 1;
    if ((p0 ? p0 : p1) != (q0 ? q0 : q1)) return 1;
    return far(mp, lp, mq, lq) ? 1 : 0;
  }
  if (!((p0 == q0 && p1 == q1) || (p0 == q1 && p1 == q0))) return 1;
  if (p0 != p1) {
    if (p0 == q0) return far(mp, 0, mq, 0) || far(mp, 1, mq, 1) ? 1 : 0;
    return far(mp, 0, mq, 1) || far(mp, 1, mq, 0) ? 1 : 0;
  }
  return (far(mp, 0, mq, 0) || far(mp, 1, mq, 1)) && (far(mp, 0, mq, 1) || far(mp, 1, mq, 0)) ? 1
                                                                                              : 0;
}

// What both deblocking passes of one direction walk by, down to row yEnd.
EdgeWalk PictureFilter::WalkOf(EdgeDir dir, int yEnd) const {
  EdgeWalk walk;
  walk.vertical = dir == EdgeDir::kVertical;
  walk.width = sps.width;
  walk.height = std::min(sps.height, yEnd);
  walk.log2Ctb = sps.log2CtbSize;
  walk.widthInCtbs = sps.widthInCtbs;
  walk.blocks = in.blocks;
  walk.ctbs = in.ctbs;
  walk.toP = walk.vertical ? 1 : stride4;
  walk.along = walk.vertical ? stride4 : 1;
  walk.edgeShift = walk.vertical ? 0 : 2;
  // Where PCM or bypass blocks may keep their samples, the masked kernels filter the picture.
  walk.masked = pps.transquantBypassEnabled || (sps.pcmEnabled && sps.pcmLoopFilterDisabled);
  return walk;
}

// Luma edges of the rows [yBegin, yEnd).
void PictureFilter::DeblockLumaEdges(EdgeDir dir, int yBegin, int yEnd) {
  const EdgeWalk walk = WalkOf(dir, yEnd);
  const auto& [vertical, width, height, log2Ctb, widthInCtbs, blocks, ctbs, toP, along, edgeShift,
               masked] = walk;
  const int bytes = sps.bitDepth > 8 ? 2 : 1;
  // 8 samples along the edge at a time, as two segments of 4. Widths and heights are
  // multiples of 8, so both segments lie in the picture.
  // Where PCM or bypass blocks may keep their samples, the masked kernels filter the picture.
  const DeblockLumaFn deblockLuma =
      masked ? in.dsp.deblockLumaMasked[vertical] : in.dsp.deblockLuma[vertical];
  uint8_t* const luma = pic.planes[0];
  const int lumaStride = pic.strides[0];
  // The edge marks of both segments' q blocks in one test: the marks are the last byte of a
  // block's word.
  static_assert(offsetof(BlockInfo, edges) == 7);
  const uint64_t edgeBits = uint64_t{3} << (56 + edgeShift);
  auto word = [](const BlockInfo& block) {
    uint64_t bits;
    std::memcpy(&bits, &block, sizeof(bits));
    return bits;
  };
  const int log2CtbIn4 = log2Ctb - 2, width4 = width >> 2;
  for (int y = yBegin; y < height; y += 8) {
    const BlockInfo* const row = blocks + (y >> 2) * stride4;
    const CtbInfo* const ctbRow = ctbs + (y >> log2Ctb) * widthInCtbs;
    for (int x4 = 0; x4 < width4; x4 += 2) {
      const BlockInfo* const q = row + x4;
      // Most pieces lie inside a block on both segments.
      if (((word(q[0]) | word(q[along])) & edgeBits) == 0) continue;
      const int edge[2] = {walk.EdgeOf(q[0]), walk.EdgeOf(q[along])};
      const int x = x4 << 2;
      const CtbInfo& ctb = ctbRow[x4 >> log2CtbIn4];
      // By qpL, and for tC by qpL + 2 bS.
      const uint8_t* const betaOf =
          kClippedThresholds.beta + kThresholdBias + 2 * ctb.betaOffsetDiv2;
      const uint8_t* const tcOf = kClippedThresholds.tc + kThresholdBias - 2 + 2 * ctb.tcOffsetDiv2;
      int beta[2] = {}, tc[2] = {};
      uint8_t noP[2] = {}, noQ[2] = {};
      for (int s = 0; s < 2; ++s) {
        if (!edge[s]) continue;
        const BlockInfo& qs = q[s * along];
        const BlockInfo& ps = q[s * along - toP];
        int strength = 2;
        if (!(ps.intra | qs.intra)) {
          if (edge[s] == 2 && (ps.codedLuma | qs.codedLuma)) {
            strength = 1;
          } else {
            const int xq = vertical ? x : x + 4 * s, yq = vertical ? y + 4 * s : y;
            strength =
                vertical ? MotionStrength(xq - 1, yq, xq, yq) : MotionStrength(xq, yq - 1, xq, yq);
            if (!strength) continue;
          }
        }
        const int qpL = (ps.qpY + qs.qpY + 1) >> 1;
        beta[s] = betaOf[qpL];
        tc[s] = tcOf[qpL + 2 * strength];
        noP[s] = ps.filterBypass;
        noQ[s] = qs.filterBypass;
      }
      // A segment with tC 0 keeps its samples.
      if ((tc[0] | tc[1]) == 0) continue;
      deblockLuma(luma + static_cast<ptrdiff_t>(y) * lumaStride + x * bytes, lumaStride, beta, tc,
                  noP, noQ);
    }
  }
}

// Chroma edges: those on the 16 x 16 luma grid whose luma strength is 2, that is with an intra
// block on either side; 8 chroma samples at a time.
void PictureFilter::DeblockChromaEdges(EdgeDir dir, int yBegin, int yEnd) {
  const EdgeWalk walk = WalkOf(dir, yEnd);
  const auto& [vertical, width, height, log2Ctb, widthInCtbs, blocks, ctbs, toP, along, edgeShift,
               masked] = walk;
  const DeblockChromaFn deblockChroma =
      masked ? in.dsp.deblockChromaMasked[vertical] : in.dsp.deblockChroma[vertical];
  for (int y = yBegin; y < height; y += 16) {
    const BlockInfo* const row = blocks + (y >> 2) * stride4;
    const CtbInfo* const ctbRow = ctbs + (y >> log2Ctb) * widthInCtbs;
    for (int x4 = 0; x4 < width >> 2; x4 += 4) {
      const BlockInfo* sides[2][2] = {};  // p and q of each segment with strength 2
      for (int s = 0; s < 2; ++s) {
        const int xq = (x4 << 2) + (vertical ? 0 : 8 * s), yq = vertical ? y + 8 * s : y;
        if (xq >= width || yq >= height) continue;
        const BlockInfo* const q = row + x4 + 2 * s * along;
        const BlockInfo* const p = q - toP;
        if (!walk.EdgeOf(*q) || !(p->intra | q->intra)) continue;
        sides[s][0] = p;
        sides[s][1] = q;
      }
      if (!sides[0][1] && !sides[1][1]) continue;
      const int x = x4 << 2;
      const int tcOffset = 2 * ctbRow[x >> log2Ctb].tcOffsetDiv2;
      for (int c = 1; c < 3; ++c) {
        const int qpOffset = c == 1 ? pps.cbQpOffset : pps.crQpOffset;
        int tc[2] = {};
        uint8_t noP[2] = {}, noQ[2] = {};
        for (int s = 0; s < 2; ++s) {
          if (!sides[s][1]) continue;
          const BlockInfo& p = *sides[s][0];
          const BlockInfo& q = *sides[s][1];
          // The mapping stops at qPi 57, as for the residual; the streams of the common
          // encoders are reconstructed so.
          const int qPi = std::min(57, ((p.qpY + q.qpY + 1) >> 1) + qpOffset);
          const int qpC = ChromaQpMapping(qPi);
          tc[s] = kClippedThresholds.tc[kThresholdBias + qpC + 2 + tcOffset];
          noP[s] = p.filterBypass;
          noQ[s] = q.filterBypass;
        }
        if ((tc[0] | tc[1]) == 0) continue;
        deblockChroma(Sample(c, x / 2, y / 2), pic.strides[c], tc, noP, noQ);
      }
    }
  }
}

void PictureFilter::HevcDec_DeblockCtb(EdgeDir dir, int yBegin, int yEnd) {
  DeblockLumaEdges(dir, yBegin, yEnd);
  DeblockChromaEdges(dir, yBegin, yEnd);
}

void PictureFilter::HevcDec_FilterCtbDeferred(int ry) {
  const int ctbSize = 1 << sps.log2CtbSize;
  if (in.rowsFiltered && ry + 1 < sps.heightInCtbs) {
    const int bytes = sps.bitDepth > 8 ? 2 : 1;
    for (int c = 0; c < 3; ++c) {
      const int shift = c ? 1 : 0;
      std::memcpy(in.unfilteredLines[c], Sample(c, 0, (((ry + 1) * ctbSize) >> shift) - 1),
                  (sps.width >> shift) * bytes);
    }
  }
  HevcDec_DeblockCtb(EdgeDir::kVertical, ry * ctbSize, (ry + 1) * ctbSize);
  HevcDec_DeblockCtb(EdgeDir::kHorizontal, ry * ctbSize, (ry + 1) * ctbSize);
  if (sps.saoEnabled) {
    if (ry > 0) HevcDec_SaoCtb(ry - 1, ctbSize - kUnsettledLines, ctbSize);
    if (ry + 1 < sps.heightInCtbs) HevcDec_SaoCtb(ry, 0, ctbSize - kUnsettledLines);
  }
  in.rowsDeblocked = ry + 1;
}

// Whether a CTB row changes a component, which then needs its deblocked samples kept.
bool PictureFilter::SaoChangesRow(int row, int c) const {
  for (int rx = 0; rx < sps.widthInCtbs; ++rx) {
    const int rs = row * sps.widthInCtbs + rx;
    if (in.sao[rs].typeIdx[c] != 0 && (c == 0 ? in.ctbs[rs].saoLuma : in.ctbs[rs].saoChroma)) {
      return true;
    }
  }
  return false;
}

// Keeps the deblocked rows of this CTB row and the lines around it.
void PictureFilter::KeepDeblockedLines(int ry, int begin, int end) {
  const int ctbSize = 1 << sps.log2CtbSize;
  const int bytes = sps.bitDepth > 8 ? 2 : 1;
  for (int c = 0; c < 3; ++c) {
    if (!SaoChangesRow(ry, c)) continue;
    const int shift = c ? 1 : 0;
    const int planeW = sps.width >> shift, planeH = sps.height >> shift;
    const int rowSize = ctbSize >> shift;
    const int top = (ry * ctbSize) >> shift;
    const int bottom = std::min(planeH, top + rowSize);
    uint8_t* lines = in.saoLines[c];
    const int lineStride = in.saoLineStride[c];
    // The line above: kept by the row above, or still deblocked only where that row left the
    // component alone.
    if (ry > 0 && begin == 0) {
      std::memcpy(lines,
                  SaoChangesRow(ry - 1, c) ? lines + rowSize * lineStride : Sample(c, 0, top - 1),
                  planeW * bytes);
    }
    // The piece's lines and the one below; the piece above kept its own and its last line.
    const int first = begin == 0 ? top : top + (begin >> shift) + 1;
    const int last = std::min({planeH, bottom + 1, top + (end >> shift) + 1});
    for (int y = first; y < last; ++y) {
      std::memcpy(lines + (y - top + 1) * lineStride, Sample(c, 0, y), planeW * bytes);
    }
  }
}

// PCM without loop filter and lossless blocks keep their samples: copies them back over a
// w x h piece of component c at (x0, y0).
void PictureFilter::RestoreBypassSamples(int c, int x0, int y0, int w, int h, uint8_t* dst,
                                         const uint8_t* src, int srcStride) const {
  const int shift = c ? 1 : 0;
  const int bytes = sps.bitDepth > 8 ? 2 : 1;
  const int unit = 4 >> shift;
  for (int y = 0; y < h; y += unit) {
    for (int x = 0; x < w; x += unit) {
      if (!Block((x0 + x) << shift, (y0 + y) << shift).filterBypass) continue;
      for (int k = 0; k < unit; ++k) {
        std::memcpy(dst + (y + k) * pic.strides[c] + x * bytes,
                    src + (y + k) * srcStride + x * bytes, unit * bytes);
      }
    }
  }
}

void PictureFilter::HevcDec_SaoCtb(int ry, int begin, int end) {
  const int log2Ctb = sps.log2CtbSize;
  const int ctbSize = 1 << log2Ctb;
  const int bytes = sps.bitDepth > 8 ? 2 : 1;
  const TileTables& t = in.tiles;
  KeepDeblockedLines(ry, begin, end);
  for (int rx = 0; rx < sps.widthInCtbs; ++rx) {
    const int rs = ry * sps.widthInCtbs + rx;
    const CtbInfo& info = in.ctbs[rs];
    const HevcSaoParams& params = in.sao[rs];
    const int ts = t.ctbAddrRsToTs[rs];
    // Which neighbour CTBs a sample may not read: other slices and tiles as the flags say.
    auto unusable = [&](int dx, int dy) -> uint8_t {
      const int nx = rx + dx, ny = ry + dy;
      if (nx < 0 || ny < 0 || nx >= sps.widthInCtbs || ny >= sps.heightInCtbs) return 0;
      const int nrs = ny * sps.widthInCtbs + nx;
      const CtbInfo& other = in.ctbs[nrs];
      const int nts = t.ctbAddrRsToTs[nrs];
      if (other.sliceAddrRs != info.sliceAddrRs) {
        const bool later = nts > ts;
        if (!(later ? other.loopFilterAcrossSlices : info.loopFilterAcrossSlices)) return 1;
      }
      if (!pps.loopFilterAcrossTiles && t.tileId[nts] != t.tileId[ts]) return 1;
      return 0;
    };
    SaoEdgeLimits limits{};
    limits.borders[0] = rx == 0;
    limits.borders[1] = ry == 0;
    limits.borders[2] = rx == sps.widthInCtbs - 1;
    limits.borders[3] = ry == sps.heightInCtbs - 1;
    limits.sides[0] = unusable(-1, 0);
    limits.sides[1] = unusable(0, -1);
    limits.sides[2] = unusable(1, 0);
    limits.sides[3] = unusable(0, 1);
    limits.corners[0] = unusable(-1, -1);
    limits.corners[1] = unusable(1, -1);
    limits.corners[2] = unusable(1, 1);
    limits.corners[3] = unusable(-1, 1);
    // Inside the CTB a piece's neighbours above or below are its own, and its corners those of
    // the CTBs beside it.
    if (begin > 0) {
      limits.borders[1] = limits.sides[1] = 0;
      limits.corners[0] = limits.sides[0];
      limits.corners[1] = limits.sides[2];
    }
    if (end < ctbSize) {
      limits.borders[3] = limits.sides[3] = 0;
      limits.corners[2] = limits.sides[2];
      limits.corners[3] = limits.sides[0];
    }
    for (int c = 0; c < 3; ++c) {
      if (params.typeIdx[c] == 0 || !(c == 0 ? info.saoLuma : info.saoChroma)) continue;
      const int shift = c ? 1 : 0;
      const int x0 = (rx * ctbSize) >> shift, y0 = ((ry * ctbSize) >> shift) + (begin >> shift);
      const int w = std::min(ctbSize >> shift, (sps.width >> shift) - x0);
      const int h = std::min((end - begin) >> shift, (sps.height >> shift) - y0);
      if (h <= 0) continue;
      const int lineStride = in.saoLineStride[c];
      const uint8_t* src = in.saoLines[c] + ((begin >> shift) + 1) * lineStride + x0 * bytes;
      uint8_t* dst = Sample(c, x0, y0);
      if (params.typeIdx[c] == 1) {
        in.dsp.saoBand(dst, src, pic.strides[c], lineStride, params, w, h, c);
      } else {
        // Where a neighbouring CTB may not be read.
        const bool bounded =
            (limits.sides[0] | limits.sides[1] | limits.sides[2] | limits.sides[3] |
             limits.corners[0] | limits.corners[1] | limits.corners[2] | limits.corners[3]) != 0;
        (bounded ? in.dsp.saoEdgeBounded : in.dsp.saoEdge)(dst, src, pic.strides[c], lineStride,
                                                           params, limits, w, h, c);
      }
      if (pps.transquantBypassEnabled || (sps.pcmEnabled && sps.pcmLoopFilterDisabled)) {
        RestoreBypassSamples(c, x0, y0, w, h, dst, src, lineStride);
      }
    }
  }
}

// Keeps the collocated motion of the CTB rows below `rowEnd` in the picture, before other
// pictures may read it.
void StoreMotion(HevcInstance& in, int rowEnd) {
  const int ctbSize = 1 << in.sps.log2CtbSize;
  const int y16End =
      std::min(DivideRoundingUp(rowEnd * ctbSize, 16), DivideRoundingUp(in.sps.height, 16));
  const int x16End = DivideRoundingUp(in.sps.width, 16);
  const int stride4 = in.geometry.widthIn4(), stride16 = in.geometry.widthIn16();
  HevcPuMotion* stored = in.currentPicture->motion;
  for (int y16 = in.motionRowsStored * ctbSize / 16; y16 < y16End; ++y16) {
    const HevcPuMotion* row = in.motion + y16 * 4 * stride4;
    for (int x16 = 0; x16 < x16End; ++x16) stored[y16 * stride16 + x16] = row[x16 * 4];
  }
  in.motionRowsStored = std::max(in.motionRowsStored, rowEnd);
}

// Copies the final luma rows below `rowEnd` and their chroma rows into the io planes, while
// they are still in the cache. The picture goes out at the create-time size, or packed and cut
// when the caller asks for it.
void CopyOutRows(HevcInstance& in, int rowEnd) {
  const HevcPicture& picture = *in.currentPicture;
  CodecDecodeIo& io = *in.io;
  const int bytes = in.sps.bitDepth > 8 ? 2 : 1;
  const int w = in.geometry.width;
  const int rowBytes = w * bytes, chromaBytes = rowBytes / 2;
  int yEnd = std::min(rowEnd, in.geometry.height);
  uint8_t* luma = io.planes[kPlaneY];
  uint8_t* cb = io.planes[kPlaneCb];
  uint8_t* cr = io.planes[kPlaneCr];
  if (PacksOutput(in, io)) {
    const auto kept = static_cast<int>(io.packedRows);
    yEnd = std::min(yEnd, kept);
    cr = luma + static_cast<ptrdiff_t>(w) * kept;
    cb = cr + static_cast<ptrdiff_t>(w / 2) * (kept / 2);
  }
  for (int y = in.rowsCopied; y < yEnd; ++y) {
    std::memcpy(luma + static_cast<ptrdiff_t>(y) * rowBytes,
                picture.planes[0] + static_cast<ptrdiff_t>(y) * picture.strides[0], rowBytes);
  }
  for (int y = in.rowsCopied / 2; y < yEnd / 2; ++y) {
    const uint8_t* cbRow = picture.planes[1] + static_cast<ptrdiff_t>(y) * picture.strides[1];
    const uint8_t* crRow = picture.planes[2] + static_cast<ptrdiff_t>(y) * picture.strides[2];
    if (io.interleaveChroma) {
      uint8_t* row = cb + static_cast<ptrdiff_t>(y) * rowBytes;
      for (int x = 0; x < w / 2; ++x) {
        std::memcpy(row + 2 * x * bytes, cbRow + x * bytes, bytes);
        std::memcpy(row + (2 * x + 1) * bytes, crRow + x * bytes, bytes);
      }
    } else {
      std::memcpy(cb + static_cast<ptrdiff_t>(y) * chromaBytes, cbRow, chromaBytes);
      std::memcpy(cr + static_cast<ptrdiff_t>(y) * chromaBytes, crRow, chromaBytes);
    }
  }
  in.rowsCopied = std::max(in.rowsCopied, yEnd);
}

}  // namespace

bool PacksOutput(const HevcInstance& in, const CodecDecodeIo& io) {
  const auto height = static_cast<uint32_t>(in.geometry.height);
  return io.packedRows != 0 && io.packedRows % 2 == 0 && io.packedRows <= height &&
         io.packedHeight == height && !io.interleaveChroma && in.sps.bitDepth == 8;
}

void HevcDec_FilterCtbLagged(HevcInstance& in, int ry) {
  PictureFilter(in, *in.currentPicture).HevcDec_FilterCtbDeferred(ry);
  StoreMotion(in, ry + 1);
  // The deblocking of the row below changes only the row's last lines; the last row waits for
  // the end of the picture.
  const int ctbSize = 1 << in.sps.log2CtbSize;
  const int final =
      ry + 1 < in.sps.heightInCtbs ? (ry + 1) * ctbSize - kUnsettledLines : ry * ctbSize;
  in.sync->HevcDec_ReportRows(*in.currentPicture, final);
  CopyOutRows(in, final);
}

void HevcDec_FilterSliceEnd(HevcInstance& in) {
  StoreMotion(in, in.sps.heightInCtbs);
  PictureFilter filter(in, *in.currentPicture);
  for (int ry = in.rowsDeblocked; ry < in.sps.heightInCtbs; ++ry)
    filter.HevcDec_FilterCtbDeferred(ry);
  filter.Finish();
  in.sync->HevcDec_ReportRows(*in.currentPicture, kAllRows);
  CopyOutRows(in, kAllRows);
}

}  // namespace zorik::hevc
