// Loop-filter control: the strengths of a macroblock's edges, their thresholds and the order in
// which the edge kernels run.
#include "t6/dsp/deblock.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/compiler.h"
#include "common/simd.h"
#include "t6/context.h"

namespace zorik::t6 {
namespace {

constexpr uint32_t kLeft = 1, kTop = 2;

// A table value scaled by 2^(bitDepth - 8), in wrapping 32-bit arithmetic.
int32_t Scaled(const uint8_t* table, int64_t index, int32_t bitDepth) {
  const int64_t clipped = std::min<int64_t>(std::max<int64_t>(index, 0), kT6MaxQp);
  return static_cast<int32_t>(uint32_t{table[clipped]}
                              << (static_cast<uint32_t>(bitDepth - 8) & 31));
}

T6EdgeThresholds ThresholdsOf(const T6DecContext& ctx, int32_t q, int32_t qpOffset,
                              int32_t bitDepth) {
  const int64_t indexA = int64_t{ctx.alphaOffset} + q - qpOffset;
  const int64_t indexB = int64_t{ctx.betaOffset} + q - qpOffset;
  return {Scaled(T6DeblockAlphaTable, indexA, bitDepth),
          Scaled(T6DeblockBetaTable, indexB, bitDepth),
          static_cast<int32_t>(static_cast<uint32_t>(indexA))};
}

uint8_t EdgeStrength(const T6MotionRecord& n, const T6MotionRecord& c, bool macroblockEdge) {
  const bool intra = n.ref == T6MotionRecord::kIntra || c.ref == T6MotionRecord::kIntra;
  if (intra) return macroblockEdge ? 3 : 2;
  if (n.coded || c.coded) return 2;
  if (n.ref != c.ref) return 1;
  // |d| >= 4 as one unsigned comparison each.
  const auto dx = static_cast<uint32_t>(n.mvx - c.mvx + 3);
  const auto dy = static_cast<uint32_t>(n.mvy - c.mvy + 3);
  return (dx > 6) | (dy > 6);
}

static_assert(sizeof(T6MotionRecord) == 8 && offsetof(T6MotionRecord, ref) == 6 &&
              offsetof(T6MotionRecord, coded) == 7);

// A record's vector, reference and coded flag, and what of them an edge's strength reads.
uint64_t WordOf(const T6MotionRecord& record) {
  uint64_t word;
  std::memcpy(&word, &record, sizeof word);
  return word;
}
constexpr uint64_t kMotionBits = 0x00FF'0000'FFFF'FFFF;  // the vector and the reference
constexpr uint64_t kCodedBits = 0xFF00'0000'0000'0000;

// The strength of an edge beside a block of an inter macroblock. Such a block is never intra, so a
// neighbour with its vector and reference is inter too, and without coefficients on either side
// the edge stays as it is: one comparison settles the most common edge.
uint8_t InterStrength(const T6MotionRecord& n, const T6MotionRecord& c, bool macroblockEdge) {
  const uint64_t a = WordOf(n), b = WordOf(c);
  if ((((a ^ b) & kMotionBits) | ((a | b) & kCodedBits)) == 0) return 0;
  return EdgeStrength(n, c, macroblockEdge);
}

// An inner edge between two blocks of one inter partition: their motion is the same, so only
// coefficients filter it.
uint8_t CodedStrength(const T6MotionRecord& n, const T6MotionRecord& c) {
  return n.coded | c.coded ? 2 : 0;
}

enum Mode { k4x4Intra = 0, k8x8Intra = 1, k16x16 = 2, k16x8 = 3, k8x16 = 4, kSkip = 6 };

// The strengths of an inter macroblock's left and top edges, four halves at once in SSE2 lanes
// (which every x86-64 processor has), one 64-bit lane a half: `n` holds the neighbours' records,
// `c` the current blocks'. Each rule leaves its strength in a byte of the lane and the largest
// wins: 1 where the vectors lie 4 quarter samples apart or the references differ, 2 where either
// block has coefficients, 3 where the neighbour is intra (the current block is inter). A lane of
// zeros is a half of strength 0.
__m128i MacroblockEdgeRules(__m128i n, __m128i c) {
  const __m128i vectors = _mm_set1_epi64x(0x0000'0000'FFFF'FFFF);
  const __m128i reference = _mm_set1_epi64x(0x00FF'0000'0000'0000);
  const __m128i codedStrength = _mm_set1_epi64x(0x0200'0000'0000'0000);
  const __m128i intra = _mm_set1_epi64x(0x00FE'0000'0000'0000);
  const __m128i intraStrength = _mm_set1_epi64x(0x0003'0000'0000'0000);
  // max - min of two signed words is their distance as an unsigned word, exact for any vectors.
  const __m128i far = _mm_subs_epu16(simd::AbsDiff16(n, c), simd::Splat16(3));
  const __m128i moves = _mm_min_epu8(
      _mm_or_si128(_mm_and_si128(far, vectors), _mm_and_si128(_mm_xor_si128(n, c), reference)),
      simd::Splat8(1));
  const __m128i uncoded = _mm_cmpeq_epi8(_mm_or_si128(n, c), _mm_setzero_si128());
  return _mm_or_si128(_mm_or_si128(moves, _mm_andnot_si128(uncoded, codedStrength)),
                      _mm_and_si128(_mm_cmpeq_epi8(n, intra), intraStrength));
}

// The strongest rule of each lane of `left` and of `top`, in bytes: left upper, left lower, top
// left, top right.
uint32_t StrongestRules(__m128i left, __m128i top) {
  // Each lane to 32 bits, the four lanes side by side, and each to 8 bits.
  left = _mm_max_epu8(left, _mm_srli_epi64(left, 32));
  top = _mm_max_epu8(top, _mm_srli_epi64(top, 32));
  __m128i v = _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(left), _mm_castsi128_ps(top), _MM_SHUFFLE(2, 0, 2, 0)));
  v = _mm_max_epu8(v, _mm_srli_epi32(v, 16));
  v = _mm_and_si128(_mm_max_epu8(v, _mm_srli_epi32(v, 8)), _mm_set1_epi32(0xFF));
  v = _mm_packs_epi32(v, v);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

// The strengths of the macroblock's edges into `mb`; macroblock edges without a neighbour get 0.
// False where no edge filters.
bool SetStrengths(const T6MotionRecord* g, int mode, uint32_t avail, T6MbDeblock& mb) {
  if (mode <= k8x8Intra) {
    mb.left = avail & kLeft ? T6EdgeStrengths{3, 3} : T6EdgeStrengths{};
    mb.top = avail & kTop ? T6EdgeStrengths{3, 3} : T6EdgeStrengths{};
    mb.innerVertical = mb.innerHorizontal = {2, 2};
    return true;
  }
  using simd::Load;
  const __m128i left = MacroblockEdgeRules(_mm_unpacklo_epi64(Load<8>(g + 4), Load<8>(g + 8)),
                                           _mm_unpacklo_epi64(Load<8>(g + 5), Load<8>(g + 9)));
  const __m128i top = MacroblockEdgeRules(Load<16>(g + 1), Load<16>(g + 5));
  // A skipped macroblock moves as one and has no coefficients: its inner edges stay as they are,
  // and so does all of it where its neighbours move nearly alike.
  const bool still =
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(left, top), _mm_setzero_si128())) == 0xFFFF;
  if (mode == kSkip && still) return false;
  constexpr uint32_t kAvailable[4] = {0, 0x0000'FFFF, 0xFFFF'0000, 0xFFFF'FFFF};
  const uint32_t word = StrongestRules(left, top) & kAvailable[avail & (kLeft | kTop)];
  mb.left = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  mb.top = {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  if (mode == kSkip) {
    mb.innerVertical = mb.innerHorizontal = {};
    return word != 0;
  }
  const bool rowsShareMotion = mode == k16x16 || mode == k16x8;
  const bool columnsShareMotion = mode == k16x16 || mode == k8x16;
  mb.innerVertical =
      rowsShareMotion
          ? T6EdgeStrengths{CodedStrength(g[5], g[6]), CodedStrength(g[9], g[10])}
          : T6EdgeStrengths{InterStrength(g[5], g[6], false), InterStrength(g[9], g[10], false)};
  mb.innerHorizontal =
      columnsShareMotion
          ? T6EdgeStrengths{CodedStrength(g[5], g[9]), CodedStrength(g[6], g[10])}
          : T6EdgeStrengths{InterStrength(g[5], g[9], false), InterStrength(g[6], g[10], false)};
  return word != 0 || mb.innerVertical.Any() || mb.innerHorizontal.Any();
}

// The thresholds of the edges that filter, and the kernel.
[[gnu::hot]] ZORIK_NO_INLINE void FilterMb(const T6DecContext& ctx, T6MbDeblock& mb,
                                           bool anyInner) {
  mb.luma = ctx.mbLuma, mb.chroma = ctx.mbChroma, mb.stride = ctx.lumaStride;
  mb.bitDepthLuma = ctx.bitDepthLuma, mb.bitDepthChroma = ctx.bitDepthChroma;
  if (ctx.fixedSliceQp) {
    mb.lumaPlan = &ctx.fixedLuma, mb.chromaPlan = &ctx.fixedChroma;
  } else {
    const auto luma = [&](int32_t neighbourQp) {
      return ThresholdsOf(ctx, (ctx.mbQp + neighbourQp + 1) >> 1, ctx.qpOffsetLuma,
                          ctx.bitDepthLuma);
    };
    const auto chroma = [&](int32_t neighbourQpChroma) {
      const auto q = static_cast<int32_t>((int64_t{ctx.mbQpChroma} + neighbourQpChroma + 1) >> 1);
      return ThresholdsOf(ctx, q, ctx.qpOffsetChroma, ctx.bitDepthChroma);
    };
    if (anyInner) mb.lumaInner = luma(ctx.mbQp);
    if (mb.left.Any()) mb.lumaLeft = luma(ctx.leftQp), mb.chromaLeft = chroma(ctx.leftQpChroma);
    if (mb.top.Any()) {
      const int32_t topQp = ctx.topQpRow[ctx.mbX];
      mb.lumaTop = luma(topQp), mb.chromaTop = chroma(ChromaQp(ctx, topQp));
    }
  }
  ctx.dsp.deblockMb(mb);
}

}  // namespace

void ComputeFixedThresholds(T6DecContext& ctx) {
  ctx.fixedLuma = T6PlanThresholds(
      ThresholdsOf(ctx, ctx.sliceQp, ctx.qpOffsetLuma, ctx.bitDepthLuma), ctx.bitDepthLuma);
  ctx.fixedChroma = T6PlanThresholds(
      ThresholdsOf(ctx, ChromaQp(ctx, ctx.sliceQp), ctx.qpOffsetChroma, ctx.bitDepthChroma),
      ctx.bitDepthChroma);
}

// A macroblock without edges to filter passes through its strengths alone. Hot, as it runs for
// every macroblock: it lies with the rest of the macroblock path.
[[gnu::hot]] void T6Dec_DeblockMb(T6DecContext& ctx, int mode) {
  T6MbDeblock mb;
  if (SetStrengths(ctx.motionGrid, mode, ctx.mbAvail, mb)) {
    mb.blocks4x4 = mode == k4x4Intra;
    FilterMb(ctx, mb, mb.blocks4x4 || mb.innerVertical.Any() || mb.innerHorizontal.Any());
  }
  ctx.leftQp = ctx.mbQp;
  ctx.topQpRow[ctx.mbX] = static_cast<uint8_t>(ctx.mbQp);
  if (!ctx.fixedSliceQp) ctx.leftQpChroma = ctx.mbQpChroma;
}

}  // namespace zorik::t6
