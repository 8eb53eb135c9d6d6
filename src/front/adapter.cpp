#include "front/adapter.h"

#include "common/hidden_data.h"

namespace zorik::front {

CodecResult CodecAdapter::AllocateBlock(CodecResult (*getMemSize)(CodecCreateParams*),
                                        CodecCreateParams& params) {
  if (const CodecResult result = getMemSize(&params); result != CODEC_OK) return result;
  if (!blocks_[0].Reserve(params.blockSize)) return CODEC_E_MEMORY;
  params.block = blocks_[0].data();
  return CODEC_OK;
}

CodecResult CodecAdapter::AllocateTable(CodecResult (*getMemSize)(CodecCreateParams*),
                                        CodecCreateParams& params) {
  params.blockTable = blockTable_;
  params.blockSizeTable = blockSizes_;
  if (const CodecResult result = getMemSize(&params); result != CODEC_OK) return result;
  for (int i = 0; i < kMaxCodecBlocks; ++i) {
    if (blockSizes_[i] != 0 && !blocks_[i].Reserve(blockSizes_[i])) return CODEC_E_MEMORY;
    blockTable_[i] = blockSizes_[i] != 0 ? blocks_[i].data() : nullptr;
  }
  return CODEC_OK;
}

std::span<const uint8_t> PayloadOfBlock(const uint8_t* block, uint32_t length) {
  if (IsCodecError(length) || length <= HiddenDataBlock::kHeadSize || !block) return {};
  if (!HiddenDataBlock(block).HasTag()) return {};
  return {block + HiddenDataBlock::kHeadSize, length - HiddenDataBlock::kHeadSize};
}

std::span<const uint8_t> Payload(const uint8_t* payload, uint32_t length) {
  if (IsCodecError(length) || length == 0 || !payload) return {};
  return {payload, length};
}

}  // namespace zorik::front
