// Start codes, and the headers of ISO/IEC 13818-2 6.2.2 to 6.2.3.2.
#include <algorithm>

#include "common/arithmetic.h"
#include "common/byte_stream.h"
#include "common/scan_tables.h"
#include "mpeg2/context.h"
#include "mpeg2/tables.h"

namespace zorik::mpeg2 {
namespace {

// extension_start_code_identifier.
enum ExtensionId : uint32_t {
  kSequenceExtension = 1,
  kQuantMatrixExtension = 3,
  kSequenceScalableExtension = 5,
  kPictureCodingExtension = 8,
  kPictureSpatialScalableExtension = 9,
  kPictureTemporalScalableExtension = 10,
};

inline constexpr uint32_t kChroma420 = 1;

// 64 weights in zigzag order, stored in raster order.
void ReadMatrix(BitReader& bits, uint8_t* matrix) {
  // The scan table maps coded order to raster index, so the second weight read lands at index 1
  // and the third at index 8.
  for (const uint8_t index : kZigzagScan8x8) matrix[index] = static_cast<uint8_t>(bits.Read(8));
}

// The caller has already taken the four identifier bits. A sequence becomes ready only when its
// header was accepted first, so a stream without this extension never passes
// Mpeg2Dec_PictureIsDecodable.
CodecResult Mpeg2Dec_ParseSequenceExt(Mpeg2DecContext& ctx) {
  BitReader& bits = ctx.reader;
  SequenceParams& sequence = ctx.sequence;
  bits.Skip(8);  // profile_and_level_indication
  const bool progressive = bits.ReadFlag();
  if (bits.Read(2) != kChroma420) {
    // With both flags cleared, pictures stay undecodable in later calls too, until a new sequence
    // header and extension arrive.
    sequence.headerSeen = sequence.ready = false;
    return CODEC_E_UNSUPPORTED;
  }
  // The size extensions would only lead beyond the created size; the rest is not needed.
  sequence.progressive = progressive;
  sequence.ready = sequence.headerSeen;
  return CODEC_OK;
}

void Mpeg2Dec_ParseQuantMatrixExt(Mpeg2DecContext& ctx) {
  BitReader& bits = ctx.reader;
  // A matrix whose load flag is 0 keeps its weights. New weights replace those of the sequence
  // itself, so they last until the next sequence header or matrix extension.
  if (bits.ReadFlag()) ReadMatrix(bits, ctx.sequence.intraMatrix);
  if (bits.ReadFlag()) ReadMatrix(bits, ctx.sequence.nonIntraMatrix);
  // The chroma matrices belong to 4:2:2 and 4:4:4.
}

void Mpeg2Dec_ParsePictureCodingExt(Mpeg2DecContext& ctx) {
  BitReader& bits = ctx.reader;
  PictureParams& picture = ctx.picture;
  // The order is forward then backward, horizontal then vertical. The motion reader uses each code
  // minus one as its count of residual bits, at most 14.
  for (auto& direction : picture.fCode) {
    for (uint32_t& code : direction) code = bits.Read(4);
  }
  picture.intraDcPrecision = bits.Read(2);
  // A structure of 0 is stored here all the same; Mpeg2Dec_PictureIsDecodable turns the picture
  // down.
  picture.structure = bits.Read(2);
  picture.topFieldFirst = bits.ReadFlag();
  picture.framePredFrameDct = bits.ReadFlag();
  picture.concealmentMotionVectors = bits.ReadFlag();
  picture.qScaleType = bits.ReadFlag();
  picture.intraVlcFormat = bits.ReadFlag();
  picture.scan = bits.ReadFlag() ? kAlternateScan8x8 : kZigzagScan8x8;
  // repeat_first_field, chroma_420_type, progressive_frame and the composite display fields
  // only concern display.
  picture.codingExtension = true;
}

}  // namespace

// Leaves the reader on the 00 00 01 prefix, not behind it, so callers skip 32 bits themselves.
// Bytes 00 00 01 B3 return 0x1B3; a found code has bit 8 set, which keeps 0 free to mean the end.
uint32_t Mpeg2Dec_NextStartCode(BitReader& bits) {
  bits.AlignToByte();
  const uint8_t* data = bits.Data();
  const size_t size = bits.Size();
  for (size_t from = bits.Position() / 8; from < size;) {
    const size_t at = FindStartCode(data, size, from);
    if (at + 4 > size) break;
    const uint32_t code = 0x100 | data[at + 3];
    // A slice needs one byte behind its code, the others four. A code too close to the end is
    // passed over: in 10 bytes, a picture start code at 4 would need 12.
    if (at + (IsSliceCode(code) ? 5 : 8) <= size) {
      bits.Seek(8 * at);
      return code;
    }
    from = at + 1;
  }
  // Parking the reader at the end makes a further call return 0 as well.
  bits.Seek(8 * size);
  return 0;
}

CodecResult Mpeg2Dec_ParseSequenceHeader(Mpeg2DecContext& ctx) {
  BitReader& bits = ctx.reader;
  SequenceParams& sequence = ctx.sequence;
  // Cleared before anything is checked, so a refused header leaves no usable sequence behind. A
  // field still waiting for its partner is dropped too.
  sequence.headerSeen = sequence.ready = false;
  ctx.secondField = 0;
  const uint32_t width = bits.Read(12), height = bits.Read(12);
  // The planes were laid out for the size given at creation, so only a size with the same
  // macroblock dimensions fits. A coded height of 1080 matches one created as 1088, since both
  // round to 1088.
  if (AlignUp(width, 16) != ctx.alignedWidth || AlignUp(height, 16) != ctx.alignedHeight) {
    return CODEC_E_DAMAGED;
  }
  // aspect_ratio_information, frame_rate_code, bit_rate_value, marker_bit, vbv_buffer_size_value
  // and constrained_parameters_flag.
  bits.Skip(4 + 4 + 18 + 1 + 10 + 1);
  // Both matrices are set anew by every accepted header, which also drops weights that a matrix
  // extension loaded earlier.
  if (bits.ReadFlag()) {
    ReadMatrix(bits, sequence.intraMatrix);
  } else {
    // Copied without the scan, so the default table has to be in raster order already.
    std::copy(std::begin(Mpeg2DefaultIntraMatrix), std::end(Mpeg2DefaultIntraMatrix),
              sequence.intraMatrix);
  }
  if (bits.ReadFlag()) {
    ReadMatrix(bits, sequence.nonIntraMatrix);
  } else {
    std::fill(std::begin(sequence.nonIntraMatrix), std::end(sequence.nonIntraMatrix), 16);
  }
  sequence.headerSeen = true;
  return CODEC_OK;
}

// Payload that is not parsed can stay unread, because the decode loop searches for the next start
// code anyway.
CodecResult Mpeg2Dec_ParseExtension(Mpeg2DecContext& ctx) {
  switch (ctx.reader.Read(4)) {
    case kSequenceExtension:
      return Mpeg2Dec_ParseSequenceExt(ctx);
    case kQuantMatrixExtension:
      Mpeg2Dec_ParseQuantMatrixExt(ctx);
      return CODEC_OK;
    case kPictureCodingExtension:
      Mpeg2Dec_ParsePictureCodingExt(ctx);
      return CODEC_OK;
    // An error here ends Mpeg2Dec_Decode at once, whereas the extensions of the default case are
    // passed over.
    case kSequenceScalableExtension:
    case kPictureSpatialScalableExtension:
    case kPictureTemporalScalableExtension:
      return CODEC_E_UNSUPPORTED;
    default:  // display and copyright extensions
      return CODEC_OK;
  }
}

void Mpeg2Dec_ParseGopHeader(Mpeg2DecContext& ctx) {
  // time_code, closed_gop and broken_link change nothing here; a new group starts new pairs.
  ctx.reader.Skip(25 + 1 + 1);
  ctx.secondField = 0;
}

CodecResult Mpeg2Dec_ParsePictureHeader(Mpeg2DecContext& ctx) {
  BitReader& bits = ctx.reader;
  PictureParams& picture = ctx.picture;
  // The coding extension has to follow each picture header anew; otherwise the codes and structure
  // of the previous picture would be applied to this one.
  picture.pending = picture.codingExtension = false;
  bits.Skip(10);  // temporal_reference
  const uint32_t type = bits.Read(3);
  picture.type = static_cast<PictureType>(type);
  if (type < 1 || type > 3) return CODEC_E_DAMAGED;  // D pictures and the reserved values
  bits.Skip(16);                                     // vbv_delay
  // The full_pel flags and f_codes of MPEG-1; the coding extension gives the codes used.
  if (picture.type != PictureType::kI) bits.Skip(4);
  // One flag and a three-bit code per direction: P pictures skip four bits in all, B pictures
  // eight.
  if (picture.type == PictureType::kB) bits.Skip(4);
  while (bits.ReadFlag()) bits.Skip(8);  // extra_information_picture
  // Set last, so a header refused above starts no picture at its slices.
  picture.pending = true;
  return CODEC_OK;
}

bool Mpeg2Dec_PictureIsDecodable(const Mpeg2DecContext& ctx) {
  const PictureParams& picture = ctx.picture;
  if (!ctx.sequence.ready || !picture.codingExtension || picture.structure == 0) return false;
  // A code of 0 would give a residual size of -1 in Mpeg2Dec_ReadMotionVectors, so both components
  // must be nonzero wherever vectors are read.
  const auto uses = [](const uint32_t(&codes)[2]) { return codes[0] != 0 && codes[1] != 0; };
  switch (picture.type) {
    case PictureType::kI:
      // Intra macroblocks carry vectors only for concealment, and those use the forward codes.
      return !picture.concealmentMotionVectors || uses(picture.fCode[0]);
    case PictureType::kP:
      return uses(picture.fCode[0]);
    case PictureType::kB:
      return uses(picture.fCode[0]) && uses(picture.fCode[1]);
    default:
      return false;
  }
}

}  // namespace zorik::mpeg2
