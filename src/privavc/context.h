// The state of one type-1 decoder and the stages that work on it.
#pragma once

#include <cstdint>

#include "common/bit_reader.h"
#include "common/codec.h"
#include "privavc/dsp/kernels.h"

namespace zorik::privavc {

enum PicType : int { kPicP = 0, kPicB = 1, kPicI = 2 };

enum SyntaxMode : uint32_t { kSyntaxRunLevel = 20, kSyntaxCavlc = 90 };

// The flags word of the frame header.
enum FrameFlag : uint32_t {
  kFlag6Tap = 0x01,
  kFlag4Tap = 0x02,  // wins over kFlag6Tap; neither means bilinear
  kFlagH264Quantiser = 0x04,
  kFlagTransform8x8 = 0x08,
  kFlagCavlcSyntax = 0x10,  // read from I frames
  kFlagInterlaced = 0x20,
  kFlagReferenceKeep = 0x40,
  kFlagSingleField = 0x80,
};

enum MbKind : uint16_t {
  kMbSkipOrDirect = 0,
  kMbInter = 1,  // 1..5 in P pictures: the P types, all with one 16x16 vector
  kMbIntraNxN = 9,
  kMbIntra16x16 = 10,
};

inline bool IsIntra(uint16_t kind) { return kind == kMbIntraNxN || kind == kMbIntra16x16; }

struct PrivAvcMbRecord {
  uint16_t kind;
  uint16_t codedBlocks;  // bit k: luma 4x4 block k (raster order) has coefficients
};

struct MotionVector {
  int16_t x;
  int16_t y;
};

// What a parsed macroblock asks of reconstruction.
enum class MbParse { kPSkip, kBSkip, kCoded, kError };

// Marks of the vector arrays: 0 for a macroblock with a vector.
inline constexpr uint8_t kHasVector = 0;
inline constexpr uint8_t kNoVector = 0xFF;

struct PlaneSet {
  uint8_t* y = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
};

// References are padded: luma by kLumaBorder samples on every side, chroma by kChromaBorder.
inline constexpr int kLumaBorder = 32;
inline constexpr int kChromaBorder = 16;

struct PrivAvcPictureSet {
  PlaneSet refOld;
  PlaneSet refNew;
  MotionVector* mv = nullptr;  // of the last P picture: the co-located vectors of direct
  uint8_t* mvMarks = nullptr;
};

// Per macroblock of a row: the total-coefficient counts of 16 luma, 4 Cb and 4 Cr blocks.
inline constexpr int kRowCtxBytes = 24;
inline constexpr int8_t kUnavailableCount = -128;

struct PrivAvcFrameHeader {
  static constexpr uint32_t kSize = 20;
  uint16_t typeCode;
  uint16_t intraWord;
  uint32_t secondFieldOffset;
  uint32_t flags;
  int8_t qp;
  int8_t deblockMode;
  uint32_t dataLength;
};

struct PrivAvcDecContext {
  PrivAvcKernelTable kernels;

  // Fixed at create.
  int displayWidth = 0, displayHeight = 0;
  int codedWidth = 0;   // a multiple of 16: the luma stride of every plane
  int codedHeight = 0;  // of a field when interlaced
  int mbColumns = 0, mbRows = 0, mbCount = 0;
  bool interlaced = false;
  int32_t decodeMode = 2;

  // Kept across frames.
  uint32_t syntaxMode = kSyntaxRunLevel;
  bool hasSliceHeader = false;
  bool singleField = false;
  uint32_t refKeepActive = 0, refKeepState = 0;
  int chromaFieldOffset = 0;
  int directTd = 0, directTb = 0;
  int picOrder = 0, refPicOrder = 0, directScale = 0;
  int picType = kPicI, lastPicType = kPicI;

  // The frame.
  uint32_t frameFlags = 0;
  int qp = 0;
  int deblockMode = 0;
  uint32_t fieldIndex = 0;

  // The picture.
  BitReader bits;
  const int16_t* lumaDequant = nullptr;
  const int16_t* chromaDequant = nullptr;
  LumaMcFn lumaMc = nullptr;
  uint8_t* planeY = nullptr;
  uint8_t* planeCb = nullptr;
  uint8_t* planeCr = nullptr;
  PrivAvcPictureSet* curPictureSet = nullptr;

  // The macroblock.
  int mbRow = 0, mbCol = 0, mbX = 0, mbY = 0;
  int cbp = 0;
  int predDir = 0;  // 0 list 0, 1 list 1, 2 both, -1 intra
  int64_t skipRun = -1;
  int intra16x16Mode = 0;  // 0 DC, 1 horizontal, 2 vertical, 3 plane
  int chromaPredMode = 0;  // the same numbering as intra_chroma_pred_mode
  PrivAvcMbRecord* curMbRecord = nullptr;
  alignas(16) int16_t coefficients[384] = {};

  // Arrays in the block.
  PrivAvcMbRecord* mbRecords = nullptr;
  int8_t* rowCtxAbove = nullptr;  // each has one record in front of column 0
  int8_t* rowCtxCur = nullptr;
  int8_t* intraModes = nullptr;  // per 4x4 block (per 8x8 block with kFlagTransform8x8)
  uint8_t* mvL0Marks = nullptr;
  uint8_t* mvL1Marks = nullptr;
  MotionVector* directMvL0 = nullptr;
  MotionVector* directMvL1 = nullptr;
  MotionVector* mvL0 = nullptr;
  MotionVector* mvL1 = nullptr;
  PrivAvcPictureSet pictureSets[2];
  PlaneSet internal;  // when the display size is not the coded size

  bool hiddenEnable = false;
  uint8_t* hiddenBuffer = nullptr;
  uint32_t hiddenSize = 0;
  uint32_t hiddenIndex = 0;

  int LumaRefStride() const { return codedWidth + 2 * kLumaBorder; }
  int ChromaRefStride() const { return codedWidth / 2 + 2 * kChromaBorder; }
  int MbIndex() const { return mbRow * mbColumns + mbCol; }
  bool IsRunLevel() const { return syntaxMode == kSyntaxRunLevel; }
};

// frame.cpp
bool PrivAvcDec_DecodeFrame(PrivAvcDecContext& c, const uint8_t* frame, uint32_t length,
                            CodecDecodeIo& io);

// slice_header.cpp
bool PrivAvcDec_ParseSliceHeader(PrivAvcDecContext& c);

// macroblock_cavlc.cpp and macroblock_uvlc.cpp
int PrivAvcDec_ReadCbp(BitReader& bits, bool intra);
bool PrivAvcDec_ReadSkipRun(PrivAvcDecContext& c, uint32_t& raw);
bool PrivAvcDec_MapMbType(PrivAvcDecContext& c, uint32_t raw);
MbParse PrivAvcDec_ParseMacroblockCavlc(PrivAvcDecContext& c);
MbParse PrivAvcDec_ParseMacroblockUvlc(PrivAvcDecContext& c);

// residual_cavlc.cpp
bool PrivAvcDec_ReadResidualCavlc(PrivAvcDecContext& c);

// motion.cpp
bool PrivAvcDec_DeriveMotion(PrivAvcDecContext& c);
bool PrivAvcDec_ReadMvd(PrivAvcDecContext& c);
void PrivAvcDec_DirectVectorsUvlc(PrivAvcDecContext& c);
bool PrivAvcDec_ReconstructMacroblock(PrivAvcDecContext& c);
void PrivAvcDec_SkipMacroblockP(PrivAvcDecContext& c);
void PrivAvcDec_SkipMacroblockOld(PrivAvcDecContext& c);
void PrivAvcDec_SkipMacroblockB(PrivAvcDecContext& c);

// intra.cpp
bool PrivAvcDec_ReconstructIntraMacroblock(PrivAvcDecContext& c);

// deblock.cpp: filters macroblock rows [firstRow, endRow) of the picture in raster order.
void PrivAvcDec_DeblockPicture(PrivAvcDecContext& c, int firstRow, int endRow);

// references.cpp
void PrivAvcDec_StoreReference(PrivAvcDecContext& c);
void PrivAvcDec_SwapReferenceSets(PrivAvcPictureSet& set);

// hidden_data.cpp
void PrivAvcDec_ExtractHiddenBits(PrivAvcDecContext& c, const int16_t* chroma);
uint32_t HiddenPayload(const PrivAvcDecContext& c, const uint8_t** payload);

}  // namespace zorik::privavc
