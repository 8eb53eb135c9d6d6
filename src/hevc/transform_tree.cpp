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

struct ScanTables {
  uint8_t horizontal2[4], vertical2[4], horizontal4[16], vertical4[16];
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
  return t;
}

constexpr ScanTables kScans = MakeScanTables();

// The scan of a square of 2^log2 positions: 0 diagonal, 1 horizontal, 2 vertical.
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
  for (int y = pu.yPb; y < pu.yPb + pu.nPbH; y += 4) {
    for (int x = pu.xPb; x < pu.xPb + pu.nPbW; x += 4) Motion(pic, x, y) = motion;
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
      for (int x = x0; x < x0 + size; x += 4) Block(x, y).codedLuma = 1;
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
  auto usable = [&](int x, int y) {
    if (!Available(x0, y0, x, y)) return false;
    return !pps.constrainedIntraPred || Block(x, y).intra;
  };
  for (int k = 0; k < units; ++k) {
    neighbours.available[units - 1 - k] = usable(x0 - 1, y0 + 4 * k);
    neighbours.available[units + 1 + k] = usable(x0 + 4 * k, y0 - 1);
  }
  neighbours.available[units] = usable(x0 - 1, y0 - 1);
  const int xs = cIdx ? x0 / 2 : x0, ys = cIdx ? y0 / 2 : y0;
  const IntraParams params{log2Size, mode, cIdx, sps.strongIntraSmoothing};
  in.intra.predict(SamplePointer(cIdx, xs, ys), pic.strides[cIdx], neighbours, params);
}

void SliceDecoder::ResidualCoding(int x0, int y0, int log2TrafoSize, int cIdx) {
  const int size = 1 << log2TrafoSize;
  int16_t* coeffs = coefficients_;
  std::memset(coeffs, 0, sizeof(int16_t) * size * size);
  bool transformSkip = false;
  if (pps.transformSkipEnabled && !cuTransquantBypass_ && log2TrafoSize == 2) {
    transformSkip = cabac_.Decode(ctx_.state[kCtxTransformSkip + (cIdx ? 1 : 0)]) != 0;
  }
  // last_sig_coeff_x/y_prefix and suffix.
  const int ctxOffset = cIdx == 0 ? 3 * (log2TrafoSize - 2) + ((log2TrafoSize - 1) >> 2) : 15;
  const int ctxShift = cIdx == 0 ? (log2TrafoSize + 1) >> 2 : log2TrafoSize - 2;
  const int maxPrefix = (log2TrafoSize << 1) - 1;
  auto prefix = [&](int base) {
    int value = 0;
    while (value < maxPrefix && cabac_.Decode(ctx_.state[base + ctxOffset + (value >> ctxShift)])) {
      ++value;
    }
    return value;
  };
  const int prefixX = prefix(kCtxLastX);
  const int prefixY = prefix(kCtxLastY);
  auto position = [&](int p) {
    if (p <= 3) return p;
    const int bits = (p >> 1) - 1;
    return (1 << bits) * (2 + (p & 1)) + static_cast<int>(cabac_.DecodeBypassBits(bits));
  };
  int lastX = position(prefixX);
  int lastY = position(prefixY);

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
  const uint8_t* posScan = Scan(2, scanIdx);
  const int sbWidth = 1 << log2Sb;
  // The last sub-block and position in scan order.
  int lastSubBlock = (1 << (2 * log2Sb)) - 1;
  const int lastSbPos = (lastX >> 2) | (lastY >> 2) << 4;
  while (sbScan[lastSubBlock] != lastSbPos) --lastSubBlock;
  int lastScanPos = 15;
  const int lastInSb = (lastX & 3) | (lastY & 3) << 4;
  while (posScan[lastScanPos] != lastInSb) --lastScanPos;

  uint8_t codedSb[64] = {};
  int greater1Ctx = 1;
  bool firstSubBlock = true;
  const bool signHidingAllowed = pps.signDataHiding && !cuTransquantBypass_;
  int maxColumn = 0, maxRow = 0;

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
      codedSb[yS * 8 + xS] = static_cast<uint8_t>(
          cabac_.Decode(ctx_.state[kCtxCodedSubBlock + csbfCtx + (cIdx ? 2 : 0)]));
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
    const int startN = i == lastSubBlock ? lastScanPos - 1 : 15;
    if (i == lastSubBlock) sigPos[sigCount++] = static_cast<uint8_t>(lastScanPos);
    if (codedSb[yS * 8 + xS]) {
      for (int n = startN; n >= 0; --n) {
        const int xP = posScan[n] & 15, yP = posScan[n] >> 4;
        const int xC = (xS << 2) + xP, yC = (yS << 2) + yP;
        bool sig;
        if (n > 0 || !inferSbDcSig) {
          int sigCtx;
          if (log2TrafoSize == 2) {
            sigCtx = kCtxIdxMap4x4[(yC << 2) + xC];
          } else if (xC + yC == 0) {
            sigCtx = 0;
          } else {
            switch (prevCsbf) {
              case 0:
                sigCtx = xP + yP == 0 ? 2 : xP + yP < 3 ? 1 : 0;
                break;
              case 1:
                sigCtx = yP == 0 ? 2 : yP == 1 ? 1 : 0;
                break;
              case 2:
                sigCtx = xP == 0 ? 2 : xP == 1 ? 1 : 0;
                break;
              default:
                sigCtx = 2;
                break;
            }
            if (cIdx == 0) {
              if (xS > 0 || yS > 0) sigCtx += 3;
              sigCtx += log2TrafoSize == 3 ? (scanIdx == 0 ? 9 : 15) : 21;
            } else {
              sigCtx += log2TrafoSize == 3 ? 9 : 12;
            }
          }
          sig = cabac_.Decode(ctx_.state[kCtxSigCoeff + (cIdx ? 27 : 0) + sigCtx]) != 0;
          if (sig) inferSbDcSig = false;
        } else {
          sig = true;  // the DC position of a coded sub-block with nothing else
        }
        if (sig) sigPos[sigCount++] = static_cast<uint8_t>(n);
      }
    }
    if (sigCount == 0) continue;

    int ctxSet = (i == 0 || cIdx > 0) ? 0 : 2;
    if (!firstSubBlock && greater1Ctx == 0) ++ctxSet;
    firstSubBlock = false;
    greater1Ctx = 1;
    uint8_t greater1[16] = {};
    int lastGreater1 = -1;
    for (int k = 0; k < std::min(sigCount, 8); ++k) {
      const int ctxInc = ctxSet * 4 + std::min(3, greater1Ctx) + (cIdx ? 16 : 0);
      greater1[k] = static_cast<uint8_t>(cabac_.Decode(ctx_.state[kCtxGreater1 + ctxInc]));
      if (greater1[k]) {
        greater1Ctx = 0;
        if (lastGreater1 < 0) lastGreater1 = k;
      } else if (greater1Ctx > 0) {
        ++greater1Ctx;
      }
    }
    int greater2 = 0;
    if (lastGreater1 >= 0) {
      greater2 = cabac_.Decode(ctx_.state[kCtxGreater2 + ctxSet + (cIdx ? 4 : 0)]);
    }
    const bool signHidden = signHidingAllowed && sigPos[0] - sigPos[sigCount - 1] > 3;
    const int signCount = signHidden ? sigCount - 1 : sigCount;
    uint32_t signs = signCount ? cabac_.DecodeBypassBits(signCount) << (32 - signCount) : 0;

    int numSig = 0, sumAbs = 0;
    int cLastAbsLevel = 0, cLastRice = 0;
    for (int k = 0; k < sigCount; ++k) {
      const int base = 1 + greater1[k] + (k == lastGreater1 ? greater2 : 0);
      int64_t level = base;
      if (base == (numSig < 8 ? (k == lastGreater1 ? 3 : 2) : 1)) {
        const int rice = std::min(cLastRice + (cLastAbsLevel > 3 * (1 << cLastRice) ? 1 : 0), 4);
        int prefixOnes = 0;
        while (prefixOnes < 32 && cabac_.DecodeBypass()) ++prefixOnes;
        int64_t remaining;
        if (prefixOnes <= 3) {
          remaining = (int64_t{prefixOnes} << rice) + cabac_.DecodeBypassBits(rice);
        } else {
          const int bits = prefixOnes - 3 + rice;
          int64_t suffix = 0;
          for (int b = 0; b < bits; ++b) suffix = suffix << 1 | cabac_.DecodeBypass();
          remaining = (((int64_t{1} << (prefixOnes - 3)) + 2) << rice) + suffix;
        }
        level = base + remaining;
        cLastAbsLevel = static_cast<int>(std::min<int64_t>(level, 1 << 20));
        cLastRice = rice;
      }
      const int n = sigPos[k];
      int value = static_cast<int>(std::min<int64_t>(level, 32768));
      sumAbs += value;
      if (!(signHidden && k == sigCount - 1)) {
        if (signs >> 31) value = -value;
        signs <<= 1;
      } else if (sumAbs & 1) {
        value = -value;
      }
      ++numSig;
      const int xC = (xS << 2) + (posScan[n] & 15), yC = (yS << 2) + (posScan[n] >> 4);
      maxColumn = std::max(maxColumn, xC);
      maxRow = std::max(maxRow, yC);
      int16_t& out = coeffs[yC * size + xC];
      if (cuTransquantBypass_) {
        out = static_cast<int16_t>(Clip3(-32768, 32767, value));
      } else {
        const int m = factors ? factors[yC * size + xC] : 16;
        const int64_t product = int64_t{value} * m * scale;
        out = static_cast<int16_t>(std::clamp<int64_t>(
            (product + (int64_t{1} << (bdShift - 1))) >> bdShift, -32768, 32767));
      }
    }
  }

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
}

}  // namespace zorik::hevc
