// The macroblock loops of I and P slices: region labels, skip runs, slice ends, neighbour
// availability and the rebuild of an uncoded background.
#include <cstring>

#include "common/compiler.h"
#include "t6/context.h"

namespace zorik::t6 {
namespace {

constexpr int kResultFailed = 0, kResultMore = 1, kResultComplete = 2;
// Bits of mbAvail, one for each neighbour that the current macroblock may use.
constexpr uint32_t kLeft = 1, kTop = 2, kTopRight = 4, kTopLeft = 8;

int Rows(const T6DecContext& ctx) { return ctx.mbHeight >> ctx.fieldPicture; }

// The motion grid's step to the next macroblock, then its position and availability.
void T6Dec_UpdateMbNeighbours(T6DecContext& ctx) {
  // The grid has four entries to a row: entries 5, 6, 9 and 10 are the current macroblock, row 0
  // lies above it and column 0 to its left. The right column becomes the left neighbour of the
  // next macroblock.
  T6MotionRecord* grid = ctx.motionGrid;
  T6MotionRecord* top = ctx.topMotionRow + 2 * ctx.mbX;
  grid[0] = grid[2], grid[4] = grid[6], grid[8] = grid[10];
  // top[1] must be saved as the next macroblock's top-left neighbour before the line below
  // replaces it with this macroblock's bottom row, which serves the row underneath.
  grid[0] = top[1];
  top[0] = grid[9], top[1] = grid[10];

  // The address is mbY * mbWidth + mbX, so only the step past a row's end can leave the frame.
  int32_t address = ctx.mbAddr + 1;
  int x = ctx.mbX + 1, y = ctx.mbY;
  if (x == ctx.mbWidth) {
    x = 0, ++y;
    // In a frame of 120 by 68 macroblocks the step past 8159 stays at 8159. The loops end on mbY,
    // which still moves on.
    address = std::min(address, ctx.mbWidth * ctx.mbHeight - 1);
    grid[0] = grid[4] = grid[8] = kT6NeutralMotion;
    for (int r = 1; r <= 4; ++r) ctx.intraModeGrid[5 * r] = -1;
  }
  ctx.mbAddr = address, ctx.mbX = x, ctx.mbY = y;
  // Past the last row there is no macroblock to describe, and the label lookups below would use a
  // clamped address.
  if (y >= Rows(ctx)) return;

  const int w = ctx.mbWidth, sx = ctx.sliceStartX, sy = ctx.sliceStartY;
  uint32_t avail;
  // A neighbour counts only if it lies at or after the slice start. With sx = 5, in the second
  // row, x = 4 sees just the left and the top right, which is the slice's first macroblock; x = 5
  // gains the top, but its top left comes before the slice.
  if (y == sy) {
    avail = x > sx ? kLeft : 0;
  } else if (y == sy + 1 && x < sx) {
    avail = (x > 0 ? kLeft : 0) | (x == sx - 1 && x < w - 1 ? kTopRight : 0);
  } else if (y == sy + 1) {
    avail = (x > 0 ? kLeft : 0) | kTop | (x < w - 1 ? kTopRight : 0) | (x > sx ? kTopLeft : 0);
  } else {
    avail = (x > 0 ? kLeft : 0) | kTop | (x < w - 1 ? kTopRight : 0) | (x > 0 ? kTopLeft : 0);
  }
  // With region labels a neighbour must also carry the same label. The position tests come first
  // so that the lookup does not leave the row or the map.
  if (ctx.sliceLabels) {
    const int32_t a = ctx.mbAddr, label = RegionLabel(ctx, a);
    if (!(x > 0 && RegionLabel(ctx, a - 1) == label)) avail &= ~kLeft;
    if (!(y > 0 && RegionLabel(ctx, a - w) == label)) avail &= ~kTop;
    if (!(x < w - 1 && y > 0 && RegionLabel(ctx, a - w + 1) == label)) avail &= ~kTopRight;
    if (!(x > 0 && y > 0 && RegionLabel(ctx, a - w - 1) == label)) avail &= ~kTopLeft;
  }
  ctx.mbAvail = avail;
}

// A macroblock of another region: only the corner samples of the next one move on.
void PassMb(T6DecContext& ctx) {
  ctx.lumaCorner = ctx.lumaTopLine[16 * ctx.mbX + 15];
  ctx.chromaCorner[0] = ctx.chromaTopLine[20 * ctx.mbX + 16];
  ctx.chromaCorner[1] = ctx.chromaTopLine[20 * ctx.mbX + 17];
}

// The count of decoded macroblocks that completes the slice's region; -1 for none. Constant while
// the loops test it.
int64_t RegionEnd(const T6DecContext& ctx) {
  if (ctx.roiIndex < 0 || ctx.roiIndex > ctx.roiCount) return -1;
  return uint32_t(ctx.roiCumMbs[ctx.roiIndex]) << (2 * ctx.enhancementSlice);
}

// Takes the position of the last macroblock handled, since ctx has already stepped on. The
// progress it stores lets ReadPictureStructure recognise a bottom field: with 120 by 34
// macroblocks in a field, the last one of the bottom field gives 4080 + 4080 = 8160.
int FinishSlice(T6DecContext& ctx, int x, int y) {
  ctx.layerProgress[ctx.enhancementSlice] =
      y * ctx.mbWidth + x + 1 + (ctx.bottomField ? ctx.mbWidth * Rows(ctx) : 0);
  if (!ctx.roiEnabled) {
    return x == ctx.mbWidth - 1 && y == Rows(ctx) - 1 ? kResultComplete : kResultMore;
  }
  // Slices of regions do not end in raster order, so the last position proves nothing and the
  // decoded count decides. It runs on through both fields: one field's worth completes the top,
  // twice that the bottom.
  const uint32_t all = ctx.mbWidth * Rows(ctx);
  const bool complete = ctx.mbDecoded == all || (ctx.fieldPicture && ctx.mbDecoded == 2 * all);
  return complete ? kResultComplete : kResultMore;
}

// The loops stay apart from the slice and picture set-up, so that their hot paths lie together;
// that of P slices, and the stages of every macroblock, lie with the rest of the macroblock path.
template <bool kArithmetic>
ZORIK_NO_INLINE int DecodeI(T6DecContext& ctx) {
  const int64_t regionEnd = RegionEnd(ctx);
  while (ctx.mbY < Rows(ctx)) {
    // Kept for FinishSlice, as the neighbour update moves mbX and mbY on before the end is tested.
    const int x = ctx.mbX, y = ctx.mbY;
    bool end = false;
    if (RegionLabel(ctx, ctx.mbAddr) != ctx.sliceRoiLabel) [[unlikely]] {
      PassMb(ctx);
    } else {
      if constexpr (kArithmetic) StartAecMbInfo(ctx);
      if (!T6Dec_DecodeIntraMb<kArithmetic>(ctx, false)) [[unlikely]]
        return kResultFailed;
      ++ctx.mbDecoded;
      // The end flag follows each decoded macroblock in the arithmetic stream; macroblocks of
      // other regions carry none.
      if constexpr (kArithmetic) end = T6Aec_ReadEndOfSlice(ctx) != 0;
    }
    T6Dec_UpdateMbNeighbours(ctx);
    if (ctx.bits.bitPos >= ctx.bits.bitEnd || ctx.mbDecoded == regionEnd || end)
      return FinishSlice(ctx, x, y);
  }
  return kResultComplete;
}

template <bool kArithmetic>
[[gnu::hot]] ZORIK_NO_INLINE int DecodeP(T6DecContext& ctx) {
  const bool uncodedBackground =
      ctx.enhancementSlice ? ctx.uncodedBackgroundEnh : ctx.uncodedBackgroundBase;
  const int64_t regionEnd = RegionEnd(ctx);
  // -1 means that a run must be read next, a positive value counts macroblocks still to skip, and
  // 0 means that a coded macroblock follows. A run of 2 gives two skips, then a type, then -1
  // again. Arithmetic slices leave it at -1.
  int64_t skipRun = -1;
  bool background = false;
  while (ctx.mbY < Rows(ctx)) {
    const int x = ctx.mbX, y = ctx.mbY;
    bool end = false;
    if (RegionLabel(ctx, ctx.mbAddr) != ctx.sliceRoiLabel) [[unlikely]] {
      PassMb(ctx);
    } else {
      bool ok;
      if (background) [[unlikely]] {
        ok = T6Dec_RebuildUncodedMb(ctx);
      } else {
        bool skipped;
        uint32_t type = 0;
        if constexpr (kArithmetic) {
          StartAecMbInfo(ctx);
          skipped = T6Aec_ReadSkipRun(ctx) != 0;
          if (!skipped) type = static_cast<uint32_t>(T6Aec_ReadMbType(ctx));
        } else {
          if (skipRun < 0) {
            const uint32_t run = T6Bits_ReadUe(ctx.bits);
            if (run == T6BitReader::kOverlong) return kResultFailed;
            skipRun = run;
          }
          skipped = skipRun > 0;
          if (skipped) {
            --skipRun;
          } else {
            skipRun = -1;
            type = T6Bits_ReadUe(ctx.bits);
            if (type == T6BitReader::kOverlong) return kResultFailed;
          }
        }
        if (skipped) {
          // A skipped macroblock is decoded as type 6 without any type being read.
          ok = T6Dec_DecodeInterMb<kArithmetic>(ctx, 6);
        } else if (type < 4) {
          // Types 0 to 3 are inter and become 2 to 5; from 4 on they are intra and count from 0
          // again, so 5 becomes 1.
          ctx.mbType = static_cast<int32_t>(type + 2);
          ok = T6Dec_DecodeInterMb<kArithmetic>(ctx, ctx.mbType);
        } else {
          ctx.mbType = static_cast<int32_t>(type - 4);
          ok = T6Dec_DecodeIntraMb<kArithmetic>(ctx, true);
        }
        if constexpr (kArithmetic) {
          if (ok) end = T6Aec_ReadEndOfSlice(ctx) != 0;
        }
      }
      if (!ok) [[unlikely]]
        return kResultFailed;
      ++ctx.mbDecoded;
    }
    T6Dec_UpdateMbNeighbours(ctx);
    // The background pass reads no bits, so the end tests do not apply; it runs to the last row.
    if (background) continue;
    const bool dataEnd = ctx.bits.bitPos >= ctx.bits.bitEnd || ctx.mbDecoded == regionEnd;
    // A skip run may outlast the data. If the last code is a run of 3, the bits are used up at
    // once, yet two more macroblocks must be skipped before the slice ends.
    if (!((dataEnd && skipRun <= 0) || end)) continue;
    if (uncodedBackground) {
      // After the last region the loop starts over at macroblock 0 with label 0. It then passes
      // over the regions and rebuilds what lies outside them, so the picture is filled without
      // further slice data.
      if (ctx.roiIndex + 1 == ctx.roiCount && ctx.sliceRoiLabel > 0) {
        background = true;
        ctx.sliceRoiLabel = 0;
        ctx.mbX = ctx.mbY = ctx.mbAddr = ctx.sliceStartX = ctx.sliceStartY = ctx.roiIndex = 0;
        continue;
      }
      // The next slice belongs to the next region, and RegionEnd will look up its count.
      ++ctx.roiIndex;
    }
    return FinishSlice(ctx, x, y);
  }
  // Called for the progress it records; the picture is complete whatever it returns.
  if (background) FinishSlice(ctx, ctx.mbWidth - 1, Rows(ctx) - 1);
  return kResultComplete;
}

}  // namespace

// Clears what an earlier slice left behind. In the 5 by 5 mode grid, row 0 and column 0 hold the
// neighbours and -1 means no mode; the current motion entries get the slice-start mark as their
// reference.
void ResetSliceNeighbours(T6DecContext& ctx) {
  int32_t* grid = ctx.intraModeGrid;
  for (int i = 0; i < 5; ++i) grid[i] = grid[5 * i] = -1;
  std::fill(ctx.intraModeRows, ctx.intraModeRows + 8 * ctx.mbWidth, int16_t{-1});
  ctx.motionGrid[0] = ctx.motionGrid[4] = ctx.motionGrid[8] = kT6NeutralMotion;
  T6MotionRecord start = kT6NeutralMotion;
  start.ref = T6MotionRecord::kSliceStart;
  ctx.motionGrid[5] = ctx.motionGrid[6] = ctx.motionGrid[9] = ctx.motionGrid[10] = start;
  std::fill(ctx.topMotionRow, ctx.topMotionRow + 2 * ctx.mbWidth, kT6NeutralMotion);
}

int T6Dec_DecodeISliceData(T6DecContext& ctx) {
  if (ctx.mbY >= Rows(ctx)) return kResultComplete;
  return ctx.aecEnabled ? DecodeI<true>(ctx) : DecodeI<false>(ctx);
}

int T6Dec_DecodePSliceData(T6DecContext& ctx) {
  if (ctx.mbY >= Rows(ctx)) return kResultComplete;
  return ctx.aecEnabled ? DecodeP<true>(ctx) : DecodeP<false>(ctx);
}

// The offsets leave out the bottom field's shift, so they can be added to reference planes, which
// carry a shift of their own. For macroblock (2, 1) of a frame, luma is at 64 + 56 * s and chroma
// at 64 + 28 * s.
void T6Dec_SetMbPointers(T6DecContext& ctx) {
  const int32_t s = ctx.lumaStride;
  const int f = ctx.fieldPicture;
  ctx.mbLumaOffset = 32 + 16 * ctx.mbX + (16 * ctx.mbY + 20 * (2 - f)) * s;
  ctx.mbChromaOffset = 32 + 16 * ctx.mbX + (8 * ctx.mbY + 10 * (2 - f)) * s;
  const T6Planes& planes = ctx.curPicture->layer[ctx.enhancementSlice];
  const int32_t lumaShift = ctx.bottomField ? (ctx.codedHeight / 2 + 40) * s : 0;
  const int32_t chromaShift = ctx.bottomField ? (ctx.codedHeight / 4 + 20) * s : 0;
  ctx.mbLuma = planes.luma + ctx.mbLumaOffset + lumaShift;
  ctx.mbChroma = planes.chroma + ctx.mbChromaOffset + chromaShift;
}

// Expects the left and top-left entries from the last T6Dec_UpdateMbNeighbours. It loads the row
// above, then puts neutral motion over what mbAvail rules out, so prediction needs no test of its
// own.
[[gnu::hot]] void LoadMbNeighbours(T6DecContext& ctx) {
  T6Dec_SetMbPointers(ctx);
  const uint32_t avail = ctx.mbAvail;
  T6MotionRecord* motion = ctx.motionGrid;
  const T6MotionRecord* top = ctx.topMotionRow + 2 * ctx.mbX;
  motion[1] = top[0], motion[2] = top[1], motion[3] = top[2];
  if (!(avail & kTop)) motion[1] = motion[2] = kT6NeutralMotion;
  if (!(avail & kTopRight)) motion[3] = kT6NeutralMotion;
  if (!(avail & kTopLeft)) motion[0] = kT6NeutralMotion;
  if (!(avail & kLeft)) motion[4] = motion[8] = kT6NeutralMotion;
}

bool T6Dec_RebuildUncodedMb(T6DecContext& ctx) {
  T6Dec_SetMbPointers(ctx);
  if (ctx.enhancementSlice && !ctx.fieldPicture) {
    T6Dec_UpsampleBaseLuma(ctx);
    T6Dec_UpsampleBaseChroma(ctx);
    return true;
  }
  // Index 1 of a field list is the field of the same parity in the previous picture: the top field
  // lists that picture's bottom first, the bottom field lists its own top first. For frames index
  // 0 is the previous picture.
  const uint32_t k = ctx.fieldPicture ? 1 : 0;
  const T6Structure wanted = ctx.fieldPicture ? T6Structure::kField : T6Structure::kFrame;
  if (k >= ctx.refCount) return false;
  const T6Reference& ref = ctx.refs[k];
  // A reference of the other structure has a different row layout, so the same offset would hit
  // the wrong samples; kUnknown is let through.
  if (ref.structure != wanted && ref.structure != T6Structure::kUnknown) return false;
  const int32_t s = ctx.lumaStride;
  CopyPlane(ref.planes.luma + ctx.mbLumaOffset, s, ctx.mbLuma, s, 16, 16);
  CopyPlane(ref.planes.chroma + ctx.mbChromaOffset, s, ctx.mbChroma, s, 16, 8);
  return true;
}

}  // namespace zorik::t6
