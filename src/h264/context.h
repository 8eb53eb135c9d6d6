// The decoding state of one thread: the stream state that one access unit hands to the next,
// the current picture, the current slice and the macroblock records.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/bit_reader.h"
#include "common/codec.h"
#include "h264/cabac.h"
#include "h264/dsp/dsp.h"
#include "h264/parameter_sets.h"
#include "h264/pictures.h"
#include "h264/slice_header.h"

namespace zorik::h264 {

inline constexpr int kMaxSlices = 128;

// What one access unit leaves for the next besides the parameter sets.
struct ReferenceState {
  PocState poc;
  StoreState stores[kMaxStores];
  int32_t maxLongTermFrameIdx = -1;  // "no long-term frame indices"
  int32_t prevRefFrameNum = 0;
  bool havePrevRef = false;
};

// Everything that one access unit leaves for the next. It is one copyable value, so that a
// frame worker can hand it to the next worker as a whole; `setsVersion` counts the parameter sets
// stored, so that a hand-over copies the large tables only when they changed.
struct StreamState : ReferenceState {
  ParameterSets sets;
  uint32_t setsVersion = 0;
};

enum MbKind : uint8_t { kMbI4x4, kMbI8x8, kMbI16x16, kMbPcm, kMbInter, kMbSkip };

constexpr bool IsIntraKind(uint8_t kind) { return kind <= kMbPcm; }

// What later macroblocks of the picture and the loop filter need of a decoded macroblock.
struct H264MbInfo {
  int16_t slice;  // index into H264ThreadCtx::slices; -1 while not decoded
  uint8_t kind;
  uint8_t qp;
  uint8_t transform8x8;
  uint8_t cbp;
  uint8_t chromaPredMode;
  uint8_t totalCoeff[16 + 8];  // luma 4x4 blocks in raster order, then Cb and Cr blocks 0-3
  int8_t intraModes[16];       // Intra4x4PredMode (or the 8x8 one) in raster order; 2 otherwise
  uint16_t nonZero;            // luma 4x4 blocks with coefficients, raster bit order
  uint32_t codedFlags;         // CABAC coded_block_flag bits, as Macroblock::codedFlags
  uint8_t directQuadrants;     // quadrants predicted in direct mode
  bool directMb;               // B_Skip or B_Direct_16x16
  uint8_t mvd[2][16][2];       // absolute mvd components by list and 4x4 block, saturated
};

// What the loop filter needs of a slice.
struct SliceInfo {
  uint8_t disableDeblocking;
  int8_t filterOffsetA;
  int8_t filterOffsetB;
  int8_t chromaQpOffset[2];
  SliceType type;
};

// The thresholds of 8.7.2.2 under a slice's filter offsets by the average QP of an edge, 0 to
// 51, which luma and chroma share.
struct DeblockThresholdsByQp {
  DeblockThresholds t[52];
  DeblockLanes lanes[52];   // t in every lane
  uint8_t chromaQp[2][52];  // QPc of Cb and Cr by QPY, under the slice's offsets
  bool chromaAlike;         // Cb and Cr have the same offset, and so the same thresholds
  // Below this QP on both sides of every edge, no edge filters: alpha or beta is 0 in luma and
  // chroma. 52 when none does.
  uint8_t firstFilteringQp;
};

// The LevelScale of 8.5.9 for the active parameter sets, pre-shifted by nothing.
struct DequantTables {
  int32_t scale4x4[6][6][16];  // [list][qP % 6][raster position]
  int32_t scale8x8[2][6][64];
  const H264Pps* pps = nullptr;  // the set they were built for
  bool flat = true;              // every list is flat (16), so the flat residual kernels serve
};

enum class Partition : uint8_t { k16x16, k16x8, k8x16, k8x8 };

struct Macroblock {
  uint32_t x = 0, y = 0, address = 0;
  uint8_t kind = kMbI4x4;
  Partition partition = Partition::k16x16;
  bool transform8x8 = false;
  uint8_t cbp = 0;             // bits 0-3 luma quadrants, bits 4-5 chroma (0, 1 or 2)
  uint8_t intra16x16Mode = 0;  // entry of the 16x16 intra table (Intra16x16Entry)
  uint8_t chromaMode = 0;
  int8_t intraModes[16] = {};  // raster order
  uint8_t subType[4] = {};     // sub_mb_type of each quadrant
  bool sub4x4[4] = {};         // the quadrant is predicted in 4x4 blocks
  bool direct = false;         // B_Skip or B_Direct_16x16
  uint8_t directQuadrants = 0;
  // coded_block_flag: bits 0-15 luma 4x4 blocks (raster), 16-19 Cb AC, 20-23 Cr AC, 24 luma DC,
  // 25 Cb DC, 26 Cr DC. An 8x8 block with coefficients sets its four bits.
  uint32_t codedFlags = 0;
  uint8_t mvd[2][16][2] = {};
  int qp = 0;
  // Coefficient levels: sixteen 4x4 blocks in raster order of blocks (or four 8x8 ones), then Cb
  // and Cr blocks 0-3, each chroma block's DC level in its entry 0. Reconstruction scales,
  // consumes and clears them.
  alignas(16) int16_t luma[256];
  alignas(16) int16_t chroma[2][64];
  int16_t lumaDc[16];    // Intra 16x16, raster order of the 4x4 DC array, not yet transformed
  uint8_t syndromes[8];  // hidden data: of the eight chroma AC blocks, Cb then Cr
  uint8_t totalCoeff[24] = {};
  uint8_t pcm[384];
};

enum class WeightMode : uint8_t { kDefault, kExplicit, kImplicit };

// The weights of the slice's weighted prediction (8.4.2.3), by list and reference index, and for
// two-list prediction by the pair of indices.
struct SliceWeights {
  WeightMode mode = WeightMode::kDefault;
  int lumaLog2Denom = 0;
  int chromaLog2Denom = 0;
  int weight[2][32][3];  // Y, Cb, Cr
  int offset[2][32][3];
  int pair[32][32][2][3];  // [refIdxL0][refIdxL1][list][component]
  // [refIdxL0][refIdxL1], index kNoList for a list not used: non-zero where every component has
  // the default weight 2^logWD and a zero offset, so that 8.4.2.3.2 gives exactly the copy or
  // the rounding average of 8.4.2.3.1.
  static constexpr int kNoList = 32;
  uint8_t plain[33][33];

  bool Plain(int refIdx0, int refIdx1) const {
    return plain[refIdx0 < 0 ? kNoList : refIdx0 & 31][refIdx1 < 0 ? kNoList : refIdx1 & 31] != 0;
  }
};

// The bytes that streams hide in chroma level parities and intra modes, collected per access
// unit (the coefficient bytes) or per picture that starts with an I slice (the mode bytes).
struct H264HiddenDataBuffers {
  uint8_t* coefficients = nullptr;
  uint32_t coefficientCapacity = 0;
  uint32_t coefficientCount = 0;
  uint8_t* modes = nullptr;
  uint32_t modeCapacity = 0;
  uint32_t modeCount = 0;
  bool enabled = false;
  bool reported = false;  // this access unit's extraction is in `lastExtractor`
  // The instance's word: the thread that extracted last, -1 before any did.
  std::atomic<int32_t>* lastExtractor = nullptr;
  int32_t thread = 0;
};

struct FrameLink;
struct H264ThreadCtx;

// The inter prediction of one partition class of a macroblock (H.264 8.4.2): 16x16, 16x8, 8x16,
// four 8x8 sub-macroblocks, and sub-macroblocks with smaller partitions.
enum InterClass : int {
  kInter16x16,
  kInter16x8,
  kInter8x16,
  kInter8x8,
  kInterSub8x8,
  kInterClasses
};
// `luma` and `chroma`: the macroblock's first luma and Cb sample in the current picture.
using InterPrediction = void (*)(H264ThreadCtx& ctx, const Macroblock& mb, const MbMotion& motion,
                                 uint8_t* luma, uint8_t* chroma);

struct H264ThreadCtx {
  // Fixed at create.
  H264DspTable dsp;
  uint32_t width = 0, height = 0;
  uint32_t widthInMbs = 0, heightInMbs = 0;
  uint32_t stride = 0;  // of both planes of a frame
  CoreLimits limits{};
  H264FrameStore* stores = nullptr;
  int storeCount = 0;
  H264MbInfo* mbs = nullptr;  // the current picture's, widthInMbs * heightInMbs
  FrameLink* link = nullptr;  // the frame worker's hand-over and waits; null on one thread

  StreamState stream;

  // The access unit and picture being decoded.
  uint32_t nalRefIdc = 0;  // of the NAL unit being decoded
  bool idr = false;
  uint32_t pictureRefIdc = 0;  // of the picture (field) being decoded
  bool pictureIdr = false;
  int current = -1;  // store index of the picture, -1 before its first slice
  uint8_t structure = kFrame;
  int32_t currentPoc[2] = {};
  int32_t pocMsb = 0;          // PicOrderCntMsb of order count type 0
  int32_t frameNumOffset = 0;  // FrameNumOffset of types 1 and 2
  uint32_t frameNum = 0;
  uint32_t deblockedRows = 0;  // macroblock rows of the picture through the loop filter
  // Written by whoever filters the picture's rows, on threads another worker than the one that
  // decodes it, so on cache lines of their own.
  alignas(64) uint32_t finalLines = 0;  // luma lines that nothing changes any more, padded
  uint32_t outputRows = 0;              // macroblock rows copied out
  // The thresholds of slice `deblockSlice` of the picture, made once and kept across rows.
  DeblockThresholdsByQp deblockThresholds;
  int deblockSlice = -1;
  // Also set by the workers that rebuild the picture's parsed rows for it.
  alignas(64) std::atomic<bool> damaged{false};
  int sliceCount = 0;
  SliceInfo slices[kMaxSlices];
  SliceHeader firstHeader;  // of the picture's first slice, for marking and output

  // Where the picture's rows are copied once final, while they are still in cache.
  CodecDecodeIo* output = nullptr;
  uint32_t outputWidth = 0;  // after the right crop of the picture's sequence

  // The bottom luma and chroma lines of the last filtered row as they were before the filter,
  // for the intra prediction of the row below; `width` bytes each.
  uint8_t* unfilteredLuma = nullptr;
  uint8_t* unfilteredChroma = nullptr;

  // The slice being decoded.
  SliceHeader header;
  ActiveSets active{};
  H264RefListEntry lists[2][33];  // one spare entry for the list modification
  uint16_t refIds[2][256];        // H264RefListEntry::Id() by the byte of a reference index
  DequantTables dequant;
  SliceWeights weights;
  InterPrediction interPrediction[kInterClasses];  // plain or weighted, set for each slice
  int sliceIndex = 0;
  BitReader bits;
  H264CabacDecoder cabac;
  CabacContext contexts[kCabacContexts];
  bool prevQpDeltaNonZero = false;
  // Raised with each macroblock, by the worker that decodes the picture alone.
  uint32_t decodedMbs = 0;
  uint32_t nextMb = 0;  // where the next slice must start
  Macroblock mb;
  H264HiddenDataBuffers hidden;

  bool Field() const { return structure != kFrame; }
  // Macroblock rows of the current picture.
  uint32_t MbRows() const { return Field() ? heightInMbs / 2 : heightInMbs; }
  int PictureStride() const { return static_cast<int>(Field() ? 2 * stride : stride); }
  // The first sample of a frame or field of a store.
  uint8_t* LumaOrigin(int store, int pictureStructure) const {
    return stores[store].luma + kLumaBorderRows * stride + kLumaBorder +
           (pictureStructure == kBottomField ? stride : 0);
  }
  uint8_t* ChromaOrigin(int store, int pictureStructure) const {
    return stores[store].chroma + kChromaBorderRows * stride + kLumaBorder +
           (pictureStructure == kBottomField ? stride : 0);
  }
  // The motion of a frame or field: a bottom field keeps its macroblocks in the second half.
  MbMotion* Motion(int store, int pictureStructure) const {
    return stores[store].motion +
           (pictureStructure == kBottomField ? widthInMbs * heightInMbs / 2 : 0);
  }
  // PicOrderCnt(CurrPic): the field's, or the smaller of the frame's two.
  int32_t Poc() const {
    if (structure == kTopField) return currentPoc[0];
    if (structure == kBottomField) return currentPoc[1];
    return currentPoc[0] < currentPoc[1] ? currentPoc[0] : currentPoc[1];
  }
};

}  // namespace zorik::h264
