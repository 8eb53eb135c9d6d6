// Intra prediction (H.264 8.3.1.2, 8.3.3 and 8.3.4 and the run-level syntax's three modes) and
// the reconstruction of intra macroblocks. A mode whose neighbours are missing fails the
// macroblock.
#include <bit>
#include <cstring>

#include "common/arithmetic.h"
#include "privavc/context.h"
#include "privavc/tables.h"

namespace zorik::privavc {
namespace {

// Builds the samples of an intra macroblock from its reconstructed neighbours in the current
// picture and adds the residual through the kernel table. The entry point derives availability
// bits from the macroblock's position, picks one luma path by macroblock kind and transform size,
// then does chroma. Small luma blocks are predicted and completed one at a time, because later
// blocks predict from their finished samples. A predictor returns false for an unknown mode or a
// missing neighbour, and that result is passed up to the caller.
constexpr uint32_t kAbove = 1, kLeft = 2, kAboveRight = 0x8000;

// The neighbours of an N x N block in the picture.
template <int kSize>
struct Neighbours {
  int top[2 * kSize];  // with the above-right samples after the first kSize
  int left[kSize];
  // Loaded only when both sides exist; the predictors that read it require both first.
  int corner;

  Neighbours(const uint8_t* block, int stride, uint32_t available) {
    const bool above = available & kAbove, hasLeft = available & kLeft;
    for (int i = 0; i < kSize; ++i) {
      // Missing sides become zero without a read, so nothing outside the plane is touched in the
      // first row or column.
      top[i] = above ? block[i - stride] : 0;
      left[i] = hasLeft ? block[i * stride - 1] : 0;
    }
    for (int i = kSize; i < 2 * kSize; ++i) {
      // Without above-right samples the last sample above is repeated: 10, 20, 30, 40 continues as
      // 40, 40, 40, 40. This relies on the first loop having filled top[kSize - 1]. The
      // above-right bit has no effect unless the above bit is set too.
      top[i] = !above ? 0 : (available & kAboveRight) ? block[i - stride] : top[kSize - 1];
    }
    corner = above && hasLeft ? block[-stride - 1] : 0;
  }

  // p[x, -1] and p[-1, y], with p[-1, -1] the corner.
  int P(int x, int y) const {
    // The test on y comes first, so P(-1, -1) yields the corner. The diagonal formulas use this to
    // walk from one edge to the other without a special case.
    if (y < 0) return x < 0 ? corner : top[x];
    return left[y];
  }
};

template <int kSize>
void Fill(uint8_t* block, int stride, int value) {
  for (int y = 0; y < kSize; ++y) std::memset(block + y * stride, value, kSize);
}

// DC of an N x N block from the neighbours that exist.
template <int kSize>
int DcValue(const Neighbours<kSize>& n, uint32_t available) {
  // The base-2 logarithm of the block size: 2 for 4, 3 for 8 and 4 for 16.
  constexpr int kShift = std::bit_width(static_cast<unsigned>(kSize)) - 1;
  int sumTop = 0, sumLeft = 0;
  for (int i = 0; i < kSize; ++i) {
    sumTop += n.top[i];
    sumLeft += n.left[i];
  }
  const bool above = available & kAbove, left = available & kLeft;
  // Two sides hold twice as many samples, hence the extra shift. For a 4x4 block with 10 above and
  // 20 at the left, (40 + 80 + 4) >> 3 gives 15.
  if (above && left) return (sumTop + sumLeft + kSize) >> (kShift + 1);
  if (above) return (sumTop + kSize / 2) >> kShift;
  if (left) return (sumLeft + kSize / 2) >> kShift;
  // With no neighbour at all, as in the top left block of a picture, DC is the middle of the
  // sample range and cannot fail.
  return 128;
}

template <int kSize>
void PredictVertical(uint8_t* block, int stride, const Neighbours<kSize>& n) {
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) block[y * stride + x] = static_cast<uint8_t>(n.top[x]);
  }
}

template <int kSize>
void PredictHorizontal(uint8_t* block, int stride, const Neighbours<kSize>& n) {
  for (int y = 0; y < kSize; ++y) std::memset(block + y * stride, n.left[y], kSize);
}

// H.264 8.3.3.4 and 8.3.4.4: the gradients of the edge samples scale by 5 for a 16x16 block and
// by 34 for an 8x8 chroma block.
template <int kSize>
void PredictPlane(uint8_t* block, int stride, const Neighbours<kSize>& n) {
  constexpr int kHalf = kSize / 2, kScale = kSize == 16 ? 5 : 34;
  int h = 0, v = 0;
  for (int i = 0; i < kHalf; ++i) {
    // Samples are paired symmetrically about position kHalf - 1, and the last pair reads the
    // corner. If the row above rises by 2 per sample, h is 816 for size 16 and 120 for size 8;
    // both scale to 4080, so b is 64 in either case.
    h += (i + 1) * (n.P(kHalf + i, -1) - n.P(kHalf - 2 - i, -1));
    v += (i + 1) * (n.P(-1, kHalf + i) - n.P(-1, kHalf - 2 - i));
  }
  // The sum of the two far edge samples, in units of 1/32 once halved, is the value at the plane's
  // origin, x = y = kHalf - 1.
  const int a = 16 * (n.left[kSize - 1] + n.top[kSize - 1]);
  const int b = (kScale * h + 32) >> 6, c = (kScale * v + 32) >> 6;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // A slope of 64 shifts down to 2 per sample. The plane extrapolates and can leave the 8-bit
      // range, so it has to be clipped; the other predictors only copy or average samples.
      block[y * stride + x] = ClipSample((a + b * (x - kHalf + 1) + c * (y - kHalf + 1) + 16) >> 5);
    }
  }
}

// A rounded 1-2-1 filter: 10, 20, 40 gives 92 >> 2 = 23. The result stays within the range of its
// inputs.
constexpr int Avg3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }

// Intra4x4PredMode, H.264 Table 8-2.
enum Intra4x4Mode : int {
  // The values are matched against the stored modes, so their order is fixed. Numbering differs
  // between predictors: 2 is DC here, but vertical in the run-level, 16x16 and chroma modes.
  kVertical,
  kHorizontal,
  kDcMode,
  kDiagonalDownLeft,
  kDiagonalDownRight,
  kVerticalRight,
  kHorizontalDown,
  kVerticalLeft,
  kHorizontalUp,
};

// The nine Intra4x4PredMode predictors of H.264 8.3.1.2.
bool PrivAvcDec_PredIntra4x4(uint8_t* block, int stride, int mode, uint32_t available) {
  const bool above = available & kAbove, left = available & kLeft;
  const Neighbours<4> n(block, stride, available);
  // The first three modes write the block and return from the switch. The directional ones only
  // set a formula, which the loop at the end evaluates for each sample; any other mode returns, so
  // the pointer is never null there.
  int (*formula)(const Neighbours<4>&, int, int) = nullptr;
  switch (mode) {
    case kVertical:
      if (!above) return false;
      PredictVertical<4>(block, stride, n);
      return true;
    case kHorizontal:
      if (!left) return false;
      PredictHorizontal<4>(block, stride, n);
      return true;
    case kDcMode:
      Fill<4>(block, stride, DcValue<4>(n, available));
      return true;
    case kDiagonalDownLeft:
      if (!above) return false;
      formula = [](const Neighbours<4>& n, int x, int y) {
        // The general case would read top[8] here, one past the array, so the last sample takes
        // the outer weight as well.
        if (x == 3 && y == 3) return (n.top[6] + 3 * n.top[7] + 2) >> 2;
        return Avg3(n.top[x + y], n.top[x + y + 1], n.top[x + y + 2]);
      };
      break;
    case kDiagonalDownRight:
      if (!above || !left) return false;
      formula = [](const Neighbours<4>& n, int x, int y) {
        // Samples with equal x - y share a value. For x = 3, y = 1 the filter is centred on the
        // sample above at position 1; for x = y + 1 its first tap is the corner.
        if (x > y) return Avg3(n.P(x - y - 2, -1), n.P(x - y - 1, -1), n.P(x - y, -1));
        if (x < y) return Avg3(n.P(-1, y - x - 2), n.P(-1, y - x - 1), n.P(-1, y - x));
        return Avg3(n.P(0, -1), n.corner, n.P(-1, 0));
      };
      break;
    case kVerticalRight:
      if (!above || !left) return false;
      formula = [](const Neighbours<4>& n, int x, int y) {
        // An even z from 0 up falls halfway between two samples above, and an odd positive z is
        // centred on one. At x = 1, y = 2, z is 0 and the corner is averaged with top[0]. Below -1
        // the direction meets the left edge instead, so the last formula steps up that side.
        const int z = 2 * x - y, i = x - (y >> 1);
        if (z >= 0 && z % 2 == 0) return RoundedAverage(n.P(i - 1, -1), n.P(i, -1));
        if (z > 0) return Avg3(n.P(i - 2, -1), n.P(i - 1, -1), n.P(i, -1));
        if (z == -1) return Avg3(n.P(-1, 0), n.corner, n.P(0, -1));
        return Avg3(n.P(-1, y - 1), n.P(-1, y - 2), n.P(-1, y - 3));
      };
      break;
    case kHorizontalDown:
      if (!above || !left) return false;
      formula = [](const Neighbours<4>& n, int x, int y) {
        // The vertical-right formula with x and y exchanged, and with them the left and upper
        // edges. A change to one of the two normally belongs in the other.
        const int z = 2 * y - x, i = y - (x >> 1);
        if (z >= 0 && z % 2 == 0) return RoundedAverage(n.P(-1, i - 1), n.P(-1, i));
        if (z > 0) return Avg3(n.P(-1, i - 2), n.P(-1, i - 1), n.P(-1, i));
        if (z == -1) return Avg3(n.P(-1, 0), n.corner, n.P(0, -1));
        return Avg3(n.P(x - 1, -1), n.P(x - 2, -1), n.P(x - 3, -1));
      };
      break;
    case kVerticalLeft:
      if (!above) return false;
      formula = [](const Neighbours<4>& n, int x, int y) {
        // Each pair of rows moves one sample to the right. The furthest read is top[6], at x = y =
        // 3, so the above-right samples are needed but the array is not exceeded.
        const int i = x + (y >> 1);
        if (y % 2 == 0) return RoundedAverage(n.top[i], n.top[i + 1]);
        return Avg3(n.top[i], n.top[i + 1], n.top[i + 2]);
      };
      break;
    case kHorizontalUp:
      if (!left) return false;
      formula = [](const Neighbours<4>& n, int x, int y) {
        const int z = x + 2 * y, i = y + (x >> 1);
        // Nothing below the left edge is used: past its end the last sample repeats. At z = 5 the
        // three-tap filter would need left[4], so left[3] is weighted three times instead.
        if (z > 5) return n.left[3];
        if (z == 5) return (n.left[2] + 3 * n.left[3] + 2) >> 2;
        if (z % 2 == 0) return RoundedAverage(n.left[i], n.left[i + 1]);
        return Avg3(n.left[i], n.left[i + 1], n.left[i + 2]);
      };
      break;
    default:
      return false;
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) block[y * stride + x] = static_cast<uint8_t>(formula(n, x, y));
  }
  return true;
}

// The run-level syntax's modes: 0 DC, 2 vertical, 4 horizontal. Modes 1, 3 and 5 have no
// predictor of their own and take DC.
template <int kSize>
bool PredictRunLevel(uint8_t* block, int stride, int mode, uint32_t available) {
  const Neighbours<kSize> n(block, stride, available);
  switch (mode) {
    case 2:
      if (!(available & kAbove)) return false;
      PredictVertical<kSize>(block, stride, n);
      return true;
    case 4:
      if (!(available & kLeft)) return false;
      PredictHorizontal<kSize>(block, stride, n);
      return true;
    case 0:
    case 1:
    case 3:
    case 5:
      // DC adapts to the neighbours that exist, so these modes succeed at every position.
      Fill<kSize>(block, stride, DcValue<kSize>(n, available));
      return true;
    default:
      return false;
  }
}

using IntraPrediction = bool (*)(uint8_t* block, int stride, int mode, uint32_t available);
// These fix the block size of the template, giving the 4x4 version the same signature as
// PrivAvcDec_PredIntra4x4.
inline constexpr IntraPrediction PrivAvcDec_PredIntra4x4Old = PredictRunLevel<4>;
inline constexpr IntraPrediction PrivAvcDec_PredIntra8x8Old = PredictRunLevel<8>;

// H.264 8.3.3, internal modes 0 DC, 1 horizontal, 2 vertical, 3 plane.
bool PredictIntra16x16(uint8_t* block, int stride, int mode, uint32_t available) {
  const Neighbours<16> n(block, stride, available);
  const bool both = (available & (kAbove | kLeft)) == (kAbove | kLeft);
  switch (mode) {
    case 0:
      Fill<16>(block, stride, DcValue<16>(n, available));
      return true;
    case 1:
      if (!(available & kLeft)) return false;
      PredictHorizontal<16>(block, stride, n);
      return true;
    case 2:
      if (!(available & kAbove)) return false;
      PredictVertical<16>(block, stride, n);
      return true;
    case 3:
      if (!both) return false;
      PredictPlane<16>(block, stride, n);
      return true;
    default:
      return false;
  }
}

// H.264 8.3.4 for one 8x8 block of 4:2:0 chroma.
bool PrivAvcDec_PredIntraChroma(uint8_t* block, int stride, int mode, uint32_t available) {
  const Neighbours<8> n(block, stride, available);
  const bool above = available & kAbove, left = available & kLeft;
  switch (mode) {
    case 0:
      // Each 4x4 quadrant has its own DC. With 40 above and 80 at the left, the top left and
      // bottom right quadrants get (160 + 320 + 4) >> 3 = 60, the top right 40 and the bottom left
      // 80.
      for (int q = 0; q < 4; ++q) {
        const int qx = q % 2, qy = q / 2;
        int sumTop = 0, sumLeft = 0;
        for (int i = 0; i < 4; ++i) {
          sumTop += n.top[4 * qx + i];
          sumLeft += n.left[4 * qy + i];
        }
        int value = 128;
        // The corner quadrants prefer both sides; the others their own side first.
        const bool useBoth = above && left && qx == qy;
        if (useBoth) {
          value = (sumTop + sumLeft + 4) >> 3;
        } else if (qx == 1 && qy == 0 ? above : qx == 0 && qy == 1 ? left : false) {
          // The top right quadrant prefers the samples above it and the bottom left those beside
          // it, even when both sides exist.
          value = ((qx == 1 ? sumTop : sumLeft) + 2) >> 2;
        } else if (above) {
          // Reached when the preferred choice is missing, such as a bottom left quadrant in the
          // first macroblock column. If neither side exists, 128 stands.
          value = (sumTop + 2) >> 2;
        } else if (left) {
          value = (sumLeft + 2) >> 2;
        }
        for (int y = 0; y < 4; ++y) std::memset(block + (4 * qy + y) * stride + 4 * qx, value, 4);
      }
      return true;
    case 1:
      if (!left) return false;
      PredictHorizontal<8>(block, stride, n);
      return true;
    case 2:
      if (!above) return false;
      PredictVertical<8>(block, stride, n);
      return true;
    case 3:
      if (!above || !left) return false;
      PredictPlane<8>(block, stride, n);
      return true;
    default:
      return false;
  }
}

// The run-level syntax has no intra 16x16 residual, and the 8x8 transform no 16x16 form.
bool ReconstructLuma16x16(PrivAvcDecContext& c, uint8_t* luma, uint32_t available) {
  if (c.IsRunLevel() || (c.frameFlags & kFlagTransform8x8)) return false;
  const int w = c.codedWidth;
  // The whole macroblock is predicted before any residual is added, so its blocks do not depend on
  // each other.
  if (!PredictIntra16x16(luma, w, c.intra16x16Mode, available)) return false;
  for (int k = 0; k < 16; ++k) {
    // Every block is transformed without consulting codedBlocks. One with zero coefficients is
    // left as predicted: a sample of 100 becomes (6400 + 32) >> 6 = 100. The factors come from
    // kUnitRow4x4, not from the picture's luma row.
    c.kernels.idct4x4Add(luma + (k / 4) * 4 * w + (k % 4) * 4, c.coefficients + 16 * k, kUnitRow4x4,
                         w);
  }
  return true;
}

// Only the run-level syntax codes 8x8 intra blocks.
bool ReconstructLuma8x8(PrivAvcDecContext& c, uint8_t* luma, uint32_t a) {
  if (!c.IsRunLevel()) return false;
  const int w = c.codedWidth, x = c.mbX, y = c.mbY;
  // One mode is stored per 8x8 block here, so a row of modes has w / 8 entries; the 4x4 path uses
  // w / 4.
  const int stride = w / 8;
  for (int b = 0; b < 4; ++b) {
    const int i = b % 2, j = b / 2;
    // Neighbours inside the macroblock always exist, even at the picture's edge: block 3 has both
    // sides in the very first macroblock.
    const uint32_t available = a | (j == 1 ? kAbove : 0) | (i == 1 ? kLeft : 0);
    const int mode = c.intraModes[(y / 8 + j) * stride + x / 8 + i];
    uint8_t* block = luma + 8 * j * w + 8 * i;
    if (!PrivAvcDec_PredIntra8x8Old(block, w, mode, available)) return false;
    // This must finish before the next block is predicted, since that block reads these samples.
    // Bit b of cbp covers the 64 coefficients starting at 64 * b.
    if (c.cbp >> b & 1) c.kernels.idct8x8Add(block, c.coefficients + 64 * b, c.lumaDequant, w);
  }
  return true;
}

bool ReconstructLuma4x4(PrivAvcDecContext& c, uint8_t* luma, uint32_t a) {
  const int w = c.codedWidth, x = c.mbX, y = c.mbY;
  // Bit 15 - k tells whether block k, in raster order, may use its above-right samples. Block 5
  // may not: block 2 is already finished in this loop, but follows it in H.264 coding order. In
  // the last macroblock column block 3 loses its bit too, as nothing lies to the right.
  uint32_t aboveRight = x == w - 16 ? 0xEAEA : 0xFAEA;
  if (y == 0) aboveRight &= 0x0FFF;
  const int stride = w / 4;
  const uint32_t codedBlocks = c.curMbRecord->codedBlocks;
  for (int k = 0; k < 16; ++k) {
    const int r = k / 4, col = k % 4;
    const uint32_t available = a | (r > 0 ? kAbove : 0) | (col > 0 ? kLeft : 0) |
                               (aboveRight >> (15 - k) & 1 ? kAboveRight : 0);
    const int mode = c.intraModes[(y / 4 + r) * stride + x / 4 + col];
    uint8_t* block = luma + 4 * r * w + 4 * col;
    // The same stored number selects different predictors in the two syntaxes, so the choice must
    // follow the syntax that parsed it.
    const bool predicted = c.IsRunLevel() ? PrivAvcDec_PredIntra4x4Old(block, w, mode, available)
                                          : PrivAvcDec_PredIntra4x4(block, w, mode, available);
    if (!predicted) return false;
    // Bit k counts blocks in raster order, like the coefficients. A clear bit leaves the plain
    // prediction.
    if (codedBlocks >> k & 1)
      c.kernels.idct4x4Add(block, c.coefficients + 16 * k, c.lumaDequant, w);
  }
  return true;
}

// The run-level syntax codes no chroma mode: its chroma is always DC.
bool ReconstructChroma(PrivAvcDecContext& c, uint32_t available) {
  const int w = c.codedWidth;
  const int chromaMode = c.IsRunLevel() ? 0 : c.chromaPredMode;
  // Both chroma planes have half the luma width and height. With w = 64, mbX = 32 and mbY = 16,
  // the offset is 8 * 32 + 16 = 272.
  const ptrdiff_t chroma = static_cast<ptrdiff_t>(c.mbY / 2) * (w / 2) + c.mbX / 2;
  const struct {
    uint8_t* plane;
    // Luma fills the first 256 coefficients; Cb and Cr follow with 64 each.
    int16_t* coefficients;
  } planes[2] = {{c.planeCb + chroma, c.coefficients + 256},
                 {c.planeCr + chroma, c.coefficients + 320}};
  for (const auto& plane : planes) {
    if (!PrivAvcDec_PredIntraChroma(plane.plane, w / 2, chromaMode, available)) return false;
    // The low four bits of cbp belong to luma, so 16 or more means a chroma residual. Both planes
    // then run the transform, and one without coefficients keeps its prediction.
    if (c.cbp >= 16) {
      c.kernels.chromaIdctAdd(plane.plane, plane.coefficients, c.chromaDequant, w / 2);
    }
  }
  return true;
}

}  // namespace

bool PrivAvcDec_ReconstructIntraMacroblock(PrivAvcDecContext& c) {
  const int w = c.codedWidth, x = c.mbX, y = c.mbY;
  // Availability depends on the picture's edges alone. The caller must have set mbX, mbY and
  // curMbRecord, and have decoded the macroblocks above and to the left.
  const uint32_t a = (y > 0 ? kAbove : 0) | (x > 0 ? kLeft : 0);
  uint8_t* luma = c.planeY + static_cast<ptrdiff_t>(y) * w + x;
  bool predicted;
  // The kind is tested before the transform flag, so a 16x16 macroblock in an 8x8 transform
  // picture is rejected instead of being read as 8x8 blocks.
  if (c.curMbRecord->kind == kMbIntra16x16) {
    predicted = ReconstructLuma16x16(c, luma, a);
  } else if (c.frameFlags & kFlagTransform8x8) {
    predicted = ReconstructLuma8x8(c, luma, a);
  } else {
    predicted = ReconstructLuma4x4(c, luma, a);
  }
  // Chroma is skipped once luma has failed. Blocks finished before a failure stay in the picture,
  // so a false result leaves the macroblock partly written.
  return predicted && ReconstructChroma(c, a);
}

}  // namespace zorik::privavc
