// The handle behind the exported functions: the host's configuration and, from the first key
// frame on, a decoder object.
#pragma once

#include <cstdint>
#include <memory>

#include "front/adapter.h"
#include "front/decoder.h"
#include "zorik/zorik.h"

namespace Tenvo {

class CZRKHandle {
 public:
  explicit CZRKHandle(zorik::front::CodecFinder finder = zorik::front::FindCodec)
      : finder_(finder) {}

  int32_t SetConfig(const ZorikConfig* config);
  int32_t DecodeFrame(const ZorikInputFrame* input, ZorikOutputFrame* output);
  int32_t Reset();

  // 1, 2 or 4 threads, by the pixel rate of the first key frame.
  static uint32_t ChooseThreadCount(uint32_t width, uint32_t height, float rate);

 private:
  int32_t CreateDecoder(const ZorikInputFrame& input);

  zorik::front::CodecFinder finder_;
  std::unique_ptr<IZRDecode> impl_;
  ZorikConfig config_{};
};

}  // namespace Tenvo
