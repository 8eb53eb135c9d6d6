// The CAVLC residual (H.264 7.3.5.3 and 9.2) of 4:2:0 macroblocks with 4x4 transforms.
#include <bit>

#include "common/cavlc_levels.h"
#include "common/cavlc_tables.h"
#include "privavc/context.h"
#include "privavc/tables.h"

namespace zorik::privavc {
namespace {

constexpr int kMaxLevelPrefix = 15;
constexpr int kChromaCountOffset = 16;  // Cb counts at 16..19, Cr at 20..23
constexpr int kCbCoefficients = 256;

// H.264 9.2.1: the mean of the left and upper counts that exist.
int PredictedCount(int8_t left, int8_t above) {
  const bool hasLeft = left != kUnavailableCount, hasAbove = above != kUnavailableCount;
  if (hasLeft && hasAbove) return (left + above + 1) >> 1;
  if (hasLeft) return left;
  return hasAbove ? above : 0;
}

// run_before with more than six zeros left (H.264 Table 9-10): 111 to 001 give 0 to 6, then each
// further leading zero adds one, up to 14.
int ReadLongRunBefore(BitReader& bits) {
  const uint32_t top = bits.Peek(3);
  if (top != 0) {
    bits.Skip(3);
    return 7 - static_cast<int>(top);
  }
  const int zeros = std::countl_zero(bits.Peek(32));
  if (zeros > 10) return VlcEntry::kInvalid;
  bits.Skip(zeros + 1);
  return zeros + 4;
}

// Reads one block into `coefficients`, placed by `scan` from scan position `start`; returns
// TotalCoeff, or -1.
int PrivAvcDec_ReadCavlcBlock(BitReader& bits, int16_t* coefficients, int nC, int start,
                              int maxCoeff, const uint8_t* scan) {
  const int token = ReadCoeffToken(bits, nC);
  if (token == VlcEntry::kInvalid) return -1;
  const int total = CoeffTokenTotal(token), trailingOnes = CoeffTokenTrailingOnes(token);
  if (total > maxCoeff) return -1;
  if (total == 0) return 0;
  int levels[16];
  if (!ReadCavlcLevels<kMaxLevelPrefix>(bits, total, trailingOnes, levels)) return -1;
  int zerosLeft = 0;
  if (total < maxCoeff) {
    const Vlc& vlc = nC < 0 ? kChromaDcTotalZerosVlc[total - 1] : kTotalZerosVlc[total - 1];
    zerosLeft = vlc.Read(bits);
    if (zerosLeft == VlcEntry::kInvalid || total + zerosLeft > maxCoeff) return -1;
  }
  int position = start + total + zerosLeft - 1;
  for (int i = 0; i < total; ++i) {
    coefficients[scan[position]] = static_cast<int16_t>(levels[i]);
    if (i == total - 1) break;
    int run = 0;
    if (zerosLeft > 0) {
      run = zerosLeft > 6 ? ReadLongRunBefore(bits) : kRunBeforeVlc[zerosLeft - 1].Read(bits);
      if (run == VlcEntry::kInvalid || run > zerosLeft) return -1;
      zerosLeft -= run;
    }
    position -= run + 1;
  }
  return total;
}

// The counts around the current macroblock: its own, the left one's and the upper one's.
struct CountNeighbours {
  int8_t* current;
  const int8_t* left;
  const int8_t* above;

  int LumaNc(int k) const {
    const int x = k % 4, y = k / 4;
    const int8_t a = x > 0 ? current[k - 1] : left[k + 3];
    const int8_t b = y > 0 ? current[k - 4] : above[k + 12];
    return PredictedCount(a, b);
  }

  int ChromaNc(int i) const {
    const int k = i % 4, x = k % 2, y = k / 2;
    const int8_t a = x > 0 ? current[i - 1] : left[i + 1];
    const int8_t b = y > 0 ? current[i - 2] : above[i + 2];
    return PredictedCount(a, b);
  }
};

// H.264 8.5.10 on the DC array (x, y at 4x + y), then scaled into coefficient 0 of each block.
void PrivAvcDec_InverseLumaDc(const int (&dc)[16], int scale, int16_t* coefficients) {
  int f[4][4];
  for (int y = 0; y < 4; ++y) {
    const int s0 = dc[y], s1 = dc[4 + y], s2 = dc[8 + y], s3 = dc[12 + y];
    f[0][y] = s0 + s1 + s2 + s3;
    f[1][y] = s0 + s1 - s2 - s3;
    f[2][y] = s0 - s1 - s2 + s3;
    f[3][y] = s0 - s1 + s2 - s3;
  }
  for (int x = 0; x < 4; ++x) {
    const int s0 = f[x][0], s1 = f[x][1], s2 = f[x][2], s3 = f[x][3];
    const int column[4] = {s0 + s1 + s2 + s3, s0 + s1 - s2 - s3, s0 - s1 - s2 + s3,
                           s0 - s1 + s2 - s3};
    for (int y = 0; y < 4; ++y) {
      const int64_t value = (static_cast<int64_t>(column[y]) * scale + 2) >> 2;
      coefficients[16 * (4 * y + x)] = static_cast<int16_t>(value);
    }
  }
}

void PrivAvcDec_ScaleIntra16x16Ac(int16_t* coefficients, const int16_t* row) {
  for (int k = 0; k < 16; ++k) {
    for (int i = 1; i < 16; ++i) {
      const int x = i / 4, y = i % 4;
      int16_t& value = coefficients[16 * k + i];
      value = static_cast<int16_t>(value * row[y + 4 * (x & 1)]);
    }
  }
}

}  // namespace

bool PrivAvcDec_ReadResidualCavlc(PrivAvcDecContext& c) {
  const uint8_t* scan = c.interlaced ? kFieldScan4x4 : kZigZag4x4;
  int8_t* current = c.rowCtxCur + kRowCtxBytes * c.mbCol;
  const CountNeighbours counts{current, current - kRowCtxBytes,
                               c.rowCtxAbove + kRowCtxBytes * c.mbCol};
  PrivAvcMbRecord& record = *c.curMbRecord;
  int16_t* coefficients = c.coefficients;
  const bool intra16x16 = record.kind == kMbIntra16x16;

  if (intra16x16) {
    int16_t dcScanned[16] = {};
    if (PrivAvcDec_ReadCavlcBlock(c.bits, dcScanned, counts.LumaNc(0), 0, 16, scan) < 0) {
      return false;
    }
    int dc[16];
    for (int i = 0; i < 16; ++i) dc[i] = dcScanned[i];
    PrivAvcDec_InverseLumaDc(dc, c.lumaDequant[0], coefficients);
  }
  if (c.cbp & 15) {
    const int first = intra16x16 ? 1 : 0;  // an Intra16x16 block's DC came with the others
    for (int q = 0; q < 4; ++q) {
      if (!intra16x16 && !(c.cbp >> q & 1)) continue;
      for (int i = 0; i < 4; ++i) {
        const int k = (q / 2) * 8 + (q % 2) * 2 + (i / 2) * 4 + i % 2;
        const int total = PrivAvcDec_ReadCavlcBlock(c.bits, coefficients + 16 * k, counts.LumaNc(k),
                                                    first, 16 - first, scan);
        if (total < 0) return false;
        current[k] = static_cast<int8_t>(total);
        if (total > 0) record.codedBlocks |= 1 << k;
      }
    }
    if (intra16x16) PrivAvcDec_ScaleIntra16x16Ac(coefficients, c.lumaDequant);
  }
  if (c.cbp >= 16) {
    // The 2x2 DC of each plane, in raster order, goes to coefficient 0 of its four blocks.
    static constexpr uint8_t kChromaDcScan[4] = {0, 16, 32, 48};
    for (int plane = 0; plane < 2; ++plane) {
      if (PrivAvcDec_ReadCavlcBlock(c.bits, coefficients + kCbCoefficients + 64 * plane, -1, 0, 4,
                                    kChromaDcScan) < 0) {
        return false;
      }
    }
  }
  if (c.cbp >= 32) {
    for (int i = 0; i < 8; ++i) {
      const int countIndex = kChromaCountOffset + i;
      const int total = PrivAvcDec_ReadCavlcBlock(c.bits, coefficients + kCbCoefficients + 16 * i,
                                                  counts.ChromaNc(countIndex), 1, 15, scan);
      if (total < 0) return false;
      current[countIndex] = static_cast<int8_t>(total);
    }
  }
  return true;
}

}  // namespace zorik::privavc
