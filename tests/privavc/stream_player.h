// Plays a type-1 stream of the test data through the core, call by call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "privavc/decoder.h"
#include "support/core_memory.h"
#include "support/stream_table.h"

namespace zorik::test {

inline StreamTable LoadStream(const std::string& name) {
  return LoadStreamTable(std::string(ZORIK_PRIVAVC_DATA) + "/" + name);
}

// One decoder on a stream: the result of each call, its picture's CRC and its hidden data.
class Player {
 public:
  explicit Player(const StreamTable& stream)
      : interlaced_(stream.interlaced), memory_(stream.width, stream.height, &interlaced_) {
    EXPECT_EQ(memory_.Create(PrivAvcDec_GetMemSize, PrivAvcDec_Create), CODEC_OK);
    EXPECT_EQ(PrivAvcDec_SetDecodeMode(memory_.handle, 2), CODEC_OK);
    EXPECT_EQ(PrivAvcDec_SetHiddenDataEnable(memory_.handle, 1), CODEC_OK);
  }

  // "none" for a failure, else the picture's PictureText; `hidden` gets the payload or "-".
  std::string Decode(const std::vector<uint8_t>& frame, std::string* hidden = nullptr) {
    CodecDecodeIo io = memory_.MakeIo(frame);
    const CodecResult result = PrivAvcDec_Decode(memory_.handle, &io);
    const uint8_t* payload = nullptr;
    const uint32_t length = PrivAvcDec_GetHiddenData(memory_.handle, &payload);
    if (hidden) {
      hidden->assign(1, '-');  // none
      if (result == CODEC_OK && length > 0 && !IsCodecError(length)) {
        hidden->clear();
        for (uint32_t i = 0; i < length; ++i) {
          char digits[3];
          std::snprintf(digits, sizeof(digits), "%02x", payload[i]);
          *hidden += digits;
        }
      }
    }
    if (result != CODEC_OK) return "none";
    const size_t luma = static_cast<size_t>(io.outWidth) * io.outHeight;
    uint32_t crc = Crc32(io.planes[kPlaneY], luma);
    crc = Crc32(io.planes[kPlaneCr], luma / 4, crc);
    crc = Crc32(io.planes[kPlaneCb], luma / 4, crc);
    return PictureText(io.outWidth, io.outHeight, crc);
  }

  void* Handle() const { return memory_.handle; }

 private:
  uint32_t interlaced_;
  CoreMemory memory_;
};

}  // namespace zorik::test
