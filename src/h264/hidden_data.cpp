#include "h264/hidden_data.h"

#include <algorithm>
#include <cstring>

#include "common/hidden_data.h"

namespace zorik::h264 {

namespace {

// A full buffer keeps overwriting its last byte.
void Append(uint8_t* bytes, uint32_t capacity, uint32_t& count, uint8_t value) {
  if (capacity == 0) return;
  const uint32_t index = std::min(count, capacity - 1);
  bytes[index] = value;
  count = index + 1;
}

// The two bits of a prediction mode; the modes without a code of their own count as DC.
uint32_t ModeBits(int mode) {
  switch (mode) {
    case 0:
      return 0b01;  // c0 = 1, c1 = 0 in the low and high bit
    case 1:
      return 0b10;
    case 4:
      return 0b11;
    default:
      return 0;
  }
}

}  // namespace

void ResetHiddenData(H264HiddenDataBuffers& hidden) {
  hidden.coefficientCount = 0;
  hidden.reported = false;
  if (hidden.coefficients)
    std::memset(hidden.coefficients, 0, std::min(4u, hidden.coefficientCapacity));
  if (hidden.modes) std::memset(hidden.modes, 0, std::min(4u, hidden.modeCapacity));
}

void ResetHiddenModes(H264HiddenDataBuffers& hidden) {
  hidden.modeCount = 0;
  if (hidden.modeCapacity > 0) hidden.modes[0] = 0;
}

namespace {

// The instance learns once an access unit which thread extracted last.
void Report(H264HiddenDataBuffers& hidden) {
  if (hidden.reported) return;
  hidden.reported = true;
  if (hidden.lastExtractor) hidden.lastExtractor->store(hidden.thread);
}

}  // namespace

void H264Dec_HiddenDataFromCoefs(H264ThreadCtx& ctx, const Macroblock& mb) {
  H264HiddenDataBuffers& hidden = ctx.hidden;
  for (int i = 0; i < 8; i += 2) {
    Append(hidden.coefficients, hidden.coefficientCapacity, hidden.coefficientCount,
           static_cast<uint8_t>(mb.syndromes[i] | mb.syndromes[i + 1] << 4));
  }
  Report(hidden);
}

void H264Dec_HiddenDataFromIntraModes(H264ThreadCtx& ctx, const Macroblock& mb) {
  H264HiddenDataBuffers& hidden = ctx.hidden;
  if (mb.x > 0 && mb.y > 0) {
    // Two bits a block in decoding order; the low nibble is the syndrome of bits 1-15, the high
    // one that of bits 17-31.
    uint32_t string = 0;
    for (int k = 0; k < 16; ++k) {
      const int q = k >> 2, s = k & 3;
      const int bx = 2 * (q & 1) + (s & 1), by = 2 * (q >> 1) + (s >> 1);
      string |= ModeBits(mb.intraModes[4 * by + bx]) << (2 * k);
    }
    int low = 0, high = 0;
    for (int i = 1; i < 16; ++i) {
      if (string >> i & 1) low ^= i;
      if (string >> (16 + i) & 1) high ^= i;
    }
    Append(hidden.modes, hidden.modeCapacity, hidden.modeCount,
           static_cast<uint8_t>(low | high << 4));
  }
  Report(hidden);
}

uint32_t FindHiddenBlock(const H264ThreadCtx& ctx, const uint8_t** block) {
  const H264HiddenDataBuffers& hidden = ctx.hidden;
  // A block counts only as far as its bytes were collected.
  const auto tagged = [](const uint8_t* bytes, uint32_t count, uint32_t limit) -> uint32_t {
    const HiddenDataBlock head(bytes);
    const uint32_t length = head.TotalLength();
    return length <= limit && length <= count ? length : 0;
  };
  if (hidden.modeCapacity >= HiddenDataBlock::kHeadSize && HiddenDataBlock(hidden.modes).HasTag()) {
    *block = hidden.modes;
    return tagged(hidden.modes, hidden.modeCount, (ctx.widthInMbs - 1) * (ctx.heightInMbs - 1));
  }
  *block = hidden.coefficients;
  if (HiddenDataBlock(hidden.coefficients).HasTag()) {
    return tagged(hidden.coefficients, hidden.coefficientCount,
                  ctx.widthInMbs * 4 * ctx.heightInMbs);
  }
  return hidden.coefficientCount;
}

}  // namespace zorik::h264
