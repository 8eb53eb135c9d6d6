// The MPEG-2 core's state, and the stages that share it: headers, picture and slices, motion.
#pragma once

#include <cstdint>

#include "common/bit_reader.h"
#include "common/codec.h"
#include "mpeg2/kernels.h"

namespace zorik::mpeg2 {

enum class PictureType : uint32_t { kNone = 0, kI = 1, kP = 2, kB = 3 };

// picture_structure.
enum PictureStructure : uint32_t { kTopField = 1, kBottomField = 2, kFramePicture = 3 };

// macroblock_type flags.
enum MbTypeFlag : uint32_t {
  kMbIntra = 1,
  kMbPattern = 2,
  kMbBackward = 4,
  kMbForward = 8,
  kMbQuant = 16,
};

// frame_motion_type and field_motion_type.
enum MotionType : uint32_t {
  kMotionField = 1,  // field prediction
  kMotionFrame = 2,  // frame prediction in a frame picture, 16x8 in a field picture
  kMotionDualPrime = 3,
};

enum Plane { kLuma, kCb, kCr };

// One 4:2:0 frame: luma rows of Wa samples, chroma rows of Wa / 2, no border.
struct Mpeg2FramePlanes {
  uint8_t* plane[3] = {};
};

// What the sequence header and its extension set.
struct SequenceParams {
  bool headerSeen = false;  // accepted; decoding needs its extension too
  bool ready = false;
  bool progressive = true;                   // progressive_sequence
  alignas(16) uint8_t intraMatrix[64] = {};  // raster order
  alignas(16) uint8_t nonIntraMatrix[64] = {};
};

// What the picture header and its coding extension set.
struct PictureParams {
  bool pending = false;          // a picture header whose slices have not come yet
  bool codingExtension = false;  // its picture coding extension has been read
  PictureType type = PictureType::kNone;
  uint32_t fCode[2][2] = {};  // [forward, backward][horizontal, vertical]
  uint32_t intraDcPrecision = 0;
  uint32_t structure = 0;  // 0 until a picture coding extension
  bool topFieldFirst = false;
  bool framePredFrameDct = false;
  bool concealmentMotionVectors = false;
  bool qScaleType = false;
  bool intraVlcFormat = false;
  const uint8_t* scan = nullptr;  // raster index of each scan position
};

struct Mpeg2DecContext {
  uint32_t width = 0, height = 0;  // the created size
  uint32_t alignedWidth = 0;       // Wa
  uint32_t alignedHeight = 0;      // Ha, the height rounded up to 16
  uint32_t frameHeight = 0;        // the frames' rows: the height rounded up to 32
  uint32_t mbWidth = 0;

  const Mpeg2KernelTable* kernels = nullptr;
  BitReader reader;
  SequenceParams sequence;
  PictureParams picture;

  // Per picture.
  uint32_t quantiserScale = 0;
  int32_t mbCount = 0;
  uint32_t pictureHeight = 0;  // luma rows of the picture's frame: its macroblock rows x 16
  uint32_t secondField = 0;    // 1 while the first field of a pair waits for its second
  uint32_t pendingParity = 0;  // the structure of that first field

  Mpeg2FramePlanes olderRef;  // forward reference
  Mpeg2FramePlanes newerRef;  // backward reference; where I and P pictures go
  Mpeg2FramePlanes bFrame;
  Mpeg2FramePlanes target;  // the picture's frame, one line down for a bottom field
  int16_t (*coeffs)[64] = nullptr;
};

// Start codes.
inline constexpr uint32_t kPictureStartCode = 0x100;
inline constexpr uint32_t kFirstSliceCode = 0x101;
inline constexpr uint32_t kLastSliceCode = 0x1AF;
inline constexpr uint32_t kUserDataCode = 0x1B2;
inline constexpr uint32_t kSequenceHeaderCode = 0x1B3;
inline constexpr uint32_t kExtensionCode = 0x1B5;
inline constexpr uint32_t kSequenceEndCode = 0x1B7;
inline constexpr uint32_t kGroupCode = 0x1B8;

constexpr bool IsSliceCode(uint32_t code) {
  return code >= kFirstSliceCode && code <= kLastSliceCode;
}

// Moves `bits` to the next start code and returns its value, or 0 when there is none. The code
// itself stays unread. A slice start code counts when one byte follows it, any other when four do.
uint32_t Mpeg2Dec_NextStartCode(BitReader& bits);

// Header parsers: `bits` stands behind the start code. They return CODEC_OK or the call's result.
CodecResult Mpeg2Dec_ParseSequenceHeader(Mpeg2DecContext& ctx);
CodecResult Mpeg2Dec_ParseExtension(Mpeg2DecContext& ctx);
void Mpeg2Dec_ParseGopHeader(Mpeg2DecContext& ctx);
CodecResult Mpeg2Dec_ParsePictureHeader(Mpeg2DecContext& ctx);

// Whether the headers allow the pending picture to be decoded.
bool Mpeg2Dec_PictureIsDecodable(const Mpeg2DecContext& ctx);

// Decodes the slices of one picture from the reader's slice start code on. CODEC_OK when the
// picture is finished, CODEC_E_DAMAGED when macroblocks ran past its end.
CodecResult Mpeg2Dec_DecodePicture(Mpeg2DecContext& ctx);

}  // namespace zorik::mpeg2
