// Visual object, video object layer and video object plane headers (ISO/IEC 14496-2 6.2.2,
// 6.2.3 and 6.2.5), and the key-frame probe.
#include <algorithm>
#include <bit>

#include "common/arithmetic.h"
#include "common/byte_stream.h"
#include "mpeg4/context.h"
#include "mpeg4/decoder.h"
#include "mpeg4/tables.h"

namespace zorik {

using namespace mpeg4;

namespace {

// Field values that steer the parsing below. ReadVol takes only rectangular shapes, refuses both
// sprite kinds when it reads the whole layer, and skips 16 more bits for the extended aspect
// ratio.
constexpr int kShapeRectangular = 0;
constexpr int kSpriteStatic = 1;
constexpr int kSpriteGmc = 2;
constexpr int kAspectRatioExtended = 15;
constexpr int kVbvParameterBits = 79;
constexpr int kVisualObjectVideo = 1;

// What ReadVol fills in, kept apart from the context so that a layer refused halfway leaves the
// stored fields as they were.
struct VolFields {
  VolHeader header;
  int width, height;
  int sprite;
};

// A quantisation matrix of up to 64 values in zigzag order; a 0 ends it and repeats the last.
void ReadMatrix(BitReader& bits, uint8_t (&matrix)[64]) {
  int last = 0;
  for (int k = 0; k < 64; ++k) {
    const int value = bits.Read(8);
    if (value == 0) {
      // The fill includes the position of the 0 itself: after 8, 17, 0 the scan positions 2 to 63
      // all become 17. The scan table turns each position into a raster index.
      for (; k < 64; ++k) matrix[kScans[kZigzag][k]] = static_cast<uint8_t>(last);
      return;
    }
    matrix[kScans[kZigzag][k]] = static_cast<uint8_t>(value);
    last = value;
  }
}

// not_8_bit with its quantiser precision, and quant_type with its matrices (6.2.3).
CodecResult ReadQuantisation(BitReader& bits, VolHeader& header) {
  // Set for each layer, so that a precision from an earlier one does not carry over.
  header.quantPrecision = 5;
  if (bits.ReadFlag()) {  // not_8_bit
    header.quantPrecision = bits.Read(4);
    if (bits.Read(4) != 8) return CODEC_E_UNSUPPORTED;
    // This is the number of bits that Mpeg4Dec_ParseVop reads for the quantiser, so it cannot be
    // 0.
    if (header.quantPrecision == 0) return CODEC_E_DAMAGED;
  }
  header.mpegQuantisation = bits.ReadFlag();
  if (header.mpegQuantisation) {
    // The defaults go in first, so a layer that sends no matrix of its own does not inherit one
    // from an earlier layer.
    std::copy_n(kDefaultIntraMatrix, 64, header.intraMatrix);
    if (bits.ReadFlag()) ReadMatrix(bits, header.intraMatrix);
    // The DC entry is 8 whatever the stream sent. The inter matrix has no such exception.
    header.intraMatrix[0] = 8;
    std::copy_n(kDefaultInterMatrix, 64, header.interMatrix);
    if (bits.ReadFlag()) ReadMatrix(bits, header.interMatrix);
  }
  return CODEC_OK;
}

// Reads the layer up to sprite_enable for the probe, or whole.
CodecResult ReadVol(BitReader& bits, VolFields& vol, bool whole) {
  VolHeader& header = vol.header;
  bits.Skip(1 + 8);  // random_accessible_vol, video_object_type_indication
  // Holds when the layer carries no identifier. The value decides below how wide the sprite field
  // is and whether three later flags are present at all.
  int verid = 1;
  if (bits.ReadFlag()) {  // is_object_layer_identifier
    verid = bits.Read(4);
    bits.Skip(3);
  }
  if (bits.Read(4) == kAspectRatioExtended) bits.Skip(16);
  if (bits.ReadFlag()) {  // vol_control_parameters
    bits.Skip(2 + 1);     // chroma_format, low_delay
    if (bits.ReadFlag()) bits.Skip(kVbvParameterBits);
  }
  if (bits.Read(2) != kShapeRectangular) return CODEC_E_UNSUPPORTED;
  bits.Skip(1);
  header.timeResolution = bits.Read(16);
  // Bits for an increment from 0 to resolution - 1, at least one: a resolution of 25 gives 5,
  // 30000 gives 15 and 1 gives 1. It must be known before the fixed increment below can be
  // skipped.
  header.timeIncrementBits =
      std::max(1, static_cast<int>(std::bit_width(std::max(header.timeResolution, 1u) - 1)));
  bits.Skip(1);
  if (bits.ReadFlag()) bits.Skip(header.timeIncrementBits);  // fixed_vop_time_increment
  bits.Skip(1);
  vol.width = bits.Read(13);
  bits.Skip(1);
  vol.height = bits.Read(13);
  bits.Skip(1);
  header.interlaced = bits.ReadFlag();
  bits.Skip(1);  // obmc_disable
  vol.sprite = bits.Read(verid == 1 ? 1 : 2);
  // Checked before either kind of read goes on, so the probe does not report a size taken from
  // beyond the data.
  if (bits.Overrun()) return CODEC_E_DAMAGED;
  if (!whole) return CODEC_OK;
  // The probe has returned by now and judges the sprite field itself, after it has stored the
  // size.
  if (vol.sprite == kSpriteStatic || vol.sprite == kSpriteGmc) return CODEC_E_UNSUPPORTED;
  if (const CodecResult result = ReadQuantisation(bits, header); result != CODEC_OK) return result;
  // The bit is consumed only if verid is not 1; reading it regardless would shift every flag after
  // it.
  header.quarterSample = verid != 1 && bits.ReadFlag();
  // This flag disables the feature, so unlike its neighbours it must be set.
  if (!bits.ReadFlag()) return CODEC_E_UNSUPPORTED;  // complexity estimation
  bits.Skip(1);                                      // resync_marker_disable
  if (bits.ReadFlag()) return CODEC_E_UNSUPPORTED;   // data_partitioned
  if (verid != 1) {
    if (bits.ReadFlag()) return CODEC_E_UNSUPPORTED;  // newpred_enable
    if (bits.ReadFlag()) return CODEC_E_UNSUPPORTED;  // reduced_resolution_vop_enable
  }
  if (bits.ReadFlag()) return CODEC_E_UNSUPPORTED;  // scalability
  return bits.Overrun() ? CODEC_E_DAMAGED : CODEC_OK;
}

}  // namespace

// Checks that the object is video and steps over the rest; nothing is kept in the context.
CodecResult mpeg4::Mpeg4Dec_ParseVisualObject(Mpeg4DecContext& ctx) {
  BitReader& bits = ctx.bits;
  if (bits.ReadFlag()) bits.Skip(4 + 3);  // verid, priority
  if (bits.Read(4) != kVisualObjectVideo) return CODEC_E_DAMAGED;
  if (bits.ReadFlag()) {  // video_signal_type
    bits.Skip(3 + 1);
    if (bits.ReadFlag()) bits.Skip(24);
  }
  return bits.Overrun() ? CODEC_E_DAMAGED : CODEC_OK;
}

CodecResult mpeg4::Mpeg4Dec_ParseVol(Mpeg4DecContext& ctx) {
  // Cleared first, so after a refused layer DecodeVop rejects pictures until a good one arrives.
  ctx.vol.accepted = false;
  VolFields vol{.header = ctx.vol, .width = 0, .height = 0, .sprite = 0};
  if (const CodecResult result = ReadVol(ctx.bits, vol, /*whole=*/true); result != CODEC_OK) {
    return result;
  }
  // Compares whole-macroblock sizes: a core created at 176x140 accepts a layer of 176x144, since
  // both code 144 rows. The output keeps the created size.
  if (AlignUp(vol.width, 16) != ctx.size.codedWidth ||
      AlignUp(vol.height, 16) != ctx.size.codedHeight) {
    return CODEC_E_UNSUPPORTED;
  }
  ctx.vol = vol.header;
  // The copy still has the flag cleared, so it is set after the assignment.
  ctx.vol.accepted = true;
  return CODEC_OK;
}

CodecResult mpeg4::Mpeg4Dec_ParseVop(Mpeg4DecContext& ctx) {
  BitReader& bits = ctx.bits;
  VopHeader& vop = ctx.vop;
  VopTimes& times = ctx.times;
  vop.type = static_cast<VopType>(bits.Read(2));
  if (vop.type == VopType::kS) return CODEC_E_DAMAGED;
  uint64_t seconds = 0;  // modulo_time_base
  while (bits.ReadFlag()) {
    // Stops a run of ones from counting on past the end of the unit.
    if (bits.Overrun()) return CODEC_E_DAMAGED;
    ++seconds;
  }
  bits.Skip(1);
  const uint64_t increment = bits.Read(ctx.vol.timeIncrementBits);
  const uint64_t resolution = ctx.vol.timeResolution;
  if (vop.type == VopType::kB) {
    // A B-VOP counts its seconds from the base before the newest reference. With references at
    // ticks 0 and 3, trd is 3, and a B-VOP at tick 1 gets trb = 3 - (3 - 1) = 1.
    times.vopTime = increment + (seconds + times.prevTimeBaseSeconds) * resolution;
    times.trb = static_cast<int32_t>(times.trd - (times.lastRefTime - times.vopTime));
  } else {
    // The order matters: the old base is saved before it moves, and trd is taken before
    // lastRefTime is replaced. At 25 ticks a second, a reference at 22 and then one second bit
    // with increment 3 give time 28 and trd 6.
    times.prevTimeBaseSeconds = times.timeBaseSeconds;
    times.timeBaseSeconds += seconds;
    times.vopTime = increment + times.timeBaseSeconds * resolution;
    times.trd = static_cast<int32_t>(times.vopTime - times.lastRefTime);
    times.lastRefTime = times.vopTime;
  }
  bits.Skip(1);
  if (!bits.ReadFlag()) return CODEC_E_DAMAGED;  // vop_coded
  vop.rounding = vop.type == VopType::kP ? bits.Read(1) : 0;
  vop.intraDcThreshold = kIntraDcThresholds[bits.Read(3)];
  vop.alternateScan = false;
  vop.topFieldFirst = false;
  if (ctx.vol.interlaced) {
    vop.topFieldFirst = bits.ReadFlag();
    vop.alternateScan = bits.ReadFlag();
  }
  // The precision can allow values above 31, which are lowered to 31; 0 becomes 1.
  vop.quant = std::clamp<int>(bits.Read(ctx.vol.quantPrecision), 1, 31);
  if (vop.type != VopType::kI) {
    vop.fcodeForward = bits.Read(3);
    // Zero is not a valid vector range code. An I-VOP reads none and leaves the earlier ones in
    // place.
    if (vop.fcodeForward == 0) return CODEC_E_DAMAGED;
  }
  if (vop.type == VopType::kB) {
    vop.fcodeBackward = bits.Read(3);
    if (vop.fcodeBackward == 0) return CODEC_E_DAMAGED;
  }
  return bits.Overrun() ? CODEC_E_DAMAGED : CODEC_OK;
}

// Looks for the first layer header and reads it up to the sprite field, without a context. Later
// layers are not considered, even if this one fails.
CodecResult Mpeg4Dec_GetStreamInfo(const uint8_t* data, uint32_t length, CodecStreamInfo* info) {
  if (!data) return CODEC_E_MEMORY;
  if (!info || !info->ext) return CODEC_E_NULL_POINTER;
  if (length < 4) return CODEC_E_PARAM;
  for (size_t p = FindStartCode(data, length); p + 4 <= length;
       p = FindStartCode(data, length, p + 1)) {
    if (data[p + 3] < 0x20 || data[p + 3] > 0x2F) continue;
    // The code byte is not zero, so the next start code begins at p + 4 or later and the length
    // passed to the reader cannot go negative.
    size_t end = FindStartCode(data, length, p + 1);
    if (end + 4 > length) end = length;
    BitReader bits(data + p + 4, end - p - 4);
    VolFields vol{};
    const CodecResult result = ReadVol(bits, vol, /*whole=*/false);
    if (result != CODEC_OK) return result;
    info->width = vol.width;
    info->height = vol.height;
    *static_cast<uint32_t*>(info->ext) = vol.header.interlaced;
    // Size and interlacing are already stored, so the caller gets them even with the unsupported
    // result.
    const bool sprites = vol.sprite == kSpriteStatic || vol.sprite == kSpriteGmc;
    return sprites ? CODEC_E_UNSUPPORTED : CODEC_OK;
  }
  return CODEC_E_UNSUPPORTED;
}

}  // namespace zorik
