// Slice segment data (H.265 7.3.8): the CTU loop with its entropy-coding restarts, SAO syntax, the
// coding quadtree and the coding unit with its prediction modes, partitions, PCM samples and QP
// (8.6.1).
#include <algorithm>
#include <cstring>
#include <span>

#include "hevc/slice_decoder.h"
#include "hevc/stages.h"

namespace zorik::hevc {
namespace {

// Parses a slice segment CTU by CTU and drives prediction, residual decoding and the per-block
// records from it. Decode runs a whole segment in one loop, while HevcDec_DecodeCtuRow runs one
// CTB row of it beside other rows; both hand each CTU to DecodeCtu, which descends the quadtree to
// HevcDec_CodingUnit. Parsing depends on what earlier units left in the block and CTB records, so
// a unit's records must be filled before the next unit is read. Contexts and QP pass between
// segments through the instance, written by EndSegment and read back by Decode.
constexpr int kSliceI = 2;

}  // namespace

// The coordinates count samples of the component's own plane, but strides count bytes: above 8
// bits a sample takes two bytes, so x = 5 lies 10 bytes in.
uint8_t* HevcSliceCtx::SamplePointer(int cIdx, int x, int y) const {
  const int bytes = sps.bitDepth > 8 ? 2 : 1;
  return pic.planes[cIdx] + static_cast<ptrdiff_t>(y) * pic.strides[cIdx] + x * bytes;
}

// A neighbour is usable if it lies in the picture, comes no later in z-scan order and shares the
// slice and the tile. The slice and tile tests take the current CTB from ctbAddrRs_ and
// ctbAddrTs_, so both must already be set.
bool HevcSliceCtx::AvailableAnywhere(int xCurr, int yCurr, int xN, int yN) const {
  if (xN < 0 || yN < 0 || xN >= sps.width || yN >= sps.height) return false;
  const int shift = sps.log2MinTbSize;
  const int widthInTbs = sps.widthInCtbs << (sps.log2CtbSize - shift);
  const int32_t* zs = in.tiles.minTbAddrZs;
  if (zs[(yN >> shift) * widthInTbs + (xN >> shift)] >
      zs[(yCurr >> shift) * widthInTbs + (xCurr >> shift)]) {
    return false;
  }
  const int ctbN = (yN >> log2Ctb_) * sps.widthInCtbs + (xN >> log2Ctb_);
  // A CTB belongs to one slice and one tile, so the z-scan test has settled the matter.
  if (ctbN == ctbAddrRs_) return true;
  // Dependent segments share their slice's address, so blocks of an earlier segment of the same
  // slice stay usable.
  if (in.ctbs[ctbN].sliceAddrRs != sh.sliceAddrRs) return false;
  return in.tiles.tileId[in.tiles.ctbAddrRsToTs[ctbN]] == in.tiles.tileId[ctbAddrTs_];
}

void HevcSliceCtx::HevcDec_StartCtu() {
  const int ctbSize = 1 << log2Ctb_;
  const int x0 = (ctbAddrRs_ % sps.widthInCtbs) << log2Ctb_;
  const int y0 = (ctbAddrRs_ / sps.widthInCtbs) << log2Ctb_;
  ctbX_ = x0 >> log2Ctb_;
  ctbY_ = y0 >> log2Ctb_;
  // The order is above-left, above, above-right, left.
  neighbourCtbs_[0] = AvailableAnywhere(x0, y0, x0 - ctbSize, y0 - ctbSize);
  neighbourCtbs_[1] = AvailableAnywhere(x0, y0, x0, y0 - ctbSize);
  neighbourCtbs_[2] = AvailableAnywhere(x0, y0, x0 + ctbSize, y0 - ctbSize);
  neighbourCtbs_[3] = AvailableAnywhere(x0, y0, x0 - ctbSize, y0);
}

void HevcSliceCtx::HevcDec_InitCtuCabac() {
  const int initType = sh.sliceType == kSliceI ? 0
                       : sh.sliceType == 1     ? (sh.cabacInit ? 2 : 1)
                                               : (sh.cabacInit ? 1 : 2);
  InitContexts(ctx_, initType, sh.sliceQpY);
}

// Returns the tile-scan address after the segment's last CTU, or an error.
int HevcSliceCtx::Decode(const uint8_t* data, size_t size) {
  log2Ctb_ = sps.log2CtbSize;
  const TileTables& t = in.tiles;
  ctbAddrRs_ = sh.segmentAddress;
  ctbAddrTs_ = t.ctbAddrRsToTs[ctbAddrRs_];
  // Segments must follow each other in tile scan without a gap or a repeat, starting where
  // EndSegment left off.
  if (ctbAddrTs_ != in.nextSegmentAddress) return kSyntaxError;
  cabacData_ = data;
  cabacSize_ = size;
  cabac_.HevcDec_CabacStart(data, size);

  const int widthInCtbs = sps.widthInCtbs;

  const bool tileStart = FirstInTile(ctbAddrTs_);
  const bool rowStart = pps.entropyCodingSync && ctbAddrRs_ % widthInCtbs == 0;
  // The order of the cases matters: a dependent segment that begins a synchronised row takes its
  // contexts from the row above, not from the segment before it, and a tile start takes neither.
  if (!tileStart && rowStart) {
    RestartRow(ctbAddrRs_);
  } else if (!tileStart && sh.dependentSliceSegment) {
    std::memcpy(ctx_.state, in.dependentContexts, kCtxCount);
  } else {
    HevcDec_InitCtuCabac();
  }
  // Only a dependent segment that begins neither a tile nor a synchronised row carries on with the
  // previous segment's QP.
  if (!sh.dependentSliceSegment || tileStart || rowStart) {
    in.qpYPrev = sh.sliceQpY;
  }
  qpY_ = in.qpYPrev;

  for (;;) {
    const int result = DecodeCtu();
    if (result < 0) return result;
    if (ctbAddrRs_ % widthInCtbs == widthInCtbs - 1) FilterDecodedRows(ctbAddrRs_ / widthInCtbs);
    // Column 1 is the row's second CTU, and its contexts are what RestartRow loads for the row
    // below. They are saved before the next CTU changes them.
    if (pps.entropyCodingSync && ctbAddrRs_ % widthInCtbs == 1) {
      std::memcpy(in.wppContexts, ctx_.state, kCtxCount);
    }
    const bool end = cabac_.HevcDec_ReadTerminateBin() != 0;
    if (cabac_.Overread() > 16) return kSyntaxError;
    ++ctbAddrTs_;
    if (end) {
      if (cabac_.AlignedEnd() > cabacSize_) return kSyntaxError;
      EndSegment();
      return ctbAddrTs_;
    }
    if (ctbAddrTs_ >= sps.sizeInCtbs) return kSyntaxError;
    ctbAddrRs_ = t.ctbAddrTsToRs[ctbAddrTs_];
    const bool newTile = pps.tilesEnabled && FirstInTile(ctbAddrTs_);
    const bool newRow = pps.entropyCodingSync && ctbAddrRs_ % widthInCtbs == 0;
    if (newTile || newRow) {
      if (!cabac_.HevcDec_ReadTerminateBin()) return kSyntaxError;
      const size_t next = cabac_.AlignedEnd();
      // More CTUs are due, so the next substream needs at least one byte; at the segment's end
      // above, using up the data exactly is fine.
      if (next >= cabacSize_) return kSyntaxError;
      cabacData_ += next;
      cabacSize_ -= next;
      cabac_.HevcDec_CabacStart(cabacData_, cabacSize_);
      if (newTile) {
        HevcDec_InitCtuCabac();
      } else {
        RestartRow(ctbAddrRs_);
      }
      // The first quantisation group of a new tile or synchronised row is predicted from the slice
      // QP, not from the last unit decoded.
      qpY_ = sh.sliceQpY;
    }
  }
}

void HevcSliceCtx::FilterDecodedRows(int ry) {
  if (in.rowsFiltered) {
    HevcDec_FilterCtbLagged(in, ry);
    return;
  }
  // With tiles, CTB rows are decoded once the last tile of their tile row is. The intra
  // prediction of the next tile row cannot reach across the tile boundary, so they can be
  // filtered then.
  if (!in.tileRowsFiltered) return;
  // Skipping rowBd[0] leaves the row after each tile row. With boundaries 0, 4, 9, row 3 finds 4
  // and releases rows 0 to 3, while row 2 finds nothing and waits.
  const std::span rowBoundaries(in.tiles.rowBd + 1, pps.numTileRows);
  if (std::find(rowBoundaries.begin(), rowBoundaries.end(), ry + 1) == rowBoundaries.end()) return;
  while (in.rowsDeblocked <= ry) HevcDec_FilterCtbLagged(in, in.rowsDeblocked);
}

// The contexts come from the row above only if the above-right CTB is usable, and are initialised
// otherwise. In a picture one CTB wide that neighbour lies outside, so every row starts afresh.
void HevcSliceCtx::RestartRow(int rs) {
  const int ctbSize = 1 << log2Ctb_;
  const int x0 = (rs % sps.widthInCtbs) << log2Ctb_, y0 = (rs / sps.widthInCtbs) << log2Ctb_;
  // Ask with this CTB's own slice in view.
  in.ctbs[rs].sliceAddrRs = sh.sliceAddrRs;
  if (AvailableAnywhere(x0, y0, x0 + ctbSize, y0 - ctbSize)) {
    std::memcpy(ctx_.state, in.wppContexts, kCtxCount);
  } else {
    HevcDec_InitCtuCabac();
  }
}

// Both callers have already stepped ctbAddrTs_ past the last CTU, so it is the address at which
// the next segment must begin.
void HevcSliceCtx::EndSegment() {
  if (pps.dependentSliceSegmentsEnabled) std::memcpy(in.dependentContexts, ctx_.state, kCtxCount);
  in.qpYPrev = qpY_;
  in.nextSegmentAddress = ctbAddrTs_;
}

// Rows share one set of saved contexts: a row writes them after its second CTU, before the row
// below may start, and that row reads them before it lets the next row start.
int HevcSliceCtx::HevcDec_DecodeCtuRow(int row, bool lastRow, const uint8_t* data, size_t size,
                                       HevcRowPool& pool) {
  log2Ctb_ = sps.log2CtbSize;
  const int widthInCtbs = sps.widthInCtbs;
  // This is the first CTB of the row only if the segment starts in column 0.
  ctbAddrRs_ = sh.segmentAddress + row * widthInCtbs;
  ctbAddrTs_ = in.tiles.ctbAddrRsToTs[ctbAddrRs_];
  cabacData_ = data;
  cabacSize_ = size;
  cabac_.HevcDec_CabacStart(data, size);
  qpY_ = sh.sliceQpY;
  // Whatever happens, the row below must be able to finish.
  struct RowEnd {
    HevcRowPool& pool;
    int row;
    // The two extra counts release the end of the row below: with 10 CTUs per row, its last one
    // waits for 9 + 2 = 11, which the 10 real ones here never reach.
    ~RowEnd() { pool.HevcDec_AdvanceRow(row, HevcRowPool::kRowEnd); }
  } rowEnd{pool, row};
  // The abort is set before the RowEnd destructor advances the count, so a row woken by that
  // advance sees it and stops.
  auto fail = [&] {
    pool.Abort();
    return kSyntaxError;
  };

  for (bool first = true;; first = false) {
    pool.HevcDec_WaitRowAbove(row);
    if (pool.Aborted()) return kSyntaxError;
    // The contexts are loaded after the wait, because until then the row above may still have to
    // write wppContexts.
    if (first) {
      if (FirstInTile(ctbAddrTs_)) {
        HevcDec_InitCtuCabac();
      } else {
        RestartRow(ctbAddrRs_);
      }
    }
    const int result = DecodeCtu();
    if (result < 0) return fail();
    if (ctbAddrRs_ % widthInCtbs == 1) std::memcpy(in.wppContexts, ctx_.state, kCtxCount);
    const bool end = cabac_.HevcDec_ReadTerminateBin() != 0;
    if (cabac_.Overread() > 16) return fail();
    ++ctbAddrTs_;
    // The row advances only after its contexts are saved, since the row below may copy them as
    // soon as the count allows it to start.
    pool.HevcDec_AdvanceRow(row, 1);
    if (end) {
      // Only the segment's last row may end it.
      if (!lastRow || cabac_.AlignedEnd() > cabacSize_) return fail();
      EndSegment();
      return ctbAddrTs_;
    }
    if (ctbAddrTs_ >= sps.sizeInCtbs) return fail();
    ctbAddrRs_ = in.tiles.ctbAddrTsToRs[ctbAddrTs_];
    if (ctbAddrRs_ % widthInCtbs == 0) {
      // The row's substream ends here; the last one must end the segment instead.
      if (lastRow || !cabac_.HevcDec_ReadTerminateBin()) return fail();
      return ctbAddrTs_;
    }
  }
}

// The slice's settings are copied into the CTB's record because slices of one picture can differ.
// Later CTBs compare sliceAddrRs here to decide whether they may use this one.
int HevcSliceCtx::DecodeCtu() {
  CtbInfo& info = in.ctbs[ctbAddrRs_];
  info.sliceAddrRs = sh.sliceAddrRs;
  info.betaOffsetDiv2 = static_cast<int8_t>(sh.betaOffsetDiv2);
  info.tcOffsetDiv2 = static_cast<int8_t>(sh.tcOffsetDiv2);
  info.loopFilterAcrossSlices = sh.loopFilterAcrossSlices;
  info.deblockingDisabled = sh.deblockingDisabled;
  info.saoLuma = sh.saoLuma;
  info.saoChroma = sh.saoChroma;
  pic.ctbSliceRefs[ctbAddrRs_] = in.currentSliceRefs;
  HevcDec_StartCtu();
  const int rx = ctbAddrRs_ % sps.widthInCtbs, ry = ctbAddrRs_ / sps.widthInCtbs;
  // Cleared first, so that a component whose SAO is off in this slice stays at type 0 instead of
  // keeping an earlier picture's values.
  in.sao[ctbAddrRs_] = {};
  if (sh.saoLuma || sh.saoChroma) HevcDec_ParseSao(rx, ry);
  firstQgInCtbRow_ = false;
  return HevcDec_CodingQuadtree(rx << log2Ctb_, ry << log2Ctb_, log2Ctb_, 0);
}

void HevcSliceCtx::HevcDec_ParseSao(int rx, int ry) {
  const TileTables& t = in.tiles;
  HevcSaoParams& sao = in.sao[ctbAddrRs_];
  if (rx > 0) {
    const bool inSlice =
        ctbAddrRs_ - 1 >= sh.sliceAddrRs && in.ctbs[ctbAddrRs_ - 1].sliceAddrRs == sh.sliceAddrRs;
    const bool inTile = t.tileId[ctbAddrTs_] == t.tileId[t.ctbAddrRsToTs[ctbAddrRs_ - 1]];
    // A merge copies all three components and ends the SAO syntax. The CTB above is asked only if
    // the left one was not taken.
    if (inSlice && inTile && cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxSaoMerge])) {
      sao = in.sao[ctbAddrRs_ - 1];
      return;
    }
  }
  if (ry > 0) {
    const int up = ctbAddrRs_ - sps.widthInCtbs;
    const bool inSlice = up >= sh.sliceAddrRs && in.ctbs[up].sliceAddrRs == sh.sliceAddrRs;
    const bool inTile = t.tileId[ctbAddrTs_] == t.tileId[t.ctbAddrRsToTs[up]];
    if (inSlice && inTile && cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxSaoMerge])) {
      sao = in.sao[up];
      return;
    }
  }
  // This is the largest magnitude and also the longest run of ones: 7 at 8 bits, and 31 from 10
  // bits up.
  const int maxOffset = (1 << (std::min(sps.bitDepth, 10) - 5)) - 1;
  for (int c = 0; c < 3; ++c) {
    if ((c == 0 && !sh.saoLuma) || (c > 0 && !sh.saoChroma)) continue;
    if (c == 2) {
      // The third component reads no type or class of its own, only its offsets and, for type 1,
      // its band position.
      sao.typeIdx[2] = sao.typeIdx[1];
      sao.eoClass[2] = sao.eoClass[1];
    } else {
      int type = 0;
      // A first bin of 0 means no SAO; after a 1, the bypass bit picks type 1, bands, or type 2,
      // edges.
      if (cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxSaoType]))
        type = cabac_.HevcDec_ReadBypassBit() ? 2 : 1;
      sao.typeIdx[c] = static_cast<uint8_t>(type);
    }
    if (sao.typeIdx[c] == 0) continue;
    int offsets[4];
    for (int& offset : offsets) {
      offset = 0;
      while (offset < maxOffset && cabac_.HevcDec_ReadBypassBit()) ++offset;
    }
    if (sao.typeIdx[c] == 1) {
      // The signs follow all four magnitudes, and a zero has none: reading a bit for it would
      // misplace everything after it.
      for (int& offset : offsets) {
        if (offset != 0 && cabac_.HevcDec_ReadBypassBit()) offset = -offset;
      }
      sao.bandPosition[c] = static_cast<uint8_t>(cabac_.HevcDec_ReadBypass5());
      for (int i = 0; i < 4; ++i)
        sao.offsetVal[c][i + 1] =
            static_cast<int16_t>(offsets[i] << (sps.bitDepth - std::min(sps.bitDepth, 10)));
    } else {
      if (c == 0) sao.eoClass[0] = static_cast<uint8_t>(cabac_.DecodeBypassBits(2));
      if (c == 1) sao.eoClass[1] = static_cast<uint8_t>(cabac_.DecodeBypassBits(2));
      sao.offsetVal[c][1] = static_cast<int16_t>(offsets[0]);
      sao.offsetVal[c][2] = static_cast<int16_t>(offsets[1]);
      sao.offsetVal[c][3] = static_cast<int16_t>(-offsets[2]);
      sao.offsetVal[c][4] = static_cast<int16_t>(-offsets[3]);
    }
  }
  if (sh.saoChroma) sao.eoClass[2] = sao.eoClass[1];
}

// Must run before the group's first unit changes qpY_, which still holds the QP of the last unit
// decoded and stands in for a neighbour that is unusable or in another CTB. Neighbours of 30 and
// 33 give (30 + 33 + 1) >> 1 = 32.
void HevcSliceCtx::StartQuantGroup(int xQg, int yQg) {
  // 8.6.1: the prediction from the left and above groups of the same CTB.
  const int qpPrev = qpY_;
  const int ctbMask = ~((1 << log2Ctb_) - 1);
  auto neighbour = [&](int x, int y) {
    if (!Available(xQg, yQg, x, y)) return qpPrev;
    if ((x & ctbMask) != (xQg & ctbMask) || (y & ctbMask) != (yQg & ctbMask)) return qpPrev;
    return static_cast<int>(Block(x, y).qpY);
  };
  qpYPred_ = (neighbour(xQg - 1, yQg) + neighbour(xQg, yQg - 1) + 1) >> 1;
  // Until a delta is parsed, the group's units use the prediction itself.
  isCuQpDeltaCoded_ = false;
  cuQpDeltaVal_ = 0;
}

void HevcSliceCtx::HevcDec_DeriveQp() {
  const int offset = sps.qpBdOffset;
  // The sum wraps round the QP range: with offset 0, a prediction of 50 and a delta of 5 give 107
  // % 52 = 3. The added 52 + 2 * offset keeps the dividend from going negative when a delta points
  // down.
  qpY_ = ((qpYPred_ + cuQpDeltaVal_ + 52 + 2 * offset) % (52 + offset)) - offset;
}

int HevcSliceCtx::HevcDec_CodingQuadtree(int x0, int y0, int log2CbSize, int depth) {
  const int size = 1 << log2CbSize;
  bool split;
  // The split flag is coded only for a block that lies wholly in the picture and can still be
  // divided. A block across the border is split without a flag until the smallest size is reached.
  if (x0 + size <= sps.width && y0 + size <= sps.height && log2CbSize > sps.log2MinCbSize) {
    int ctxInc = 0;
    // Each usable neighbour that was divided more deeply than this level raises the context by
    // one, so the depth map must be filled in decoding order.
    if (Available(x0, y0, x0 - 1, y0) && Block(x0 - 1, y0).ctDepth > depth) ++ctxInc;
    if (Available(x0, y0, x0, y0 - 1) && Block(x0, y0 - 1).ctDepth > depth) ++ctxInc;
    split = cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxSplitCu + ctxInc]) != 0;
  } else {
    split = log2CbSize > sps.log2MinCbSize;
  }
  // A quantisation group starts here: at its depth, or with each CTB when QP never changes.
  if (pps.cuQpDeltaEnabled ? log2CbSize >= log2Ctb_ - pps.diffCuQpDeltaDepth
                           : log2CbSize == log2Ctb_) {
    // This runs at every level down to the group size. The repeat for a first quadrant gives the
    // same prediction, as no unit has been decoded in between.
    StartQuantGroup(x0, y0);
  }
  if (split) {
    const int half = size >> 1;
    for (int i = 0; i < 4; ++i) {
      const int x = x0 + (i & 1) * half, y = y0 + (i >> 1) * half;
      // A quadrant that starts outside the picture has no syntax at all, so nothing may be read
      // for it.
      if (x < sps.width && y < sps.height) {
        const int result = HevcDec_CodingQuadtree(x, y, log2CbSize - 1, depth + 1);
        if (result < 0) return result;
      }
    }
    return 0;
  }
  return HevcDec_CodingUnit(x0, y0, log2CbSize);
}

// The left edge is kept in bits 0 and 1 of the edges byte and the top edge in bits 2 and 3. A mark
// is only ever raised: a 1 from a prediction block never lowers a 2.
void HevcSliceCtx::MarkEdges(int x0, int y0, int width, int height, uint8_t kind) const {
  // The left and top edges of a block, on the 8 x 8 grid, as deblocking will see them.
  if (sh.deblockingDisabled) return;
  const TileTables& t = in.tiles;
  auto filterable = [&](int xN, int yN) {
    if (xN < 0 || yN < 0) return false;
    const int ctbN = (yN >> log2Ctb_) * sps.widthInCtbs + (xN >> log2Ctb_);
    if (ctbN == ctbAddrRs_) return true;
    if (!pps.loopFilterAcrossTiles && t.tileId[t.ctbAddrRsToTs[ctbN]] != t.tileId[ctbAddrTs_]) {
      return false;
    }
    return sh.loopFilterAcrossSlices || in.ctbs[ctbN].sliceAddrRs == sh.sliceAddrRs;
  };
  // Boundaries off the grid are dropped: k2NxnU divides a unit of 16 at row 4, which is not
  // marked, and a unit of 32 at row 8, which is.
  if ((x0 & 7) == 0 && filterable(x0 - 1, y0)) {
    for (int y = y0; y < y0 + height; y += 4) {
      uint8_t& edges = Block(x0, y).edges;
      if ((edges & 3) < kind) edges = static_cast<uint8_t>((edges & ~3) | kind);
    }
  }
  if ((y0 & 7) == 0 && filterable(x0, y0 - 1)) {
    BlockInfo* row = &Block(x0, y0);
    for (int k = 0; k < width >> 2; ++k) {
      if (row[k].TopEdge() < kind)
        row[k].edges = static_cast<uint8_t>((row[k].edges & 3) | kind << 2);
    }
  }
}

int HevcSliceCtx::HevcDec_CodingUnit(int x0, int y0, int log2CbSize) {
  const int nCbS = 1 << log2CbSize;
  xCu_ = x0;
  yCu_ = y0;
  log2Cu_ = log2CbSize;
  cuTransquantBypass_ = pps.transquantBypassEnabled &&
                        cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxTransquantBypass]);
  bool skip = false;
  if (sh.sliceType != kSliceI) {
    int ctxInc = 0;
    if (Available(x0, y0, x0 - 1, y0) && Block(x0 - 1, y0).skip) ++ctxInc;
    if (Available(x0, y0, x0, y0 - 1) && Block(x0, y0 - 1).skip) ++ctxInc;
    skip = cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxSkip + ctxInc]) != 0;
  }
  cuIntra_ = !skip &&
             (sh.sliceType == kSliceI || cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxPredMode]));
  // A unit that follows the coded delta in its group picks it up here; an earlier one gets the
  // plain prediction.
  HevcDec_DeriveQp();
  const int qpAtStart = qpY_;
  // This overwrites whole block records, so it must come before the steps that set edges and intra
  // modes in them.
  FillCuMaps(x0, y0, log2CbSize, skip);
  partMode_ = PartMode::k2Nx2N;
  intraSplit_ = false;
  // A skipped unit has no residual and no partitions: its merged motion and its outline complete
  // it.
  if (skip) {
    PredictionUnit pu{x0, y0, nCbS, x0, y0, nCbS, nCbS, 0, PartMode::k2Nx2N};
    HevcPuMotion motion;
    HevcDec_PredictionUnit(pu, true, motion);
    MarkEdges(x0, y0, nCbS, nCbS, 2);
    return 0;
  }
  // Intra units can be divided only at the smallest size, so a larger one has no part mode to read
  // and stays whole.
  if (!cuIntra_ || log2CbSize == sps.log2MinCbSize) partMode_ = HevcDec_ReadPartMode(log2CbSize);
  bool pcm = false;
  bool rqtRootCbf = true;
  if (cuIntra_) {
    intraSplit_ = partMode_ == PartMode::kNxN;
    if (partMode_ == PartMode::k2Nx2N && sps.pcmEnabled && log2CbSize >= sps.log2MinPcmCbSize &&
        log2CbSize <= sps.log2MaxPcmCbSize) {
      pcm = cabac_.HevcDec_ReadTerminateBin() != 0;
    }
    if (pcm) {
      DecodePcm(x0, y0, log2CbSize);
    } else {
      IntraPredModes(x0, y0, nCbS);
    }
    for (int y = y0; y < y0 + nCbS; y += 4) {
      if (pcm) {
        BlockInfo* row = &Block(x0, y);
        for (int k = 0; k < nCbS >> 2; ++k) row[k].filterBypass |= sps.pcmLoopFilterDisabled;
      }
      HevcPuMotion* motion = &Motion(x0, y);
      // The motion record may hold an older block's data; zero flags say that this block uses
      // neither list.
      for (int k = 0; k < nCbS >> 2; ++k) motion[k].predFlags = 0;
    }
  } else {
    const bool mergeWhole = InterPredictionUnits(x0, y0, nCbS);
    // A whole merged unit without a residual can be coded as skipped, so here the flag is not sent
    // and a residual is taken as present.
    if (!(partMode_ == PartMode::k2Nx2N && mergeWhole)) {
      rqtRootCbf = cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxRqtRootCbf]) != 0;
    }
  }
  int result = 0;
  if (!pcm && rqtRootCbf) {
    // The transform units tile the coding unit, so their edges include its own.
    maxTrafoDepth_ = cuIntra_ ? sps.maxTransformHierarchyDepthIntra + intraSplit_
                              : sps.maxTransformHierarchyDepthInter;
    result = HevcDec_TransformTree(x0, y0, x0, y0, log2CbSize, 0, 0, false, false);
  } else {
    MarkEdges(x0, y0, nCbS, nCbS, 2);
  }
  // cu_qp_delta, read in the first transform unit with a coded block, sets the unit's QP.
  if (qpY_ != qpAtStart) {
    // FillCuMaps stored the QP from before the delta. The entire unit is rewritten, because
    // StartQuantGroup reads qpY from these records to predict later groups.
    const auto qp = static_cast<int8_t>(qpY_);
    for (int y = y0; y < y0 + nCbS; y += 4) {
      BlockInfo* row = &Block(x0, y);
      for (int k = 0; k < nCbS >> 2; ++k) row[k].qpY = qp;
    }
  }
  return result;
}

void HevcSliceCtx::FillCuMaps(int x0, int y0, int log2CbSize, bool skip) const {
  // The depth, skip and prediction maps feed the contexts of later units.
  const int nCbS = 1 << log2CbSize;
  BlockInfo fill{};
  fill.qpY = static_cast<int8_t>(qpY_);
  fill.intra = cuIntra_;
  fill.filterBypass = cuTransquantBypass_;
  // Mode 1 is DC. A PCM unit does not run IntraPredModes and keeps this value, which its
  // neighbours then take as their candidate.
  fill.intraMode = 1;
  // The depth counts the splits from the CTB: a unit of 16 in a CTB of 64 has 6 - 4 = 2.
  fill.ctDepth = static_cast<uint8_t>(log2Ctb_ - log2CbSize);
  fill.skip = skip;
  uint64_t word;  // the record as one word, which the compiler stores at once
  std::memcpy(&word, &fill, sizeof(word));
  for (int y = y0; y < y0 + nCbS; y += 4) {
    BlockInfo* row = &Block(x0, y);
    for (int k = 0; k < nCbS >> 2; ++k) std::memcpy(row + k, &word, sizeof(word));
  }
}

PartMode HevcSliceCtx::HevcDec_ReadPartMode(int log2CbSize) {
  // part_mode's binarisation (9.3.3.7) by prediction mode, size and amp_enabled_flag.
  if (cuIntra_) {
    return cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxPartMode]) ? PartMode::k2Nx2N
                                                                     : PartMode::kNxN;
  }
  if (cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxPartMode])) return PartMode::k2Nx2N;
  const bool horizontal = cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxPartMode + 1]) != 0;
  if (log2CbSize == sps.log2MinCbSize) {
    if (horizontal) return PartMode::k2NxN;
    // An inter unit of 8 cannot be cut into four, so two zero bins already mean kNx2N. Larger
    // units of the smallest size need a third bin to tell it from kNxN.
    if (log2CbSize == 3 || cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxPartMode + 2]))
      return PartMode::kNx2N;
    return PartMode::kNxN;
  }
  // With asymmetric partitions enabled, a 1 here still means equal halves; after a 0, a bypass bit
  // tells which side gets the quarter.
  if (!sps.ampEnabled || cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxPartMode + 3])) {
    return horizontal ? PartMode::k2NxN : PartMode::kNx2N;
  }
  const bool second = cabac_.HevcDec_ReadBypassBit() != 0;
  return horizontal ? (second ? PartMode::k2NxnD : PartMode::k2NxnU)
                    : (second ? PartMode::knRx2N : PartMode::knLx2N);
}

void HevcSliceCtx::IntraPredModes(int x0, int y0, int nCbS) {
  // prev_intra_luma_pred_flag of every block first, then each block's mode in z order, so that
  // a block sees the mode of the one before it.
  const int parts = intraSplit_ ? 4 : 1;
  const int pbSize = intraSplit_ ? nCbS / 2 : nCbS;
  int prevFlag[4];
  for (int i = 0; i < parts; ++i)
    prevFlag[i] = cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxPrevIntraLuma]);
  for (int i = 0; i < parts; ++i) {
    const int xPb = x0 + (i & 1) * pbSize, yPb = y0 + (i >> 1) * pbSize;
    const int mode = IntraPredModeY(xPb, yPb, prevFlag[i] != 0);
    intraLumaModes_[i] = mode;
    // The mode is stored before the next block is derived, as that block may take it as its left
    // or above candidate.
    for (int y = yPb; y < yPb + pbSize; y += 4) {
      BlockInfo* row = &Block(xPb, y);
      for (int k = 0; k < pbSize >> 2; ++k) row[k].intraMode = static_cast<uint8_t>(mode);
    }
  }
  if (!intraSplit_)
    intraLumaModes_[1] = intraLumaModes_[2] = intraLumaModes_[3] = intraLumaModes_[0];
  // intra_chroma_pred_mode and IntraPredModeC (8.4.3).
  int chroma = 4;
  if (cabac_.HevcCabac_DecodeDecision(ctx_.state[kCtxChromaPred]))
    chroma = static_cast<int>(cabac_.DecodeBypassBits(2));
  constexpr int kChromaModes[4] = {0, 26, 10, 1};
  const int luma = intraLumaModes_[0];
  // Choice 4 already repeats the luma mode, so an explicit mode equal to it is replaced by 34:
  // with luma 26, choice 1 gives 34 instead of 26.
  intraChromaMode_ = chroma == 4 ? luma : kChromaModes[chroma] == luma ? 34 : kChromaModes[chroma];
}

int HevcSliceCtx::IntraPredModeY(int xPb, int yPb, bool prevIntraLumaPredFlag) {
  // 8.4.2: the candidates from the left and the above block, never across a CTB row.
  int candA = 1, candB = 1;
  if (Available(xPb, yPb, xPb - 1, yPb) && Block(xPb - 1, yPb).intra) {
    candA = Block(xPb - 1, yPb).intraMode;
  }
  if (Available(xPb, yPb, xPb, yPb - 1) && Block(xPb, yPb - 1).intra &&
      yPb - 1 >= ((yPb >> log2Ctb_) << log2Ctb_)) {
    candB = Block(xPb, yPb - 1).intraMode;
  }
  int candModeList[3];
  if (candA == candB) {
    if (candA < 2) {
      candModeList[0] = 0, candModeList[1] = 1, candModeList[2] = 26;
    } else {
      // An angular mode is followed by its two neighbours, wrapping within 2 to 33: mode 10 gives
      // 10, 9, 11, and mode 2 gives 2, 33, 3.
      candModeList[0] = candA;
      candModeList[1] = 2 + ((candA + 29) % 32);
      candModeList[2] = 2 + ((candA - 2 + 1) % 32);
    }
  } else {
    candModeList[0] = candA, candModeList[1] = candB;
    // The third entry is the first of 0, 1 and 26 that is not yet in the list, so the three always
    // differ.
    candModeList[2] = candA != 0 && candB != 0 ? 0 : candA != 1 && candB != 1 ? 1 : 26;
  }
  if (prevIntraLumaPredFlag) {
    int mpmIdx = 0;
    while (mpmIdx < 2 && cabac_.HevcDec_ReadBypassBit()) ++mpmIdx;
    return candModeList[mpmIdx];
  }
  int mode = static_cast<int>(cabac_.HevcDec_ReadBypass5());  // rem_intra_luma_pred_mode
  // The coded value counts only the modes outside the list, so each candidate it reaches pushes it
  // up by one. This needs ascending order: value 9 with candidates 9, 10, 11 becomes 10, 11 and
  // then 12.
  std::sort(candModeList, candModeList + 3);
  for (int k = 0; k < 3; ++k) mode += mode >= candModeList[k];
  return mode;
}

bool HevcSliceCtx::InterPredictionUnits(int x0, int y0, int nCbS) {
  // The prediction blocks of each PartMode, in partIdx order.
  const int half = nCbS / 2, quarter = nCbS / 4;
  struct Part {
    int x, y, w, h;
  } parts[4];
  int count = 2;
  switch (partMode_) {
    case PartMode::k2Nx2N:
      parts[0] = {0, 0, nCbS, nCbS}, count = 1;
      break;
    case PartMode::k2NxN:
      parts[0] = {0, 0, nCbS, half}, parts[1] = {0, half, nCbS, half};
      break;
    case PartMode::kNx2N:
      parts[0] = {0, 0, half, nCbS}, parts[1] = {half, 0, half, nCbS};
      break;
    case PartMode::k2NxnU:
      parts[0] = {0, 0, nCbS, quarter}, parts[1] = {0, quarter, nCbS, nCbS - quarter};
      break;
    case PartMode::k2NxnD:
      parts[0] = {0, 0, nCbS, nCbS - quarter}, parts[1] = {0, nCbS - quarter, nCbS, quarter};
      break;
    case PartMode::knLx2N:
      parts[0] = {0, 0, quarter, nCbS}, parts[1] = {quarter, 0, nCbS - quarter, nCbS};
      break;
    case PartMode::knRx2N:
      parts[0] = {0, 0, nCbS - quarter, nCbS}, parts[1] = {nCbS - quarter, 0, quarter, nCbS};
      break;
    case PartMode::kNxN:
      parts[0] = {0, 0, half, half}, parts[1] = {half, 0, half, half};
      parts[2] = {0, half, half, half}, parts[3] = {half, half, half, half};
      count = 4;
      break;
  }
  for (int i = 0; i < count; ++i) {
    PredictionUnit pu{x0,         y0,         nCbS, x0 + parts[i].x, y0 + parts[i].y,
                      parts[i].w, parts[i].h, i,    partMode_};
    HevcPuMotion motion;
    HevcDec_PredictionUnit(pu, false, motion);
    // Only the later parts mark their edges, which adds the inner boundaries. The unit's own
    // outline is left to HevcDec_CodingUnit and the transform units.
    if (i > 0) MarkEdges(pu.xPb, pu.yPb, pu.nPbW, pu.nPbH, 1);
  }
  // Whether the one prediction unit of the coding unit was merged.
  return count == 1 && lastMerge_;
}

void HevcSliceCtx::DecodePcm(int x0, int y0, int log2CbSize) {
  const size_t start = cabac_.AlignedEnd();
  // The samples begin at the next whole byte after the arithmetic-coded part. If that lies past
  // the data, the reader gets length 0 rather than a wrapped size.
  HevcBitReader bits(cabacData_ + start, cabacSize_ > start ? cabacSize_ - start : 0);
  const int n = 1 << log2CbSize;
  in.dsp.pcm(SamplePointer(0, x0, y0), pic.strides[0], n, bits, sps.pcmBitDepthY);
  in.dsp.pcm(SamplePointer(1, x0 / 2, y0 / 2), pic.strides[1], n / 2, bits, sps.pcmBitDepthC);
  in.dsp.pcm(SamplePointer(2, x0 / 2, y0 / 2), pic.strides[2], n / 2, bits, sps.pcmBitDepthC);
  // At 8 bits, a unit of 8 takes 64 + 16 + 16 = 96 bytes for its three planes.
  const size_t next = start + (bits.Position() + 7) / 8;
  // The pointer moves before the size shrinks, because both steps clamp to the old size. Decoding
  // then restarts on fresh data, with the contexts left as they were.
  cabacData_ += std::min(next, cabacSize_);
  cabacSize_ -= std::min(next, cabacSize_);
  cabac_.HevcDec_CabacStart(cabacData_, cabacSize_);
}

}  // namespace zorik::hevc
