// The CTU working context of one slice segment, shared by the coding tree, motion-vector
// prediction and motion compensation.
#pragma once

#include <algorithm>
#include <array>

#include "hevc/cabac.h"
#include "hevc/context.h"
#include "hevc/row_pool.h"

namespace zorik::hevc {

enum class PartMode { k2Nx2N, k2NxN, kNx2N, kNxN, k2NxnU, k2NxnD, knLx2N, knRx2N };

struct Mv {
  int16_t x, y;
  bool operator==(const Mv&) const = default;
};

// The prediction unit being decoded, as motion-vector prediction needs it.
struct PredictionUnit {
  int xCb, yCb, nCbS;
  int xPb, yPb, nPbW, nPbH;
  int partIdx;
  PartMode partMode;
};

// Bits of x and y interleaved, for the 16 x 16 units of 4 x 4 samples of the largest CTB.
inline constexpr auto kZOrder4x4 = [] {
  std::array<uint8_t, 256> order{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      int z = 0;
      for (int bit = 0; bit < 4; ++bit)
        z |= (x >> bit & 1) << (2 * bit) | (y >> bit & 1) << (2 * bit + 1);
      order[y * 16 + x] = static_cast<uint8_t>(z);
    }
  }
  return order;
}();

class HevcSliceCtx {
 public:
  HevcSliceCtx(HevcInstance& instance, HevcPicture& picture)
      : in(instance),
        sps(instance.sps),
        pps(instance.pps),
        sh(instance.sliceHeader),
        pic(picture),
        log2Ctb_(instance.sps.log2CtbSize),
        zOrderShift_(2 * (instance.sps.log2MinTbSize - 2)) {}

  int Decode(const uint8_t* data, size_t size);
  // Row `row` of a wavefront segment that starts a CTB row, beside the other rows of the
  // segment on the pool's workers. Returns the tile-scan address reached or an error.
  int HevcDec_DecodeCtuRow(int row, bool lastRow, const uint8_t* data, size_t size,
                           HevcRowPool& pool);

  // 6.4.1: whether the block at (xN, yN) is decoded and usable from (xCurr, yCurr), which lies
  // in the current CTB: inside it by z-scan order, outside it by what the CTU's start found of
  // its neighbours.
  bool Available(int xCurr, int yCurr, int xN, int yN) const {
    if (static_cast<unsigned>(xN) >= static_cast<unsigned>(sps.width) ||
        static_cast<unsigned>(yN) >= static_cast<unsigned>(sps.height)) {
      return false;
    }
    const int dx = (xN >> log2Ctb_) - ctbX_, dy = (yN >> log2Ctb_) - ctbY_;
    if (dx == 0 && dy == 0) return ZOrder(xN, yN) <= ZOrder(xCurr, yCurr);
    if (dy == -1 && dx >= -1 && dx <= 1) return neighbourCtbs_[dx + 1];
    if (dy == 0 && dx == -1) return neighbourCtbs_[3];
    // CTBs below or to the right follow this one in every tile layout.
    if (dy > 0 || (dy == 0 && dx > 0)) return false;
    return AvailableAnywhere(xCurr, yCurr, xN, yN);
  }
  // The same for any two positions.
  bool AvailableAnywhere(int xCurr, int yCurr, int xN, int yN) const;

  BlockInfo& Block(int x, int y) const {
    return in.blocks[(y >> 2) * in.geometry.widthIn4() + (x >> 2)];
  }
  HevcPuMotion& Motion(int x, int y) const {
    return in.motion[(y >> 2) * in.geometry.widthIn4() + (x >> 2)];
  }
  const HevcPuMotion& CollocatedMotion(const HevcPicture& picture, int x, int y) const {
    return picture.motion[(y >> 4) * in.geometry.widthIn16() + (x >> 4)];
  }

  // motion.cpp
  void HevcDec_DerivePuMotion(const PredictionUnit& original, int mergeIdx, HevcPuMotion& out);
  Mv HevcDec_BuildAmvpList(const PredictionUnit& pu, int list, int refIdx, int mvpFlag);

  // inter_prediction.cpp
  void PredictInter(const PredictionUnit& pu, const HevcPuMotion& motion);

  HevcInstance& in;
  const HevcSps& sps;
  const HevcPps& pps;
  const HevcSliceHeader& sh;
  HevcPicture& pic;

 private:
  bool AvailablePb(const PredictionUnit& pu, int xN, int yN) const;
  bool HevcDec_TemporalMv(const PredictionUnit& pu, int list, int refIdx, Mv& out);
  bool CollocatedMv(int x, int y, int list, int refIdx, Mv& out);

  // The z-scan order of the minimum transform block at (x, y) inside its CTB.
  int ZOrder(int x, int y) const {
    const int mask = (1 << log2Ctb_) - 1;
    return kZOrder4x4[((y & mask) >> 2) * 16 + ((x & mask) >> 2)] >> zOrderShift_;
  }
  void HevcDec_StartCtu();

  void HevcDec_InitCtuCabac();
  // The contexts at the start of a CTB row: those saved after the second CTB of the row above.
  void RestartRow(int rs);
  bool FirstInTile(int ts) const {
    return ts == 0 || in.tiles.tileId[ts] != in.tiles.tileId[ts - 1];
  }
  void EndSegment();
  // Runs the filters on the CTB rows that the CTB at the end of row ry completes.
  void FilterDecodedRows(int ry);
  int DecodeCtu();
  void HevcDec_ParseSao(int rx, int ry);
  int HevcDec_CodingQuadtree(int x0, int y0, int log2CbSize, int depth);
  int HevcDec_CodingUnit(int x0, int y0, int log2CbSize);
  void FillCuMaps(int x0, int y0, int log2CbSize, bool skip) const;
  PartMode HevcDec_ReadPartMode(int log2CbSize);
  void IntraPredModes(int x0, int y0, int nCbS);
  int IntraPredModeY(int xPb, int yPb, bool prevIntraLumaPredFlag);
  // Returns whether a PART_2Nx2N unit was merged, which leaves out rqt_root_cbf.
  bool InterPredictionUnits(int x0, int y0, int nCbS);
  void HevcDec_PredictionUnit(const PredictionUnit& pu, bool skip, HevcPuMotion& motion);
  int HevcDec_TransformTree(int x0, int y0, int xBase, int yBase, int log2TrafoSize, int trafoDepth,
                            int blkIdx, bool parentCbfCb, bool parentCbfCr);
  int HevcDec_TransformUnit(int x0, int y0, int xBase, int yBase, int log2TrafoSize, int trafoDepth,
                            int blkIdx, bool cbfLuma, bool cbfCb, bool cbfCr);
  // residual_coding.cpp
  void HevcDec_ResidualCoding(int x0, int y0, int log2TrafoSize, int cIdx);
  int ScanIdx(int x0, int y0, int log2TrafoSize, int cIdx) const;
  // The scaling of one block's levels (8.6.2, 8.6.3).
  struct Scaling {
    int64_t scale = 0, rounding = 0;
    int bdShift = 0;
    const uint8_t* factors = nullptr;  // the scaling matrix in raster order, or none
    ZORIK_ALWAYS_INLINE int16_t Scale(int level, int position) const {
      const int m = factors ? factors[position] : 16;
      const int64_t product = int64_t{level} * m * scale;
      return static_cast<int16_t>(
          std::clamp<int64_t>((product + rounding) >> bdShift, -32768, 32767));
    }
  };
  Scaling ScalingParameters(int log2TrafoSize, int cIdx, bool transformSkip) const;
  // Adds the block's residual to its prediction through the kernel its coding calls for.
  void ReconstructResidual(int x0, int y0, int log2TrafoSize, int cIdx, bool transformSkip,
                           int maxColumn, int maxRow);
  void PredictIntra(int x0, int y0, int log2Size, int cIdx, int mode);
  void DecodePcm(int x0, int y0, int log2CbSize);
  void HevcDec_DeriveQp();
  void StartQuantGroup(int xQg, int yQg);
  void MarkEdges(int x0, int y0, int width, int height, uint8_t kind) const;
  uint8_t* SamplePointer(int cIdx, int x, int y) const;

  HevcCabac cabac_;
  const uint8_t* cabacData_ = nullptr;  // the current substream
  size_t cabacSize_ = 0;
  ContextSet ctx_;
  bool lastMerge_ = false;  // merge_flag of the last prediction unit
  int ctbAddrTs_ = 0, ctbAddrRs_ = 0;
  int log2Ctb_ = 0;
  int zOrderShift_ = 0;      // drops the 4 x 4 units inside a minimum transform block
  int ctbX_ = 0, ctbY_ = 0;  // of the current CTB
  // Above-left, above, above-right and left CTB of the current one: decoded, same slice and tile.
  bool neighbourCtbs_[4] = {};

  // Quantisation.
  int qpY_ = 0;
  int qpYPred_ = 0;
  bool isCuQpDeltaCoded_ = false;
  int cuQpDeltaVal_ = 0;
  bool firstQgInCtbRow_ = false;

  // The coding unit.
  bool cuTransquantBypass_ = false;
  bool cuIntra_ = false;
  PartMode partMode_ = PartMode::k2Nx2N;
  int maxTrafoDepth_ = 0;
  bool intraSplit_ = false;
  int intraChromaMode_ = 0;  // IntraPredModeC
  int intraLumaModes_[4] = {};
  int xCu_ = 0, yCu_ = 0, log2Cu_ = 0;

  alignas(32) int16_t coefficients_[32 * 32] = {};  // residual coding leaves them zero
};

}  // namespace zorik::hevc
