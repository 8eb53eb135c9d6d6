// Hidden data: four bytes from the parity of the chroma AC coefficients of each macroblock, which
// together form a HiddenDataBlock.
#include "common/hidden_data.h"

#include "privavc/context.h"

namespace zorik::privavc {

// The syndrome of a 4x4 block: the XOR of the indexes 1..15 whose coefficient is odd.
void PrivAvcDec_ExtractHiddenBits(PrivAvcDecContext& c, const int16_t* chroma) {
  uint8_t syndromes[8];
  for (int b = 0; b < 8; ++b) {
    uint8_t s = 0;
    for (int i = 1; i < 16; ++i) {
      if (chroma[16 * b + i] & 1) s ^= static_cast<uint8_t>(i);
    }
    syndromes[b] = s;
  }
  for (int i = 0; i < 4; ++i) {
    c.hiddenBuffer[c.hiddenIndex] =
        static_cast<uint8_t>(syndromes[2 * i] | syndromes[2 * i + 1] << 4);
    if (++c.hiddenIndex >= c.hiddenSize) c.hiddenIndex = c.hiddenSize - 1;
  }
}

uint32_t HiddenPayload(const PrivAvcDecContext& c, const uint8_t** payload) {
  if (!c.hiddenEnable || c.hiddenSize < HiddenDataBlock::kHeadSize) return 0;
  const HiddenDataBlock block(c.hiddenBuffer);
  if (!block.HasTag()) return 0;
  // The limit is that of one field's macroblocks when interlaced.
  const int64_t limit = static_cast<int64_t>(c.codedWidth) * c.codedHeight / 256 * 4 - 8;
  if (block.PayloadLength() > limit) return 0;
  // Only bytes of this frame count.
  if (c.hiddenIndex < block.TotalLength()) return 0;
  *payload = block.Payload();
  return block.PayloadLength();
}

}  // namespace zorik::privavc
