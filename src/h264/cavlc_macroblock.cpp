// The CAVLC macroblock layer: macroblock_layer() of H.264 7.3.5 with the residual blocks of
// 7.3.5.3.2 and the codes of 9.2. Levels are placed unscaled; reconstruction scales them.
#include <algorithm>
#include <bit>
#include <cstring>

#include "common/arithmetic.h"
#include "common/cavlc_levels.h"
#include "common/cavlc_tables.h"
#include "common/compiler.h"
#include "h264/hidden_data.h"
#include "h264/macroblock.h"
#include "h264/mb_types.h"
#include "h264/scan_tables.h"

namespace zorik::h264 {

namespace {

// The level_prefix beyond which a stream is damaged: 9.2.2.1 allows larger prefixes only for
// bit depths above 8.
constexpr int kMaxLevelPrefix = 19;

// residual_block_cavlc() of 7.3.5.3.2: each level handed to `place(index, level)` with its scan
// index counted from the block's first coded position. Returns TotalCoeff, or -1.
template <typename Place>
ZORIK_ALWAYS_INLINE int H264Dec_CavlcResidualBlock(BitReader& bits, int nC, int maxNumCoeff,
                                                   Place&& place) {
  const int token = ReadCoeffToken(bits, nC);
  if (token == VlcEntry::kInvalid) return -1;
  const int totalCoeff = CoeffTokenTotal(token), trailingOnes = CoeffTokenTrailingOnes(token);
  if (totalCoeff == 0) return 0;
  if (totalCoeff > maxNumCoeff || trailingOnes > totalCoeff) return -1;
  int level[16];
  if (!ReadCavlcLevels<kMaxLevelPrefix>(bits, totalCoeff, trailingOnes, level)) return -1;
  // total_zeros and the run_before codes come from one window while it holds the longest code.
  constexpr int kLongestZerosCode = 11;
  uint64_t window = bits.Window();
  int used = 0;
  int zerosLeft = 0;
  if (totalCoeff < maxNumCoeff) {
    const Vlc& vlc =
        nC == -1 ? kChromaDcTotalZerosVlc[totalCoeff - 1] : kTotalZerosVlc[totalCoeff - 1];
    const VlcEntry entry = vlc.Lookup(window);
    zerosLeft = entry.value;
    used = entry.length;
    if (zerosLeft == VlcEntry::kInvalid || totalCoeff + zerosLeft > maxNumCoeff) return -1;
  }
  int position = totalCoeff + zerosLeft - 1;
  for (int i = 0; i < totalCoeff; ++i) {
    place(position, level[i]);
    if (i == totalCoeff - 1) break;
    int run = 0;
    if (zerosLeft > 0) {
      if (used > BitReader::kWindowBits - kLongestZerosCode) {
        bits.Skip(used);
        window = bits.Window();
        used = 0;
      }
      const VlcEntry entry = kRunBeforeVlc[std::min(zerosLeft, 7) - 1].Lookup(window << used);
      run = entry.value;
      used += entry.length;
      if (run == VlcEntry::kInvalid || run > zerosLeft) return -1;
    }
    zerosLeft -= run;
    position -= run + 1;
  }
  bits.Skip(used);
  return totalCoeff;
}

// TotalCoeff of the luma 4x4 blocks on a grid of 5 x 5, entry 5 * (y + 1) + x + 1 for block
// (x, y), whose first row and column hold the neighbouring macroblocks' counts, -64 where a
// macroblock is not available. The sum of two entries then gives nC (9.2.1) without a test: the
// mean of two counts, one count alone (the sum less 64, modulo 32), or 0 for none.
class LumaCountGrid {
 public:
  explicit LumaCountGrid(const Neighbours& n) {
    std::memset(counts_, 0, sizeof(counts_));
    for (int i = 0; i < 4; ++i) {
      counts_[Entry(-1, i)] = n.left ? static_cast<int8_t>(n.left->totalCoeff[4 * i + 3]) : kNone;
      counts_[Entry(i, -1)] = n.top ? static_cast<int8_t>(n.top->totalCoeff[12 + i]) : kNone;
    }
  }

  // By the block's entry (kLumaBlocks).
  ZORIK_ALWAYS_INLINE int Nc(int entry) const {
    const int sum = counts_[entry - 1] + counts_[entry - 5];
    return sum >= 0 ? (sum + 1) >> 1 : sum & 31;
  }
  ZORIK_ALWAYS_INLINE void Set(int entry, int total) {
    counts_[entry] = static_cast<int8_t>(total);
  }

 private:
  static constexpr int8_t kNone = -64;
  static constexpr int Entry(int bx, int by) { return 5 * (by + 1) + bx + 1; }

  int8_t counts_[25];
};

int ChromaCount(const Neighbours& n, const Macroblock& mb, int component, int bx, int by) {
  const int base = 16 + 4 * component;
  if (bx < 0) return n.left ? n.left->totalCoeff[base + 2 * by + 1] : -1;
  if (by < 0) return n.top ? n.top->totalCoeff[base + 2 + bx] : -1;
  return mb.totalCoeff[base + 2 * by + bx];
}

int PredictNc(int a, int b) {
  if (a >= 0 && b >= 0) return (a + b + 1) >> 1;
  if (a >= 0) return a;
  if (b >= 0) return b;
  return 0;
}

struct ResidualContext {
  H264ThreadCtx& ctx;
  Macroblock& mb;
  const Neighbours& n;
};

// The 4x4 blocks of the quadrants that the luma pattern names, in decoding order; AC blocks (of
// Intra 16x16) hold 15 levels from scan position 1 on.
template <bool kAc>
ZORIK_ALWAYS_INLINE bool H264Dec_CavlcResidualLuma4x4(ResidualContext& r) {
  BitReader& bits = r.ctx.bits;
  Macroblock& mb = r.mb;
  const uint8_t* scan = Scan4x4(r.ctx) + (kAc ? 1 : 0);
  LumaCountGrid counts(r.n);
  for (unsigned quadrants = mb.cbp & 15u; quadrants != 0; quadrants &= quadrants - 1) {
    const int q = std::countr_zero(quadrants);
    for (int k = 0; k < 4; ++k) {
      const LumaBlock& where = kLumaBlocks[4 * q + k];
      int16_t* block = mb.luma + 16 * where.raster;
      const int total = H264Dec_CavlcResidualBlock(
          bits, counts.Nc(where.gridEntry), kAc ? 15 : 16,
          [&](int index, int level) { block[scan[index]] = static_cast<int16_t>(level); });
      if (total < 0) return false;
      counts.Set(where.gridEntry, total);
      mb.totalCoeff[where.raster] = static_cast<uint8_t>(total);
    }
  }
  return true;
}

// The 8x8 blocks of the quadrants that the luma pattern names, each read as four 4x4 blocks whose
// levels interleave (7.3.5.3.2) and which keep a count each.
ZORIK_ALWAYS_INLINE bool H264Dec_CavlcResidual8x8(ResidualContext& r) {
  BitReader& bits = r.ctx.bits;
  Macroblock& mb = r.mb;
  const uint8_t* scan = Scan8x8(r.ctx);
  LumaCountGrid counts(r.n);
  for (unsigned quadrants = mb.cbp & 15u; quadrants != 0; quadrants &= quadrants - 1) {
    const int q = std::countr_zero(quadrants);
    int16_t* block = mb.luma + 64 * q;
    for (int k = 0; k < 4; ++k) {
      const LumaBlock& where = kLumaBlocks[4 * q + k];
      const int total = H264Dec_CavlcResidualBlock(
          bits, counts.Nc(where.gridEntry), 16,
          [&](int index, int level) { block[scan[4 * index + k]] = static_cast<int16_t>(level); });
      if (total < 0) return false;
      counts.Set(where.gridEntry, total);
      mb.totalCoeff[where.raster] = static_cast<uint8_t>(total);
    }
  }
  return true;
}

// The DC levels of an Intra 16x16 macroblock, with the nC of its first 4x4 block.
ZORIK_ALWAYS_INLINE bool ReadLumaDc(ResidualContext& r) {
  Macroblock& mb = r.mb;
  const uint8_t* scan = Scan4x4(r.ctx);
  const int nC = LumaCountGrid(r.n).Nc(kLumaBlocks[0].gridEntry);
  return H264Dec_CavlcResidualBlock(r.ctx.bits, nC, 16, [&](int index, int level) {
           mb.lumaDc[scan[index]] = static_cast<int16_t>(level);
         }) >= 0;
}

// The 2x2 DC levels of Cb and Cr; each block's DC level stands in its entry 0.
ZORIK_ALWAYS_INLINE bool ReadChromaDc(ResidualContext& r) {
  for (int c = 0; c < 2; ++c) {
    int16_t* blocks = r.mb.chroma[c];
    const int total = H264Dec_CavlcResidualBlock(r.ctx.bits, -1, 4, [&](int index, int level) {
      blocks[16 * index] = static_cast<int16_t>(level);
    });
    if (total < 0) return false;
  }
  return true;
}

// The AC levels of Cb blocks 0-3, then of Cr blocks 0-3, with the syndromes of the hidden data.
ZORIK_ALWAYS_INLINE bool H264Dec_CavlcResidualChroma(ResidualContext& r) {
  BitReader& bits = r.ctx.bits;
  Macroblock& mb = r.mb;
  const uint8_t* scan = Scan4x4(r.ctx) + 1;
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 4; ++k) {
      const int bx = k & 1, by = k >> 1;
      const int nC =
          PredictNc(ChromaCount(r.n, mb, c, bx - 1, by), ChromaCount(r.n, mb, c, bx, by - 1));
      int16_t* block = mb.chroma[c] + 16 * k;
      uint8_t syndrome = 0;
      const int total = H264Dec_CavlcResidualBlock(bits, nC, 15, [&](int index, int level) {
        const int position = scan[index];
        block[position] = static_cast<int16_t>(level);
        if (level & 1) syndrome ^= SyndromeTerm(position);
      });
      if (total < 0) return false;
      mb.totalCoeff[16 + 4 * c + k] = static_cast<uint8_t>(total);
      mb.syndromes[4 * c + k] = syndrome;
    }
  }
  return true;
}

// residual() of 7.3.5.3: luma, then chroma DC and AC as the pattern says.
bool ReadResidual(ResidualContext& r) {
  Macroblock& mb = r.mb;
  bool read;
  if (mb.kind == kMbI16x16) {
    read = ReadLumaDc(r) && H264Dec_CavlcResidualLuma4x4<true>(r);
  } else if (mb.transform8x8) {
    read = H264Dec_CavlcResidual8x8(r);
  } else {
    read = H264Dec_CavlcResidualLuma4x4<false>(r);
  }
  const int chromaCbp = mb.cbp >> 4;
  if (!read || chromaCbp == 0) return read;
  return ReadChromaDc(r) && (chromaCbp < 2 || H264Dec_CavlcResidualChroma(r));
}

// te(v) for a ref_idx of a list with `size` entries.
ZORIK_ALWAYS_INLINE bool ReadRefIdx(BitReader& bits, uint32_t size, int8_t& refIdx) {
  if (size <= 1) {
    refIdx = 0;
  } else if (size == 2) {
    refIdx = bits.ReadFlag() ? 0 : 1;
  } else {
    uint32_t value = 0;
    if (!bits.ReadUe(value, size - 1)) return false;
    refIdx = static_cast<int8_t>(value);
  }
  return true;
}

// Each component keeps its low 16 bits: the vector is the 16-bit sum of prediction and mvd.
ZORIK_ALWAYS_INLINE bool ReadMvd(BitReader& bits, int16_t (&mvd)[2]) {
  for (int16_t& component : mvd) component = static_cast<int16_t>(bits.ReadSe());
  return true;
}

// The motion syntax elements in CAVLC.
struct CavlcMotionReader {
  BitReader& bits;
  const SliceHeader& header;

  bool SubType(bool isB, uint8_t& type) { return bits.ReadUe(type, isB ? 12 : 3); }
  bool RefIdx(int list, int /*bx*/, int /*by*/, int8_t& refIdx) {
    return ReadRefIdx(bits, header.numRefIdxActive[list], refIdx);
  }
  bool Mvd(int /*list*/, int /*bx*/, int /*by*/, int /*width*/, int /*height*/, int16_t (&mvd)[2]) {
    return ReadMvd(bits, mvd);
  }
};

// mb_pred() or sub_mb_pred() of a coded P or B macroblock of mb_type `mbType`, or the derived
// motion of B_Direct_16x16.
bool H264Dec_DecodeInterMotionCavlc(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n,
                                    MbMotion& motion, uint32_t mbType) {
  mb.kind = kMbInter;
  CavlcMotionReader reader{ctx.bits, ctx.header};
  if (ctx.header.type == SliceType::kP) {
    mb.partition = kPTypes[mbType].partition;
    return ReadInterMotion(ctx, mb, n, motion, kPTypes[mbType], /*ref0=*/mbType == 4, reader);
  }
  if (mbType == 0) {
    PredictWholeDirect(ctx, mb, n, motion);
    return true;
  }
  mb.partition = kBTypes[mbType].partition;
  return ReadInterMotion(ctx, mb, n, motion, kBTypes[mbType], false, reader);
}

// pcm_sample_luma and pcm_sample_chroma after the alignment; every block counts 16 coefficients.
bool ReadPcmSamples(BitReader& bits, Macroblock& mb) {
  mb.kind = kMbPcm;
  bits.AlignToByte();
  for (uint8_t& sample : mb.pcm) sample = static_cast<uint8_t>(bits.Read(8));
  std::fill(std::begin(mb.totalCoeff), std::end(mb.totalCoeff), 16);
  return !bits.Overrun();
}

// The prediction of an I_NxN or Intra 16x16 macroblock: transform_size_8x8_flag and the modes of
// I_NxN, then intra_chroma_pred_mode.
bool ReadIntraPrediction(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n, int mbType) {
  BitReader& bits = ctx.bits;
  SetIntraMbType(mb, mbType);
  if (mb.kind == kMbI4x4) {
    if (ctx.active.pps->transform8x8Mode && bits.ReadFlag()) {
      mb.kind = kMbI8x8;
      mb.transform8x8 = true;
    }
    ReadIntraPredModes(ctx, n, mb, [&](int predicted) {
      if (bits.ReadFlag()) return predicted;
      const int remaining = static_cast<int>(bits.Read(3));
      return remaining < predicted ? remaining : remaining + 1;
    });
  } else {
    // Intra16x16PredMode 0 (vertical) and 3 (plane) need the row above, 1 (horizontal) the
    // macroblock to the left; the first row has neither above, its first macroblock neither.
    const int predMode = (mbType - 1) % 4;
    if (mb.y == 0 && (predMode == 0 || predMode == 3)) return false;
    if (mb.y == 0 && mb.x == 0 && predMode == 1) return false;
  }
  uint32_t chromaMode = 0;
  if (!bits.ReadUe(chromaMode, 3)) return false;
  mb.chromaMode = static_cast<uint8_t>(chromaMode);
  return true;
}

// coded_block_pattern by me(v) (Table 9-4), and transform_size_8x8_flag of an inter macroblock.
bool ReadCodedBlockPattern(H264ThreadCtx& ctx, Macroblock& mb) {
  uint32_t code = 0;
  if (!ctx.bits.ReadUe(code, 47)) return false;
  mb.cbp = kCodedBlockPatternFromCode[code][mb.kind == kMbInter ? 1 : 0];
  if (MayUse8x8Transform(ctx, mb)) mb.transform8x8 = ctx.bits.ReadFlag();
  return true;
}

}  // namespace

bool H264Dec_DecodeMbCavlc(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n,
                           MbMotion& motion, int32_t& skipRun) {
  BitReader& bits = ctx.bits;
  const SliceType type = ctx.header.type;
  BeginMacroblock(mb, motion);
  if (type != SliceType::kI) {
    if (skipRun < 0) {
      skipRun = static_cast<int32_t>(std::min<uint32_t>(bits.ReadUe(), INT32_MAX));
    }
    if (skipRun > 0) {
      --skipRun;
      PredictSkippedMotion(ctx, mb, n, motion);
      return true;
    }
    skipRun = -1;
  }
  // mb_type: the inter types of P and B slices come first, then the intra types of Table 7-11.
  const uint32_t mbType = bits.ReadUe();
  const uint32_t firstIntra = type == SliceType::kP ? 5 : type == SliceType::kB ? 23 : 0;
  if (mbType < firstIntra) {
    if (!H264Dec_DecodeInterMotionCavlc(ctx, mb, n, motion, mbType)) return false;
  } else {
    const uint32_t intraType = mbType - firstIntra;
    if (intraType > 25) return false;
    motion.intra = 1;
    if (intraType == 25) return ReadPcmSamples(bits, mb);
    if (!ReadIntraPrediction(ctx, mb, n, static_cast<int>(intraType))) return false;
  }
  if (mb.kind != kMbI16x16 && !ReadCodedBlockPattern(ctx, mb)) return false;
  if (mb.cbp == 0 && mb.kind != kMbI16x16) return true;
  // Reduced first, as the formula allows: the syntax carries any 32-bit delta.
  AddQpDelta(mb, bits.ReadSe() % 52);
  ResidualContext r{ctx, mb, n};
  return ReadResidual(r);
}

}  // namespace zorik::h264
