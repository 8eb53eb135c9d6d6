// Prediction unit syntax (H.265 7.3.8.6, 7.3.8.9), the transform tree and unit (7.3.8.8,
// 7.3.8.10), and intra prediction of each transform block.
#include <algorithm>
#include <cstring>

#include "hevc/slice_decoder.h"

namespace zorik::hevc {
namespace {

// The motion of a prediction block into the blocks it covers: one row is made once and copied
// whole, in pieces of a fixed size.
template <int kCount>
void FillMotionRows(HevcPuMotion* first, int stride, int rows, const HevcPuMotion& motion) {
  HevcPuMotion row[kCount];
  for (HevcPuMotion& block : row) block = motion;
  // The stride counts blocks, not bytes, so each step moves one row down the picture's motion
  // grid.
  for (int y = 0; y < rows; ++y) std::memcpy(first + y * stride, row, sizeof(row));
}

// The blocks of a luma transform block with coefficients, for the deblocking strengths.
template <int kBlocks>
void MarkCodedLuma(BlockInfo* first, int stride) {
  for (int y = 0; y < kBlocks; ++y) {
    for (int k = 0; k < kBlocks; ++k) first[y * stride + k].codedLuma = 1;
  }
}

// Sixteen flags of one byte each, 0 or 1, as two words.
struct FlagWords {
  uint64_t words[2] = {};
  FlagWords operator&(const FlagWords& other) const {
    return {{words[0] & other.words[0], words[1] & other.words[1]}};
  }
  FlagWords operator|(const FlagWords& other) const {
    return {{words[0] | other.words[0], words[1] | other.words[1]}};
  }
  FlagWords operator~() const {
    // Masking with one bit per byte keeps the complement a valid flag: a 1 becomes 0xFE and then
    // 0, a 0 becomes 0xFF and then 1.
    constexpr uint64_t kOnes = 0x0101010101010101;
    return {{~words[0] & kOnes, ~words[1] & kOnes}};
  }
  // Writes sixteen bytes however many flags matter, so the destination needs that room, and
  // whatever lies behind the wanted flags must be written afterwards.
  void Store(uint8_t* flags) const { std::memcpy(flags, words, sizeof(words)); }
};

// Flags 0 to count - 1 set (count at most 16; none for count 0 or less).
inline FlagWords LeadingFlags(int count) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  auto word = [&](int n) -> uint64_t {
    if (n <= 0) return 0;
    // A full word is a case of its own because shifting a 64-bit value by 64 is undefined. For n =
    // 3 the mask is 0xFFFFFF, which leaves 0x010101, three flags set.
    return n >= 8 ? kOnes : kOnes & ((uint64_t{1} << (8 * n)) - 1);
  };
  // The second word takes what is left after eight: a count of 10 fills the first word and sets
  // two flags in the second, while a count of 8 or less gives it zero or a negative n and so no
  // flags.
  return {{word(count), word(count - 8)}};
}

// merge_idx: truncated rice with cMax MaxNumMergeCand - 1, the first bin coded, the rest bypass.
ZORIK_ALWAYS_INLINE int ReadMergeIdx(HevcCabac& cabac, ContextSet& ctx, int maxNumMergeCand) {
  // With a single candidate nothing is in the bitstream, so no bin may be read. With five, the
  // bins 1, 1, 1, 1 give index 4 and no closing zero follows.
  if (maxNumMergeCand <= 1 || !cabac.HevcCabac_DecodeDecision(ctx.state[kCtxMergeIdx])) return 0;
  int mergeIdx = 1;
  while (mergeIdx < maxNumMergeCand - 1 && cabac.HevcDec_ReadBypassBit()) ++mergeIdx;
  return mergeIdx;
}

// 0 list 0, 1 list 1, 2 both; 8x4 and 4x8 blocks predict from one list.
ZORIK_ALWAYS_INLINE int HevcDec_ReadInterPredIdc(HevcCabac& cabac, ContextSet& ctx, int nPbW,
                                                 int nPbH, int ctDepth) {
  if (nPbW + nPbH != 12 && cabac.HevcCabac_DecodeDecision(ctx.state[kCtxInterPredIdc + ctDepth])) {
    return 2;
  }
  return cabac.HevcCabac_DecodeDecision(ctx.state[kCtxInterPredIdc + 4]);
}

// Truncated unary: the first two bins have a context each and later ones are bypass bins. The last
// index has no closing zero, so with three active references the bins 1, 1 already mean 2. A
// single active reference is not coded at all.
ZORIK_ALWAYS_INLINE int HevcDec_ReadRefIdx(HevcCabac& cabac, ContextSet& ctx, int active) {
  if (active <= 1) return 0;
  int refIdx = 0;
  while (refIdx < active - 1 &&
         (refIdx >= 2 ? cabac.HevcDec_ReadBypassBit()
                      : cabac.HevcCabac_DecodeDecision(ctx.state[kCtxRefIdx + refIdx]))) {
    ++refIdx;
  }
  return refIdx;
}

// One component of mvd_coding() (H.265 7.3.8.9) once its greater-than flags are read.
ZORIK_ALWAYS_INLINE int16_t ReadMvdComponent(HevcCabac& cabac, int greater0, int greater1) {
  if (!greater0) return 0;
  int64_t value = 1;
  if (greater1) {
    // abs_mvd_minus2, first-order Exp-Golomb.
    int k = 1;
    // Sixty-four bits hold the sum even when the prefix runs to its limit of k = 32. As an
    // example, prefix 1, 0 gives extra = 2 and k = 2, the suffix 0, 1 makes it 3, and the
    // magnitude becomes 5.
    int64_t extra = 0;
    while (k < 32 && cabac.HevcDec_ReadBypassBit()) extra += int64_t{1} << k++;
    for (int bit = k - 1; bit >= 0; --bit) extra += int64_t{cabac.HevcDec_ReadBypassBit()} << bit;
    value = extra + 2;
  }
  if (cabac.HevcDec_ReadBypassBit()) value = -value;
  // Clamping first makes the narrowing keep the sign and saturate, where a bare cast of an
  // oversized value would wrap.
  return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

// The bitstream interleaves the components: both greater-than-0 flags, then both greater-than-1
// flags, then the remainder and sign of x, then those of y. Any other order would consume the
// wrong bins and put the arithmetic decoder out of step.
ZORIK_ALWAYS_INLINE Mv HevcDec_ReadMvd(HevcCabac& cabac, ContextSet& ctx) {
  const int greater0x = cabac.HevcCabac_DecodeDecision(ctx.state[kCtxMvdGreater0]);
  const int greater0y = cabac.HevcCabac_DecodeDecision(ctx.state[kCtxMvdGreater0]);
  const int greater1x = greater0x ? cabac.HevcCabac_DecodeDecision(ctx.state[kCtxMvdGreater1]) : 0;
  const int greater1y = greater0y ? cabac.HevcCabac_DecodeDecision(ctx.state[kCtxMvdGreater1]) : 0;
  Mv mvd;
  mvd.x = ReadMvdComponent(cabac, greater0x, greater1x);
  mvd.y = ReadMvdComponent(cabac, greater0y, greater1y);
  return mvd;
}

// Writes a prediction block's motion into every 4x4 block it covers.
ZORIK_ALWAYS_INLINE void StorePuMotion(HevcPuMotion* first, int stride, int widthIn4, int rows,
                                       const HevcPuMotion& motion) {
  // The constant widths let each copy have a size known at compile time. Widths 3, 6 and 12 come
  // from asymmetric partitions: a 64-wide coding block split 16 and 48 gives 4 and 12.
  switch (widthIn4) {
    case 1:
      FillMotionRows<1>(first, stride, rows, motion);
      break;
    case 2:
      FillMotionRows<2>(first, stride, rows, motion);
      break;
    case 3:
      FillMotionRows<3>(first, stride, rows, motion);
      break;
    case 4:
      FillMotionRows<4>(first, stride, rows, motion);
      break;
    case 6:
      FillMotionRows<6>(first, stride, rows, motion);
      break;
    case 8:
      FillMotionRows<8>(first, stride, rows, motion);
      break;
    case 12:
      FillMotionRows<12>(first, stride, rows, motion);
      break;
    case 16:
      FillMotionRows<16>(first, stride, rows, motion);
      break;
    default:  // prediction blocks have none of the other widths
      for (int y = 0; y < rows; ++y) std::fill_n(first + y * stride, widthIn4, motion);
      break;
  }
}

}  // namespace

// Reads one prediction unit's syntax and settles its motion, either taken over from a merge
// candidate or built from predictor plus coded difference. The result is stored over the covered
// blocks and then used to predict the samples. A skipped unit has no merge flag, as merging is
// implied.
void HevcSliceCtx::HevcDec_PredictionUnit(const PredictionUnit& pu, bool skip,
                                          HevcPuMotion& motion) {
  bool merge = skip;
  if (!skip) merge = cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxMergeFlag]) != 0;
  lastMerge_ = merge;
  if (merge) {
    HevcDec_DerivePuMotion(pu, ReadMergeIdx(cabac_, ctx_, sh.maxNumMergeCand), motion);
  } else {
    int interPredIdc = 0;
    // Slice type 0 is a B slice. Other slices keep interPredIdc at 0, list 0 only, without reading
    // a bin.
    if (sh.sliceType == 0) {
      interPredIdc =
          HevcDec_ReadInterPredIdc(cabac_, ctx_, pu.nPbW, pu.nPbH, Block(pu.xCb, pu.yCb).ctDepth);
    }
    Mv mvd[2] = {};
    int refIdx[2] = {-1, -1};
    int mvpFlag[2] = {};
    for (int list = 0; list < 2; ++list) {
      // A list that is not used keeps reference index -1, which the second loop turns into zero
      // vectors and a clear bit in predFlags.
      if (interPredIdc != 2 && interPredIdc != list) continue;
      refIdx[list] = HevcDec_ReadRefIdx(cabac_, ctx_, sh.numRefIdxActive[list]);
      // Here the list 1 difference is absent from the bitstream and taken as zero, but its
      // predictor flag is still coded and must be read below.
      if (list == 1 && sh.mvdL1Zero && interPredIdc == 2) {
        mvd[1] = {};
      } else {
        mvd[list] = HevcDec_ReadMvd(cabac_, ctx_);
      }
      mvpFlag[list] = cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxMvpFlag]);
    }
    motion.predFlags = 0;
    for (int list = 0; list < 2; ++list) {
      motion.refIdx[list] = static_cast<int8_t>(refIdx[list]);
      motion.mv[list][0] = motion.mv[list][1] = 0;
      if (refIdx[list] < 0) continue;
      motion.predFlags |= 1 << list;
      const Mv mvp = HevcDec_BuildAmvpList(pu, list, refIdx[list], mvpFlag[list]);
      // The sum wraps modulo 2^16 as the standard requires, rather than saturating: 32767 + 2
      // becomes -32767.
      motion.mv[list][0] = static_cast<int16_t>(static_cast<uint16_t>(mvp.x + mvd[list].x));
      motion.mv[list][1] = static_cast<int16_t>(static_cast<uint16_t>(mvp.y + mvd[list].y));
    }
  }
  StorePuMotion(&Motion(pu.xPb, pu.yPb), in.geometry.widthIn4(), pu.nPbW >> 2, pu.nPbH >> 2,
                motion);
  PredictInter(pu, motion);
}

// Walks the residual quadtree depth first and hands each leaf to HevcDec_TransformUnit. xBase and
// yBase are the parent's origin, which a 4x4 leaf needs to place the shared chroma block. A
// negative result from a leaf ends the walk at once and is passed up.
int HevcSliceCtx::HevcDec_TransformTree(int x0, int y0, int xBase, int yBase, int log2TrafoSize,
                                        int trafoDepth, int blkIdx, bool parentCbfCb,
                                        bool parentCbfCr) {
  bool split;
  if (log2TrafoSize <= sps.log2MaxTbSize && log2TrafoSize > sps.log2MinTbSize &&
      trafoDepth < maxTrafoDepth_ && !(intraSplit_ && trafoDepth == 0)) {
    split =
        cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxSplitTransform + 5 - log2TrafoSize]) != 0;
  } else {
    // With a hierarchy depth of 0, an inter block cut into several prediction blocks is still
    // split once at its root, without a flag.
    const bool interSplit = sps.maxTransformHierarchyDepthInter == 0 && !cuIntra_ &&
                            partMode_ != PartMode::k2Nx2N && trafoDepth == 0;
    // A 64x64 coding block with 32x32 as the largest transform therefore splits without reading
    // anything.
    split = log2TrafoSize > sps.log2MaxTbSize || (intraSplit_ && trafoDepth == 0) || interSplit;
  }
  bool cbfCb = false, cbfCr = false;
  if (log2TrafoSize > 2) {
    // Once a parent's chroma flag is 0, its children's flags are not coded and stay false.
    if (trafoDepth == 0 || parentCbfCb)
      cbfCb = cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxCbfChroma + trafoDepth]);
    if (trafoDepth == 0 || parentCbfCr)
      cbfCr = cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxCbfChroma + trafoDepth]);
  } else {
    // 4 x 4 luma blocks share the chroma block of their parent.
    cbfCb = parentCbfCb;
    cbfCr = parentCbfCr;
  }
  if (split) {
    const int half = 1 << (log2TrafoSize - 1);
    for (int i = 0; i < 4; ++i) {
      const int result = HevcDec_TransformTree(x0 + (i & 1) * half, y0 + (i >> 1) * half, x0, y0,
                                               log2TrafoSize - 1, trafoDepth + 1, i, cbfCb, cbfCr);
      if (result < 0) return result;
    }
    return 0;
  }
  bool cbfLuma = true;
  // At the root of an inter block without chroma coefficients the luma flag is not coded: a tree
  // is only sent when something is coded, so luma must be.
  if (cuIntra_ || trafoDepth != 0 || cbfCb || cbfCr) {
    cbfLuma =
        cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxCbfLuma + (trafoDepth == 0 ? 1 : 0)]) != 0;
  }
  return HevcDec_TransformUnit(x0, y0, xBase, yBase, log2TrafoSize, trafoDepth, blkIdx, cbfLuma,
                               cbfCb, cbfCr);
}

int HevcSliceCtx::HevcDec_TransformUnit(int x0, int y0, int xBase, int yBase, int log2TrafoSize,
                                        int trafoDepth, int blkIdx, bool cbfLuma, bool cbfCb,
                                        bool cbfCr) {
  (void)trafoDepth;
  const int size = 1 << log2TrafoSize;
  MarkEdges(x0, y0, size, size, 2);
  const bool chromaHere = log2TrafoSize > 2;
  // Four 4x4 luma blocks at (8,8) share one 4x4 chroma block, handled with the last of them at
  // (12,12) but placed at the base (8,8).
  const bool chromaAfter = !chromaHere && blkIdx == 3;
  if (cbfLuma || cbfCb || cbfCr) {
    // The delta is read at the first unit with coefficients, before any residual. For 4x4 blocks
    // the inherited chroma flags count too, even though that chroma follows only with the fourth
    // block.
    if (pps.cuQpDeltaEnabled && !isCuQpDeltaCoded_) {
      int value = 0;
      while (value < 5 && cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxCuQpDelta + (value > 0)]))
        ++value;
      if (value == 5) {
        int k = 0;
        int64_t extra = 0;
        while (k < 32 && cabac_.HevcDec_ReadBypassBit()) extra += int64_t{1} << k++;
        for (int bit = k - 1; bit >= 0; --bit)
          extra += int64_t{cabac_.HevcDec_ReadBypassBit()} << bit;
        // Prefix 11111 followed by 1, 0, 1 gives extra = 2 and so 7. The cap keeps huge codes
        // within an int until the range check.
        value = static_cast<int>(std::min<int64_t>(extra + 5, 1 << 10));
      }
      if (value && cabac_.HevcDec_ReadBypassBit()) value = -value;
      isCuQpDeltaCoded_ = true;
      const int limit = 26 + sps.qpBdOffset / 2;
      // For 8-bit video, where qpBdOffset is 0, the accepted range is -26 to 25.
      if (value < -limit || value > limit - 1) return kSyntaxError;
      cuQpDeltaVal_ = value;
      HevcDec_DeriveQp();
    }
  }
  const int lumaMode = intraLumaModes_[intraSplit_ ? blkIdx : 0];
  // Below the first split blkIdx counts within the nearest parent, not the coding block, so the
  // partition's mode is looked up by position.
  const int partLumaMode = intraSplit_ ? Block(x0, y0).intraMode : lumaMode;
  // Prediction goes before the residual of the same block, and block by block, since later blocks
  // predict from the finished samples of earlier ones.
  if (cuIntra_) PredictIntra(x0, y0, log2TrafoSize, 0, partLumaMode);
  if (cbfLuma) {
    HevcDec_ResidualCoding(x0, y0, log2TrafoSize, 0);
    BlockInfo* const first = &Block(x0, y0);
    const int stride = in.geometry.widthIn4();
    switch (log2TrafoSize) {
      case 2:
        MarkCodedLuma<1>(first, stride);
        break;
      case 3:
        MarkCodedLuma<2>(first, stride);
        break;
      case 4:
        MarkCodedLuma<4>(first, stride);
        break;
      default:
        MarkCodedLuma<8>(first, stride);
        break;
    }
  }
  if (chromaHere || chromaAfter) {
    const int xc = chromaHere ? x0 : xBase, yc = chromaHere ? y0 : yBase;
    const int log2C = chromaHere ? log2TrafoSize - 1 : 2;
    for (int c = 1; c < 3; ++c) {
      if (cuIntra_) PredictIntra(xc, yc, log2C, c, intraChromaMode_);
      if (c == 1 ? cbfCb : cbfCr) HevcDec_ResidualCoding(xc, yc, log2C, c);
    }
  }
  return 0;
}

void HevcSliceCtx::PredictIntra(int x0, int y0, int log2Size, int cIdx, int mode) {
  IntraNeighbours neighbours;
  const int lumaSize = cIdx ? 2 << log2Size : 1 << log2Size;
  // Neighbours are counted in units of four luma samples along twice the block's side. A 32x32
  // luma block and its 16x16 chroma block both give 16, the most one FlagWords holds.
  const int units = 2 * lumaSize / 4;
  neighbours.unitsPerSide = units;
  neighbours.unitSize = cIdx ? 2 : 4;
  // Availability as Available() gives it, decided once for the column and the row: outside the
  // current CTB a unit takes its CTB's answer, inside it the z-scan order's. That order grows down
  // a column and along a row, so the units available inside the CTB are a prefix.
  const int ctbMask = (1 << log2Ctb_) - 1;
  const int ctbRight = (x0 | ctbMask) + 1, ctbBottom = (y0 | ctbMask) + 1;
  const int zCurr = ZOrder(x0, y0);
  auto unitsBefore = [&](int limit, int from) {
    return std::min(units, limit > from ? (limit - from + 3) >> 2 : 0);
  };
  // The array runs from the lowest left unit up to the corner at index units, then along the row
  // above. With two units, left is at 1 and 0, the corner at 2, above at 3 and 4.
  uint8_t* left = neighbours.available + units - 1;  // unit k at left[-k]
  uint8_t* above = neighbours.available + units + 1;
  int leftCount = 0;
  if (x0 > 0) {
    const int rows = unitsBefore(std::min(ctbBottom, sps.height), y0);
    if (!(x0 & ctbMask)) {
      leftCount = neighbourCtbs_[3] ? rows : 0;
    } else {
      while (leftCount < rows && ZOrder(x0 - 1, y0 + 4 * leftCount) <= zCurr) ++leftCount;
    }
  }
  // The flags go sixteen at a time, in the order of the array: the left column's from its
  // lowest unit, then the corner and the row above, each written after the one before it.
  const FlagWords leftFlags = LeadingFlags(units) & ~LeadingFlags(units - leftCount);
  // With four units and three available, the flags are 0, 1, 1, 1, the lowest unit missing. This
  // store also covers the corner and part of the row above, so it has to come before theirs.
  leftFlags.Store(neighbours.available);
  FlagWords aboveFlags;
  if (y0 != 0) {
    const int inPicture = unitsBefore(sps.width, x0);
    const int inCtb = unitsBefore(std::min(ctbRight, sps.width), x0);
    // Inside the CTB, units beyond its right edge belong to a CTB not decoded yet, hence the limit
    // inCtb instead of inPicture.
    if (y0 & ctbMask) {
      int count = 0;
      while (count < inCtb && ZOrder(x0 + 4 * count, y0 - 1) <= zCurr) ++count;
      aboveFlags = LeadingFlags(count);
    } else {
      // The row can span two CTBs with separate answers. With 64-sample CTBs, a 16x16 luma block
      // at x = 48 takes units 0 to 3 from the CTB above and 4 to 7 from the one above and to the
      // right.
      const FlagWords ctbPart = LeadingFlags(inCtb);
      if (neighbourCtbs_[1]) aboveFlags = ctbPart;
      if (neighbourCtbs_[2]) aboveFlags = aboveFlags | (LeadingFlags(inPicture) & ~ctbPart);
    }
  }
  aboveFlags.Store(above);
  neighbours.available[units] = Available(x0, y0, x0 - 1, y0 - 1);
  if (pps.constrainedIntraPred) {
    for (int k = 0; k < units; ++k) {
      // The availability test comes first so that Block() is not asked for a position outside the
      // picture.
      left[-k] = left[-k] && Block(x0 - 1, y0 + 4 * k).intra;
      above[k] = above[k] && Block(x0 + 4 * k, y0 - 1).intra;
    }
    neighbours.available[units] = neighbours.available[units] && Block(x0 - 1, y0 - 1).intra;
  }
  const int xs = cIdx ? x0 / 2 : x0, ys = cIdx ? y0 / 2 : y0;
  // At the top of a CTB row the row above may be deblocked already; its line as decoded is kept.
  if (y0 == 0) {
    neighbours.above = nullptr;
  } else if (in.rowsFiltered && (y0 & ctbMask) == 0) {
    // The offset is in bytes, so samples deeper than 8 bits count double.
    neighbours.above = in.unfilteredLines[cIdx] + xs * (sps.bitDepth > 8 ? 2 : 1);
  } else {
    neighbours.above = SamplePointer(cIdx, xs, ys - 1);
  }
  const IntraParams params{log2Size, mode, cIdx, sps.strongIntraSmoothing};
  in.intra.predict(SamplePointer(cIdx, xs, ys), pic.strides[cIdx], neighbours, params);
}

}  // namespace zorik::hevc
