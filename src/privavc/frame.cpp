// The frame header, and the decoding of a frame into its picture or its two fields.
#include <algorithm>
#include <cstring>

#include "common/h264_tables.h"
#include "common/plane.h"
#include "privavc/context.h"
#include "privavc/tables.h"

namespace zorik::privavc {
namespace {

enum TypeCode : uint16_t { kTypeI = 0x1003, kTypeP = 0x1004, kTypeB = 0x1005 };

constexpr int kMaxIntraWord = 7;
constexpr int kMaxDeblockMode = 7;
constexpr int kDeblockNone = 7;

PrivAvcFrameHeader ReadHeader(const uint8_t* bytes) {
  return {.typeCode = LoadUnaligned<uint16_t>(bytes),
          .intraWord = LoadUnaligned<uint16_t>(bytes + 2),
          .secondFieldOffset = LoadUnaligned<uint32_t>(bytes + 4),
          .flags = LoadUnaligned<uint32_t>(bytes + 8),
          .qp = static_cast<int8_t>(bytes[12]),
          .deblockMode = static_cast<int8_t>(bytes[13]),
          .dataLength = LoadUnaligned<uint32_t>(bytes + 16)};
}

// The reference-keep transitions at the header of each frame.
void PrivAvcDec_UpdateRefKeepState(PrivAvcDecContext& c, uint16_t typeCode) {
  const bool keep = c.frameFlags & kFlagReferenceKeep;
  if (typeCode == kTypeI) {
    if (keep) {
      c.refKeepActive = 1;
      c.refKeepState = 1;
    } else {
      c.refKeepActive = 0;
    }
  } else if (typeCode == kTypeP && c.refKeepActive && keep) {
    if (c.refKeepState == 2) {
      c.refKeepActive = 0;
      c.refKeepState = 0;
    } else {
      c.refKeepState = 1;
    }
  }
}

bool PrivAvcDec_ParseFrameHeader(PrivAvcDecContext& c, const PrivAvcFrameHeader& header) {
  c.qp = header.qp;
  c.frameFlags = header.flags;
  c.deblockMode = header.deblockMode;
  if (header.deblockMode > kMaxDeblockMode) return false;
  switch (header.typeCode) {
    case kTypeI:
      if (header.intraWord > kMaxIntraWord) return false;
      c.picType = kPicI;
      c.hasSliceHeader = header.flags & kFlagCavlcSyntax;
      c.syntaxMode = c.hasSliceHeader ? kSyntaxCavlc : kSyntaxRunLevel;
      break;
    case kTypeP:
      c.picType = kPicP;
      break;
    case kTypeB:
      c.picType = kPicB;
      break;
    default:
      return false;
  }
  PrivAvcDec_UpdateRefKeepState(c, header.typeCode);
  return c.interlaced == ((header.flags & kFlagInterlaced) != 0);
}

// Picks the dequantisation rows of the picture's quantiser.
bool PrivAvcDec_SelectQuantTables(PrivAvcDecContext& c) {
  if (c.frameFlags & kFlagH264Quantiser) {
    const int q = c.IsRunLevel() ? c.qp + 12 : c.qp;
    if (q < 0 || q > 51) return false;
    if (c.frameFlags & kFlagTransform8x8) {
      if (q < 12) return false;
      c.lumaDequant = Row8x8(q);
    } else {
      c.lumaDequant = StandardRow4x4(q);
    }
    const int qc = kH264ChromaQp[q];
    if (qc < 6) return false;
    c.chromaDequant = StandardRow4x4(qc);
    return true;
  }
  // The legacy range has no 8x8 rows.
  if (c.frameFlags & kFlagTransform8x8) return false;
  if (c.qp < 0 || c.qp > kLegacyQpMax) return false;
  c.lumaDequant = LegacyRow4x4(c.qp - kLegacyQpMin);
  c.chromaDequant = LegacyRow4x4(kLegacyChromaQp[c.qp] + kLegacyChromaRowOffset);
  return true;
}

bool PrivAvcDec_SetupPicture(PrivAvcDecContext& c, const PlaneSet& target, bool secondFieldOfI) {
  if (!PrivAvcDec_SelectQuantTables(c)) return false;
  const size_t lumaField = static_cast<size_t>(c.codedWidth) * c.codedHeight;
  if (c.fieldIndex == 1) {
    c.planeY = target.y + lumaField;
    c.planeCb = target.cb + lumaField / 4;
    c.planeCr = target.cr + lumaField / 4;
    c.curPictureSet = &c.pictureSets[1];
  } else {
    c.planeY = target.y;
    c.planeCb = target.cb;
    c.planeCr = target.cr;
    c.curPictureSet = &c.pictureSets[0];
  }
  const auto n = static_cast<size_t>(c.mbCount);
  if (c.picType != kPicI) {
    std::memset(c.intraModes, 0, n * (c.frameFlags & kFlagTransform8x8 ? 4 : 16));
  }
  if (c.picType == kPicB) {
    std::memset(c.mvL0, 0, n * sizeof(MotionVector));
    std::memset(c.mvL1, 0, n * sizeof(MotionVector));
    std::memset(c.directMvL0, 0, n * sizeof(MotionVector));
    std::memset(c.directMvL1, 0, n * sizeof(MotionVector));
    std::memset(c.mvL0Marks, kNoVector, n);
    std::memset(c.mvL1Marks, kNoVector, n);
    if (c.fieldIndex == 0) ++c.directTb;
  } else if (c.picType == kPicP) {
    std::memset(c.curPictureSet->mv, 0, n * sizeof(MotionVector));
    std::memset(c.curPictureSet->mvMarks, kNoVector, n);
    c.directTb = 0;
    if (c.refKeepState == 1 && !secondFieldOfI) PrivAvcDec_SwapReferenceSets(*c.curPictureSet);
  }
  const LumaFilter filter = c.frameFlags & kFlag4Tap   ? kLuma4Tap
                            : c.frameFlags & kFlag6Tap ? kLuma6Tap
                                                       : kLumaBilinear;
  c.lumaMc = c.kernels.lumaMc[filter];
  return true;
}

void PrivAvcDec_SwapRowContexts(PrivAvcDecContext& c, int8_t fill) {
  std::swap(c.rowCtxAbove, c.rowCtxCur);
  std::memset(c.rowCtxCur, fill, static_cast<size_t>(c.mbColumns) * kRowCtxBytes);
}

// The reader may run up to seven bits past the data; more fails the macroblock.
bool PastTheEnd(const BitReader& bits) { return bits.Position() / 8 > bits.Size(); }

bool PrivAvcDec_DecodeMacroblock(PrivAvcDecContext& c) {
  c.mbX = 16 * c.mbCol;
  c.mbY = 16 * c.mbRow;
  const MbParse parse =
      c.IsRunLevel() ? PrivAvcDec_ParseMacroblockUvlc(c) : PrivAvcDec_ParseMacroblockCavlc(c);
  if (parse == MbParse::kError) return false;
  if (PastTheEnd(c.bits) && (c.picType == kPicI || c.skipRun <= 0)) return false;
  switch (parse) {
    case MbParse::kCoded:
      return PrivAvcDec_ReconstructMacroblock(c);
    case MbParse::kBSkip:
      PrivAvcDec_SkipMacroblockB(c);
      return true;
    default:
      if (c.IsRunLevel()) {
        PrivAvcDec_SkipMacroblockOld(c);
      } else {
        PrivAvcDec_SkipMacroblockP(c);
      }
      return true;
  }
}

// After a failed macroblock, the rest of the picture repeats the newer reference, so that no
// stale sample reaches the output or the references. Only a P picture owns the set's vectors: the
// B frames after an I or B picture still take their direct vectors from the last P picture.
void ConcealFrom(PrivAvcDecContext& c, int first) {
  std::memset(c.coefficients, 0, sizeof(c.coefficients));
  for (int index = first; index < c.mbCount; ++index) {
    c.mbRow = index / c.mbColumns;
    c.mbCol = index % c.mbColumns;
    c.mbX = 16 * c.mbCol;
    c.mbY = 16 * c.mbRow;
    c.mbRecords[index] = {};
    if (c.picType == kPicP) c.curPictureSet->mv[index] = {};
    PrivAvcDec_SkipMacroblockOld(c);
  }
}

// A picture that fails is still filtered. Each row is filtered once the row below it is decoded,
// while its samples are still in cache: its filter changes the line that the intra prediction of
// the row below reads, and reaches back into the row above only.
bool PrivAvcDec_DecodeMacroblocks(PrivAvcDecContext& c) {
  const bool filter = c.picType != kPicB && c.deblockMode != kDeblockNone;
  int filtered = 0;
  const auto finish = [&](bool ok) {
    if (filter) PrivAvcDec_DeblockPicture(c, filtered, c.mbRows);
    return ok;
  };
  std::memset(c.coefficients, 0, sizeof(c.coefficients));
  c.skipRun = -1;
  if (c.mbRows == 0) return true;
  if (!c.IsRunLevel()) PrivAvcDec_SwapRowContexts(c, kUnavailableCount);
  for (c.mbRow = 0; c.mbRow < c.mbRows; ++c.mbRow) {
    if (!c.IsRunLevel()) PrivAvcDec_SwapRowContexts(c, 0);
    for (c.mbCol = 0; c.mbCol < c.mbColumns; ++c.mbCol) {
      const int index = c.MbIndex();
      c.curMbRecord = &c.mbRecords[index];
      if (!PrivAvcDec_DecodeMacroblock(c)) {
        ConcealFrom(c, index);
        return finish(false);
      }
    }
    if (filter && c.mbRow > 0) PrivAvcDec_DeblockPicture(c, filtered++, c.mbRow);
  }
  return finish(true);
}

// The lines of a field below its last whole macroblock row repeat the last decoded line.
void FillLeftoverLines(const PrivAvcDecContext& c) {
  const int decoded = 16 * c.mbRows;
  if (decoded == c.codedHeight || decoded == 0) return;
  const int w = c.codedWidth;
  RepeatRow(c.planeY + (decoded - 1) * w, w, w, c.codedHeight - decoded);
  for (uint8_t* chroma : {c.planeCb, c.planeCr}) {
    RepeatRow(chroma + (decoded / 2 - 1) * (w / 2), w / 2, w / 2, c.codedHeight / 2 - decoded / 2);
  }
}

bool PrivAvcDec_DecodePicture(PrivAvcDecContext& c, const uint8_t* data, uint32_t length,
                              const PlaneSet& target, uint32_t field) {
  const int typeAtEntry = c.picType;
  c.bits = BitReader(data, length);
  c.fieldIndex = field;
  if (c.hasSliceHeader && !PrivAvcDec_ParseSliceHeader(c)) return false;
  // The second field of an I frame is a P field that predicts from the first.
  const bool secondFieldOfI = typeAtEntry == kPicI && c.fieldIndex == 1;
  const PlaneSet savedRefNew = c.pictureSets[1].refNew;
  if (secondFieldOfI) {
    c.pictureSets[1].refNew = c.pictureSets[0].refNew;
    c.picType = kPicP;
  }
  const auto restore = [&] {
    if (secondFieldOfI) c.pictureSets[1].refNew = savedRefNew;
  };
  if (!PrivAvcDec_SetupPicture(c, target, secondFieldOfI)) {
    restore();
    return false;
  }
  // A picture that fails is still kept as a reference, unless B.
  const bool ok = PrivAvcDec_DecodeMacroblocks(c);
  FillLeftoverLines(c);
  restore();
  if (c.picType != kPicB) PrivAvcDec_StoreReference(c);
  return ok;
}

void PrivAvcDec_CompleteSingleField(const PrivAvcDecContext& c, const PlaneSet& target) {
  const int w = c.codedWidth, h = c.codedHeight;
  const size_t lumaField = static_cast<size_t>(w) * h;
  c.kernels.lineAverage(target.y, target.y + lumaField, w, h);
  c.kernels.lineAverage(target.cb, target.cb + lumaField / 4, w / 2, h / 2);
  c.kernels.lineAverage(target.cr, target.cr + lumaField / 4, w / 2, h / 2);
}

// Copies the internal frame out; an interlaced frame keeps its two fields stacked.
void PrivAvcDec_CopyToOutput(const PrivAvcDecContext& c, CodecDecodeIo& io) {
  const int w = c.codedWidth, dw = c.displayWidth, dh = c.displayHeight;
  if (!c.interlaced) {
    CopyPlane(c.internal.y, w, io.planes[kPlaneY], dw, dw, dh);
    CopyPlane(c.internal.cb, w / 2, io.planes[kPlaneCb], dw / 2, dw / 2, dh / 2);
    CopyPlane(c.internal.cr, w / 2, io.planes[kPlaneCr], dw / 2, dw / 2, dh / 2);
    return;
  }
  const int lumaLines[2] = {dh / 2, dh - dh / 2};
  const int chromaLines[2] = {(dh / 2 + 1) / 2, dh / 2 - (dh / 2 + 1) / 2};
  const size_t lumaField = static_cast<size_t>(w) * c.codedHeight;
  size_t outLuma = 0, outChroma = 0;
  for (int f = 0; f < 2; ++f) {
    const int lines = std::min(lumaLines[f], c.codedHeight);
    const int chroma = std::min(chromaLines[f], c.codedHeight / 2);
    CopyPlane(c.internal.y + f * lumaField, w, io.planes[kPlaneY] + outLuma, dw, dw, lines);
    CopyPlane(c.internal.cb + f * lumaField / 4, w / 2, io.planes[kPlaneCb] + outChroma, dw / 2,
              dw / 2, chroma);
    CopyPlane(c.internal.cr + f * lumaField / 4, w / 2, io.planes[kPlaneCr] + outChroma, dw / 2,
              dw / 2, chroma);
    outLuma += static_cast<size_t>(lines) * dw;
    outChroma += static_cast<size_t>(chroma) * (dw / 2);
  }
}

}  // namespace

bool PrivAvcDec_DecodeFrame(PrivAvcDecContext& c, const uint8_t* frame, uint32_t length,
                            CodecDecodeIo& io) {
  if (length < PrivAvcFrameHeader::kSize) return false;
  const PrivAvcFrameHeader header = ReadHeader(frame);
  const PlaneSet target =
      c.internal.y ? c.internal
                   : PlaneSet{io.planes[kPlaneY], io.planes[kPlaneCb], io.planes[kPlaneCr]};
  if (!PrivAvcDec_ParseFrameHeader(c, header)) return false;
  if (header.dataLength > length - PrivAvcFrameHeader::kSize) return false;
  if (c.picType == kPicI) c.singleField = false;
  if (header.flags & kFlagSingleField) c.singleField = true;
  const uint8_t* data = frame + PrivAvcFrameHeader::kSize;
  if (!PrivAvcDec_DecodePicture(c, data, header.dataLength, target, 0)) return false;
  if (c.interlaced && !c.singleField) {
    if (header.secondFieldOffset >= header.dataLength) return false;
    if (!PrivAvcDec_DecodePicture(c, data + header.secondFieldOffset,
                                  header.dataLength - header.secondFieldOffset, target, 1)) {
      return false;
    }
  }
  // A field that is not coded is made up from the first, also in the frames that follow an
  // I frame without their own flag.
  if (c.interlaced && c.singleField) PrivAvcDec_CompleteSingleField(c, target);
  c.refKeepState = c.refKeepState == 1 ? 2 : 0;
  if (c.internal.y) PrivAvcDec_CopyToOutput(c, io);
  return true;
}

}  // namespace zorik::privavc
