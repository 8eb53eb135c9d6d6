/*
 * Builds cores in memory that their adapter owns, and checks the payloads that cores hand out.
 * MakeCore makes an adapter from a registry entry and calls its Create. The two CreateIn helpers
 * share one order: ask for the size, reserve the memory, create the core in it; the first failure
 * ends the sequence.
 */
#include "front/adapter.h"

#include "common/hidden_data.h"

namespace zorik::front {

CodecResult CodecAdapter::CreateInBlock(SizeQuery getMemSize, CreateCall create,
                                        const CoreSetup& setup, const void* streamParams) {
  CodecCreateParams params;
  params.width = setup.width;
  params.height = setup.height;
  params.streamParams = streamParams;
  if (const CodecResult result = getMemSize(&params); result != CODEC_OK) return result;
  if (!blocks_[0].Reserve(params.blockSize)) return CODEC_E_MEMORY;
  params.block = blocks_[0].data();
  // Resetting core_ drops any handle that a failed create wrote, so nothing later takes it for a
  // live core.
  if (const CodecResult result = create(&params, &core_); result != CODEC_OK) {
    core_ = nullptr;
    return result;
  }
  // A create that reports success but leaves no handle counts as out of memory.
  return core_ ? CODEC_OK : CODEC_E_MEMORY;
}

CodecResult CodecAdapter::CreateInTable(SizeQuery getMemSize, CreateCall create,
                                        CodecCreateParams& params) {
  // Both tables are members, so the pointers in `params` reach storage that lives as long as the
  // adapter. The size query fills in blockSizes_ through them.
  params.blockTable = blockTable_;
  params.blockSizeTable = blockSizes_;
  if (const CodecResult result = getMemSize(&params); result != CODEC_OK) return result;
  for (int i = 0; i < kMaxCodecBlocks; ++i) {
    // A size of 0 marks an unused slot: it reserves nothing and its table entry is null.
    if (blockSizes_[i] != 0 && !blocks_[i].Reserve(blockSizes_[i])) return CODEC_E_MEMORY;
    blockTable_[i] = blockSizes_[i] != 0 ? blocks_[i].data() : nullptr;
  }
  if (const CodecResult result = create(&params, &core_); result != CODEC_OK) return result;
  return core_ ? CODEC_OK : CODEC_E_MEMORY;
}

std::unique_ptr<CodecAdapter> MakeCore(const CodecEntry& entry, const StreamState& state,
                                       uint32_t threads, CodecOutputCallback callback, void* user) {
  std::unique_ptr<CodecAdapter> adapter = entry.make();
  const CoreSetup setup{.width = state.params.codedWidth,
                        .height = state.params.codedHeight,
                        .threads = threads,
                        .interlaced = state.record.interlaced,
                        .stream = &state.params,
                        .callback = callback,
                        .user = user};
  // Returning null destroys the adapter, and with it the blocks reserved so far.
  if (adapter->Create(setup) != CODEC_OK) return nullptr;
  return adapter;
}

std::span<const uint8_t> PayloadOfBlock(const uint8_t* block, uint32_t length) {
  // `length` counts the head too, so a block of just the head has no payload. The tag is read only
  // after these checks.
  if (IsCodecError(length) || length <= HiddenDataBlock::kHeadSize || !block) return {};
  if (!HiddenDataBlock(block).HasTag()) return {};
  return {block + HiddenDataBlock::kHeadSize, length - HiddenDataBlock::kHeadSize};
}

std::span<const uint8_t> Payload(const uint8_t* payload, uint32_t length) {
  if (IsCodecError(length) || length == 0 || !payload) return {};
  return {payload, length};
}

}  // namespace zorik::front
