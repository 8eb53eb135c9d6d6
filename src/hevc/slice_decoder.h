// The CTU working context of one slice segment, shared by the coding tree, motion-vector
// prediction and motion compensation.
#pragma once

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

class SliceDecoder {
 public:
  SliceDecoder(Instance& instance, Picture& picture)
      : in(instance),
        sps(instance.sps),
        pps(instance.pps),
        sh(instance.sliceHeader),
        pic(picture) {}

  int Decode(const uint8_t* data, size_t size);
  // Row `row` of a wavefront segment that starts a CTB row, beside the other rows of the
  // segment on the pool's workers. Returns the tile-scan address reached or an error.
  int DecodeRow(int row, bool lastRow, const uint8_t* data, size_t size, RowPool& pool);

  // 6.4.1: whether the block at (xN, yN) is decoded and usable from (xCurr, yCurr).
  bool Available(int xCurr, int yCurr, int xN, int yN) const;

  BlockInfo& Block(int x, int y) const {
    return in.blocks[(y >> 2) * in.geometry.widthIn4() + (x >> 2)];
  }
  MvField& Motion(Picture& picture, int x, int y) const {
    return picture.motion[(y >> 2) * in.geometry.widthIn4() + (x >> 2)];
  }

  // motion.cpp
  void DeriveMerge(const PredictionUnit& pu, int mergeIdx, MvField& out);
  Mv DeriveAmvp(const PredictionUnit& pu, int list, int refIdx, int mvpFlag);

  // inter_prediction.cpp
  void PredictInter(const PredictionUnit& pu, const MvField& motion);

  Instance& in;
  const Sps& sps;
  const Pps& pps;
  const SliceHeader& sh;
  Picture& pic;

 private:
  bool AvailablePb(const PredictionUnit& pu, int xN, int yN) const;
  bool TemporalMv(const PredictionUnit& pu, int list, int refIdx, Mv& out);
  bool CollocatedMv(int x, int y, int list, int refIdx, Mv& out);

  void InitContextsForSlice();
  // The contexts at the start of a CTB row: those saved after the second CTB of the row above.
  void RestartRow(int rs);
  bool FirstInTile(int ts) const {
    return ts == 0 || in.tiles.tileId[ts] != in.tiles.tileId[ts - 1];
  }
  void EndSegment();
  int DecodeCtu();
  void ParseSao(int rx, int ry);
  int CodingQuadtree(int x0, int y0, int log2CbSize, int depth);
  int CodingUnit(int x0, int y0, int log2CbSize);
  void PredictionUnitSyntax(const PredictionUnit& pu, bool skip, MvField& out);
  int TransformTree(int x0, int y0, int xBase, int yBase, int log2TrafoSize, int trafoDepth,
                    int blkIdx, bool parentCbfCb, bool parentCbfCr);
  int TransformUnit(int x0, int y0, int xBase, int yBase, int log2TrafoSize, int trafoDepth,
                    int blkIdx, bool cbfLuma, bool cbfCb, bool cbfCr);
  void ResidualCoding(int x0, int y0, int log2TrafoSize, int cIdx);
  void PredictIntra(int x0, int y0, int log2Size, int cIdx, int mode);
  void DecodePcm(int x0, int y0, int log2CbSize);
  void SetQpY();
  void StartQuantGroup(int xQg, int yQg);
  void MarkEdges(int x0, int y0, int width, int height, uint8_t kind);
  uint8_t* SamplePointer(int cIdx, int x, int y) const;

  Cabac cabac_;
  const uint8_t* cabacData_ = nullptr;  // the current substream
  size_t cabacSize_ = 0;
  ContextSet ctx_;
  bool lastMerge_ = false;  // merge_flag of the last prediction unit
  int ctbAddrTs_ = 0, ctbAddrRs_ = 0;
  int log2Ctb_ = 0;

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

  alignas(32) int16_t coefficients_[32 * 32];
};

}  // namespace zorik::hevc
