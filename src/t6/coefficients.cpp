// Run/level pairs of one transform block, by 2D-VLC or arithmetic decoding, placed in reverse
// scan order and dequantised for the inverse-transform kernels.
#include <array>
#include <cstring>

#include "t6/context.h"

namespace zorik::t6 {
namespace {

// One more than an 8x8 block holds: when each pair moves at least one position, the 65th takes
// Place to position 64 or beyond, where it fails, so reaching the cap needs no error here.
constexpr int kMaxPairs = 65;

using Pair = T6CoefficientPair;

// Reads up to kMaxPairs pairs; false on a syntax error.
bool ReadVlcPairs(T6DecContext& ctx, const T6VlcTable* table, int escapeOrder, Pair* pairs,
                  int& n) {
  T6BitReader& bits = ctx.bits;
  n = 0;
  while (n < kMaxPairs) {
    bool overlong = false;
    const auto code = static_cast<int32_t>(T6Bits_ReadExpGolombK(bits, table->codeOrder, overlong));
    // A code of 2^31 or more turns negative in the cast; it would pass the kCodes test and index
    // before the table.
    if (overlong || code < 0) return false;
    int32_t level;
    uint32_t runPlus1;
    if (code < T6VlcTable::kCodes) {
      const T6VlcCode& entry = table->codes[code];
      // Level 0 ends the block; as the first code it gives n = 0, which still succeeds.
      if (entry.level == 0) break;
      level = entry.level;
      runPlus1 = entry.runPlus1;
      table += entry.tableStep;
    } else {
      // Escape: the excess over kCodes, halved, is the run, so an excess of 5 gives runPlus1 3.
      // The low bit of `code` is the sign, applied below.
      runPlus1 = (static_cast<uint32_t>(code - T6VlcTable::kCodes) >> 1) + 1;
      if (runPlus1 > 64) return false;
      const uint32_t value = T6Bits_ReadExpGolombK(bits, escapeOrder, overlong);
      if (overlong) return false;
      const uint32_t base = runPlus1 <= table->maxRunPlus1 ? table->escapeLevelBase[runPlus1] : 1;
      const auto magnitude = static_cast<int32_t>(value + base);
      while (magnitude > table->levelLimit) ++table;
      level = code & 1 ? WrappingSubtract(0, magnitude) : magnitude;
    }
    pairs[n++] = {static_cast<int16_t>(level), static_cast<uint8_t>(runPlus1)};
  }
  return true;
}

// Where the coefficient at a scan position goes, and its entry in a dequantisation row.
struct ScanTarget {
  uint8_t coefficient, dequant;
};

template <int kSize>
constexpr std::array<ScanTarget, kSize * kSize> TargetsOf(
    const T6ScanPosition (&scan)[kSize * kSize]) {
  std::array<ScanTarget, kSize * kSize> targets{};
  for (int i = 0; i < kSize * kSize; ++i) {
    const T6ScanPosition at = scan[i];
    // Coefficients lie row by row, but a dequantisation row runs column by column over a 4x4 tile
    // that repeats: x = 5, y = 2 in an 8x8 block gives coefficient 21 and dequant 4 * 1 + 2 = 6.
    targets[i] = {static_cast<uint8_t>(at.x + kSize * at.y),
                  static_cast<uint8_t>(4 * (at.x % 4) + at.y % 4)};
  }
  return targets;
}

constexpr auto kTargetsFrame8x8 = TargetsOf<8>(T6ScanFrame8x8);
constexpr auto kTargetsField8x8 = TargetsOf<8>(T6ScanField8x8);
constexpr auto kTargetsFrame4x4 = TargetsOf<4>(T6ScanFrame4x4);
constexpr auto kTargetsField4x4 = TargetsOf<4>(T6ScanField4x4);

// Places the pairs, the last read first, and dequantises them into coeffBuffer.
template <int kSize>
bool Place(T6DecContext& ctx, const Pair* pairs, int n, int32_t qp) {
  const ScanTarget* targets;
  if constexpr (kSize == 8) {
    targets = ctx.fieldPicture ? kTargetsField8x8.data() : kTargetsFrame8x8.data();
  } else {
    targets = ctx.fieldPicture ? kTargetsField4x4.data() : kTargetsFrame4x4.data();
  }
  const uint8_t(*dequant)[16] = kSize == 8 ? T6Dequant8x8 : T6Dequant4x4;
  // The scale doubles every seven QPs: qp 30 takes row 2 and shift 4. A negative qp would index
  // before the table; SetMbQp bars it for luma, T6Dec_ReadChromaCoeffs for chroma.
  const uint8_t* row = dequant[qp % 7];
  // A hostile quantiser can ask for any shift; it wraps as the 32-bit register's does.
  const int shift = (qp / 7) & 31;
  // Starts one before the block because runPlus1 counts the coefficient itself: pairs read with
  // runPlus1 3, then 1, land at positions 3 and 0.
  int position = -1;
  for (int i = n - 1; i >= 0; --i) {
    position += pairs[i].runPlus1;
    if (position >= kSize * kSize) {
      // Only positions that pairs reach are written, so the buffer has to be zero on entry;
      // coefficients placed before the failure must not leak into the next block.
      std::memset(ctx.coeffBuffer, 0, 64 * sizeof(int32_t));
      return false;
    }
    const ScanTarget at = targets[position];
    const auto product = static_cast<uint32_t>(pairs[i].level * row[at.dequant]);
    ctx.coeffBuffer[at.coefficient] = static_cast<int32_t>(product << shift);
  }
  return true;
}

// Arithmetic decoding uses contextSet (0 and 2 for frame and field luma, 1 and 3 for chroma);
// `tables` and `escapeOrder` serve VLC alone.
template <bool kArithmetic, int kSize>
bool ReadBlock(T6DecContext& ctx, const T6VlcTable* tables, int escapeOrder, int contextSet,
               int32_t qp) {
  Pair pairs[kMaxPairs];
  int n;
  bool ok;
  if constexpr (kArithmetic) {
    ok = T6Aec_ReadRunLevel<kSize>(ctx, contextSet, pairs, n);
  } else {
    ok = ReadVlcPairs(ctx, tables, escapeOrder, pairs, n);
  }
  return ok && Place<kSize>(ctx, pairs, n, qp);
}

}  // namespace

template <bool kArithmetic>
bool T6Dec_ReadCoeffs8x8(T6DecContext& ctx, const T6VlcTable* tables, int escapeOrder,
                         uint8_t* dst) {
  if (!ReadBlock<kArithmetic, 8>(ctx, tables, escapeOrder, ctx.fieldPicture ? 2 : 0, ctx.mbQp)) {
    return false;
  }
  ctx.dsp.idct8x8Add(dst, ctx.coeffBuffer, ctx.lumaStride);
  return true;
}

template <bool kArithmetic>
bool T6Dec_ReadCoeffs4x4(T6DecContext& ctx, uint8_t* dst) {
  if (!ReadBlock<kArithmetic, 4>(ctx, T6VlcIntraLuma, 1, ctx.fieldPicture ? 2 : 0, ctx.mbQp)) {
    return false;
  }
  ctx.dsp.idct4x4Add(dst, ctx.coeffBuffer, ctx.lumaStride);
  return true;
}

template <bool kArithmetic>
bool T6Dec_ReadChromaCoeffs(T6DecContext& ctx, int16_t* residual) {
  // The quantiser tables know no negative QP.
  if (ctx.mbQpChroma < 0) return false;
  if (!ReadBlock<kArithmetic, 8>(ctx, T6VlcChroma, 0, ctx.fieldPicture ? 3 : 1, ctx.mbQpChroma)) {
    return false;
  }
  ctx.dsp.idct8x8Chroma(residual, ctx.coeffBuffer, 8);
  return true;
}

template bool T6Dec_ReadCoeffs8x8<false>(T6DecContext&, const T6VlcTable*, int, uint8_t*);
template bool T6Dec_ReadCoeffs8x8<true>(T6DecContext&, const T6VlcTable*, int, uint8_t*);
template bool T6Dec_ReadCoeffs4x4<false>(T6DecContext&, uint8_t*);
template bool T6Dec_ReadCoeffs4x4<true>(T6DecContext&, uint8_t*);
template bool T6Dec_ReadChromaCoeffs<false>(T6DecContext&, int16_t*);
template bool T6Dec_ReadChromaCoeffs<true>(T6DecContext&, int16_t*);

int32_t ChromaQp(const T6DecContext& ctx, int32_t lumaQp) {
  const int64_t t = int64_t{lumaQp} - ctx.qpOffsetLuma;
  // A negative t bypasses the table, so the result can be negative: lumaQp 2 with offsets 5 and 0
  // gives -3.
  return static_cast<int32_t>((t >= 0 ? T6ChromaQpTable[t] : t) + ctx.qpOffsetChroma);
}

template <bool kArithmetic>
bool ReadMbQp(T6DecContext& ctx) {
  int32_t delta = 0;
  // Without a coded delta the QP stays at qpPrev, but SetMbQp still runs to refresh mbQp and
  // mbQpChroma.
  if (ctx.mbCbp != 0 && !ctx.fixedSliceQp) {
    delta = kArithmetic ? T6Aec_ReadQpDelta(ctx) : T6Bits_ReadSe(ctx.bits);
  }
  return SetMbQp(ctx, delta);
}

template bool ReadMbQp<false>(T6DecContext&);
template bool ReadMbQp<true>(T6DecContext&);

bool SetMbQp(T6DecContext& ctx, int32_t delta) {
  // The 64-bit sum keeps a huge delta from overflowing. From qpPrev 30, delta -4 gives 26, where
  // the next delta starts; delta 26 gives 56 and is refused with the state unchanged.
  const int64_t qp = int64_t{ctx.qpPrev} + delta;
  if (qp < 0 || qp > kT6MaxQp) return false;
  ctx.mbQp = ctx.qpPrev = static_cast<int32_t>(qp);
  ctx.mbQpChroma = ChromaQp(ctx, ctx.mbQp);
  return true;
}

}  // namespace zorik::t6
