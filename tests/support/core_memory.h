// The memory that a test gives to a core which it drives through the core's own interface.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/arithmetic.h"
#include "common/codec.h"
#include "platform/memory.h"

namespace zorik::test {

class CoreMemory {
 public:
  CoreMemory(uint32_t width, uint32_t height, const void* streamParams = nullptr,
             uint32_t threads = 1)
      : params{.width = width,
               .height = height,
               .streamParams = streamParams,
               .blockTable = blocks_,
               .blockSizeTable = blockSizes_,
               .threads = threads} {}
  CoreMemory(const CoreMemory&) = delete;

  // Runs the size query, allocates what it asks for and creates the core.
  CodecResult Create(CodecResult (*getMemSize)(CodecCreateParams*),
                     CodecResult (*create)(CodecCreateParams*, void**)) {
    if (const CodecResult result = getMemSize(&params); result != CODEC_OK) return result;
    params.block = Allocate(params.blockSize);
    for (int i = 0; i < kMaxCodecBlocks; ++i) blocks_[i] = Allocate(blockSizes_[i]);
    return create(&params, &handle);
  }

  // A decode record with its own planes, result words and exactly sized copy of the input.
  CodecDecodeIo MakeIo(const std::vector<uint8_t>& input, uint32_t bytesPerSample = 1) {
    const uint32_t luma = AlignUp(params.width, 16) * AlignUp(params.height, 16) * bytesPerSample;
    CodecDecodeIo io;
    io.planes[kPlaneY] = Allocate(luma);
    io.planes[kPlaneCb] = Allocate(luma / 2);  // room for interleaved chroma
    io.planes[kPlaneCr] = Allocate(luma / 4);
    io.inputLength = static_cast<uint32_t>(input.size());
    io.input = Allocate(io.inputLength);
    std::copy(input.begin(), input.end(), io.input);
    io.results = reinterpret_cast<uint32_t*>(Allocate(4 * sizeof(uint32_t)));
    return io;
  }

  CodecCreateParams params;
  void* handle = nullptr;

 private:
  uint8_t* Allocate(uint32_t size) {
    if (size == 0) return nullptr;
    void* block = owned_.emplace_back(QB_Aligned_Malloc(size, 64), QB_Aligned_Free).get();
    QB_ZeroMemory(block, size);
    return static_cast<uint8_t*>(block);
  }

  void* blocks_[kMaxCodecBlocks] = {};
  uint32_t blockSizes_[kMaxCodecBlocks] = {};
  std::vector<std::unique_ptr<void, void (*)(void*)>> owned_;
};

}  // namespace zorik::test
