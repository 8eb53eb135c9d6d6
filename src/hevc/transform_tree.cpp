// Prediction unit syntax (H.265 7.3.8.6, 7.3.8.9), the transform tree and unit (7.3.8.8,
// 7.3.8.10), residual coding (7.3.8.11) with dequantisation (8.6.2, 8.6.3), and intra prediction
// of each transform block.
#include <algorithm>
#include <cstring>

#include "hevc/slice_decoder.h"

namespace zorik::hevc {
namespace {

constexpr uint8_t kCtxIdxMap4x4[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};
constexpr int kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// The scans of H.265 6.5.3 to 6.5.5 and what residual coding looks up by scan position n:
// positions are x | y << 4, raster positions in a 4 x 4 sub-block x | y << 2.
struct ScanTables {
  uint8_t horizontal2[4], vertical2[4], horizontal4[16], vertical4[16];
  uint8_t raster[3][16];  // by scanIdx
  // sig_coeff_flag's ctxInc (9.3.4.2.5) before its offsets: in 4 x 4 blocks, and in larger ones
  // by the coded_sub_block_flags of the right and lower neighbours.
  uint8_t sig4x4[3][16];
  uint8_t sigPattern[3][4][16];
};

constexpr ScanTables MakeScanTables() {
  ScanTables t{};
  for (int i = 0; i < 4; ++i) {
    t.horizontal2[i] = static_cast<uint8_t>((i & 1) | (i >> 1) << 4);
    t.vertical2[i] = static_cast<uint8_t>((i >> 1) | (i & 1) << 4);
  }
  for (int i = 0; i < 16; ++i) {
    t.horizontal4[i] = static_cast<uint8_t>((i & 3) | (i >> 2) << 4);
    t.vertical4[i] = static_cast<uint8_t>((i >> 2) | (i & 3) << 4);
  }
  const auto diagonal = MakeDiagonalScan<2>();
  for (int scanIdx = 0; scanIdx < 3; ++scanIdx) {
    const uint8_t* scan = scanIdx == 0   ? diagonal.data()
                          : scanIdx == 1 ? t.horizontal4
                                         : t.vertical4;
    for (int n = 0; n < 16; ++n) {
      const int x = scan[n] & 15, y = scan[n] >> 4;
      t.raster[scanIdx][n] = static_cast<uint8_t>(x | y << 2);
      t.sig4x4[scanIdx][n] = kCtxIdxMap4x4[x | y << 2];
      const uint8_t patterns[4] = {
          static_cast<uint8_t>(x + y == 0  ? 2
                               : x + y < 3 ? 1
                                           : 0),
          static_cast<uint8_t>(y == 0   ? 2
                               : y == 1 ? 1
                                        : 0),
          static_cast<uint8_t>(x == 0   ? 2
                               : x == 1 ? 1
                                        : 0),
          2,
      };
      for (int prevCsbf = 0; prevCsbf < 4; ++prevCsbf) {
        t.sigPattern[scanIdx][prevCsbf][n] = patterns[prevCsbf];
      }
    }
  }
  return t;
}

constexpr ScanTables kScans = MakeScanTables();

// The scan of a square of 2^log2 sub-blocks: 0 diagonal, 1 horizontal, 2 vertical.
const uint8_t* Scan(int log2, int scanIdx) {
  static constexpr uint8_t kSingle[1] = {0};
  if (log2 == 0) return kSingle;
  if (scanIdx == 0 || log2 == 3) return DiagonalScan(log2);
  if (log2 == 1) return scanIdx == 1 ? kScans.horizontal2 : kScans.vertical2;
  return scanIdx == 1 ? kScans.horizontal4 : kScans.vertical4;
}

}  // namespace

void SliceDecoder::PredictionUnitSyntax(const PredictionUnit& pu, bool skip, MvField& motion) {
  bool merge = skip;
  if (!skip) merge = cabac_.Decode(ctx_.state[kCtxMergeFlag]) != 0;
  lastMerge_ = merge;
  if (merge) {
    int mergeIdx = 0;
    if (sh.maxNumMergeCand > 1) {
      if (cabac_.Decode(ctx_.state[kCtxMergeIdx])) {
        mergeIdx = 1;
        while (mergeIdx < sh.maxNumMergeCand - 1 && cabac_.DecodeBypass()) ++mergeIdx;
      }
    }
    DeriveMerge(pu, mergeIdx, motion);
  } else {
    int interPredIdc = 0;  // 0 list 0, 1 list 1, 2 both
    if (sh.sliceType == 0) {
      if (pu.nPbW + pu.nPbH != 12 &&
          cabac_.Decode(ctx_.state[kCtxInterPredIdc + Block(pu.xCb, pu.yCb).ctDepth])) {
        interPredIdc = 2;
      } else {
        interPredIdc = cabac_.Decode(ctx_.state[kCtxInterPredIdc + 4]);
      }
    }
    Mv mvd[2] = {};
    int refIdx[2] = {-1, -1};
    int mvpFlag[2] = {};
    for (int list = 0; list < 2; ++list) {
      if (interPredIdc != 2 && interPredIdc != list) continue;
      refIdx[list] = 0;
      const int active = sh.numRefIdxActive[list];
      if (active > 1) {
        while (refIdx[list] < active - 1 &&
               (refIdx[list] >= 2 ? cabac_.DecodeBypass()
                                  : cabac_.Decode(ctx_.state[kCtxRefIdx + refIdx[list]]))) {
          ++refIdx[list];
        }
      }
      if (list == 1 && sh.mvdL1Zero && interPredIdc == 2) {
        mvd[1] = {};
      } else {
        const int greater0x = cabac_.Decode(ctx_.state[kCtxMvdGreater0]);
        const int greater0y = cabac_.Decode(ctx_.state[kCtxMvdGreater0]);
        const int greater1x = greater0x ? cabac_.Decode(ctx_.state[kCtxMvdGreater1]) : 0;
        const int greater1y = greater0y ? cabac_.Decode(ctx_.state[kCtxMvdGreater1]) : 0;
        auto component = [&](int greater0, int greater1) -> int16_t {
          if (!greater0) return 0;
          int64_t value = 1;
          if (greater1) {
            // abs_mvd_minus2, first-order Exp-Golomb.
            int k = 1;
            int64_t extra = 0;
            while (k < 32 && cabac_.DecodeBypass()) extra += int64_t{1} << k++;
            for (int bit = k - 1; bit >= 0; --bit) extra += int64_t{cabac_.DecodeBypass()} << bit;
            value = extra + 2;
          }
          if (cabac_.DecodeBypass()) value = -value;
          return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
        };
        mvd[list].x = component(greater0x, greater1x);
        mvd[list].y = component(greater0y, greater1y);
      }
      mvpFlag[list] = cabac_.Decode(ctx_.state[kCtxMvpFlag]);
    }
    motion.predFlags = 0;
    for (int list = 0; list < 2; ++list) {
      motion.refIdx[list] = static_cast<int8_t>(refIdx[list]);
      motion.mv[list][0] = motion.mv[list][1] = 0;
      if (refIdx[list] < 0) continue;
      motion.predFlags |= 1 << list;
      const Mv mvp = DeriveAmvp(pu, list, refIdx[list], mvpFlag[list]);
      motion.mv[list][0] = static_cast<int16_t>(static_cast<uint16_t>(mvp.x + mvd[list].x));
      motion.mv[list][1] = static_cast<int16_t>(static_cast<uint16_t>(mvp.y + mvd[list].y));
    }
  }
  const MvField field = motion;  // a local copy: the stores below cannot change it
  for (int y = pu.yPb; y < pu.yPb + pu.nPbH; y += 4) {
    MvField* row = &Motion(pu.xPb, y);
    for (int k = 0; k < pu.nPbW >> 2; ++k) row[k] = field;
  }
  PredictInter(pu, motion);
}

int SliceDecoder::TransformTree(int x0, int y0, int xBase, int yBase, int log2TrafoSize,
                                int trafoDepth, int blkIdx, bool parentCbfCb, bool parentCbfCr) {
  bool split;
  if (log2TrafoSize <= sps.log2MaxTbSize && log2TrafoSize > sps.log2MinTbSize &&
      trafoDepth < maxTrafoDepth_ && !(intraSplit_ && trafoDepth == 0)) {
    split = cabac_.Decode(ctx_.state[kCtxSplitTransform + 5 - log2TrafoSize]) != 0;
  } else {
    const bool interSplit = sps.maxTransformHierarchyDepthInter == 0 && !cuIntra_ &&
                            partMode_ != PartMode::k2Nx2N && trafoDepth == 0;
    split = log2TrafoSize > sps.log2MaxTbSize || (intraSplit_ && trafoDepth == 0) || interSplit;
  }
  bool cbfCb = false, cbfCr = false;
  if (log2TrafoSize > 2) {
    if (trafoDepth == 0 || parentCbfCb)
      cbfCb = cabac_.Decode(ctx_.state[kCtxCbfChroma + trafoDepth]);
    if (trafoDepth == 0 || parentCbfCr)
      cbfCr = cabac_.Decode(ctx_.state[kCtxCbfChroma + trafoDepth]);
  } else {
    // 4 x 4 luma blocks share the chroma block of their parent.
    cbfCb = parentCbfCb;
    cbfCr = parentCbfCr;
  }
  if (split) {
    const int half = 1 << (log2TrafoSize - 1);
    for (int i = 0; i < 4; ++i) {
      const int result = TransformTree(x0 + (i & 1) * half, y0 + (i >> 1) * half, x0, y0,
                                       log2TrafoSize - 1, trafoDepth + 1, i, cbfCb, cbfCr);
      if (result < 0) return result;
    }
    return 0;
  }
  bool cbfLuma = true;
  if (cuIntra_ || trafoDepth != 0 || cbfCb || cbfCr) {
    cbfLuma = cabac_.Decode(ctx_.state[kCtxCbfLuma + (trafoDepth == 0 ? 1 : 0)]) != 0;
  }
  return TransformUnit(x0, y0, xBase, yBase, log2TrafoSize, trafoDepth, blkIdx, cbfLuma, cbfCb,
                       cbfCr);
}

int SliceDecoder::TransformUnit(int x0, int y0, int xBase, int yBase, int log2TrafoSize,
                                int trafoDepth, int blkIdx, bool cbfLuma, bool cbfCb, bool cbfCr) {
  (void)trafoDepth;
  const int size = 1 << log2TrafoSize;
  MarkEdges(x0, y0, size, size, 2);
  const bool chromaHere = log2TrafoSize > 2;
  const bool chromaAfter = !chromaHere && blkIdx == 3;
  if (cbfLuma || cbfCb || cbfCr) {
    if (pps.cuQpDeltaEnabled && !isCuQpDeltaCoded_) {
      int value = 0;
      while (value < 5 && cabac_.Decode(ctx_.state[kCtxCuQpDelta + (value > 0)])) ++value;
      if (value == 5) {
        int k = 0;
        int64_t extra = 0;
        while (k < 32 && cabac_.DecodeBypass()) extra += int64_t{1} << k++;
        for (int bit = k - 1; bit >= 0; --bit) extra += int64_t{cabac_.DecodeBypass()} << bit;
        value = static_cast<int>(std::min<int64_t>(extra + 5, 1 << 10));
      }
      if (value && cabac_.DecodeBypass()) value = -value;
      isCuQpDeltaCoded_ = true;
      const int limit = 26 + sps.qpBdOffset / 2;
      if (value < -limit || value > limit - 1) return kSyntaxError;
      cuQpDeltaVal_ = value;
      SetQpY();
    }
  }
  const int lumaMode = intraLumaModes_[intraSplit_ ? blkIdx : 0];
  const int partLumaMode = intraSplit_ ? Block(x0, y0).intraMode : lumaMode;
  if (cuIntra_) PredictIntra(x0, y0, log2TrafoSize, 0, partLumaMode);
  if (cbfLuma) {
    ResidualCoding(x0, y0, log2TrafoSize, 0);
    for (int y = y0; y < y0 + size; y += 4) {
      BlockInfo* row = &Block(x0, y);
      for (int k = 0; k < size >> 2; ++k) row[k].codedLuma = 1;
    }
  }
  if (chromaHere || chromaAfter) {
    const int xc = chromaHere ? x0 : xBase, yc = chromaHere ? y0 : yBase;
    const int log2C = chromaHere ? log2TrafoSize - 1 : 2;
    for (int c = 1; c < 3; ++c) {
      if (cuIntra_) PredictIntra(xc, yc, log2C, c, intraChromaMode_);
      if (c == 1 ? cbfCb : cbfCr) ResidualCoding(xc, yc, log2C, c);
    }
  }
  return 0;
}

void SliceDecoder::PredictIntra(int x0, int y0, int log2Size, int cIdx, int mode) {
  IntraNeighbours neighbours;
  const int lumaSize = cIdx ? 2 << log2Size : 1 << log2Size;
  const int units = 2 * lumaSize / 4;
  neighbours.unitsPerSide = units;
  neighbours.unitSize = cIdx ? 2 : 4;
  // Availability as Available() gives it, decided once for the column and the row: outside the
  // current CTB a unit takes its CTB's answer, inside it the z-scan order's.
  const int ctbMask = (1 << log2Ctb_) - 1;
  const int ctbRight = (x0 | ctbMask) + 1, ctbBottom = (y0 | ctbMask) + 1;
  const int zCurr = ZOrder(x0, y0);
  uint8_t* left = neighbours.available + units - 1;  // unit k at left[-k]
  uint8_t* above = neighbours.available + units + 1;
  for (int k = 0; k < units; ++k) {
    const int y = y0 + 4 * k;
    const bool inside = y < ctbBottom && y < sps.height;
    left[-k] = x0 == 0        ? false
               : x0 & ctbMask ? inside && ZOrder(x0 - 1, y) <= zCurr
                              : inside && neighbourCtbs_[3];
  }
  for (int k = 0; k < units; ++k) {
    const int x = x0 + 4 * k;
    above[k] = y0 == 0        ? false
               : y0 & ctbMask ? x < ctbRight && x < sps.width && ZOrder(x, y0 - 1) <= zCurr
                              : x < sps.width && neighbourCtbs_[x < ctbRight ? 1 : 2];
  }
  neighbours.available[units] = Available(x0, y0, x0 - 1, y0 - 1);
  if (pps.constrainedIntraPred) {
    for (int k = 0; k < units; ++k) {
      left[-k] = left[-k] && Block(x0 - 1, y0 + 4 * k).intra;
      above[k] = above[k] && Block(x0 + 4 * k, y0 - 1).intra;
    }
    neighbours.available[units] = neighbours.available[units] && Block(x0 - 1, y0 - 1).intra;
  }
  const int xs = cIdx ? x0 / 2 : x0, ys = cIdx ? y0 / 2 : y0;
  // At the top of a CTB row the row above may be deblocked already; its line as decoded is kept.
  if (y0 == 0) {
    neighbours.above = nullptr;
  } else if (in.rowsFiltered && (y0 & ctbMask) == 0) {
    neighbours.above = in.unfilteredLines[cIdx] + xs * (sps.bitDepth > 8 ? 2 : 1);
  } else {
    neighbours.above = SamplePointer(cIdx, xs, ys - 1);
  }
  const IntraParams params{log2Size, mode, cIdx, sps.strongIntraSmoothing};
  in.intra.predict(SamplePointer(cIdx, xs, ys), pic.strides[cIdx], neighbours, params);
}

void SliceDecoder::ResidualCoding(int x0, int y0, int log2TrafoSize, int cIdx) {
  // The engine works on a local copy, which the compiler keeps in registers: the stores to the
  // context states could otherwise alias its fields.
  Cabac cabac = cabac_;
  uint8_t* const states = ctx_.state;
  const int size = 1 << log2TrafoSize;
  int16_t* coeffs = coefficients_;  // all zero between blocks
  bool transformSkip = false;
  if (pps.transformSkipEnabled && !cuTransquantBypass_ && log2TrafoSize == 2) {
    transformSkip = cabac.Decode(states[kCtxTransformSkip + (cIdx ? 1 : 0)]) != 0;
  }
  // last_sig_coeff_x/y_prefix and suffix.
  const int ctxOffset = cIdx == 0 ? 3 * (log2TrafoSize - 2) + ((log2TrafoSize - 1) >> 2) : 15;
  const int ctxShift = cIdx == 0 ? (log2TrafoSize + 1) >> 2 : log2TrafoSize - 2;
  const int maxPrefix = (log2TrafoSize << 1) - 1;
  int prefixX = 0, prefixY = 0;
  while (prefixX < maxPrefix &&
         cabac.Decode(states[kCtxLastX + ctxOffset + (prefixX >> ctxShift)])) {
    ++prefixX;
  }
  while (prefixY < maxPrefix &&
         cabac.Decode(states[kCtxLastY + ctxOffset + (prefixY >> ctxShift)])) {
    ++prefixY;
  }
  int lastX = prefixX, lastY = prefixY;
  if (prefixX > 3) {
    const int bits = (prefixX >> 1) - 1;
    lastX = (1 << bits) * (2 + (prefixX & 1)) + static_cast<int>(cabac.DecodeBypassBits(bits));
  }
  if (prefixY > 3) {
    const int bits = (prefixY >> 1) - 1;
    lastY = (1 << bits) * (2 + (prefixY & 1)) + static_cast<int>(cabac.DecodeBypassBits(bits));
  }

  int scanIdx = 0;
  if (cuIntra_ && (log2TrafoSize == 2 || (log2TrafoSize == 3 && cIdx == 0))) {
    const int mode = cIdx == 0 ? Block(x0, y0).intraMode : intraChromaMode_;
    if (mode >= 6 && mode <= 14) {
      scanIdx = 2;
    } else if (mode >= 22 && mode <= 30) {
      scanIdx = 1;
    }
  }
  if (scanIdx == 2) std::swap(lastX, lastY);

  const int log2Sb = log2TrafoSize - 2;
  const uint8_t* sbScan = Scan(log2Sb, scanIdx);
  const uint8_t* raster = kScans.raster[scanIdx];
  const int sbWidth = 1 << log2Sb;
  // The last sub-block and position in scan order.
  int lastSubBlock = (1 << (2 * log2Sb)) - 1;
  const int lastSbPos = (lastX >> 2) | (lastY >> 2) << 4;
  while (sbScan[lastSubBlock] != lastSbPos) --lastSubBlock;
  int lastScanPos = 15;
  const int lastInSb = (lastX & 3) | (lastY & 3) << 2;
  while (raster[lastScanPos] != lastInSb) --lastScanPos;

  uint8_t codedSb[64] = {};
  int greater1Ctx = 1;
  bool firstSubBlock = true;
  const bool signHidingAllowed = pps.signDataHiding && !cuTransquantBypass_;
  int maxColumn = 0, maxRow = 0;

  // sig_coeff_flag contexts: the offsets of the block's size, scan and component.
  uint8_t* const sigStates = states + kCtxSigCoeff + (cIdx ? 27 : 0);
  int sigOffset = 0;
  if (log2TrafoSize > 2) {
    sigOffset =
        cIdx ? (log2TrafoSize == 3 ? 9 : 12) : (log2TrafoSize == 3 ? (scanIdx == 0 ? 9 : 15) : 21);
  }
  uint8_t* const greater1States = states + kCtxGreater1 + (cIdx ? 16 : 0);
  uint8_t* const greater2States = states + kCtxGreater2 + (cIdx ? 4 : 0);

  // Dequantisation parameters.
  int qp;
  if (cIdx == 0) {
    qp = qpY_ + sps.qpBdOffset;
  } else {
    const int offset = cIdx == 1 ? pps.cbQpOffset + sh.cbQpOffset : pps.crQpOffset + sh.crQpOffset;
    const int qPi = Clip3(-sps.qpBdOffset, 57, qpY_ + offset);
    qp = ChromaQpMapping(qPi) + sps.qpBdOffset;
  }
  const int bdShift = sps.bitDepth + log2TrafoSize - 5;
  const int64_t scale = int64_t{kLevelScale[qp % 6]} << (qp / 6);
  const int64_t rounding = int64_t{1} << (bdShift - 1);
  const uint8_t* factors = nullptr;
  if (sps.scalingListEnabled && !(transformSkip && log2TrafoSize > 2)) {
    const int matrixId = (cuIntra_ ? 0 : 3) + cIdx;
    factors = in.scalingFactor[log2TrafoSize - 2][matrixId];
  }

  for (int i = lastSubBlock; i >= 0; --i) {
    const int xS = sbScan[i] & 15, yS = sbScan[i] >> 4;
    bool inferSbDcSig = false;
    if (i < lastSubBlock && i > 0) {
      int csbfCtx = 0;
      if (xS < sbWidth - 1) csbfCtx |= codedSb[yS * 8 + xS + 1];
      if (yS < sbWidth - 1) csbfCtx |= codedSb[(yS + 1) * 8 + xS];
      codedSb[yS * 8 + xS] =
          static_cast<uint8_t>(cabac.Decode(states[kCtxCodedSubBlock + csbfCtx + (cIdx ? 2 : 0)]));
      if (!codedSb[yS * 8 + xS]) continue;
      inferSbDcSig = true;
    } else {
      codedSb[yS * 8 + xS] = 1;
    }
    int prevCsbf = 0;
    if (xS < sbWidth - 1) prevCsbf |= codedSb[yS * 8 + xS + 1];
    if (yS < sbWidth - 1) prevCsbf |= codedSb[(yS + 1) * 8 + xS] << 1;

    // Significant positions, highest scan position first.
    uint8_t sigPos[16];
    int sigCount = 0;
    int startN = 15;
    if (i == lastSubBlock) {
      sigPos[sigCount++] = static_cast<uint8_t>(lastScanPos);
      startN = lastScanPos - 1;
    }
    const uint8_t* ctxOfN =
        log2TrafoSize == 2 ? kScans.sig4x4[scanIdx] : kScans.sigPattern[scanIdx][prevCsbf];
    uint8_t* const subBlockStates = sigStates + sigOffset + (cIdx == 0 && i > 0 ? 3 : 0);
    for (int n = startN; n > 0; --n) {
      if (cabac.Decode(subBlockStates[ctxOfN[n]])) sigPos[sigCount++] = static_cast<uint8_t>(n);
    }
    if (startN >= 0) {
      if (inferSbDcSig && sigCount == 0) {
        sigPos[sigCount++] = 0;  // the DC position of a coded sub-block with nothing else
      } else {
        // The DC coefficient of the block has a context of its own.
        uint8_t& state = log2TrafoSize > 2 && i == 0 ? sigStates[0] : subBlockStates[ctxOfN[0]];
        if (cabac.Decode(state)) sigPos[sigCount++] = 0;
      }
    }
    if (sigCount == 0) continue;

    int ctxSet = (i == 0 || cIdx > 0) ? 0 : 2;
    if (!firstSubBlock && greater1Ctx == 0) ++ctxSet;
    firstSubBlock = false;
    greater1Ctx = 1;
    uint8_t greater1[16] = {};
    int lastGreater1 = -1;
    const int greater1Count = std::min(sigCount, 8);
    for (int k = 0; k < greater1Count; ++k) {
      greater1[k] =
          static_cast<uint8_t>(cabac.Decode(greater1States[ctxSet * 4 + std::min(3, greater1Ctx)]));
      if (greater1[k]) {
        greater1Ctx = 0;
        if (lastGreater1 < 0) lastGreater1 = k;
      } else if (greater1Ctx > 0) {
        ++greater1Ctx;
      }
    }
    int greater2 = 0;
    if (lastGreater1 >= 0) greater2 = cabac.Decode(greater2States[ctxSet]);
    const bool signHidden = signHidingAllowed && sigPos[0] - sigPos[sigCount - 1] > 3;
    const int signCount = signHidden ? sigCount - 1 : sigCount;
    uint32_t signs = signCount ? cabac.DecodeBypassBits(signCount) << (32 - signCount) : 0;

    int sumAbs = 0;
    int cLastAbsLevel = 0, cLastRice = 0;
    for (int k = 0; k < sigCount; ++k) {
      const int base = 1 + greater1[k] + (k == lastGreater1 ? greater2 : 0);
      int64_t level = base;
      if (base == (k < 8 ? (k == lastGreater1 ? 3 : 2) : 1)) {
        // coeff_abs_level_remaining (9.3.3.11).
        const int rice = std::min(cLastRice + (cLastAbsLevel > 3 * (1 << cLastRice) ? 1 : 0), 4);
        int prefixOnes = 0;
        while (prefixOnes < 32 && cabac.DecodeBypass()) ++prefixOnes;
        int64_t remaining;
        if (prefixOnes <= 3) {
          remaining = (int64_t{prefixOnes} << rice) + cabac.DecodeBypassBits(rice);
        } else {
          const int bits = prefixOnes - 3 + rice;
          int64_t suffix = 0;
          for (int b = 0; b < bits; ++b) suffix = suffix << 1 | cabac.DecodeBypass();
          remaining = (((int64_t{1} << (prefixOnes - 3)) + 2) << rice) + suffix;
        }
        level = base + remaining;
        cLastAbsLevel = static_cast<int>(std::min<int64_t>(level, 1 << 20));
        cLastRice = rice;
      }
      int value = static_cast<int>(std::min<int64_t>(level, 32768));
      sumAbs += value;
      if (!(signHidden && k == sigCount - 1)) {
        if (signs >> 31) value = -value;
        signs <<= 1;
      } else if (sumAbs & 1) {
        value = -value;
      }
      const int position = raster[sigPos[k]];
      const int xC = (xS << 2) + (position & 3), yC = (yS << 2) + (position >> 2);
      maxColumn = std::max(maxColumn, xC);
      maxRow = std::max(maxRow, yC);
      int16_t& out = coeffs[yC * size + xC];
      if (cuTransquantBypass_) {
        out = static_cast<int16_t>(Clip3(-32768, 32767, value));
      } else {
        const int m = factors ? factors[yC * size + xC] : 16;
        const int64_t product = int64_t{value} * m * scale;
        out = static_cast<int16_t>(
            std::clamp<int64_t>((product + rounding) >> bdShift, -32768, 32767));
      }
    }
  }
  cabac_ = cabac;

  const int xs = cIdx ? x0 / 2 : x0, ys = cIdx ? y0 / 2 : y0;
  uint8_t* dst = SamplePointer(cIdx, xs, ys);
  const int stride = pic.strides[cIdx];
  if (cuTransquantBypass_) {
    in.dsp.addResidual[log2TrafoSize - 2](dst, coeffs, stride);
  } else if (transformSkip) {
    in.dsp.transformSkip4x4(dst, coeffs, stride);
  } else if (cuIntra_ && cIdx == 0 && log2TrafoSize == 2) {
    in.dsp.inverseDst4x4(dst, coeffs, stride, 4, 4);
  } else if (maxColumn == 0 && maxRow == 0) {
    in.dsp.inverseDcOnly[log2TrafoSize - 2](dst, coeffs, stride);
  } else {
    in.dsp.inverseDct[log2TrafoSize - 2](dst, coeffs, stride, maxColumn + 1, maxRow + 1);
  }
  // The kernels only read the coefficients: clearing what was written leaves the block zero.
  for (int y = 0; y <= maxRow; ++y) {
    std::memset(coeffs + y * size, 0, sizeof(int16_t) * (maxColumn + 1));
  }
}

}  // namespace zorik::hevc
