// Intra prediction, H.264 8.3: the nine 4x4 and 8x8 luma modes, the four 16x16 luma modes and
// the four chroma modes. The kernels read their neighbours from the picture around `dst`, as far
// as `available` allows; a stream that names a mode whose neighbours are missing reads the
// samples that are there, which the picture's borders keep in bounds.
#include "h264/dsp/intra_prediction.h"

#include <cstring>

#include "common/arithmetic.h"
#include "common/compiler.h"

namespace zorik::h264 {

namespace {

// The neighbours of a square block: top[-1] is the top-left sample, top[0..2n-1] the row above
// and its right continuation, left[0..n-1] the column to the left.
template <int kSize>
struct Neighbours {
  uint8_t topLeft;
  uint8_t top[2 * kSize];
  uint8_t left[kSize];

  Neighbours(const uint8_t* dst, int stride, int available) {
    const uint8_t* above = dst - stride;
    topLeft = available & kTopLeft ? above[-1] : 128;
    for (int x = 0; x < kSize; ++x) top[x] = above[x];
    for (int x = kSize; x < 2 * kSize; ++x)
      top[x] = available & kTopRight ? above[x] : above[kSize - 1];
    for (int y = 0; y < kSize; ++y) left[y] = dst[y * stride - 1];
  }
};

// 8.3.2.2.1: the neighbours of an 8x8 block pass a [1 2 1] filter first.
struct Filtered8x8 {
  int q;           // P'(-1, -1)
  int t[16] = {};  // P'(x, -1)
  int l[8] = {};   // P'(-1, y)

  Filtered8x8(const uint8_t* dst, int stride, int available) {
    const Neighbours<8> n(dst, stride, available);
    const bool hasTop = available & kTop, hasLeft = available & kLeft;
    const bool hasTopLeft = available & kTopLeft;
    if (hasTop) {
      t[0] = hasTopLeft ? (n.topLeft + 2 * n.top[0] + n.top[1] + 2) >> 2
                        : (3 * n.top[0] + n.top[1] + 2) >> 2;
      for (int x = 1; x < 15; ++x) t[x] = (n.top[x - 1] + 2 * n.top[x] + n.top[x + 1] + 2) >> 2;
      t[15] = (n.top[14] + 3 * n.top[15] + 2) >> 2;
    }
    if (hasTopLeft) {
      if (hasTop && hasLeft) {
        q = (n.top[0] + 2 * n.topLeft + n.left[0] + 2) >> 2;
      } else if (hasTop) {
        q = (3 * n.topLeft + n.top[0] + 2) >> 2;
      } else if (hasLeft) {
        q = (3 * n.topLeft + n.left[0] + 2) >> 2;
      } else {
        q = n.topLeft;
      }
    } else {
      q = 128;
    }
    if (hasLeft) {
      l[0] = hasTopLeft ? (n.topLeft + 2 * n.left[0] + n.left[1] + 2) >> 2
                        : (3 * n.left[0] + n.left[1] + 2) >> 2;
      for (int y = 1; y < 7; ++y) l[y] = (n.left[y - 1] + 2 * n.left[y] + n.left[y + 1] + 2) >> 2;
      l[7] = (n.left[6] + 3 * n.left[7] + 2) >> 2;
    }
  }
};

// The neighbours of an n x n block as the directional modes read them, P(x, -1) = T(x) for
// x = -1..2n-1 and P(-1, y) = L(y) for y = -1..n-1: the samples themselves for a 4x4 block
// (8.3.1.2), their filtered forms for an 8x8 block (8.3.2.2).
template <int kSize, typename Value>
struct Edges {
  const Value* top;   // P(0..2n-1, -1)
  const Value* left;  // P(-1, 0..n-1)
  int topLeft;        // P(-1, -1)

  ZORIK_ALWAYS_INLINE int T(int x) const { return x < 0 ? topLeft : top[x]; }
  ZORIK_ALWAYS_INLINE int L(int y) const { return y < 0 ? topLeft : left[y]; }
};

ZORIK_ALWAYS_INLINE int Filter2(int a, int b) { return (a + b + 1) >> 1; }
ZORIK_ALWAYS_INLINE int Filter3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }

// 8.3.1.2.3 and 8.3.2.2.4: the mean of the available neighbours, 128 without any.
template <int kSize, typename Value>
ZORIK_ALWAYS_INLINE int PredictDc(const Edges<kSize, Value>& e, int available) {
  constexpr int kLog2Size = kSize == 4 ? 2 : 3;
  int sum = 0, count = 0;
  if (available & kTop) {
    for (int x = 0; x < kSize; ++x) sum += e.top[x];
    ++count;
  }
  if (available & kLeft) {
    for (int y = 0; y < kSize; ++y) sum += e.left[y];
    ++count;
  }
  if (count == 2) return (sum + kSize) >> (kLog2Size + 1);
  return count == 1 ? (sum + kSize / 2) >> kLog2Size : 128;
}

// 8.3.1.2.4 and 8.3.2.2.5.
template <int kSize, typename Value>
ZORIK_ALWAYS_INLINE int DiagonalDownLeft(const Edges<kSize, Value>& e, int x, int y) {
  const Value* t = e.top;
  if (x == kSize - 1 && y == kSize - 1) {
    return Filter3(t[2 * kSize - 2], t[2 * kSize - 1], t[2 * kSize - 1]);
  }
  return Filter3(t[x + y], t[x + y + 1], t[x + y + 2]);
}

// 8.3.1.2.5 and 8.3.2.2.6.
template <int kSize, typename Value>
ZORIK_ALWAYS_INLINE int DiagonalDownRight(const Edges<kSize, Value>& e, int x, int y) {
  // The neighbours in one line, the left column from the bottom up, the corner, then the row
  // above: position kSize + x - y is the sample on the block's diagonal.
  int z[2 * kSize + 1];
  for (int i = 0; i < kSize; ++i) z[i] = e.left[kSize - 1 - i];
  z[kSize] = e.topLeft;
  for (int i = 0; i < kSize; ++i) z[kSize + 1 + i] = e.top[i];
  const int i = kSize + x - y;
  return Filter3(z[i - 1], z[i], z[i + 1]);
}

// 8.3.1.2.6 and 8.3.2.2.7.
template <int kSize, typename Value>
ZORIK_ALWAYS_INLINE int VerticalRight(const Edges<kSize, Value>& e, int x, int y) {
  const int zVR = 2 * x - y;
  const int i = x - (y >> 1);
  if (zVR >= 0 && (zVR & 1) == 0) return Filter2(e.T(i - 1), e.T(i));
  if (zVR >= 0) return Filter3(e.T(i - 2), e.T(i - 1), e.T(i));
  if (zVR == -1) return Filter3(e.L(0), e.topLeft, e.T(0));
  return Filter3(e.L(y - 2 * x - 1), e.L(y - 2 * x - 2), e.L(y - 2 * x - 3));
}

// 8.3.1.2.7 and 8.3.2.2.8.
template <int kSize, typename Value>
ZORIK_ALWAYS_INLINE int HorizontalDown(const Edges<kSize, Value>& e, int x, int y) {
  const int zHD = 2 * y - x;
  const int i = y - (x >> 1);
  if (zHD >= 0 && (zHD & 1) == 0) return Filter2(e.L(i - 1), e.L(i));
  if (zHD >= 0) return Filter3(e.L(i - 2), e.L(i - 1), e.L(i));
  if (zHD == -1) return Filter3(e.L(0), e.topLeft, e.T(0));
  return Filter3(e.T(x - 2 * y - 1), e.T(x - 2 * y - 2), e.T(x - 2 * y - 3));
}

// 8.3.1.2.8 and 8.3.2.2.9.
template <int kSize, typename Value>
ZORIK_ALWAYS_INLINE int VerticalLeft(const Edges<kSize, Value>& e, int x, int y) {
  const Value* t = e.top;
  const int i = x + (y >> 1);
  return (y & 1) == 0 ? Filter2(t[i], t[i + 1]) : Filter3(t[i], t[i + 1], t[i + 2]);
}

// 8.3.1.2.9 and 8.3.2.2.10.
template <int kSize, typename Value>
ZORIK_ALWAYS_INLINE int HorizontalUp(const Edges<kSize, Value>& e, int x, int y) {
  const Value* l = e.left;
  const int zHU = x + 2 * y;
  const int i = y + (x >> 1);
  if (zHU > 2 * kSize - 3) return l[kSize - 1];
  if (zHU == 2 * kSize - 3) return Filter3(l[kSize - 2], l[kSize - 1], l[kSize - 1]);
  if ((zHU & 1) == 0) return Filter2(l[i], l[i + 1]);
  return Filter3(l[i], l[i + 1], l[i + 2]);
}

// The sample at (x, y) of the directional mode kMode (Intra4x4PredMode or Intra8x8PredMode).
template <int kMode, int kSize, typename Value>
ZORIK_ALWAYS_INLINE int PredictSample(const Edges<kSize, Value>& e, int x, int y) {
  if constexpr (kMode == 0) return e.top[x];
  if constexpr (kMode == 1) return e.left[y];
  if constexpr (kMode == 3) return DiagonalDownLeft(e, x, y);
  if constexpr (kMode == 4) return DiagonalDownRight(e, x, y);
  if constexpr (kMode == 5) return VerticalRight(e, x, y);
  if constexpr (kMode == 6) return HorizontalDown(e, x, y);
  if constexpr (kMode == 7) return VerticalLeft(e, x, y);
  if constexpr (kMode == 8) return HorizontalUp(e, x, y);
  return 0;
}

// One mode of the nine that 4x4 and 8x8 luma blocks share.
template <int kMode, int kSize, typename Value>
ZORIK_ALWAYS_INLINE void PredictBlock(uint8_t* dst, int stride, int available,
                                      const Edges<kSize, Value>& e) {
  uint8_t p[kSize][kSize];
  if constexpr (kMode == 2) {
    std::memset(p, PredictDc(e, available), sizeof(p));
  } else {
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) p[y][x] = static_cast<uint8_t>(PredictSample<kMode>(e, x, y));
    }
  }
  for (int y = 0; y < kSize; ++y) std::memcpy(dst + y * stride, p[y], kSize);
}

template <int kMode>
void Predict4x4(uint8_t* dst, int stride, int available) {
  const Neighbours<4> n(dst, stride, available);
  PredictBlock<kMode>(dst, stride, available, Edges<4, uint8_t>{n.top, n.left, n.topLeft});
}

template <int kMode>
void Predict8x8(uint8_t* dst, int stride, int available) {
  const Filtered8x8 n(dst, stride, available);
  PredictBlock<kMode>(dst, stride, available, Edges<8, int>{n.t, n.l, n.q});
}

// 8.3.3.
template <int kMode>
void Predict16x16(uint8_t* dst, int stride, int available) {
  const uint8_t* above = dst - stride;
  if (kMode == 0) {
    for (int y = 0; y < 16; ++y) std::memcpy(dst + y * stride, above, 16);
  } else if (kMode == 1) {
    for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, dst[y * stride - 1], 16);
  } else if (kMode == 2) {
    int sum = 0, count = 0;
    if (available & kTop) {
      for (int x = 0; x < 16; ++x) sum += above[x];
      count += 16;
    }
    if (available & kLeft) {
      for (int y = 0; y < 16; ++y) sum += dst[y * stride - 1];
      count += 16;
    }
    const int dc = count == 32 ? (sum + 16) >> 5 : count == 16 ? (sum + 8) >> 4 : 128;
    for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, dc, 16);
  } else {
    int h = 0, v = 0;
    for (int i = 0; i < 8; ++i) {
      h += (i + 1) * (above[8 + i] - above[6 - i]);
      v += (i + 1) * (dst[(8 + i) * stride - 1] - dst[(6 - i) * stride - 1]);
    }
    const int a = 16 * (dst[15 * stride - 1] + above[15]);
    const int b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        dst[y * stride + x] = ClipSample((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
      }
    }
  }
}

// 8.3.4 on interleaved Cb/Cr: component k at bytes 2x + k.
template <int kMode>
void PredictChroma(uint8_t* dst, int stride, int available) {
  const uint8_t* above = dst - stride;
  for (int k = 0; k < 2; ++k) {
    const auto top = [&](int x) { return above[2 * x + k]; };
    const auto left = [&](int y) { return dst[y * stride - 2 + k]; };
    const auto put = [&](int x, int y, int value) {
      dst[y * stride + 2 * x + k] = static_cast<uint8_t>(value);
    };
    if (kMode == 0) {
      for (int blockY = 0; blockY < 2; ++blockY) {
        for (int blockX = 0; blockX < 2; ++blockX) {
          int sumTop = 0, sumLeft = 0;
          for (int i = 0; i < 4; ++i)
            sumTop += top(4 * blockX + i), sumLeft += left(4 * blockY + i);
          const bool hasTop = available & kTop, hasLeft = available & kLeft;
          int dc = 128;
          // The corner blocks use both sides; the other two prefer their outer side.
          if (blockX == blockY) {
            dc = hasTop && hasLeft ? (sumTop + sumLeft + 4) >> 3
                 : hasLeft         ? (sumLeft + 2) >> 2
                 : hasTop          ? (sumTop + 2) >> 2
                                   : 128;
          } else if (blockX == 1) {
            dc = hasTop ? (sumTop + 2) >> 2 : hasLeft ? (sumLeft + 2) >> 2 : 128;
          } else {
            dc = hasLeft ? (sumLeft + 2) >> 2 : hasTop ? (sumTop + 2) >> 2 : 128;
          }
          for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) put(4 * blockX + x, 4 * blockY + y, dc);
          }
        }
      }
    } else if (kMode == 1) {
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) put(x, y, left(y));
      }
    } else if (kMode == 2) {
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) put(x, y, top(x));
      }
    } else {
      const int topLeft = above[-2 + k];
      int h = 0, v = 0;
      for (int i = 0; i < 4; ++i) {
        h += (i + 1) * (top(4 + i) - (i == 3 ? topLeft : top(2 - i)));
        v += (i + 1) * (left(4 + i) - (i == 3 ? topLeft : left(2 - i)));
      }
      const int a = 16 * (left(7) + top(7));
      const int b = (34 * h + 32) >> 6, c = (34 * v + 32) >> 6;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
          put(x, y, ClipSample((a + b * (x - 3) + c * (y - 3) + 16) >> 5));
      }
    }
  }
}

}  // namespace

// In the order of Intra4x4PredMode and Intra8x8PredMode (Table 8-2 and 8-3).
inline constexpr IntraKernel H264Dsp_IntraPred4x4Vertical = Predict4x4<0>;
inline constexpr IntraKernel H264Dsp_IntraPred4x4Horizontal = Predict4x4<1>;
inline constexpr IntraKernel H264Dsp_IntraPred4x4Dc = Predict4x4<2>;
inline constexpr IntraKernel H264Dsp_IntraPred4x4DiagDownLeft = Predict4x4<3>;
inline constexpr IntraKernel H264Dsp_IntraPred4x4DiagDownRight = Predict4x4<4>;
inline constexpr IntraKernel H264Dsp_IntraPred4x4VerticalRight = Predict4x4<5>;
inline constexpr IntraKernel H264Dsp_IntraPred4x4HorizontalDown = Predict4x4<6>;
inline constexpr IntraKernel H264Dsp_IntraPred4x4VerticalLeft = Predict4x4<7>;
inline constexpr IntraKernel H264Dsp_IntraPred4x4HorizontalUp = Predict4x4<8>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8Vertical = Predict8x8<0>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8Horizontal = Predict8x8<1>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8Dc = Predict8x8<2>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8DiagDownLeft = Predict8x8<3>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8DiagDownRight = Predict8x8<4>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8VerticalRight = Predict8x8<5>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8HorizontalDown = Predict8x8<6>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8VerticalLeft = Predict8x8<7>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8HorizontalUp = Predict8x8<8>;
// Predict16x16 by Intra16x16PredMode (Table 7-11), PredictChroma by intra_chroma_pred_mode
// (7.4.5.1); both tables are in the order of the latter.
inline constexpr IntraKernel H264Dsp_IntraPred16x16Vertical = Predict16x16<0>;
inline constexpr IntraKernel H264Dsp_IntraPred16x16Horizontal = Predict16x16<1>;
inline constexpr IntraKernel H264Dsp_IntraPred16x16Dc = Predict16x16<2>;
inline constexpr IntraKernel H264Dsp_IntraPred16x16Plane = Predict16x16<3>;
inline constexpr IntraKernel H264Dsp_IntraPredChromaDc = PredictChroma<0>;
inline constexpr IntraKernel H264Dsp_IntraPredChromaHorizontal = PredictChroma<1>;
inline constexpr IntraKernel H264Dsp_IntraPredChromaVertical = PredictChroma<2>;
inline constexpr IntraKernel H264Dsp_IntraPredChromaPlane = PredictChroma<3>;

void H264Dsp_SaveIntraNeighbours_C(const uint8_t* luma, const uint8_t* chroma, int stride,
                                   uint8_t* lumaLine, uint8_t* chromaLine, uint8_t* leftColumn) {
  std::memcpy(lumaLine, luma + 15 * stride, 16);
  std::memcpy(chromaLine, chroma + 7 * stride, 16);
  for (int y = 0; y < 16; ++y) leftColumn[y] = luma[y * stride + 15];
  for (int y = 0; y < 8; ++y) std::memcpy(leftColumn + 16 + 2 * y, chroma + y * stride + 14, 2);
}

void H264Dec_InitIntraPredTables(H264IntraPredTables& tables) {
  tables = {
      .pred16x16 = {H264Dsp_IntraPred16x16Dc, H264Dsp_IntraPred16x16Horizontal,
                    H264Dsp_IntraPred16x16Vertical, H264Dsp_IntraPred16x16Plane},
      .chroma = {H264Dsp_IntraPredChromaDc, H264Dsp_IntraPredChromaHorizontal,
                 H264Dsp_IntraPredChromaVertical, H264Dsp_IntraPredChromaPlane},
      .pred4x4 = {H264Dsp_IntraPred4x4Vertical, H264Dsp_IntraPred4x4Horizontal,
                  H264Dsp_IntraPred4x4Dc, H264Dsp_IntraPred4x4DiagDownLeft,
                  H264Dsp_IntraPred4x4DiagDownRight, H264Dsp_IntraPred4x4VerticalRight,
                  H264Dsp_IntraPred4x4HorizontalDown, H264Dsp_IntraPred4x4VerticalLeft,
                  H264Dsp_IntraPred4x4HorizontalUp},
      .pred8x8 = {H264Dsp_IntraPred8x8Vertical, H264Dsp_IntraPred8x8Horizontal,
                  H264Dsp_IntraPred8x8Dc, H264Dsp_IntraPred8x8DiagDownLeft,
                  H264Dsp_IntraPred8x8DiagDownRight, H264Dsp_IntraPred8x8VerticalRight,
                  H264Dsp_IntraPred8x8HorizontalDown, H264Dsp_IntraPred8x8VerticalLeft,
                  H264Dsp_IntraPred8x8HorizontalUp},
  };
}

}  // namespace zorik::h264
