// The in-loop filter kernels: deblocking edges (H.265 8.7.2.5.3 to 8.7.2.5.7) and sample-adaptive
// offset (8.7.3).
#include <cstdlib>

#include "hevc/dsp/portable.h"

namespace zorik::hevc {
namespace {

// Steps along the edge and across it, in samples.
struct EdgeGeometry {
  // A horizontal edge has along 1 and across one row, and a vertical edge the reverse, so one
  // filter body serves both directions.
  int along;
  int across;
};

template <typename Sample>
EdgeGeometry Geometry(EdgeDir dir, int stride) {
  // The stride comes in bytes. The cast keeps the division signed; dividing by the unsigned sizeof
  // would turn a negative stride into a huge positive one.
  const int rowStride = stride / static_cast<int>(sizeof(Sample));
  return dir == EdgeDir::kHorizontal ? EdgeGeometry{1, rowStride} : EdgeGeometry{rowStride, 1};
}

// Filters eight lines as two independent segments of four, each with its own beta, tC and side
// flags. pix is the first sample on the Q side. Up to four samples are read on either side of the
// edge and at most three are changed.
template <int kBitDepth, EdgeDir kDir>
void DeblockLuma(uint8_t* pixBytes, int stride, const int beta[2], const int tc[2],
                 const uint8_t noP[2], const uint8_t noQ[2]) {
  using Sample = SampleOf<kBitDepth>;
  const EdgeGeometry g = Geometry<Sample>(kDir, stride);
  auto* pix = reinterpret_cast<Sample*>(pixBytes);
  for (int segment = 0; segment < 2; ++segment) {
    // beta and tC are given on the 8-bit scale: a tC of 3 becomes 12 at 10 bits.
    const int tcValue = tc[segment] * (1 << (kBitDepth - 8));
    // A tC of 0 could change nothing: the strong clamp would have no width, and the normal filter
    // would reject every line.
    if (tcValue == 0) continue;
    const int b = beta[segment] * (1 << (kBitDepth - 8));
    Sample* base = pix + 4 * segment * g.along;
    // P(line, i) lies i + 1 samples before the edge and Q(line, i) lies i samples after it. Both
    // return references, so they serve for reading and writing.
    auto P = [&](int line, int i) -> Sample& { return base[line * g.along - (i + 1) * g.across]; };
    auto Q = [&](int line, int i) -> Sample& { return base[line * g.along + i * g.across]; };
    const int dp0 = std::abs(P(0, 2) - 2 * P(0, 1) + P(0, 0));
    const int dp3 = std::abs(P(3, 2) - 2 * P(3, 1) + P(3, 0));
    const int dq0 = std::abs(Q(0, 2) - 2 * Q(0, 1) + Q(0, 0));
    const int dq3 = std::abs(Q(3, 2) - 2 * Q(3, 1) + Q(3, 0));
    const int dpq0 = dp0 + dq0, dpq3 = dp3 + dq3;
    if (dpq0 + dpq3 >= b) continue;
    // The strong filter needs little activity, nearly flat sides and a small step at the edge.
    // With b = 64 and tcValue = 4 the limits are 16, 8 and 10, all exclusive.
    auto strongLine = [&](int line, int dpq) {
      return 2 * dpq < (b >> 2) &&
             std::abs(P(line, 3) - P(line, 0)) + std::abs(Q(line, 0) - Q(line, 3)) < (b >> 3) &&
             std::abs(P(line, 0) - Q(line, 0)) < ((5 * tcValue + 1) >> 1);
    };
    const bool strong = strongLine(0, dpq0) && strongLine(3, dpq3);
    // A side whose own activity is below about 3/16 of b also has its second sample adjusted by
    // the normal filter. With b = 64 the limit is 12.
    const bool filterP1 = dp0 + dp3 < ((b + (b >> 1)) >> 3);
    const bool filterQ1 = dq0 + dq3 < ((b + (b >> 1)) >> 3);
    // The flags only suppress writing; the decisions and filters still read both sides.
    const bool writeP = !noP[segment], writeQ = !noQ[segment];
    for (int line = 0; line < 4; ++line) {
      // All eight samples are copied first, because every formula below needs unfiltered values
      // and the writes go to the same memory.
      const int p0 = P(line, 0), p1 = P(line, 1), p2 = P(line, 2), p3 = P(line, 3);
      const int q0 = Q(line, 0), q1 = Q(line, 1), q2 = Q(line, 2), q3 = Q(line, 3);
      if (strong) {
        // No clip to the sample range is needed here: each result lies between the old sample and
        // a weighted mean of samples, both in range. With p0 = 100, tcValue = 4 and a mean of 112,
        // p0 becomes 108.
        const int t2 = 2 * tcValue;
        if (writeP) {
          P(line, 0) = static_cast<Sample>(
              Clip3(p0 - t2, p0 + t2, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3));
          P(line, 1) = static_cast<Sample>(Clip3(p1 - t2, p1 + t2, (p2 + p1 + p0 + q0 + 2) >> 2));
          P(line, 2) = static_cast<Sample>(
              Clip3(p2 - t2, p2 + t2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3));
        }
        if (writeQ) {
          Q(line, 0) = static_cast<Sample>(
              Clip3(q0 - t2, q0 + t2, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3));
          Q(line, 1) = static_cast<Sample>(Clip3(q1 - t2, q1 + t2, (p0 + q0 + q1 + q2 + 2) >> 2));
          Q(line, 2) = static_cast<Sample>(
              Clip3(q2 - t2, q2 + t2, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3));
        }
        continue;
      }
      // For flat sides of 100 and 108, delta is (72 - 24 + 8) >> 4 = 3, which moves p0 to 103 and
      // q0 to 105 if tcValue is at least 3.
      int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
      // A large delta is taken as real picture detail and the line is left alone. This must be
      // tested before the clamp, after which it could never be true.
      if (std::abs(delta) >= tcValue * 10) continue;
      delta = Clip3(-tcValue, tcValue, delta);  // NOLINT(readability-suspicious-call-argument)
      const int half = tcValue >> 1;
      if (writeP) {
        P(line, 0) = static_cast<Sample>(ClipPixel<kBitDepth>(p0 + delta));
        if (filterP1) {
          // Moves p1 towards the mean of its neighbours, shifted by delta, within half of tcValue.
          // With p2, p1 and p0 at 100, delta 3 and tcValue 3, the limit is 1 and p1 becomes 101.
          const int deltaP = Clip3(-half, half, (((p2 + p0 + 1) >> 1) - p1 + delta) >> 1);
          P(line, 1) = static_cast<Sample>(ClipPixel<kBitDepth>(p1 + deltaP));
        }
      }
      if (writeQ) {
        Q(line, 0) = static_cast<Sample>(ClipPixel<kBitDepth>(q0 - delta));
        if (filterQ1) {
          const int deltaQ = Clip3(-half, half, (((q2 + q0 + 1) >> 1) - q1 - delta) >> 1);
          Q(line, 1) = static_cast<Sample>(ClipPixel<kBitDepth>(q1 + deltaQ));
        }
      }
    }
  }
}

// Chroma has no activity decision: a positive tC is enough. Two samples are read on each side and
// only the nearest one is changed.
template <int kBitDepth, EdgeDir kDir>
void DeblockChroma(uint8_t* pixBytes, int stride, const int tc[2], const uint8_t noP[2],
                   const uint8_t noQ[2]) {
  using Sample = SampleOf<kBitDepth>;
  const EdgeGeometry g = Geometry<Sample>(kDir, stride);
  auto* pix = reinterpret_cast<Sample*>(pixBytes);
  for (int segment = 0; segment < 2; ++segment) {
    const int tcValue = tc[segment] * (1 << (kBitDepth - 8));
    // A negative value would also put the lower clamp bound above the upper one.
    if (tcValue <= 0) continue;
    for (int line = 4 * segment; line < 4 * segment + 4; ++line) {
      Sample* q = pix + line * g.along;
      const int p0 = q[-g.across], p1 = q[-2 * g.across], q0 = q[0], q1 = q[g.across];
      // Flat sides of 100 and 108 give (32 - 8 + 4) >> 3 = 3.
      const int delta = Clip3(-tcValue, tcValue, ((((q0 - p0) * 4) + p1 - q1 + 4) >> 3));
      if (!noP[segment]) q[-g.across] = static_cast<Sample>(ClipPixel<kBitDepth>(p0 + delta));
      if (!noQ[segment]) q[0] = static_cast<Sample>(ClipPixel<kBitDepth>(q0 - delta));
    }
  }
}

// Splits the sample range into 32 equal bands and adds an offset to the samples of four
// consecutive ones; the other bands keep a table entry of 0.
template <int kBitDepth>
void SaoBand(uint8_t* dstBytes, const uint8_t* srcBytes, int dstStride, int srcStride,
             const HevcSaoParams& params, int width, int height, int c) {
  using Sample = SampleOf<kBitDepth>;
  int table[32] = {};
  // The mask wraps the run of bands: position 30 covers bands 30, 31, 0 and 1. Offsets are read
  // from entries 1 to 4.
  for (int k = 0; k < 4; ++k) table[(params.bandPosition[c] + k) & 31] = params.offsetVal[c][k + 1];
  for (int y = 0; y < height; ++y) {
    auto* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const auto* src = reinterpret_cast<const Sample*>(srcBytes + y * srcStride);
    for (int x = 0; x < width; ++x) {
      // The top five bits select the band: 100 at 8 bits and 400 at 10 bits both fall in band 12.
      dst[x] = static_cast<Sample>(ClipPixel<kBitDepth>(src[x] + table[src[x] >> (kBitDepth - 5)]));
    }
  }
}

// Reads one sample beyond each side of the block, also where the limits forbid using it: the
// caller's source has room there, and the samples that would use it are put back afterwards.
template <int kBitDepth>
void SaoEdge(uint8_t* dstBytes, const uint8_t* srcBytes, int dstStride, int srcStride,
             const HevcSaoParams& params, const SaoEdgeLimits& limits, int width, int height,
             int c) {
  using Sample = SampleOf<kBitDepth>;
  // The neighbour offsets are added to sample pointers, so the stride is passed in samples, not
  // bytes.
  const EdgeOffsets edge(params, c, srcStride / static_cast<int>(sizeof(Sample)));
  const int eoClass = edge.eoClass, offsetA = edge.offsetA, offsetB = edge.offsetB;
  // A reference into the EdgeOffsets object, which must therefore outlive the loop. Inside the
  // loop the name edge means the category instead.
  const int(&table)[5] = edge.table;
  for (int y = 0; y < height; ++y) {
    auto* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const auto* src = reinterpret_cast<const Sample*>(srcBytes + y * srcStride);
    for (int x = 0; x < width; ++x) {
      const int s = src[x];
      // The category runs from 0, below both neighbours, to 4, above both; 2 is a flat area or a
      // steady slope. A sample of 50 between 60 and 55 gives 0. Neighbours come from src, so dst
      // must not overwrite samples still to be read.
      const int edge = 2 + Sign(s - src[x + offsetA]) + Sign(s - src[x + offsetB]);
      dst[x] = static_cast<Sample>(ClipPixel<kBitDepth>(s + table[edge]));
    }
  }
  // Has to follow the loop, which writes every sample of the block, and needs src still
  // unfiltered.
  RestoreUnusableEdges<Sample>(dstBytes, srcBytes, dstStride, srcStride, eoClass, limits, width,
                               height);
}

}  // namespace

// The portable loop-filter kernels under their table names. The masked deblocking slots hold
// the plain kernels, which take the sides to keep, and both SAO edge slots the one edge kernel.
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaHorz_C_8bit =
    DeblockChroma<8, EdgeDir::kHorizontal>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaHorz_C_9bit =
    DeblockChroma<9, EdgeDir::kHorizontal>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaHorz_C_10bit =
    DeblockChroma<10, EdgeDir::kHorizontal>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaHorzMasked_C_8bit =
    DeblockChroma<8, EdgeDir::kHorizontal>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaHorzMasked_C_9bit =
    DeblockChroma<9, EdgeDir::kHorizontal>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaHorzMasked_C_10bit =
    DeblockChroma<10, EdgeDir::kHorizontal>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaVert_C_8bit =
    DeblockChroma<8, EdgeDir::kVertical>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaVert_C_9bit =
    DeblockChroma<9, EdgeDir::kVertical>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaVert_C_10bit =
    DeblockChroma<10, EdgeDir::kVertical>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaVertMasked_C_8bit =
    DeblockChroma<8, EdgeDir::kVertical>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaVertMasked_C_9bit =
    DeblockChroma<9, EdgeDir::kVertical>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaVertMasked_C_10bit =
    DeblockChroma<10, EdgeDir::kVertical>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaHorz_C_8bit =
    DeblockLuma<8, EdgeDir::kHorizontal>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaHorz_C_9bit =
    DeblockLuma<9, EdgeDir::kHorizontal>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaHorz_C_10bit =
    DeblockLuma<10, EdgeDir::kHorizontal>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaHorzMasked_C_8bit =
    DeblockLuma<8, EdgeDir::kHorizontal>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaHorzMasked_C_9bit =
    DeblockLuma<9, EdgeDir::kHorizontal>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaHorzMasked_C_10bit =
    DeblockLuma<10, EdgeDir::kHorizontal>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaVert_C_8bit = DeblockLuma<8, EdgeDir::kVertical>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaVert_C_9bit = DeblockLuma<9, EdgeDir::kVertical>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaVert_C_10bit =
    DeblockLuma<10, EdgeDir::kVertical>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaVertMasked_C_8bit =
    DeblockLuma<8, EdgeDir::kVertical>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaVertMasked_C_9bit =
    DeblockLuma<9, EdgeDir::kVertical>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaVertMasked_C_10bit =
    DeblockLuma<10, EdgeDir::kVertical>;
inline constexpr SaoBandFn HevcDsp_SaoBand_C_8bit = SaoBand<8>;
inline constexpr SaoBandFn HevcDsp_SaoBand_C_9bit = SaoBand<9>;
inline constexpr SaoBandFn HevcDsp_SaoBand_C_10bit = SaoBand<10>;
inline constexpr SaoEdgeFn HevcDsp_SaoEdge_C_8bit = SaoEdge<8>;
inline constexpr SaoEdgeFn HevcDsp_SaoEdge_C_9bit = SaoEdge<9>;
inline constexpr SaoEdgeFn HevcDsp_SaoEdge_C_10bit = SaoEdge<10>;
inline constexpr SaoEdgeFn HevcDsp_SaoEdgeBounded_C_8bit = SaoEdge<8>;
inline constexpr SaoEdgeFn HevcDsp_SaoEdgeBounded_C_9bit = SaoEdge<9>;
inline constexpr SaoEdgeFn HevcDsp_SaoEdgeBounded_C_10bit = SaoEdge<10>;

// Sets both directions of each deblocking slot, index 0 for horizontal edges and 1 for vertical.
// FillLoopFilterSse4Kernels sets only some of these slots, so it has to run after this function
// for its kernels to stay in place.
template <int kBitDepth>
void FillLoopFilterKernels(HevcDspFuncs& funcs) {
  funcs.deblockLuma[0] = DeblockLuma<kBitDepth, EdgeDir::kHorizontal>;
  funcs.deblockLuma[1] = DeblockLuma<kBitDepth, EdgeDir::kVertical>;
  funcs.deblockChroma[0] = DeblockChroma<kBitDepth, EdgeDir::kHorizontal>;
  funcs.deblockChroma[1] = DeblockChroma<kBitDepth, EdgeDir::kVertical>;
  funcs.saoBand = SaoBand<kBitDepth>;
  funcs.saoEdge = SaoEdge<kBitDepth>;
  funcs.saoEdgeBounded = SaoEdge<kBitDepth>;
  // Copies the pointers as they stand now, so the plain slots must be set first. Replacing a plain
  // slot later does not update its masked one.
  for (int dir = 0; dir < 2; ++dir) {
    funcs.deblockLumaMasked[dir] = funcs.deblockLuma[dir];
    funcs.deblockChromaMasked[dir] = funcs.deblockChroma[dir];
  }
}

// The template is defined in a source file, so other files can link only to the bit depths
// instantiated here.
template void FillLoopFilterKernels<8>(HevcDspFuncs&);
template void FillLoopFilterKernels<9>(HevcDspFuncs&);
template void FillLoopFilterKernels<10>(HevcDspFuncs&);

}  // namespace zorik::hevc
