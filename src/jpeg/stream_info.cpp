// The sampling codes, the frame header and the probe that reads a picture as far as its frame.
#include <algorithm>

#include "common/arithmetic.h"
#include "jpeg/context.h"

namespace zorik::jpeg {
namespace {

// A normalised sampling code with no entry here makes the frame header parser return
// CODEC_E_UNSUPPORTED.
constexpr Layout kLayouts[] = {
    {kCodeGrey, 8, 8, 8},           {kCode444, 8, 8, 0},    {kCode422, 16, 8, 0},
    {kCode440, 8, 16, 0},           {kCode420, 16, 16, 16}, {kCodeMixed, 16, 16, 0},
    {kCodeMixedSwapped, 16, 16, 0},
};

// Factors of 2 throughout a direction mean the same as 1.
uint32_t NormaliseSamplingCode(uint32_t code) {
  // Each byte holds h in its high nibble and v in its low one, and is 0 for an absent component.
  // The mask test passes only when every h is 0 or 2, and subtracting half turns each 2 into 1:
  // 0x21212100 becomes 0x11111100, while 0x22111100 stays as it is.
  if ((code & 0xD0D0D0D0) == 0) code -= (code & 0xF0F0F0F0) >> 1;
  if ((code & 0x0D0D0D0D) == 0) code -= (code & 0x0F0F0F0F) >> 1;
  return code;
}

}  // namespace

const Layout* FindLayout(uint32_t code) {
  for (const Layout& layout : kLayouts) {
    if (layout.code == code) return &layout;
  }
  return nullptr;
}

// Searches from `position` and leaves it just behind the marker code, or at `size` when it returns
// -1. Stuffed FF 00 pairs don't match, and in a run of FF bytes the last one pairs with the code.
int JpegDec_FindMarker(const uint8_t* data, size_t size, size_t& position) {
  for (size_t i = position; i + 1 < size; ++i) {
    if (data[i] == 0xFF && data[i + 1] >= 0xC0 && data[i + 1] <= 0xFE) {
      position = i + 2;
      return data[i + 1];
    }
  }
  position = size;
  return -1;
}

CodecResult JpegDec_ParseSofInfo(BitReader& bits, FrameHeader& frame) {
  const uint32_t length = bits.Read(16);
  const uint32_t precision = bits.Read(8);
  frame.height = static_cast<int>(bits.Read(16));
  frame.width = static_cast<int>(bits.Read(16));
  frame.componentCount = static_cast<int>(bits.Read(8));
  if (bits.Overrun()) return CODEC_E_DAMAGED;
  if (precision != 8) return CODEC_E_UNSUPPORTED;
  // The length counts its own two bytes: 8 fixed bytes plus 3 per component, so 17 for three.
  if (frame.componentCount < 1 || length != 3 * static_cast<uint32_t>(frame.componentCount) + 8) {
    return CODEC_E_DAMAGED;
  }
  if (frame.componentCount > kMaxComponents) return CODEC_E_UNSUPPORTED;
  uint32_t code = 0;
  for (int k = 0; k < frame.componentCount; ++k) {
    FrameComponent& component = frame.components[k];
    component = {};
    component.id = static_cast<int>(bits.Read(8));
    component.h = static_cast<int>(bits.Read(4));
    component.v = static_cast<int>(bits.Read(4));
    component.tq = static_cast<int>(bits.Read(8));
    // `tq` later indexes the quantisation tables, and the factors of component 0 become divisors
    // below.
    if (component.tq >= 4 || component.h == 0 || component.v == 0) return CODEC_E_DAMAGED;
    if (k < kMaxDecodedComponents) {
      code |= static_cast<uint32_t>(component.h << 4 | component.v) << (24 - 8 * k);
    }
  }
  if (bits.Overrun() || frame.width == 0 || frame.height == 0) return CODEC_E_DAMAGED;
  frame.samplingCode = NormaliseSamplingCode(code);
  if (!FindLayout(frame.samplingCode)) return CODEC_E_UNSUPPORTED;

  // Accepted layouts have factors of 1 and 2, the largest in component 0.
  frame.hMax = frame.components[0].h;
  frame.vMax = frame.components[0].v;
  // The factors here are the ones read, not the normalised ones. Width 33 with hMax 2 gives 3
  // MCUs, hence 6 luma blocks across, though the component itself needs only 5; interleaved scans
  // therefore carry blocks beyond `blocksPerRow`.
  frame.mcusPerRow = DivideRoundingUp(frame.width, 8 * frame.hMax);
  frame.mcuRows = DivideRoundingUp(frame.height, 8 * frame.vMax);
  for (int k = 0; k < frame.componentCount; ++k) {
    FrameComponent& component = frame.components[k];
    // T.81 A.1.1: the component's own size, then its blocks.
    component.blocksPerRow =
        DivideRoundingUp(DivideRoundingUp(frame.width * component.h, frame.hMax), 8);
    component.blockRows =
        DivideRoundingUp(DivideRoundingUp(frame.height * component.v, frame.vMax), 8);
    // A later component sampled as densely as component 0 in a direction is marked for halving
    // there: both ways in 4:4:4, neither in 4:2:0.
    if (k > 0 && frame.samplingCode != kCodeGrey) {
      component.halveH = component.h == frame.hMax;
      component.halveV = component.v == frame.vMax;
    }
  }
  return CODEC_OK;
}

}  // namespace zorik::jpeg

namespace zorik {

CodecResult JpegDec_GetStreamInfo(const uint8_t* data, uint32_t length, CodecStreamInfo* info) {
  using namespace jpeg;
  if (!info || !info->ext) return CODEC_E_NULL_POINTER;
  if (!data) return CODEC_E_MEMORY;
  if (length == 0 || length > INT32_MAX) return CODEC_E_NULL_POINTER;
  size_t position = 0;
  while (position < length) {
    const int marker = JpegDec_FindMarker(data, length, position);
    if (marker < 0) break;
    if (marker == kSof0 || marker == kSof1 || marker == kSof2) {
      BitReader bits(data + position, length - position);
      FrameHeader frame;
      // Every parse failure, an unsupported layout included, is reported as damage, and `info` is
      // still unwritten at this point.
      if (JpegDec_ParseSofInfo(bits, frame) != CODEC_OK) return CODEC_E_DAMAGED;
      info->width = static_cast<uint32_t>(frame.width);
      info->height = static_cast<uint32_t>(frame.height);
      *static_cast<JpegStreamParams*>(info->ext) = {
          .samplingCode = static_cast<JpegSamplingCode>(frame.samplingCode),
          .componentCount = static_cast<uint32_t>(frame.componentCount),
          .progressive = marker == kSof2};
      return CODEC_OK;
    }
    if (marker == kSof3) return CODEC_E_UNSUPPORTED;
    // These two markers have no length field to skip by.
    if (marker == kSoi || marker == kEoi) continue;
    if (position + 2 > length) break;
    // The segment length includes its own two bytes, so this lands on the next marker; a length
    // past the end just ends the loop.
    position += LoadBigEndian16(data + position);
  }
  return CODEC_E_DAMAGED;
}

}  // namespace zorik
