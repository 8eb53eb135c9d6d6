#include "h264/slice_data.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/arithmetic.h"
#include "common/h264_tables.h"
#include "h264/access_unit.h"
#include "h264/frame_threads.h"
#include "h264/hidden_data.h"
#include "h264/macroblock.h"
#include "h264/references.h"

namespace zorik::h264 {

namespace {

// 8.5.9: LevelScale for the active parameter sets.
void BuildDequantTables(H264ThreadCtx& ctx) {
  DequantTables& dq = ctx.dequant;
  const ScalingLists& lists = ctx.active.pps->scaling;
  for (int m = 0; m < 6; ++m) {
    for (int position = 0; position < 16; ++position) {
      const int v = H264NormAdjust4x4(m, position & 3, position >> 2);
      for (int list = 0; list < 6; ++list)
        dq.scale4x4[list][m][position] = lists.list4x4[list][position] * v;
    }
    for (int position = 0; position < 64; ++position) {
      const int v = H264NormAdjust8x8(m, position & 7, position >> 3);
      for (int list = 0; list < 2; ++list)
        dq.scale8x8[list][m][position] = lists.list8x8[list][position] * v;
    }
  }
  dq.pps = ctx.active.pps;
  const uint8_t* first = &lists.list4x4[0][0];
  dq.flat = std::all_of(first, first + sizeof(lists), [](uint8_t weight) { return weight == 16; });
}

// Macroblocks [first, end) of the picture are not decoded, so that neighbours and the loop filter
// leave them out. Every macroblock before `nextMb` is either decoded in the picture or marked so,
// which spares marking all of them at each picture's start.
void MarkUndecoded(H264ThreadCtx& ctx, uint32_t first, uint32_t end) {
  for (uint32_t address = first; address < end; ++address) ctx.mbs[address].slice = -1;
}

// Bit i set where bytes[i] is not zero, for eight bytes: the high bit of each byte marks it, and
// one product gathers the marks, whose partial products never overlap.
uint32_t NonZeroBytes(const uint8_t* bytes) {
  static_assert(std::endian::native == std::endian::little);
  uint64_t word;
  std::memcpy(&word, bytes, sizeof(word));
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  const uint64_t marks = (word | ((word & kLow7) + kLow7)) & ~kLow7;
  return static_cast<uint32_t>(((marks >> 7) * 0x0102040810204080) >> 56);
}

// The picture identities of the last pattern of reference indices, which most macroblocks of a
// slice repeat.
struct RefIdMemo {
  uint64_t refIdx = ~uint64_t{0} >> 1;  // none yet: its last byte, 127, is no reference index
  uint16_t refId[2][4] = {};
};

// What later macroblocks of the picture and the loop filter need of the macroblock.
void RecordMacroblock(H264ThreadCtx& ctx, const Macroblock& mb) {
  H264MbInfo& record = ctx.mbs[mb.address];
  record.slice = static_cast<int16_t>(ctx.sliceIndex);
  record.kind = mb.kind;
  record.qp = static_cast<uint8_t>(mb.kind == kMbPcm ? 0 : mb.qp);
  record.transform8x8 = mb.transform8x8;
  record.cbp = mb.cbp;
  record.chromaPredMode = mb.chromaMode;
  std::memcpy(record.totalCoeff, mb.totalCoeff, sizeof(record.totalCoeff));
  // The intra modes of a macroblock that is not I_NxN count as DC (8.3.1.1).
  if (mb.kind == kMbI4x4 || mb.kind == kMbI8x8) {
    std::memcpy(record.intraModes, mb.intraModes, sizeof(record.intraModes));
  } else {
    std::memset(record.intraModes, 2, sizeof(record.intraModes));
  }
  // Only a macroblock with a luma pattern, or I_PCM, has luma counts.
  uint16_t nonZero = 0;
  if ((mb.cbp & 15) != 0 || mb.kind == kMbPcm) {
    nonZero =
        static_cast<uint16_t>(NonZeroBytes(mb.totalCoeff) | NonZeroBytes(mb.totalCoeff + 8) << 8);
  }
  if (mb.transform8x8) {
    // An 8x8 block counts as coded when any of its four reads found coefficients: each
    // quadrant's bits are gathered into its first bit (0, 2, 8 or 10) and spread again.
    uint32_t any = (nonZero | nonZero >> 1 | nonZero >> 4 | nonZero >> 5) & 0x0505;
    any |= any << 1;
    nonZero = static_cast<uint16_t>(any | any << 4);
  }
  record.nonZero = nonZero;
  record.codedFlags = mb.codedFlags;
  record.directQuadrants = mb.directQuadrants;
  record.directMb = mb.direct;
  // Only CABAC's mb_pred() and sub_mb_pred() read mvd; every other macroblock counts as none.
  if (mb.kind == kMbInter && !mb.direct && ctx.active.pps->cabac) {
    std::memcpy(record.mvd, mb.mvd, sizeof(record.mvd));
  } else {
    std::memset(record.mvd, 0, sizeof(record.mvd));
  }
}

// The identities of the pictures that the motion's reference indices name, which the loop filter
// compares (8.7.2.1) and later pictures' temporal direct prediction maps (8.4.1.2.3).
void H264Dec_StoreMotion(const H264ThreadCtx& ctx, MbMotion& motion, RefIdMemo& memo) {
  static_assert(sizeof(motion.refIdx) == sizeof(memo.refIdx));
  uint64_t refIdx;
  std::memcpy(&refIdx, motion.refIdx, sizeof(refIdx));
  if (refIdx != memo.refIdx) {
    memo.refIdx = refIdx;
    for (int list = 0; list < 2; ++list) {
      for (int q = 0; q < 4; ++q)
        memo.refId[list][q] = ctx.refIds[list][static_cast<uint8_t>(motion.refIdx[list][q])];
    }
  }
  std::memcpy(motion.refId, memo.refId, sizeof(motion.refId));
}

// The identities behind the slice's reference indices, by the index's byte: a negative index
// refers to no picture, and every other byte maps into the lists, so that no value reads outside.
void SetUpRefIds(H264ThreadCtx& ctx) {
  for (int list = 0; list < 2; ++list) {
    for (int byte = 0; byte < 256; ++byte) {
      ctx.refIds[list][byte] = byte >= 128 ? kNoPicture : ctx.lists[list][byte & 31].Id();
    }
  }
}

// Which pairs of reference indices weigh as default prediction does (SliceWeights::plain).
void MarkPlainWeights(SliceWeights& w, uint32_t active0, uint32_t active1) {
  std::memset(w.plain, 0, sizeof(w.plain));
  const int logWd[3] = {w.lumaLog2Denom, w.chromaLog2Denom, w.chromaLog2Denom};
  const auto single = [&](int list, uint32_t i) {
    for (int c = 0; c < 3; ++c) {
      if (w.weight[list][i][c] != 1 << logWd[c] || w.offset[list][i][c] != 0) return false;
    }
    return true;
  };
  const auto pair = [&](uint32_t i, uint32_t j) {
    for (int c = 0; c < 3; ++c) {
      const int offset = (w.offset[0][i][c] + w.offset[1][j][c] + 1) >> 1;
      if (w.pair[i][j][0][c] != 1 << logWd[c] || w.pair[i][j][1][c] != 1 << logWd[c] ||
          offset != 0) {
        return false;
      }
    }
    return true;
  };
  constexpr int kNone = SliceWeights::kNoList;
  for (uint32_t i = 0; i < active0; ++i) w.plain[i][kNone] = single(0, i);
  for (uint32_t j = 0; j < active1; ++j) w.plain[kNone][j] = single(1, j);
  for (uint32_t i = 0; i < active0; ++i) {
    for (uint32_t j = 0; j < active1; ++j) w.plain[i][j] = pair(i, j);
  }
}

// The weights of 8.4.2.3 for the slice's lists.
void SetUpWeights(H264ThreadCtx& ctx) {
  const SliceHeader& header = ctx.header;
  const H264Pps& pps = *ctx.active.pps;
  SliceWeights& w = ctx.weights;
  w.mode = WeightMode::kDefault;
  if (header.hasWeights) {
    w.mode = WeightMode::kExplicit;
    w.lumaLog2Denom = static_cast<int>(header.weights.lumaLog2Denom);
    w.chromaLog2Denom = static_cast<int>(header.weights.chromaLog2Denom);
    std::memcpy(w.weight, header.weights.weight, sizeof(w.weight));
    std::memcpy(w.offset, header.weights.offset, sizeof(w.offset));
    if (header.type == SliceType::kB) {
      for (uint32_t i = 0; i < header.numRefIdxActive[0]; ++i) {
        for (uint32_t j = 0; j < header.numRefIdxActive[1]; ++j) {
          for (int c = 0; c < 3; ++c) {
            w.pair[i][j][0][c] = w.weight[0][i][c];
            w.pair[i][j][1][c] = w.weight[1][j][c];
          }
        }
      }
    }
  } else if (header.type == SliceType::kB && pps.weightedBipredIdc == 2) {
    w.mode = WeightMode::kImplicit;
    w.lumaLog2Denom = w.chromaLog2Denom = 5;
    std::fill_n(&w.weight[0][0][0], sizeof(w.weight) / sizeof(int), 32);
    std::memset(w.offset, 0, sizeof(w.offset));
    const int32_t poc = ctx.Poc();
    for (uint32_t i = 0; i < header.numRefIdxActive[0]; ++i) {
      for (uint32_t j = 0; j < header.numRefIdxActive[1]; ++j) {
        const H264RefListEntry& ref0 = ctx.lists[0][i];
        const H264RefListEntry& ref1 = ctx.lists[1][j];
        int w0 = 32, w1 = 32;
        const int td = PocDistance(ref1.poc, ref0.poc);
        if (td != 0 && !ref0.longTerm && !ref1.longTerm) {
          const int tb = PocDistance(poc, ref0.poc);
          const int tx = (16384 + std::abs(td / 2)) / td;
          const int scale = Clip3(-1024, 1023, (tb * tx + 32) >> 6);
          if ((scale >> 2) >= -64 && (scale >> 2) <= 128) {
            w1 = scale >> 2;
            w0 = 64 - w1;
          }
        }
        for (int c = 0; c < 3; ++c) {
          w.pair[i][j][0][c] = w0;
          w.pair[i][j][1][c] = w1;
        }
      }
    }
  }
  if (w.mode == WeightMode::kDefault) return;
  MarkPlainWeights(w, header.numRefIdxActive[0],
                   header.type == SliceType::kB ? header.numRefIdxActive[1] : 0);
}

// The state of a new picture, or of the bottom field that continues the current frame.
bool StartPicture(H264ThreadCtx& ctx, uint8_t structure) {
  const SliceHeader& header = ctx.header;
  const bool secondField = ctx.current >= 0;
  ctx.structure = structure;
  ctx.pictureRefIdc = ctx.nalRefIdc;
  ctx.pictureIdr = ctx.idr;
  if (!secondField) {
    ctx.frameNum = header.frameNum;
    if (ctx.idr) {
      ctx.stream.havePrevRef = false;
    } else if (!H264Dec_FillFrameNumGap(ctx, header)) {
      return false;
    }
    const int store = ctx.link ? TakeStore(ctx) : H264Dec_GetFreeFrameStore(ctx);
    if (store < 0) return false;
    ctx.current = store;
    StoreState& state = ctx.stream.stores[store];
    state = StoreState{};
    state.held = true;
    state.frameNum = static_cast<int32_t>(header.frameNum);
  }
  StoreState& state = ctx.stream.stores[ctx.current];
  state.decoded |= structure;
  H264Dec_ComputePoc(ctx, header);
  if (structure != kBottomField) state.poc[0] = ctx.currentPoc[0];
  if (structure != kTopField) state.poc[1] = ctx.currentPoc[1];
  ctx.firstHeader = header;
  const H264Sps& sps = *ctx.active.sps;
  ctx.outputWidth = ctx.width - (sps.frameCropping ? 2 * sps.cropRight : 0);
  ctx.sliceCount = 0;
  ctx.nextMb = 0;
  ctx.deblockedRows = ctx.finalLines = ctx.outputRows = 0;
  ctx.deblockSlice = -1;
  if (ctx.link) ShareFiltering(ctx);
  if (ctx.link && structure != kTopField) HandOverEarly(ctx);
  return true;
}

// Luma lines [first, end) of the current picture and their chroma lines are final: replicates
// their sides, and the top border with line 0.
void PadLines(H264ThreadCtx& ctx, uint32_t first, uint32_t end) {
  const H264DspTable& dsp = ctx.dsp;
  const auto stride = static_cast<ptrdiff_t>(ctx.PictureStride());
  const int width = static_cast<int>(ctx.width);
  uint8_t* luma = ctx.LumaOrigin(ctx.current, ctx.structure);
  uint8_t* chroma = ctx.ChromaOrigin(ctx.current, ctx.structure);
  const uint32_t chromaFirst = ChromaLines(first), chromaEnd = ChromaLines(end);
  dsp.padSidesLuma(luma + first * stride, stride, width, static_cast<int>(end - first));
  dsp.padSidesChroma(chroma + chromaFirst * stride, stride, width,
                     static_cast<int>(chromaEnd - chromaFirst));
  if (first == 0) {
    dsp.padTopLuma(luma - kLumaBorder, stride, width + 2 * kLumaBorder);
    dsp.padTopChroma(chroma - kLumaBorder, stride, width + 2 * kLumaBorder);
  }
  ctx.finalLines = end;
}

// Copies the rows that are wholly final out, while they are still in cache.
void OutputFinalRows(H264ThreadCtx& ctx) {
  const uint32_t rows = ctx.finalLines / 16;
  if (rows <= ctx.outputRows) return;
  OutputRows(ctx, ctx.outputRows, rows);
  ctx.outputRows = rows;
}

// Filters every decoded row. All but the last lines of the filtered rows are then final, so other
// frame workers can predict from a row as soon as it is filtered.
void AdvanceRows(H264ThreadCtx& ctx) {
  const uint32_t decodedRows = ctx.nextMb / ctx.widthInMbs;
  if (ctx.link) {
    FilterDecodedRows(ctx, decodedRows);
    return;
  }
  FilterRows(ctx, ctx.deblockedRows, decodedRows, true);
  ctx.deblockedRows = std::max(ctx.deblockedRows, decodedRows);
}

// Places the slice in the call's one frame or field pair: starts the picture, or the bottom field
// that continues its top field, or checks that the slice continues the current picture, whose
// slices repeat its marking. A picture or bottom field whose first slices are lost starts at the
// first slice that came; the macroblocks before it stay undecoded.
bool EnterPicture(H264ThreadCtx& ctx, uint8_t structure) {
  const SliceHeader& header = ctx.header;
  if (ctx.current < 0) return structure != kBottomField && StartPicture(ctx, structure);
  if (ctx.structure == kTopField && structure == kBottomField && header.frameNum == ctx.frameNum) {
    return FinishField(ctx) == CODEC_OK && StartPicture(ctx, structure);
  }
  return header.frameNum == ctx.frameNum && header.firstMb != 0 && structure == ctx.structure &&
         (ctx.nalRefIdc == 0 || RepeatsMarking(ctx.firstHeader, header, ctx.idr));
}

// The slice's dequantisation, loop-filter record, weights, prediction kernels and reference
// identities.
void H264Dec_PrepareSlice(H264ThreadCtx& ctx) {
  const SliceHeader& header = ctx.header;
  if (ctx.dequant.pps != ctx.active.pps) BuildDequantTables(ctx);
  SliceInfo& info = ctx.slices[ctx.sliceIndex];
  info.disableDeblocking = static_cast<uint8_t>(header.disableDeblocking);
  info.filterOffsetA = static_cast<int8_t>(header.filterOffsetA);
  info.filterOffsetB = static_cast<int8_t>(header.filterOffsetB);
  info.chromaQpOffset[0] = static_cast<int8_t>(ctx.active.pps->chromaQpOffset[0]);
  info.chromaQpOffset[1] = static_cast<int8_t>(ctx.active.pps->chromaQpOffset[1]);
  info.type = header.type;
  SetUpWeights(ctx);
  H264Dec_SetInterPredTable(ctx);
  SetUpRefIds(ctx);
}

// Clears the macroblock's residual and, for CABAC, aligns the reader, initialises the contexts
// (9.3.1.1) and starts the arithmetic decoder (9.3.1.2).
bool H264Dec_StartSliceData(H264ThreadCtx& ctx) {
  const SliceHeader& header = ctx.header;
  Macroblock& mb = ctx.mb;
  std::memset(mb.luma, 0, sizeof(mb.luma));
  std::memset(mb.chroma, 0, sizeof(mb.chroma));
  std::memset(mb.lumaDc, 0, sizeof(mb.lumaDc));
  mb.qp = header.qp;
  if (!ctx.active.pps->cabac) return true;
  ctx.bits.AlignToByte();
  H264Cabac_InitContexts(
      ctx.contexts, header.IsIntra() ? 0 : static_cast<int>(header.cabacInitIdc) + 1, header.qp);
  ctx.cabac.Start(ctx.bits);
  ctx.prevQpDeltaNonZero = false;
  return ctx.cabac.engine.Valid();
}

// What one macroblock's syntax carries to the next (its position, QP and the like): all but the
// levels, which reconstruction leaves cleared, and the PCM samples, which PCM syntax writes whole.
void CarryMacroblock(Macroblock& to, const Macroblock& from) {
  // The fields before the levels.
  std::memcpy(static_cast<void*>(&to), &from, offsetof(Macroblock, luma));
  std::memcpy(to.syndromes, from.syndromes, sizeof(to.syndromes));
  std::memcpy(to.totalCoeff, from.totalCoeff, sizeof(to.totalCoeff));
}

void ClearLevels(Macroblock& mb) {
  std::memset(mb.luma, 0, sizeof(mb.luma));
  std::memset(mb.chroma, 0, sizeof(mb.chroma));
  std::memset(mb.lumaDc, 0, sizeof(mb.lumaDc));
}

// Parses, records and reconstructs the slice's macroblocks from first_mb_in_slice to the end of
// the slice. A macroblock that does not parse loses the rest of its slice: the next slice starts
// after a gap, which leaves the lost macroblocks undecoded. A slice that ParsesAhead() is parsed
// into a queue, a row at a time while QueuesRow(), from which other workers, or this one, rebuild
// it a row behind.
CodecResult DecodeMacroblocks(H264ThreadCtx& ctx, uint32_t mbCount) {
  const SliceHeader& header = ctx.header;
  Macroblock& position = ctx.mb;  // the macroblock parsed last, or the one to parse
  int32_t skipRun = -1;
  const bool cabac = ctx.active.pps->cabac;
  const bool ahead = ParsesAhead(ctx);
  MbMotion* motion = ctx.Motion(ctx.current, ctx.structure);
  RefIdMemo refIdMemo;
  if (ahead) StartParsingAhead(ctx);
  bool queued = ahead && QueuesRow(ctx);
  // The position steps along with the address, without a division a macroblock.
  position.x = header.firstMb % ctx.widthInMbs;
  position.y = header.firstMb / ctx.widthInMbs;
  CodecResult result = CODEC_OK;
  for (uint32_t address = header.firstMb; address < mbCount; ++address) {
    position.address = address;
    if (address + 1 < mbCount) {
      PrefetchRecord(&ctx.mbs[address + 1]);
      PrefetchRecord(&motion[address + 1]);
    }
    const Neighbours n = FindNeighbours(ctx, position);
    Macroblock& mb = queued ? ParsedEntry(ctx, address, n) : position;
    if (queued) CarryMacroblock(mb, position);
    const bool parsed = cabac ? H264Dec_DecodeMbCabac(ctx, mb, n, motion[address])
                              : H264Dec_DecodeMbCavlc(ctx, mb, n, motion[address], skipRun);
    const size_t at = cabac ? ctx.cabac.engine.Position() : ctx.bits.Position();
    if (!parsed || at > ctx.bits.Length() + 64) {
      if (queued) ClearLevels(mb);
      result = CODEC_E_DAMAGED;
      break;
    }
    if (ctx.hidden.enabled && header.IsIntra() && !queued)
      H264Dec_HiddenDataFromMacroblock(ctx, mb);
    RecordMacroblock(ctx, mb);
    H264Dec_StoreMotion(ctx, motion[address], refIdMemo);
    if (queued) {
      CarryMacroblock(position, mb);
    } else {
      H264Dec_ReconstructMacroblock(ctx, mb, n, motion[address]);
    }
    ++ctx.decodedMbs;
    ctx.nextMb = address + 1;
    if (++position.x == ctx.widthInMbs) {
      position.x = 0;
      ++position.y;
      if (queued) {
        OfferParsedRows(ctx);
      } else {
        if (ahead) RebuiltAtOnce(ctx);
        AdvanceRows(ctx);
      }
      if (ahead) {
        const bool next = QueuesRow(ctx);
        if (queued && !next) DrainParsed(ctx);
        queued = next;
      }
    }
    if (cabac ? ctx.cabac.engine.Terminate() != 0
              : ctx.bits.Position() >= ctx.bits.Length() && skipRun <= 0) {
      break;
    }
  }
  if (ahead && !queued) RebuiltAtOnce(ctx);
  if (ahead) FinishParsingAhead(ctx);
  return result;
}

}  // namespace

// A slice that cannot be decoded where it stands is lost: CODEC_E_DAMAGED, so that the picture
// goes on with its other slices. CODEC_E_STREAM refuses the picture.
CodecResult H264Dec_DecodeSlice(H264ThreadCtx& ctx) {
  SliceHeader& header = ctx.header;
  const ActiveSets active = ctx.active;
  const bool open = ctx.current >= 0;
  // The picture goes on under its own parameter sets.
  const auto lose = [&] {
    ctx.active = active;
    return CODEC_E_DAMAGED;
  };
  if (!H264Dec_ParseSliceHeader(ctx.bits, ctx.stream.sets, ctx.idr, ctx.nalRefIdc, header,
                                ctx.active)) {
    return lose();
  }
  if (header.redundantPicCnt > 0) return CODEC_OK;
  // Interlaced streams are decoded as field pairs, top field first, in one call.
  const H264Sps& sps = *ctx.active.sps;
  if (!sps.frameMbsOnly && !header.fieldPic) return open ? lose() : CODEC_E_STREAM;
  const uint8_t structure = !header.fieldPic     ? kFrame
                            : header.bottomField ? kBottomField
                                                 : kTopField;
  const uint32_t mbCount = ctx.widthInMbs * ctx.heightInMbs / (header.fieldPic ? 2 : 1);
  if (header.firstMb >= mbCount) return lose();
  // A slice of another picture, or one that marks this one otherwise, is lost to it.
  if (!EnterPicture(ctx, structure)) return open ? lose() : CODEC_E_STREAM;
  // Slices must follow each other; a gap damages the picture, an overlap is not decoded.
  if (header.firstMb < ctx.nextMb) {
    ctx.damaged = true;
    return CODEC_OK;
  }
  if (header.firstMb > ctx.nextMb) {
    ctx.damaged = true;
    MarkUndecoded(ctx, ctx.nextMb, header.firstMb);
  }
  if (ctx.sliceCount >= kMaxSlices) return CODEC_E_STREAM;
  if (header.firstMb == 0 && header.IsIntra()) ResetHiddenModes(ctx.hidden);
  ctx.sliceIndex = ctx.sliceCount++;
  if (header.type != SliceType::kI && !BuildRefLists(ctx)) return CODEC_E_DAMAGED;
  H264Dec_PrepareSlice(ctx);
  if (!H264Dec_StartSliceData(ctx)) return CODEC_E_DAMAGED;
  return DecodeMacroblocks(ctx, mbCount);
}

void FilterRows(H264ThreadCtx& ctx, uint32_t first, uint32_t end, bool keepUnfiltered) {
  const auto stride = static_cast<ptrdiff_t>(ctx.PictureStride());
  for (uint32_t row = first; row < end; ++row) {
    if (keepUnfiltered) {
      const auto at = static_cast<ptrdiff_t>(row);
      std::memcpy(ctx.unfilteredLuma,
                  ctx.LumaOrigin(ctx.current, ctx.structure) + (16 * at + 15) * stride, ctx.width);
      std::memcpy(ctx.unfilteredChroma,
                  ctx.ChromaOrigin(ctx.current, ctx.structure) + (8 * at + 7) * stride, ctx.width);
    }
    DeblockRow(ctx, row);
  }
  const uint32_t lines = FinalLines(end);
  if (lines <= ctx.finalLines) return;
  PadLines(ctx, ctx.finalLines, lines);
  if (ctx.link) H264Dec_SetRowProgress(ctx, lines);
  OutputFinalRows(ctx);
}

CodecResult FinishField(H264ThreadCtx& ctx) {
  if (ctx.link) EndSharedFiltering(ctx);
  const uint32_t rows = ctx.MbRows();
  MarkUndecoded(ctx, ctx.nextMb, rows * ctx.widthInMbs);
  while (ctx.deblockedRows < rows) DeblockRow(ctx, ctx.deblockedRows++);
  PadLines(ctx, ctx.finalLines, 16 * rows);
  const auto stride = static_cast<ptrdiff_t>(ctx.PictureStride());
  const int padded = static_cast<int>(ctx.width) + 2 * kLumaBorder;
  const auto lastRow = static_cast<ptrdiff_t>(16 * rows - 1);
  ctx.dsp.padBottomLuma(ctx.LumaOrigin(ctx.current, ctx.structure) - kLumaBorder + lastRow * stride,
                        stride, padded);
  ctx.dsp.padBottomChroma(
      ctx.ChromaOrigin(ctx.current, ctx.structure) - kLumaBorder + lastRow / 2 * stride, stride,
      padded);
  if (ctx.link) H264Dec_SetRowProgress(ctx, kAllLines);
  OutputFinalRows(ctx);
  return H264Dec_MarkReferencePictures(ctx) ? CODEC_OK : CODEC_E_STREAM;
}

}  // namespace zorik::h264
