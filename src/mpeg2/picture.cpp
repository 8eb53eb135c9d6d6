// Pictures, slices, macroblocks and blocks: ISO/IEC 13818-2 6.2.4 to 6.2.6 and 7.2 to 7.4.
#include <algorithm>
#include <utility>

#include "common/compiler.h"
#include "mpeg2/macroblock.h"
#include "mpeg2/tables.h"

namespace zorik::mpeg2 {
namespace {

constexpr Vlc kIncrementVlc = MakeVlc<kIncrementCodes, 11>();
constexpr Vlc kMbTypeVlc[3] = {MakeVlc<kIntraMbTypeCodes, 2>(), MakeVlc<kPMbTypeCodes, 6>(),
                               MakeVlc<kBMbTypeCodes, 6>()};
constexpr Vlc kCbpVlc = MakeVlc<kCbpCodes, 9>();
constexpr Vlc kDcSizeVlc[2] = {MakeVlc<kDcSizeLumaCodes, 9>(), MakeVlc<kDcSizeChromaCodes, 10>()};
constexpr Vlc kCoefVlc[2] = {MakeVlc<kTableZeroCodes, 10>(), MakeVlc<kTableOneCodes, 10>()};

inline constexpr int kInvalidIncrement = -1;
inline constexpr int kMaxCoefficient = 2047;

// Table B.1, escapes and stuffing included. An increment beyond `cap` reads as `cap`.
int Mpeg2Dec_ReadMbAddressIncrement(BitReader& bits, int cap) {
  int increment = 0;
  for (;;) {
    const VlcEntry entry = kIncrementVlc.Lookup(bits.Window());
    if (entry.value == VlcEntry::kInvalid) return kInvalidIncrement;
    bits.Skip(entry.length);
    if (entry.value == kIncrementEscape) {
      increment = std::min(increment + 33, cap);
    } else if (entry.value != kIncrementStuffing) {
      return std::min(increment + entry.value, cap);
    }
  }
}

uint32_t QuantiserScale(const Mpeg2DecContext& ctx, uint32_t code) {
  return ctx.picture.qScaleType ? Mpeg2NonLinearQuantTable[code] : 2 * code;
}

// The longest coefficient code: the escape, six bits of code, six of run and twelve of level.
inline constexpr int kLongestCoefficientCode = 24;

// The coefficients of one block behind its DC (intra) or from its first (non-intra), dequantised
// into `block`, which is zero on entry (7.4). The codes are taken from one window held in a
// register, refilled only when a code might run past its valid bits: the position then no longer
// makes a chain through memory from each code to the next.
template <bool kIntra>
ZORIK_ALWAYS_INLINE void DecodeCoefficients(BitReader& reader, const Vlc& vlc, const uint8_t* scan,
                                            const uint8_t* matrix, int quantiserScale,
                                            int16_t* block, int n, int parity) {
  BitReader bits = reader;
  uint64_t window = bits.Window();
  int used = 0;  // bits of `window` consumed
  // False when the run passes the last coefficient: a damaged block ends there, without mismatch
  // control.
  const auto put = [&](int run, int level) {
    n += run;
    if (n > 63) return false;
    const int index = scan[n++];
    const int magnitude = level < 0 ? -level : level;
    int value = 0;
    if (magnitude != 0) {
      const int weighted = kIntra ? (magnitude * quantiserScale * matrix[index]) >> 4
                                  : ((2 * magnitude + 1) * quantiserScale * matrix[index]) >> 5;
      value = std::min(weighted, kMaxCoefficient);
      if (level < 0) value = -value;
    }
    block[index] = static_cast<int16_t>(value);
    parity ^= value;
    return true;
  };
  // The first coefficient of a non-intra block may be '1s', run 0 and level 1.
  if (!kIntra && window >> 63) {
    put(0, window >> 62 & 1 ? -1 : 1);
    used = 2;
  }
  for (;;) {
    if (used > BitReader::kWindowBits - kLongestCoefficientCode) {
      bits.Skip(used);
      window = bits.Window();
      used = 0;
    }
    const uint64_t top = window << used;
    const VlcEntry entry = vlc.Lookup(top);
    int run, level;
    if (entry.value >> 6 != 0 && entry.value != VlcEntry::kInvalid) [[likely]] {
      run = entry.value & 63;
      level = entry.value >> 6;
      used += entry.length;
    } else if (entry.value == kCoefEscape) {
      run = static_cast<int>(top >> (64 - 12) & 63);
      const int code = static_cast<int>(top >> (64 - kLongestCoefficientCode) & 0xFFF);
      level = code >= 2048 ? code - 4096 : code;
      used += kLongestCoefficientCode;
    } else {
      // End of block, or a code that no table has (as zeros past the end read), which ends it too.
      used += entry.length;
      if (!(parity & 1)) block[63] ^= 1;  // mismatch control, 7.4.4
      break;
    }
    if (!put(run, level)) break;
  }
  bits.Skip(used);
  reader = bits;
}

void Mpeg2Dec_DecodeIntraBlock(Mpeg2DecContext& ctx, int component, int32_t& dcPred,
                               int16_t* block) {
  BitReader& bits = ctx.reader;
  const VlcEntry size = kDcSizeVlc[component == 0 ? 0 : 1].Lookup(bits.Window());
  bits.Skip(size.length);
  int differential = 0;
  if (size.value > 0) {
    differential = static_cast<int>(bits.Read(size.value));
    if (differential < 1 << (size.value - 1)) differential -= (1 << size.value) - 1;
  }
  dcPred += differential;
  // The predictor leaves out the reset value, 1024 after scaling; the transform adds it back.
  // A slice of damaged differentials can carry the predictor far out of range.
  const int64_t scaled = int64_t{dcPred} << (3 - ctx.picture.intraDcPrecision);
  const int dc = static_cast<int>(std::clamp<int64_t>(scaled, -2048, kMaxCoefficient));
  block[0] = static_cast<int16_t>(dc);
  DecodeCoefficients<true>(bits, kCoefVlc[ctx.picture.intraVlcFormat], ctx.picture.scan,
                           ctx.sequence.intraMatrix, static_cast<int>(ctx.quantiserScale), block, 1,
                           dc);
}

void Mpeg2Dec_DecodeInterBlock(Mpeg2DecContext& ctx, int16_t* block) {
  DecodeCoefficients<false>(ctx.reader, kCoefVlc[0], ctx.picture.scan, ctx.sequence.nonIntraMatrix,
                            static_cast<int>(ctx.quantiserScale), block, 0, 0);
}

// 6.2.5: false when macroblock_type has no valid code, which ends the slice.
bool Mpeg2Dec_ParseMacroblockHeader(Mpeg2DecContext& ctx, Mpeg2MbState& state) {
  BitReader& bits = ctx.reader;
  const PictureParams& picture = ctx.picture;
  const int typeIndex = static_cast<int>(picture.type) - 1;
  const VlcEntry type = kMbTypeVlc[typeIndex].Lookup(bits.Window());
  if (type.value == VlcEntry::kInvalid) return false;
  bits.Skip(type.length);
  state.mbType = static_cast<uint32_t>(type.value);

  const bool frame = picture.structure == kFramePicture;
  const bool intra = state.mbType & kMbIntra;
  const bool concealment = intra && picture.concealmentMotionVectors;
  const bool motion = state.mbType & (kMbForward | kMbBackward);
  state.fieldInFrame = false;
  if (!motion) {
    state.motionType = frame || !concealment ? kMotionFrame : kMotionField;
    state.mvCount = frame || concealment ? 1 : 2;
    state.frameFormat = frame;
  } else if (frame) {
    state.motionType = picture.framePredFrameDct ? kMotionFrame : bits.Read(2);
    state.mvCount = state.motionType == kMotionField ? 2 : 1;
    state.frameFormat = state.motionType == kMotionFrame;
    state.fieldInFrame = !state.frameFormat;
  } else {
    state.motionType = bits.Read(2);
    state.mvCount = state.motionType == kMotionFrame ? 2 : 1;
    state.frameFormat = false;
  }
  state.dualPrime = state.motionType == kMotionDualPrime;

  state.dctType = frame && !picture.framePredFrameDct && (intra || (state.mbType & kMbPattern))
                      ? bits.Read(1)
                      : 0;
  if (state.mbType & kMbQuant) ctx.quantiserScale = QuantiserScale(ctx, bits.Read(5));

  if ((state.mbType & kMbForward) || concealment) {
    Mpeg2Dec_ReadMotionVectors(bits, 0, state, picture.fCode[0]);
  }
  if (state.mbType & kMbBackward) Mpeg2Dec_ReadMotionVectors(bits, 1, state, picture.fCode[1]);
  if (concealment) bits.Skip(1);  // marker_bit

  if (state.mbType & kMbPattern) {
    const VlcEntry cbp = kCbpVlc.Lookup(bits.Window());
    bits.Skip(cbp.length);
    state.cbp = static_cast<uint32_t>(cbp.value);
  } else {
    state.cbp = intra ? 63 : 0;
  }

  if (!intra) std::fill(std::begin(state.dcPred), std::end(state.dcPred), 0);
  if (intra && !concealment) std::fill_n(&state.pmv[0][0][0], 8, 0);
  if (picture.type == PictureType::kP && !intra && !(state.mbType & kMbForward)) {
    // No motion compensation: a zero vector from the field of the same parity (7.6.3.5).
    state.pmv[0][0][0] = state.pmv[0][0][1] = state.pmv[1][0][0] = state.pmv[1][0][1] = 0;
    state.motionType = frame ? kMotionFrame : kMotionField;
    if (!frame) state.fieldSelect[0][0] = picture.structure == kBottomField;
  }
  return true;
}

// Block destinations and strides of the macroblock at (x, y): four luma blocks, then Cb and Cr.
void BlockPlaces(const Mpeg2DecContext& ctx, const Mpeg2MbState& state, uint8_t* (&places)[6],
                 int32_t (&strides)[6]) {
  const auto w = static_cast<int32_t>(ctx.alignedWidth);
  const bool frame = ctx.picture.structure == kFramePicture;
  const bool fieldDct = frame && state.dctType;
  const int32_t lumaStride = frame && !fieldDct ? w : 2 * w;
  const int32_t lumaRows = frame ? state.y * w : state.y * 2 * w;
  uint8_t* luma = ctx.target.plane[kLuma] + lumaRows + state.x;
  const int32_t lowerBlocks = fieldDct ? w : 8 * lumaStride;
  places[0] = luma;
  places[1] = luma + 8;
  places[2] = luma + lowerBlocks;
  places[3] = luma + lowerBlocks + 8;
  const int32_t chromaStride = frame ? w / 2 : w;
  const int32_t chroma = state.y / 2 * chromaStride + state.x / 2;
  places[4] = ctx.target.plane[kCb] + chroma;
  places[5] = ctx.target.plane[kCr] + chroma;
  for (int i = 0; i < 4; ++i) strides[i] = lumaStride;
  strides[4] = strides[5] = chromaStride;
}

void ReconstructMacroblock(Mpeg2DecContext& ctx, Mpeg2MbState& state) {
  uint8_t* places[6];
  int32_t strides[6];
  BlockPlaces(ctx, state, places, strides);
  int16_t(*coeffs)[64] = ctx.coeffs;
  if (state.mbType & kMbIntra) {
    for (int i = 0; i < 6; ++i) {
      const int component = i < 4 ? 0 : i - 3;
      Mpeg2Dec_DecodeIntraBlock(ctx, component, state.dcPred[component], coeffs[i]);
    }
    ctx.kernels->idctPut6(coeffs, places, strides);
    return;
  }
  Mpeg2Dec_PredictMacroblock(ctx, state);
  if (state.cbp == 0) return;
  uint8_t* codedPlaces[6];
  int32_t codedStrides[6];
  int count = 0;
  for (int i = 0; i < 6; ++i) {
    if (!(state.cbp & 32 >> i)) continue;
    Mpeg2Dec_DecodeInterBlock(ctx, coeffs[count]);
    codedPlaces[count] = places[i];
    codedStrides[count++] = strides[i];
  }
  ctx.kernels->idctAdd(coeffs, codedPlaces, codedStrides, count);
}

void SetPosition(const Mpeg2DecContext& ctx, Mpeg2MbState& state, int address) {
  state.x = address % static_cast<int>(ctx.mbWidth) * 16;
  state.y = address / static_cast<int>(ctx.mbWidth) * 16;
}

// Macroblocks that the increment skips (7.6.6): predicted from the vectors at hand.
bool SkipMacroblocks(Mpeg2DecContext& ctx, Mpeg2MbState& state, int first, int count) {
  std::fill(std::begin(state.dcPred), std::end(state.dcPred), 0);
  if (ctx.picture.type == PictureType::kP) {
    state.pmv[0][0][0] = state.pmv[0][0][1] = state.pmv[1][0][0] = state.pmv[1][0][1] = 0;
  }
  if (ctx.picture.structure == kFramePicture) {
    state.motionType = kMotionFrame;
  } else {
    state.motionType = kMotionField;
    state.fieldSelect[0][0] = state.fieldSelect[0][1] = ctx.picture.structure == kBottomField;
  }
  for (int address = first; address < first + count; ++address) {
    if (address >= ctx.mbCount) return false;
    SetPosition(ctx, state, address);
    Mpeg2Dec_PredictSkippedMb(ctx, state);
  }
  return true;
}

enum class SliceEnd { kNextSlice, kPictureDone, kDamaged };

// 6.2.4 behind the slice start code: only the quantiser scale matters here.
void Mpeg2Dec_ParseSliceHeader(Mpeg2DecContext& ctx) {
  BitReader& bits = ctx.reader;
  ctx.quantiserScale = QuantiserScale(ctx, bits.Read(5));
  if (bits.ReadFlag()) {                   // intra_slice_flag
    bits.Skip(1 + 7);                      // intra_slice and reserved_bits
    while (bits.ReadFlag()) bits.Skip(8);  // extra_information_slice
  }
}

// The macroblocks of one slice, from its start code on.
SliceEnd DecodeSlice(Mpeg2DecContext& ctx, uint32_t startCode) {
  BitReader& bits = ctx.reader;
  Mpeg2MbState state;
  Mpeg2Dec_ParseSliceHeader(ctx);
  const int cap = ctx.mbCount + 1;
  int increment = Mpeg2Dec_ReadMbAddressIncrement(bits, cap);
  if (increment == kInvalidIncrement) return SliceEnd::kNextSlice;
  const int row = static_cast<int>(startCode & 0xFF) - 1;
  int address = row * static_cast<int>(ctx.mbWidth) + increment - 1;
  if (address >= ctx.mbCount) return SliceEnd::kPictureDone;
  for (bool first = true;; first = false) {
    if (bits.Peek(24) == 1) return SliceEnd::kNextSlice;
    if (!first) {
      increment = Mpeg2Dec_ReadMbAddressIncrement(bits, cap);
      if (increment == kInvalidIncrement) return SliceEnd::kNextSlice;
      if (increment > 1 && !SkipMacroblocks(ctx, state, address + 1, increment - 1)) {
        return SliceEnd::kDamaged;
      }
      address += increment;
      if (address >= ctx.mbCount) return SliceEnd::kDamaged;
    }
    SetPosition(ctx, state, address);
    if (!Mpeg2Dec_ParseMacroblockHeader(ctx, state)) return SliceEnd::kNextSlice;
    ReconstructMacroblock(ctx, state);
    if (address + 1 >= ctx.mbCount) return SliceEnd::kPictureDone;
  }
}

void SetUpPicture(Mpeg2DecContext& ctx) {
  const bool frame = ctx.picture.structure == kFramePicture;
  const uint32_t frameRows =
      ctx.sequence.progressive && frame ? ctx.alignedHeight / 16 : ctx.frameHeight / 16;
  ctx.pictureHeight = 16 * frameRows;
  ctx.mbCount = static_cast<int32_t>(ctx.mbWidth * (frame ? frameRows : frameRows / 2));
  if (ctx.picture.type == PictureType::kB) {
    ctx.target = ctx.bFrame;
  } else {
    if (!ctx.secondField) std::swap(ctx.olderRef, ctx.newerRef);
    ctx.target = ctx.newerRef;
  }
  if (ctx.picture.structure == kBottomField) {
    ctx.target.plane[kLuma] += ctx.alignedWidth;
    ctx.target.plane[kCb] += ctx.alignedWidth / 2;
    ctx.target.plane[kCr] += ctx.alignedWidth / 2;
  }
}

}  // namespace

CodecResult Mpeg2Dec_DecodePicture(Mpeg2DecContext& ctx) {
  SetUpPicture(ctx);
  for (;;) {
    const uint32_t code = Mpeg2Dec_NextStartCode(ctx.reader);
    if (!IsSliceCode(code)) return CODEC_OK;
    ctx.reader.Skip(32);
    switch (DecodeSlice(ctx, code)) {
      case SliceEnd::kNextSlice:
        break;
      case SliceEnd::kPictureDone:
        return CODEC_OK;
      case SliceEnd::kDamaged:
        return CODEC_E_DAMAGED;
    }
  }
}

}  // namespace zorik::mpeg2
