// Intra macroblocks: 8x8 and 4x4 luma modes with their prediction from the neighbours, the chroma
// mode, the neighbour sample arrays of the kernels, reconstruction and the line stores.
#include <cstring>
#include <utility>

#include "common/simd.h"
#include "t6/context.h"

namespace zorik::t6 {
namespace {

// Bits of mbAvail, one for each neighbouring macroblock that may be predicted from; tests combine
// them, so (avail & (kLeft | kTop)) == (kLeft | kTop) asks for both.
constexpr uint32_t kLeft = 1, kTop = 2, kTopRight = 4, kTopLeft = 8;

// The mode grid is five cells wide: row 0 holds the modes above, column 0 those to the left, and
// rows and columns 1 to 4 the macroblock's own. Cell(1, 1) is 6, its upper neighbour is 6 - 5 = 1
// and its left one 6 - 1 = 5.
constexpr int Cell(int row, int column) { return 5 * row + column; }

// A missing neighbour is -1 and so wins the minimum, which turns the prediction into mode 2: (0,
// 3) gives 0, but (-1, 3) gives 2.
int PredictedMode(int a, int b) {
  const int smaller = std::min(a, b);
  return smaller == -1 ? 2 : smaller;
}

// A mode coded as "the predicted one" or as one of the four others.
template <bool kArithmetic>
int ReadMode(T6DecContext& ctx, int predicted) {
  if constexpr (kArithmetic) {
    if (T6Aec_ReadPredModeFlag(ctx)) return predicted;
    const int remaining = T6Aec_ReadRemIntraMode(ctx);
    return remaining >= predicted ? remaining + 1 : remaining;
  } else {
    // The predicted mode has its own flag, so two bits are enough for the other four. With 2
    // predicted, the values 0 and 1 stand for themselves, while 2 and 3 become 3 and 4.
    if (T6Bits_ReadFlag(ctx.bits)) return predicted;
    const int remaining = static_cast<int>(T6Bits_ReadBits(ctx.bits, 2));
    return remaining >= predicted ? remaining + 1 : remaining;
  }
}

// The modes of the available neighbours above and to the left; only intra macroblocks read them.
void LoadIntraModeNeighbours(T6DecContext& ctx) {
  const uint32_t avail = ctx.mbAvail;
  int32_t* grid = ctx.intraModeGrid;
  const int16_t* rowA = ctx.intraModeRows + 4 * ctx.mbX;
  for (int c = 0; c < 4; ++c) grid[Cell(0, c + 1)] = avail & kTop ? rowA[c] : -1;
  // Column 0 is written only when the left macroblock is missing. Otherwise it keeps what
  // T6Dec_AdaptIntraModes copied there from column 4 of the grid.
  if (!(avail & kLeft)) {
    for (int r = 1; r <= 4; ++r) grid[Cell(r, 0)] = -1;
  }
}

// Stores the coded modes for the neighbours, then adapts the edge modes to missing neighbours.
bool T6Dec_AdaptIntraModes(T6DecContext& ctx, int& chromaMode) {
  int32_t* grid = ctx.intraModeGrid;
  // The stores come before the adaptation below, because column 0 and the two row stores must hold
  // the modes as coded, not their substitutes. Column 4 becomes column 0 for the macroblock to the
  // right.
  for (int r = 1; r <= 4; ++r) grid[Cell(r, 0)] = grid[Cell(r, 4)];
  int16_t* rowA = ctx.intraModeRows + 4 * ctx.mbX;
  // The store holds two rows of 4 * mbWidth modes: first row 4 of each macroblock, read for 4x4
  // blocks, then row 3, read for 8x8 blocks.
  int16_t* rowB = ctx.intraModeRows + 4 * (ctx.mbWidth + ctx.mbX);
  for (int c = 0; c < 4; ++c) {
    rowA[c] = static_cast<int16_t>(grid[Cell(4, c + 1)]);
    rowB[c] = static_cast<int16_t>(grid[Cell(3, c + 1)]);
  }
  bool ok = true;
  // A negative table entry marks a mode that cannot do without the missing neighbour. It is
  // replaced by 0, so that the grid still holds a usable index, and the whole macroblock is
  // reported as refused.
  const auto adapt = [&](int32_t& mode, const int8_t* table) {
    mode = table[mode];
    if (mode < 0) mode = 0, ok = false;
  };
  const bool hasChroma = ctx.chromaFormat != 0;
  if (!(ctx.mbAvail & kLeft)) {
    for (int r = 1; r <= 4; ++r) adapt(grid[Cell(r, 1)], T6LumaModeNoLeft);
    if (hasChroma) adapt(chromaMode, T6ChromaModeNoLeft);
  }
  // With both neighbours missing, the first cell passes through both tables, the second lookup
  // taking the result of the first; the chroma mode does the same.
  if (!(ctx.mbAvail & kTop)) {
    for (int c = 1; c <= 4; ++c) adapt(grid[Cell(1, c)], T6LumaModeNoTop);
    if (hasChroma) adapt(chromaMode, T6ChromaModeNoTop);
  }
  return ok;
}

// The top and left arrays of a luma block at (bx, by) of size n.
void GatherLuma(const T6DecContext& ctx, int bx, int by, int n, uint8_t (&top)[18],
                uint8_t (&left)[18]) {
  // Both arrays have one layout: the corner at 0, the n adjacent samples from 1, their n
  // continuation samples from n + 1, and copies of the last one up to index 17. Every entry is
  // filled whichever neighbours exist.
  const int s = ctx.lumaStride;
  const uint8_t* mb = ctx.mbLuma;
  const uint8_t* topLine = ctx.lumaTopLine + 16 * ctx.mbX;
  const uint32_t avail = ctx.mbAvail;
  const int bcol = bx / n, brow = by / n;
  // The row above the macroblock comes from the line store and not from the picture, where the
  // loop filter may already have changed it. Inside the macroblock the reconstruction is still
  // unfiltered.
  if (by == 0) {
    std::memcpy(top + 1, topLine + bx, n);
  } else {
    std::memcpy(top + 1, mb + (by - 1) * s + bx, n);
  }
  bool aboveRight;
  const uint8_t* aboveRightSamples = nullptr;
  if (by == 0 && bx + n < 16) {
    aboveRight = true, aboveRightSamples = topLine + bx + n;
  } else if (by == 0) {
    aboveRight =
        n == 8 ? (avail & kTopRight) != 0 : (avail & (kTop | kTopRight)) == (kTop | kTopRight);
    // The next macroblock's part of the line still holds the row above, since it is overwritten
    // only once that macroblock has been decoded.
    aboveRightSamples = topLine + 16;
  } else if (n == 8) {
    // Of the two lower 8x8 blocks only the left one has a decoded block above and to its right.
    // For the right one those samples belong to the next macroblock.
    aboveRight = bcol == 0 && brow == 1;
    aboveRightSamples = mb + (by - 1) * s + bx + n;
  } else {
    // Whether the 4x4 block above and to the right precedes this one in decoding order, which
    // finishes each 8x8 quadrant before the next. Row 1, column 1 is false because row 0, column 2
    // lies in the second quadrant. Row 0 is handled above and not looked up.
    static constexpr bool kDone[4][4] = {{false, false, false, false},
                                         {true, false, true, false},
                                         {true, true, true, false},
                                         {true, false, true, false}};
    aboveRight = kDone[brow][bcol];
    aboveRightSamples = mb + (by - 1) * s + bx + n;
  }
  if (aboveRight) {
    std::memcpy(top + n + 1, aboveRightSamples, n);
  } else {
    std::memset(top + n + 1, top[n], n);
  }
  std::memset(top + 2 * n + 1, top[2 * n], 17 - 2 * n);

  // The left macroblock is complete, so samples below the block are real ones down to row 15,
  // which is then repeated. For by = 8 and n = 8, rows 16 to 23 all read row 15.
  if (bx == 0) {
    for (int i = 0; i < 2 * n; ++i) left[1 + i] = ctx.lumaLeftColumn[1 + std::min(by + i, 15)];
  } else {
    for (int i = 0; i < n; ++i) left[1 + i] = mb[(by + i) * s + bx - 1];
    // Only 4x4 blocks in column 2 at rows 0 and 2 find their lower left neighbour decoded, as it
    // lies in the quadrant to the left. Elsewhere the last left sample is repeated.
    const bool belowLeft = n == 4 && bcol == 2 && (brow == 0 || brow == 2);
    for (int i = n; i < 2 * n; ++i) left[1 + i] = belowLeft ? mb[(by + i) * s + bx - 1] : left[n];
  }
  std::memset(left + 2 * n + 1, left[2 * n], 17 - 2 * n);

  int corner;
  if (bx == 0 && by == 0) {
    if (avail & kTopLeft) {
      corner = ctx.lumaCorner;
    } else if ((avail & (kLeft | kTop)) == (kLeft | kTop)) {
      // With both sides present but no corner, the rounded mean of the two nearest samples stands
      // in: 100 above and 103 to the left give 102.
      corner = (top[1] + left[1] + 1) >> 1;
    } else if (avail & kLeft) {
      corner = left[1];
    } else {
      corner = top[1];
    }
  } else if (by == 0) {
    if (avail & kTop) {
      corner = topLine[bx - 1];
    } else {
      // Without the row above, the arrays may need different corners, hence the return before the
      // shared store at the end. A 4x4 block uses the first left sample in both; an 8x8 block
      // gives each array its own first sample. The case of a missing left column mirrors this.
      left[0] = left[1];
      top[0] = n == 4 ? left[1] : top[1];
      return;
    }
  } else if (bx == 0) {
    if (avail & kLeft) {
      corner = ctx.lumaLeftColumn[by];
    } else {
      top[0] = top[1];
      left[0] = n == 4 ? top[1] : left[1];
      return;
    }
  } else {
    corner = mb[(by - 1) * s + bx - 1];
  }
  top[0] = left[0] = static_cast<uint8_t>(corner);
}

// Chroma neighbours are interleaved pairs: the corner in bytes 0 and 1, eight samples of each
// component in 2 to 17, and one continuation pair in 18 and 19. The top array is built in place in
// the line store, whose 20 bytes per macroblock leave room for the extra pairs.
void T6Dec_PrepareChromaNeighbours(T6DecContext& ctx) {
  uint8_t* top = ctx.chromaTopLine + 20 * ctx.mbX;
  uint8_t* left = ctx.chromaLeftColumn;
  const uint32_t avail = ctx.mbAvail;
  const bool lastColumn = ctx.mbX == ctx.mbWidth - 1;
  // The first pair of the upper right macroblock lies at 20 + 2 = 22. Without that macroblock, or
  // in the last column, the last pair of the own part is repeated.
  if (!lastColumn && (avail & (kTop | kTopRight)) == (kTop | kTopRight)) {
    top[18] = top[22], top[19] = top[23];
  } else if ((avail & kTop) || lastColumn) {
    top[18] = top[16], top[19] = top[17];
  }
  left[18] = left[16], left[19] = left[17];
  for (int c = 0; c < 2; ++c) {
    int corner;
    if (avail & kTopLeft) {
      corner = ctx.chromaCorner[c];
    } else if ((avail & (kLeft | kTop)) == (kLeft | kTop)) {
      corner = (left[2 + c] + top[2 + c] + 1) >> 1;
    } else if (avail & kLeft) {
      corner = left[2 + c];
    } else if (avail & kTop) {
      corner = top[2 + c];
    } else {
      // With neither neighbour present the corner bytes keep their old values.
      continue;
    }
    top[c] = left[c] = static_cast<uint8_t>(corner);
  }
}

}  // namespace

// The unfiltered bottom row and right column of the macroblock, for the macroblocks below and to
// its right.
[[gnu::hot]] void StoreMbLines(T6DecContext& ctx) {
  // In locals: the byte stores below could otherwise alias every field of the context.
  const int s = ctx.lumaStride;
  const uint8_t* luma = ctx.mbLuma;
  const uint8_t* chroma = ctx.mbChroma;
  uint8_t* lumaTop = ctx.lumaTopLine + 16 * ctx.mbX;
  uint8_t* chromaTop = ctx.chromaTopLine + 20 * ctx.mbX;
  // The last samples of the old line are the upper left corner for the next macroblock, so they
  // must be saved before the copies below overwrite them.
  ctx.lumaCorner = lumaTop[15];
  ctx.chromaCorner[0] = chromaTop[16], ctx.chromaCorner[1] = chromaTop[17];
  std::memcpy(lumaTop, luma + 15 * s, 16);
  std::memcpy(chromaTop + 2, chroma + 7 * s, 16);
  // The last two samples of each row as one 16-bit lane: the luma keeps its second, the chroma
  // both (Cb, Cr).
  __m128i upper = _mm_setzero_si128(), lower = upper, pairs = upper;
  [&]<int... kRow>(std::integer_sequence<int, kRow...>) {
    const auto word = [](const uint8_t* at) {
      uint16_t value;
      std::memcpy(&value, at, 2);
      return value;
    };
    const uint8_t* lumaRow = luma + 14;
    const uint8_t* chromaRow = chroma + 14;
    ((upper = _mm_insert_epi16(upper, word(lumaRow), kRow), lumaRow += s), ...);
    ((lower = _mm_insert_epi16(lower, word(lumaRow), kRow), lumaRow += s), ...);
    ((pairs = _mm_insert_epi16(pairs, word(chromaRow), kRow), chromaRow += s), ...);
  }
  (std::make_integer_sequence<int, 8>{});
  // Each lane holds samples 14 and 15 of a row, the latter in the high byte, so the shift by 8
  // keeps just the right column: 0x3520 becomes 0x35. Packing puts rows 0 to 7 before 8 to 15.
  // Writing starts at index 1, as readers expect row r at 1 + r.
  simd::Put<16>(ctx.lumaLeftColumn + 1,
                _mm_packus_epi16(_mm_srli_epi16(upper, 8), _mm_srli_epi16(lower, 8)));
  simd::Put<16>(ctx.chromaLeftColumn + 2, pairs);
}

template <bool kArithmetic>
bool FinishMb(T6DecContext& ctx, int mode) {
  // The lines have to be stored before T6Dec_DeblockMb runs, because intra prediction of later
  // macroblocks needs unfiltered samples.
  StoreMbLines(ctx);
  if constexpr (kArithmetic) {
    T6AecMbInfo& info = CurrentAecInfo(ctx);
    info.mbType = mode;
    info.qp = ctx.mbQp;
    if (AecOverrun(ctx)) return false;
  } else {
    // The position may pass the end by up to 64 bits before the macroblock is refused; a refused
    // one is not deblocked.
    if (ctx.bits.bitPos > ctx.bits.bitEnd + 64) return false;
  }
  if (!ctx.loopFilterOff) T6Dec_DeblockMb(ctx, mode);
  return true;
}

// The template body lives in this source file, so both variants are instantiated here for callers
// in other files.
template bool FinishMb<false>(T6DecContext&, int);
template bool FinishMb<true>(T6DecContext&, int);

namespace {

// The intra type, unless the slice loop has read it, and the enhancement layer's flag that the
// macroblock is its base layer enlarged.
template <bool kArithmetic>
bool ReadIntraHeader(T6DecContext& ctx, bool typeRead, int32_t& type, bool& upsampled) {
  type = ctx.mbType;
  if (!typeRead) {
    if constexpr (kArithmetic) {
      type = T6Aec_ReadMbType(ctx);
    } else {
      const uint32_t code = T6Bits_ReadUe(ctx.bits);
      if (code == T6BitReader::kOverlong) return false;
      type = static_cast<int32_t>(code);
    }
  }
  // Also catches codes too large for a signed type, which turn negative in the conversion. Type 0
  // means 4x4 blocks and anything from 1 up means 8x8 blocks.
  if (type < 0) return false;
  upsampled = false;
  // Outside an enhancement slice of a two-layer stream no flag is read, and the macroblock counts
  // as not enlarged.
  if (ctx.twoLayer && ctx.enhancementSlice) {
    if constexpr (kArithmetic) {
      const int flag = T6Aec_ReadEnhMbFlag(ctx);
      if (flag < 0) return false;
      upsampled = flag != 0;
    } else {
      upsampled = T6Bits_ReadFlag(ctx.bits);
    }
  }
  return true;
}

// The four 8x8 modes, each predicted from the blocks above and to the left: in the neighbour
// macroblocks, from column 3 of the left one's grid and row 3 of the upper one's.
template <bool kArithmetic>
void ReadLumaModes8x8(T6DecContext& ctx, bool upsampled) {
  int32_t* grid = ctx.intraModeGrid;
  const int16_t* rowB = ctx.intraModeRows + 4 * (ctx.mbWidth + ctx.mbX);
  if (ctx.mbAvail & kLeft) {
    // The grid still holds the left macroblock here. Its first row may have been adapted after the
    // modes were stored, so a value need not be a coded mode; those above 4 count as 2. This
    // replaces the column 0 that 4x4 blocks would use.
    const int a = grid[Cell(1, 3)] > 4 ? 2 : grid[Cell(1, 3)];
    const int b = grid[Cell(3, 3)] > 4 ? 2 : grid[Cell(3, 3)];
    grid[Cell(1, 0)] = grid[Cell(2, 0)] = a;
    grid[Cell(3, 0)] = grid[Cell(4, 0)] = b;
  }
  if (ctx.mbAvail & kTop) {
    grid[Cell(0, 1)] = grid[Cell(0, 2)] = rowB[0];
    grid[Cell(0, 3)] = grid[Cell(0, 4)] = rowB[2];
  }
  int modes[4];
  for (int q = 0; q < 4; ++q) {
    const int t = q == 0   ? grid[Cell(0, 1)]
                  : q == 1 ? grid[Cell(0, 3)]
                  : q == 2 ? modes[0]
                           : modes[1];
    const int l = q == 0   ? grid[Cell(1, 0)]
                  : q == 1 ? modes[0]
                  : q == 2 ? grid[Cell(3, 0)]
                           : modes[2];
    const int p = PredictedMode(t, l);
    // An enlarged macroblock carries no modes, but takes the predicted ones so that its neighbours
    // have something to predict from.
    modes[q] = upsampled ? p : ReadMode<kArithmetic>(ctx, p);
    const int origin = T6IntraCellOfBlock8x8[q];
    // The mode fills a square of two by two cells, + 1 being the next column and + 5 the next row,
    // so that the stores and the adaptation need not know the block size.
    grid[origin] = grid[origin + 1] = grid[origin + 5] = grid[origin + 6] = modes[q];
  }
}

template <bool kArithmetic>
void ReadLumaModes4x4(T6DecContext& ctx, bool upsampled) {
  int32_t* grid = ctx.intraModeGrid;
  // Decoding order guarantees that the cells above and to the left are filled before a block reads
  // them.
  for (int block = 0; block < 16; ++block) {
    const int k = T6IntraCellOfBlock4x4[block];
    const int p = PredictedMode(grid[k - 5], grid[k - 1]);
    grid[k] = upsampled ? p : ReadMode<kArithmetic>(ctx, p);
  }
}

template <bool kArithmetic>
bool ReadChromaMode(T6DecContext& ctx, bool upsampled, int& chromaMode) {
  chromaMode = 0;
  // Nothing is read for an enlarged macroblock or a picture without chroma; the mode is then 0.
  if (upsampled || ctx.chromaFormat == 0) return true;
  if constexpr (kArithmetic) {
    chromaMode = T6Aec_ReadChromaPredMode(ctx);
    CurrentAecInfo(ctx).chromaMode = chromaMode;
  } else {
    const uint32_t code = T6Bits_ReadUe(ctx.bits);
    if (code > 3) return false;
    chromaMode = static_cast<int>(code);
  }
  return true;
}

// The coded-block pattern into mbCbp, and for 4x4 blocks the pattern of each coded 8x8 block
// into subBlockCbp. An 8x8 type carries its pattern in the type itself.
template <bool kArithmetic>
bool ReadIntraPatterns(T6DecContext& ctx, int32_t type, bool blocks8x8) {
  T6AecMbInfo* info = kArithmetic ? &CurrentAecInfo(ctx) : nullptr;
  uint32_t cbp;
  if constexpr (kArithmetic) {
    cbp = static_cast<uint32_t>(T6Aec_ReadCbp(ctx));
    info->cbp = static_cast<int32_t>(cbp);
    if (cbp == 0) ctx.prevQpDelta = 0;
  } else {
    // Type 1 carries code 0, type 2 code 1 and so on. With chroma format 1 the table has 64 usable
    // codes, making 64 the highest 8x8 type accepted; otherwise 16 codes are allowed. The
    // arithmetic branch reads the pattern separately for both block sizes.
    const uint32_t code = blocks8x8 ? static_cast<uint32_t>(type - 1) : T6Bits_ReadUe(ctx.bits);
    if (ctx.chromaFormat == 1) {
      if (code >= 64) return false;
      cbp = T6CbpTable[code][0];
    } else {
      if (code >= 16) return false;
      cbp = T6CbpTable4[code][0];
    }
  }
  ctx.mbCbp = cbp;
  // Bits 0 to 3 of the pattern stand for the four luma quadrants, bits 4 and 5 for the two chroma
  // components.
  for (int q = 0; q < 4; ++q) {
    ctx.subBlockCbp[q] = 0;
    if (!(cbp >> q & 1)) continue;
    if (blocks8x8) {
      // An 8x8 block is recorded as if all four of its 4x4 blocks were coded, while subBlockCbp
      // stays 0 because ReconstructLuma does not consult it for 8x8 blocks.
      if constexpr (kArithmetic) info->subCbp[q] = 15;
      continue;
    }
    if constexpr (kArithmetic) {
      const int pattern = T6Aec_ReadCbp(ctx);
      info->subCbp[q] = pattern;
      ctx.subBlockCbp[q] = static_cast<uint32_t>(pattern);
    } else {
      const uint32_t code = T6Bits_ReadUe(ctx.bits);
      if (code >= 16) return false;
      ctx.subBlockCbp[q] = T6CbpTable4[code][0];
    }
  }
  return true;
}

// Prediction and residual of the luma blocks in decoding order, each block predicted from the
// reconstruction of those before it; false when a block's coefficients were refused.
template <bool kArithmetic>
bool ReconstructLuma(T6DecContext& ctx, bool blocks8x8, bool upsampled) {
  const int32_t* grid = ctx.intraModeGrid;
  const int s = ctx.lumaStride;
  bool ok = true;
  // The enlarged base layer fills all 16x16 samples at once, so the loop below only has residuals
  // left to do.
  if (upsampled) T6Dec_UpsampleBaseLuma(ctx);
  for (int q = 0; q < 4; ++q) {
    const int qx = 8 * (q & 1), qy = 8 * (q >> 1);
    uint8_t* quadrant = ctx.mbLuma + qx + qy * s;
    if (blocks8x8) {
      if (!upsampled) {
        uint8_t top[18], left[18];
        // Gathered anew just before each block, since the neighbours include the blocks, residual
        // and all, that this loop has just finished.
        GatherLuma(ctx, qx, qy, 8, top, left);
        ctx.dsp.intraLuma8x8[grid[T6IntraCellOfBlock8x8[q]]](quadrant, top, left, s);
      }
      if (ctx.mbCbp >> q & 1) {
        // A refused block does not end the loop: &= still evaluates its right side, so the
        // remaining blocks are predicted and decoded and only the result records the failure.
        ok &= T6Dec_ReadCoeffs8x8<kArithmetic>(ctx, T6VlcIntraLuma, 1, quadrant);
      }
      continue;
    }
    for (int sub = 0; sub < 4; ++sub) {
      const int bx = qx + 4 * (sub & 1), by = qy + 4 * (sub >> 1);
      uint8_t* block = ctx.mbLuma + bx + by * s;
      if (!upsampled) {
        uint8_t top[18], left[18];
        GatherLuma(ctx, bx, by, 4, top, left);
        ctx.dsp.intraLuma4x4[grid[T6IntraCellOfBlock4x4[4 * q + sub]]](block, top, left, s);
      }
      if (ctx.subBlockCbp[q] >> sub & 1) ok &= T6Dec_ReadCoeffs4x4<kArithmetic>(ctx, block);
    }
  }
  return ok;
}

template <bool kArithmetic>
bool ReconstructChroma(T6DecContext& ctx, int chromaMode, bool upsampled) {
  const int s = ctx.lumaStride;
  if (upsampled) {
    T6Dec_UpsampleBaseChroma(ctx);
  } else {
    T6Dec_PrepareChromaNeighbours(ctx);
    ctx.dsp.intraChroma[chromaMode](ctx.mbChroma, ctx.chromaTopLine + 20 * ctx.mbX,
                                    ctx.chromaLeftColumn, s);
  }
  const uint32_t cbp = ctx.mbCbp;
  bool ok = true;
  if (cbp & 16) ok = T6Dec_ReadChromaCoeffs<kArithmetic>(ctx, ctx.chromaResidual);
  // The second component is not read once the first has failed. One call below adds the whole
  // buffer when either bit is set, so a half that was not read must already be zero.
  if (ok && (cbp & 32)) ok = T6Dec_ReadChromaCoeffs<kArithmetic>(ctx, ctx.chromaResidual + 64);
  if (!ok) {
    // Clears whatever was read before the failure, so that it cannot end up in a later macroblock;
    // this one keeps its plain prediction.
    std::memset(ctx.chromaResidual, 0, 128 * sizeof(int16_t));
  } else if (cbp & 48) {
    ctx.dsp.chromaAddResidual(ctx.chromaResidual, ctx.mbChroma, ctx.mbChroma, s, s);
  }
  return ok;
}

// The motion records of an intra macroblock, for the loop filter and the vector prediction of
// later macroblocks.
void T6Dec_ResetMbMotionIntra(T6DecContext& ctx) {
  for (int k = 0; k < 4; ++k) {
    // The four records go to cells 5, 6, 9 and 10, the ones inter prediction reads for its 8x8
    // blocks. The last field tells whether that quadrant has coded coefficients.
    ctx.motionGrid[k < 2 ? 5 + k : 7 + k] = {0, 0, 1, T6MotionRecord::kIntra,
                                             static_cast<uint8_t>(ctx.mbCbp >> k & 1)};
  }
}

}  // namespace

// The steps follow the order of the syntax. Refused syntax returns at once, before any sample of
// the macroblock is written, whereas refused coefficients are noted in ok and the macroblock is
// still finished, so that its lines and motion records are there for its neighbours.
template <bool kArithmetic>
bool T6Dec_DecodeIntraMb(T6DecContext& ctx, bool typeRead) {
  LoadMbNeighbours(ctx);
  LoadIntraModeNeighbours(ctx);
  int32_t type;
  bool upsampled;
  if (!ReadIntraHeader<kArithmetic>(ctx, typeRead, type, upsampled)) return false;
  const bool blocks8x8 = type >= 1;
  if (blocks8x8) {
    ReadLumaModes8x8<kArithmetic>(ctx, upsampled);
  } else {
    ReadLumaModes4x4<kArithmetic>(ctx, upsampled);
  }
  int chromaMode;
  if (!ReadChromaMode<kArithmetic>(ctx, upsampled, chromaMode)) return false;
  // Must come after all modes are read, as it stores them for the neighbours, and before
  // reconstruction, which uses the adapted modes as indices into the kernel tables.
  if (!T6Dec_AdaptIntraModes(ctx, chromaMode)) return false;
  if (!ReadIntraPatterns<kArithmetic>(ctx, type, blocks8x8)) return false;
  // The pattern within an 8x8 type has been used by now, so the context keeps just the block size:
  // 1 for 8x8, 0 for 4x4.
  ctx.mbType = blocks8x8 ? 1 : 0;
  if (!ReadMbQp<kArithmetic>(ctx)) return false;

  bool ok = ReconstructLuma<kArithmetic>(ctx, blocks8x8, upsampled);
  if (ctx.chromaFormat != 0) ok &= ReconstructChroma<kArithmetic>(ctx, chromaMode, upsampled);
  if (!FinishMb<kArithmetic>(ctx, ctx.mbType)) return false;
  T6Dec_ResetMbMotionIntra(ctx);
  return ok;
}

template bool T6Dec_DecodeIntraMb<false>(T6DecContext&, bool);
template bool T6Dec_DecodeIntraMb<true>(T6DecContext&, bool);

}  // namespace zorik::t6
