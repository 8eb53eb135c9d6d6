// The state of one type-6 decoder instance, carved with its buffers from the caller's block, and
// the stages that work on it.
#pragma once

#include <cstdint>

#include "t6/bit_reader.h"
#include "t6/decoder.h"
#include "t6/dsp/deblock.h"
#include "t6/dsp/dsp.h"
#include "t6/tables.h"

namespace zorik::t6 {

inline constexpr int kT6MaxParameterSets = 16;
inline constexpr int kT6MaxRegions = 16;
inline constexpr int kT6MaxQp = 55;
inline constexpr int kT6LumaBorder = 32;  // samples left and right; chroma: 16 pairs
inline constexpr int kT6FrameRowsAbove = 40;
inline constexpr int kT6FieldRowsAbove = 20;

enum T6NalType : uint32_t {
  T6_NAL_SLICE = 1,
  T6_NAL_IDR_SLICE = 2,
  T6_NAL_ENH_SLICE = 3,
  T6_NAL_ENH_IDR_SLICE = 4,
  T6_NAL_EXTENSION = 5,
  T6_NAL_SPS = 7,
  T6_NAL_PPS = 8,
  T6_NAL_INFO = 9,
};

struct T6Sps {
  uint32_t byte0, byte1;
  uint32_t spsId;
  uint32_t chromaFormat;  // 0: none; 2 is refused by the slice header
  uint32_t bitDepthLumaMinus8, bitDepthChromaMinus8;
  uint32_t widthInMbs, heightInMbs;  // of the base layer
  uint32_t frameOnly, roiEnabled, twoLayer, vuiPresent;
};

struct T6Pps {
  uint32_t ppsId, spsId;
  uint32_t aecEnabled;
  uint32_t picInitQp;
  uint32_t roiCount;
  uint32_t uncodedBgBase, uncodedBgEnh;
  uint32_t roiQp;
  uint32_t roiFirstMb[kT6MaxRegions], roiLastMb[kT6MaxRegions];
  uint32_t fixedPicQp, weightedPred, loopFilterOff;
};

// The motion of one 8x8 luma block, in one 64-bit word.
struct T6MotionRecord {
  static constexpr int8_t kNone = -1;  // outside the picture, slice or region
  static constexpr int8_t kIntra = -2;
  static constexpr int8_t kSliceStart = -3;

  int16_t mvx, mvy;
  int16_t distance;  // of its reference, 0 to 511
  int8_t ref;        // 0 to 3, or one of the above
  uint8_t coded;     // its luma has coefficients
};

inline constexpr T6MotionRecord kT6NeutralMotion{0, 0, 1, T6MotionRecord::kNone, 0};

enum class T6Structure : uint8_t { kUnknown, kFrame, kField };

// What the slice header read of the slice type; a refused type ends the slice.
enum T6SliceKind : uint32_t { kT6SliceI = 1, kT6SliceP = 2, kT6SliceRefused = 3 };

struct T6Planes {
  uint8_t* luma;
  uint8_t* chroma;
};

struct T6PictureRecord {
  T6Planes layer[2];  // base, enhancement (two-layer instances only)
  T6Structure structure[2];
  uint32_t pictureOrder;
  uint32_t fieldState;  // bit 0 top field, bit 1 bottom field may be referenced
  uint32_t padState;    // bits 0 and 1: fields extended above and below; 4: the frame
};

// One entry of the reference list: the planes of a frame or of one field, in the slice's layer.
struct T6Reference {
  T6Planes planes;
  T6Structure structure;
};

// An adaptive probability: lgPmps, the more probable bin's probability as a negative base-2
// logarithm in 1/1024, with its upper eight bits (the range L that a decision takes off) in bits
// 0 to 7 and its lower two in bits 8 and 9; the adaptation class cycno in bits 10 and 11; the
// more probable bin mps in bit 12.
struct T6AecContext {
  static constexpr int kStates = 1 << 13;

  uint16_t state;

  static constexpr T6AecContext Make(uint32_t lgPmps, uint32_t mps, uint32_t cycno) {
    return {static_cast<uint16_t>(lgPmps >> 2 | (lgPmps & 3) << 8 | cycno << 10 | mps << 12)};
  }
  constexpr uint32_t Range() const { return state & 255; }
  constexpr uint32_t LgPmps() const { return (state & 255) << 2 | (state >> 8 & 3); }
  constexpr uint32_t Cycno() const { return state >> 10 & 3; }
  constexpr uint32_t Mps() const { return state >> 12; }
};

inline constexpr int kT6AecContexts = 332;
inline constexpr int kT6AecEndOfSlice = 326;
inline constexpr int kT6AecEquiprobable = 331;
inline constexpr T6AecContext kT6AecFreshContext = T6AecContext::Make(1023, 0, 0);
inline constexpr T6AecContext kT6AecEndOfSlicePreset = T6AecContext::Make(4, 0, 0);

// The state of the decisions: an element's reader holds it in three registers.
struct T6AecState {
  // The offset of the coded value less the range, each as the one number 256 x exponent -
  // fraction (valueS and valueT, s1 and t1). The pairs order as these numbers do, so the more
  // probable bin is the one decided while the gap exceeds L, and it narrows the gap by L.
  int64_t gap;
  // valueT with its ninth bit in bit 63, followed by the bits of the stream that come after it:
  // the bits that a decision takes are already in place.
  uint64_t window;
  // The stream position of the bit that follows valueT, times 256, plus the number of the
  // stream's bits in `window`, from bit 63 down (zeros, or the same bits, below them).
  int64_t cursor;
};

struct T6AecEngine {
  const uint8_t* data;
  size_t size;         // readable bytes; zeros beyond
  int64_t lastCursor;  // the largest cursor not past the end; -1 once a bin string has failed
  T6AecState state;
};

struct T6AecMbInfo {
  int32_t chromaMode, qp, cbp, subCbp[4], mbType, mvdX[4], mvdY[4], refIdx[4];
};

struct T6DecContext {
  T6BitReader bits;

  // Picture geometry: of the layer of the last slice, but for the created sizes.
  int32_t codedWidth, codedHeight, baseWidth, baseHeight, lumaStride;
  uint32_t outWidth, outHeight;
  bool createdTwoLayer;

  // The current call.
  uint32_t mbDecoded;
  uint32_t auStatus;  // 0 clean, 1 damaged, 2 an extension list ended early
  uint32_t layerProgress[2];
  uint32_t baseDone;  // bit 0 top field, bit 1 bottom field, 4 frame of this call's base layer
  bool sliceSeen;

  uint32_t idrSeen;
  uint32_t nalHeader;

  T6PictureRecord* curPicture;
  T6PictureRecord pictures[3];

  // The reference list in force and what it was built for.
  T6Reference refs[4];
  uint32_t refOrder[4];
  int32_t refDistance[4], refScale[4];
  // Per reference r, bit k: a neighbour vector on reference k scales to r's distance by a factor
  // of exactly one. Bits 4 to 7 stand for the negative markers (masked by 7): no vector at all.
  uint8_t unscaledRefs[4];
  uint32_t refCount;
  uint32_t refListLayer, refListField, refListBottom;
  uint32_t curOrder;

  // Slice header values.
  const T6Sps* activeSps;
  const T6Pps* activePps;
  int32_t bitDepthLuma, bitDepthChroma, qpOffsetLuma, qpOffsetChroma;
  int32_t spsMbWidth, spsMbHeight, mbWidth, mbHeight;
  uint32_t frameOnly, roiEnabled, twoLayer, aecEnabled, chromaFormat;
  uint32_t enhancementSlice, fieldPicture, bottomField;
  T6SliceKind sliceKind;
  uint32_t singleReference, fixedPicQp, fixedSliceQp, weightedPred, loopFilterOff;
  int32_t initQp, sliceQp, qpPrev, roiQp;
  uint32_t refIdxBits;
  int32_t alphaOffset, betaOffset;
  T6PlaneThresholds fixedLuma, fixedChroma;  // of a slice of one QP

  // Regions.
  int32_t* roiMap;
  int32_t roiCount;
  int32_t roiCumMbs[kT6MaxRegions + 1];
  int32_t roiIndex;
  int32_t sliceRoiLabel;
  uint32_t uncodedBackgroundBase, uncodedBackgroundEnh;
  const int32_t* sliceLabels;  // the label grid of the slice; null when every label is 0

  // Macroblock position.
  int32_t mbX, mbY, mbAddr, sliceStartX, sliceStartY;
  uint32_t mbAvail;  // 1 left, 2 top, 4 top-right, 8 top-left
  uint32_t mbLumaOffset, mbChromaOffset;
  uint8_t* mbLuma;
  uint8_t* mbChroma;

  // Macroblock layer.
  int32_t mbType, mbQp, mbQpChroma;
  uint32_t mbCbp;
  uint32_t subBlockCbp[4];
  T6MotionRecord motionGrid[12];
  T6MotionRecord* topMotionRow;
  int32_t intraModeGrid[25];
  int16_t* intraModeRows;
  uint8_t* lumaTopLine;
  uint8_t* chromaTopLine;
  uint8_t lumaLeftColumn[32];
  uint8_t chromaLeftColumn[20];
  uint8_t lumaCorner;
  uint8_t chromaCorner[2];
  int32_t* coeffBuffer;
  int16_t* chromaResidual;

  // Loop filter.
  int32_t leftQp, leftQpChroma;
  uint8_t* topQpRow;

  // Arithmetic decoding.
  T6AecEngine aec;
  T6AecContext* aecContexts;
  T6AecMbInfo* aecMbInfo;
  T6AecMbInfo* mbAecInfo;  // the current macroblock's record
  int32_t prevQpDelta;

  // Parameter sets.
  T6Sps spsTable[kT6MaxParameterSets];
  T6Pps ppsTable[kT6MaxParameterSets];
  uint32_t spsCount, ppsCount, spsNext, ppsNext;

  T6DspTable dsp;
};

// One access unit of the input, its units in order; the result of the call.
CodecResult T6Dec_DecodeAccessUnit(T6DecContext& ctx, uint8_t* data, size_t size, CodecDecodeIo& io,
                                   T6ExtensionInfo& extension);

// Parameter sets and extension units. Each returns false when the unit is refused or overran.
bool ParseSps(T6DecContext& ctx);
bool ParsePps(T6DecContext& ctx);
bool ParseInfo(T6DecContext& ctx);
// Returns false when the list ended abnormally.
bool ParseExtension(T6DecContext& ctx, T6ExtensionInfo& extension);

// Slice layer.
bool T6Dec_ParseSliceHeader(T6DecContext& ctx);
// The reference list of the first slice of a frame or field of `layer`, and the pictures' field
// states that go with it.
void SetupReferenceList(T6DecContext& ctx, int layer);
// 0 failed, 1 more slices due, 2 the picture or field is complete.
int T6Dec_DecodeISliceData(T6DecContext& ctx);
int T6Dec_DecodePSliceData(T6DecContext& ctx);
void ResetSliceNeighbours(T6DecContext& ctx);

// Macroblock layer, over the entropy coder.
template <bool kArithmetic>
bool T6Dec_DecodeIntraMb(T6DecContext& ctx, bool typeRead);
template <bool kArithmetic>
bool T6Dec_DecodeInterMb(T6DecContext& ctx, int type);
void T6Dec_SetMbPointers(T6DecContext& ctx);
// The motion of the available neighbours; the slice loops keep the pointers.
void LoadMbNeighbours(T6DecContext& ctx);
void StoreMbLines(T6DecContext& ctx);
// The line stores, the bound on the slice data and the loop filter that end every coded
// macroblock; false when the macroblock read more than 64 bits beyond its slice.
template <bool kArithmetic>
bool FinishMb(T6DecContext& ctx, int mode);
bool T6Dec_RebuildUncodedMb(T6DecContext& ctx);

// Coefficients: the block readers return false on a syntax error.
template <bool kArithmetic>
bool T6Dec_ReadCoeffs8x8(T6DecContext& ctx, const T6VlcTable* tables, int escapeOrder,
                         uint8_t* dst);
template <bool kArithmetic>
bool T6Dec_ReadCoeffs4x4(T6DecContext& ctx, uint8_t* dst);
template <bool kArithmetic>
bool T6Dec_ReadChromaCoeffs(T6DecContext& ctx, int16_t* residual);
// Adds `delta` to the running QP; false when the QP leaves 0 to 55.
bool SetMbQp(T6DecContext& ctx, int32_t delta);
// The QP of a macroblock with its coded-block pattern in mbCbp: a delta only when it codes any.
template <bool kArithmetic>
bool ReadMbQp(T6DecContext& ctx);
int32_t ChromaQp(const T6DecContext& ctx, int32_t lumaQp);

// Prediction.
void T6Dec_InterPredMb(T6DecContext& ctx, int type);
void T6Dec_UpsampleBaseLuma(const T6DecContext& ctx);
void T6Dec_UpsampleBaseChroma(const T6DecContext& ctx);

// Loop filter.
void T6Dec_DeblockMb(T6DecContext& ctx, int mode);
void ComputeFixedThresholds(T6DecContext& ctx);

// Pictures.
void T6Dec_PadDecodedPicture(T6DecContext& ctx);
void T6Dec_PadReferencePictures(T6DecContext& ctx);
void PadBaseLayer(T6DecContext& ctx);
// Copy the first and last picture rows of a frame's plane or a field's region (from `plane`, the
// region's first row) into the border rows above and below it; `rows` counts picture rows.
void T6Dec_PadLumaTopBottom(uint8_t* plane, int rows, int32_t stride, bool field);
void T6Dec_PadChromaTopBottom(uint8_t* plane, int rows, int32_t stride, bool field);
void T6Dec_OutputPicture(T6DecContext& ctx, CodecDecodeIo& io);

// The arithmetic decoder.
void T6Aec_InitContexts(T6DecContext& ctx);
void T6Aec_ClearMbInfo(T6DecContext& ctx);
void T6Aec_Init(T6DecContext& ctx, uint64_t startByte);
// Whether the engine has run more than 8 bytes past the payload.
bool AecOverrun(const T6DecContext& ctx);
int T6Aec_ReadSkipRun(T6DecContext& ctx);
int T6Aec_ReadMbType(T6DecContext& ctx);
int T6Aec_ReadEndOfSlice(T6DecContext& ctx);
int T6Aec_ReadEnhMbFlag(T6DecContext& ctx);
int T6Aec_ReadPredModeFlag(T6DecContext& ctx);
int T6Aec_ReadRemIntraMode(T6DecContext& ctx);
int T6Aec_ReadChromaPredMode(T6DecContext& ctx);
int T6Aec_ReadCbp(T6DecContext& ctx);
int T6Aec_ReadQpDelta(T6DecContext& ctx);
int T6Aec_ReadRefIdx(T6DecContext& ctx, int block);
// Both components of the difference of block `block`, in one run of the engine.
void ReadMvdPair(T6DecContext& ctx, int block, int32_t& dx, int32_t& dy);
// One (level, run + 1) pair of a coefficient block, as read.
struct T6CoefficientPair {
  int16_t level;  // the low 16 bits of the level
  uint8_t runPlus1;
};

// The pairs of one block of kSize x kSize coefficients, up to one more than it holds, each
// run/level element in turn until its end of block; false for a run + 1 above 64.
template <int kSize>
bool T6Aec_ReadRunLevel(T6DecContext& ctx, int contextSet, T6CoefficientPair* pairs, int& n);

// Helpers of the macroblock layers.
inline T6AecMbInfo& CurrentAecInfo(T6DecContext& ctx) { return *ctx.mbAecInfo; }

// Finds and clears the current macroblock's record before its elements are read.
inline void StartAecMbInfo(T6DecContext& ctx) {
  ctx.mbAecInfo = &ctx.aecMbInfo[ctx.mbAddr];  // mbY * mbWidth + mbX inside the grid
  *ctx.mbAecInfo = {};
}

inline int32_t RegionLabel(const T6DecContext& ctx, int32_t address) {
  return ctx.sliceLabels ? ctx.sliceLabels[address] : 0;
}

}  // namespace zorik::t6
