// Residual coding (H.265 7.3.8.11) with the scaling of the levels (8.6.2, 8.6.3), and the kernel
// that adds the block's residual to its prediction.
#include <algorithm>
#include <bit>
#include <cstring>

#include "common/arithmetic.h"
#include "hevc/slice_decoder.h"

namespace zorik::hevc {
namespace {

constexpr uint8_t kCtxIdxMap4x4[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};
constexpr int kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// The scans of H.265 6.5.3 to 6.5.5 and what residual coding looks up by scan position n:
// positions are x | y << 4, raster positions in a 4 x 4 sub-block x | y << 2.
struct ScanTables {
  uint8_t horizontal2[4], vertical2[4], horizontal4[16], vertical4[16];
  uint8_t raster[3][16];       // by scanIdx
  uint8_t rasterIndex[3][16];  // the scan position of raster position x | y << 2
  // The scan index of sub-block x + 8 y, by the log2 of the sub-blocks per side and scanIdx.
  uint8_t subBlockIndex[4][3][64];
  // The sub-block scans themselves: 0 diagonal, 1 horizontal, 2 vertical.
  uint8_t subBlockScan[4][3][64];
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
  const auto diagonal2 = MakeDiagonalScan<1>();
  const auto diagonal4 = MakeDiagonalScan<2>();
  const auto diagonal8 = MakeDiagonalScan<3>();
  for (int scanIdx = 0; scanIdx < 3; ++scanIdx) {
    const uint8_t* scan = scanIdx == 0   ? diagonal4.data()
                          : scanIdx == 1 ? t.horizontal4
                                         : t.vertical4;
    for (int n = 0; n < 16; ++n) {
      const int x = scan[n] & 15, y = scan[n] >> 4;
      t.raster[scanIdx][n] = static_cast<uint8_t>(x | y << 2);
      t.rasterIndex[scanIdx][x | y << 2] = static_cast<uint8_t>(n);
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
  for (int log2 = 0; log2 < 4; ++log2) {
    for (int scanIdx = 0; scanIdx < 3; ++scanIdx) {
      const uint8_t single[1] = {0};
      const uint8_t* scan = log2 == 0                   ? single
                            : scanIdx == 0 && log2 == 1 ? diagonal2.data()
                            : scanIdx == 0 && log2 == 2 ? diagonal4.data()
                            : scanIdx == 0 || log2 == 3 ? diagonal8.data()
                            : log2 == 1 && scanIdx == 1 ? t.horizontal2
                            : log2 == 1                 ? t.vertical2
                            : scanIdx == 1              ? t.horizontal4
                                                        : t.vertical4;
      for (int i = 0; i < 1 << (2 * log2); ++i) {
        t.subBlockIndex[log2][scanIdx][(scan[i] & 15) + 8 * (scan[i] >> 4)] =
            static_cast<uint8_t>(i);
        t.subBlockScan[log2][scanIdx][i] = scan[i];
      }
    }
  }
  return t;
}

constexpr ScanTables kScans = MakeScanTables();

// last_sig_coeff_x_prefix and _y_prefix, then their suffixes (9.3.4.2.3, 7.4.9.11).
ZORIK_ALWAYS_INLINE void ReadLastSignificantCoeff(HevcCabac& cabac, uint8_t* states,
                                                  int log2TrafoSize, int cIdx, int& lastX,
                                                  int& lastY) {
  const int ctxOffset = cIdx == 0 ? 3 * (log2TrafoSize - 2) + ((log2TrafoSize - 1) >> 2) : 15;
  const int ctxShift = cIdx == 0 ? (log2TrafoSize + 1) >> 2 : log2TrafoSize - 2;
  const int maxPrefix = (log2TrafoSize << 1) - 1;
  int prefixX = 0, prefixY = 0;
  while (prefixX < maxPrefix &&
         cabac.HevcCabac_DecodeDecision(states[kCtxLastX + ctxOffset + (prefixX >> ctxShift)])) {
    ++prefixX;
  }
  while (prefixY < maxPrefix &&
         cabac.HevcCabac_DecodeDecision(states[kCtxLastY + ctxOffset + (prefixY >> ctxShift)])) {
    ++prefixY;
  }
  auto withSuffix = [&](int prefix) {
    if (prefix <= 3) return prefix;
    const int bits = (prefix >> 1) - 1;
    return (1 << bits) * (2 + (prefix & 1)) + static_cast<int>(cabac.DecodeBypassBits(bits));
  };
  lastX = withSuffix(prefixX);
  lastY = withSuffix(prefixY);
}

// coeff_abs_level_remaining (9.3.3.11): at most 32 ones, then the suffix.
ZORIK_ALWAYS_INLINE int64_t ReadCoeffAbsLevelRemaining(HevcCabac& cabac, int rice) {
  int prefix = 0;
  while (prefix < 32 && cabac.HevcDec_ReadBypassBit()) ++prefix;
  if (prefix <= 3) return (int64_t{prefix} << rice) + cabac.DecodeBypassBits(rice);
  const int bits = prefix - 3 + rice;
  int64_t suffix = 0;
  for (int b = 0; b < bits; ++b) suffix = suffix << 1 | cabac.HevcDec_ReadBypassBit();
  return (((int64_t{1} << (prefix - 3)) + 2) << rice) + suffix;
}

// The significant coefficients of one sub-block, highest scan position first.
struct SubBlockCoefficients {
  uint8_t positions[16];
  int levels[16];  // signed, at most 32768 in magnitude
  int count = 0;
};

// sig_coeff_flag from `startN` down; the DC position is inferred in a coded sub-block whose
// other flags are all 0 (`inferDc`).
ZORIK_ALWAYS_INLINE void ReadSigCoeffFlags(HevcCabac& cabac, uint8_t* subBlockStates,
                                           const uint8_t* ctxOfN, uint8_t& dcState, int startN,
                                           bool inferDc, SubBlockCoefficients& sb) {
  // Each position is written and kept by its flag, without a branch on the flag; there is room,
  // as at most 16 positions are kept.
  int count = sb.count;
  for (int n = startN; n > 0; --n) {
    sb.positions[count] = static_cast<uint8_t>(n);
    count += cabac.HevcCabac_DecodeDecision(subBlockStates[ctxOfN[n]]);
  }
  if (startN >= 0) {
    sb.positions[count] = 0;
    count += (inferDc && count == 0) ? 1 : cabac.HevcCabac_DecodeDecision(dcState);
  }
  sb.count = count;
}

// The levels of a sub-block's significant coefficients: greater1 and greater2 flags, signs
// (with one hidden by parity) and the remainders. `greater1Ctx` carries from the previous
// sub-block that had coefficients, or is -1 for the first.
ZORIK_ALWAYS_INLINE void ReadCoeffLevels(HevcCabac& cabac, uint8_t* greater1States,
                                         uint8_t* greater2States, int ctxSet, bool hidingAllowed,
                                         int& greater1Ctx, SubBlockCoefficients& sb) {
  // greater1Ctx after a flag, by greater1Ctx and the flag: 0 after a 1, else one more up to 3.
  static constexpr uint8_t kNextCtx[4][2] = {{0, 0}, {2, 0}, {3, 0}, {3, 0}};
  const int count = sb.count;
  if (greater1Ctx == 0) ++ctxSet;
  uint8_t* const setStates = greater1States + 4 * ctxSet;
  int ctx = 1;
  uint8_t greater1[8];
  uint32_t ones = 0;  // bit k: the flag of entry k
  const int greater1Count = std::min(count, 8);
  for (int k = 0; k < greater1Count; ++k) {
    const int flag = cabac.HevcCabac_DecodeDecision(setStates[ctx]);
    greater1[k] = static_cast<uint8_t>(flag);
    ones |= static_cast<uint32_t>(flag) << k;
    ctx = kNextCtx[ctx][flag];
  }
  greater1Ctx = ctx;
  const int firstG1Idx = ones ? std::countr_zero(ones) : -1;
  const int greater2 = ones ? cabac.HevcCabac_DecodeDecision(greater2States[ctxSet]) : 0;
  const bool signHidden = hidingAllowed && sb.positions[0] - sb.positions[count - 1] > 3;
  const int signCount = signHidden ? count - 1 : count;
  uint32_t signs = signCount ? cabac.DecodeBypassBits(signCount) << (32 - signCount) : 0;

  int sumAbs = 0;
  int rice = 0;
  for (int k = 0; k < count; ++k) {
    int64_t level = 1;
    bool remaining = true;
    if (k < 8) {
      level += greater1[k];
      if (k == firstG1Idx) {
        level += greater2;
        remaining = greater2;
      } else {
        remaining = greater1[k];
      }
    }
    if (remaining) {
      level += ReadCoeffAbsLevelRemaining(cabac, rice);
      if (level > 3 << rice) rice = std::min(rice + 1, 4);
    }
    int value = static_cast<int>(std::min<int64_t>(level, 32768));
    sumAbs += value;
    if (signHidden && k == count - 1) {
      if (sumAbs & 1) value = -value;
    } else {
      if (signs >> 31) value = -value;
      signs <<= 1;
    }
    sb.levels[k] = value;
  }
}

}  // namespace

int HevcSliceCtx::ScanIdx(int x0, int y0, int log2TrafoSize, int cIdx) const {
  // 8.4.4's mode-dependent scans of small intra blocks.
  if (!cuIntra_ || !(log2TrafoSize == 2 || (log2TrafoSize == 3 && cIdx == 0))) return 0;
  const int mode = cIdx == 0 ? Block(x0, y0).intraMode : intraChromaMode_;
  if (mode >= 6 && mode <= 14) return 2;
  if (mode >= 22 && mode <= 30) return 1;
  return 0;
}

HevcSliceCtx::Scaling HevcSliceCtx::ScalingParameters(int log2TrafoSize, int cIdx,
                                                      bool transformSkip) const {
  int qp;
  if (cIdx == 0) {
    qp = qpY_ + sps.qpBdOffset;
  } else {
    const int offset = cIdx == 1 ? pps.cbQpOffset + sh.cbQpOffset : pps.crQpOffset + sh.crQpOffset;
    const int qPi = Clip3(-sps.qpBdOffset, 57, qpY_ + offset);
    qp = ChromaQpMapping(qPi) + sps.qpBdOffset;
  }
  Scaling scaling;
  scaling.bdShift = sps.bitDepth + log2TrafoSize - 5;
  scaling.scale = int64_t{kLevelScale[qp % 6]} << (qp / 6);
  scaling.rounding = int64_t{1} << (scaling.bdShift - 1);
  if (sps.scalingListEnabled && !(transformSkip && log2TrafoSize > 2)) {
    const int matrixId = (cuIntra_ ? 0 : 3) + cIdx;
    scaling.factors = in.scalingFactor[log2TrafoSize - 2][matrixId];
  }
  return scaling;
}

void HevcSliceCtx::HevcDec_ResidualCoding(int x0, int y0, int log2TrafoSize, int cIdx) {
  // The engine works on a local copy, which the compiler keeps in registers: the stores to the
  // context states could otherwise alias its fields.
  HevcCabac cabac = cabac_;
  uint8_t* const states = ctx_.state;
  const int size = 1 << log2TrafoSize;
  int16_t* coeffs = coefficients_;  // all zero between blocks
  bool transformSkip = false;
  if (pps.transformSkipEnabled && !cuTransquantBypass_ && log2TrafoSize == 2) {
    transformSkip = cabac.HevcCabac_DecodeDecision(states[kCtxTransformSkip + (cIdx ? 1 : 0)]) != 0;
  }
  int lastX, lastY;
  ReadLastSignificantCoeff(cabac, states, log2TrafoSize, cIdx, lastX, lastY);
  const int scanIdx = ScanIdx(x0, y0, log2TrafoSize, cIdx);
  if (scanIdx == 2) std::swap(lastX, lastY);

  const int log2Sb = log2TrafoSize - 2;
  const uint8_t* sbScan = kScans.subBlockScan[log2Sb][scanIdx];
  const uint8_t* raster = kScans.raster[scanIdx];
  const int sbLast = (1 << log2Sb) - 1;
  const int lastSubBlock = kScans.subBlockIndex[log2Sb][scanIdx][(lastX >> 2) + 8 * (lastY >> 2)];
  const int lastScanPos = kScans.rasterIndex[scanIdx][(lastX & 3) | (lastY & 3) << 2];

  // sig_coeff_flag contexts: the offsets of the block's size, scan and component.
  uint8_t* const sigStates = states + kCtxSigCoeff + (cIdx ? 27 : 0);
  int sigOffset = 0;
  if (log2TrafoSize > 2) {
    sigOffset =
        cIdx ? (log2TrafoSize == 3 ? 9 : 12) : (log2TrafoSize == 3 ? (scanIdx == 0 ? 9 : 15) : 21);
  }
  uint8_t* const greater1States = states + kCtxGreater1 + (cIdx ? 16 : 0);
  uint8_t* const greater2States = states + kCtxGreater2 + (cIdx ? 4 : 0);
  const bool hidingAllowed = pps.signDataHiding && !cuTransquantBypass_;
  const Scaling scaling = ScalingParameters(log2TrafoSize, cIdx, transformSkip);

  uint8_t codedSb[64] = {};  // coded_sub_block_flag of sub-block x + 8 y
  int greater1Ctx = -1;
  int maxColumn = 0, maxRow = 0;
  for (int i = lastSubBlock; i >= 0; --i) {
    const int xS = sbScan[i] & 15, yS = sbScan[i] >> 4;
    const int right = xS < sbLast ? codedSb[yS * 8 + xS + 1] : 0;
    const int below = yS < sbLast ? codedSb[(yS + 1) * 8 + xS] : 0;
    const bool inferDc = i < lastSubBlock && i > 0;
    if (inferDc) {
      const int ctxInc = (right | below) + (cIdx ? 2 : 0);
      codedSb[yS * 8 + xS] =
          static_cast<uint8_t>(cabac.HevcCabac_DecodeDecision(states[kCtxCodedSubBlock + ctxInc]));
      if (!codedSb[yS * 8 + xS]) continue;
    } else {
      codedSb[yS * 8 + xS] = 1;
    }

    SubBlockCoefficients sb;
    int startN = 15;
    if (i == lastSubBlock) {
      sb.positions[sb.count++] = static_cast<uint8_t>(lastScanPos);
      startN = lastScanPos - 1;
    }
    const uint8_t* ctxOfN = log2TrafoSize == 2 ? kScans.sig4x4[scanIdx]
                                               : kScans.sigPattern[scanIdx][right | below << 1];
    uint8_t* const subBlockStates = sigStates + sigOffset + (cIdx == 0 && i > 0 ? 3 : 0);
    // The DC coefficient of a larger block has a context of its own.
    uint8_t& dcState = log2TrafoSize > 2 && i == 0 ? sigStates[0] : subBlockStates[ctxOfN[0]];
    ReadSigCoeffFlags(cabac, subBlockStates, ctxOfN, dcState, startN, inferDc, sb);
    if (sb.count == 0) continue;

    const int ctxSet = (i == 0 || cIdx > 0) ? 0 : 2;
    ReadCoeffLevels(cabac, greater1States, greater2States, ctxSet, hidingAllowed, greater1Ctx, sb);

    for (int k = 0; k < sb.count; ++k) {
      const int position = raster[sb.positions[k]];
      const int xC = (xS << 2) + (position & 3), yC = (yS << 2) + (position >> 2);
      maxColumn = std::max(maxColumn, xC);
      maxRow = std::max(maxRow, yC);
      coeffs[yC * size + xC] = cuTransquantBypass_ ? Saturate16(sb.levels[k])
                                                   : scaling.Scale(sb.levels[k], yC * size + xC);
    }
  }
  cabac_ = cabac;
  ReconstructResidual(x0, y0, log2TrafoSize, cIdx, transformSkip, maxColumn, maxRow);
}

void HevcSliceCtx::ReconstructResidual(int x0, int y0, int log2TrafoSize, int cIdx,
                                       bool transformSkip, int maxColumn, int maxRow) {
  const int size = 1 << log2TrafoSize;
  int16_t* coeffs = coefficients_;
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
  // The kernels only read the coefficients: clearing what was written leaves the block zero. The
  // pieces have fixed sizes, which the compiler stores without a library call.
  if (log2TrafoSize == 2) {
    std::memset(coeffs, 0, 16 * sizeof(int16_t));
    return;
  }
  const int pieces = (maxColumn + 8) >> 3;  // of 8 coefficients
  for (int y = 0; y <= maxRow; ++y) {
    for (int i = 0; i < pieces; ++i) std::memset(coeffs + y * size + 8 * i, 0, 8 * sizeof(int16_t));
  }
}

}  // namespace zorik::hevc
