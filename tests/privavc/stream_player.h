// Plays a type-1 stream of the test data through the core, call by call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/core_memory.h"
#include "privavc/decoder.h"

namespace zorik::test {

struct StreamCall {
  uint32_t length = 0;
  std::string expected;  // "none", or the picture's CRC-32 over Y, Cr, Cb
  std::string hidden;    // hexadecimal payload, "-" for none
};

struct Stream {
  uint32_t width = 0, height = 0, interlaced = 0;
  std::vector<StreamCall> calls;
  std::vector<uint8_t> bytes;
};

inline Stream LoadStream(const std::string& name) {
  Stream stream;
  std::ifstream text(std::string(ZORIK_PRIVAVC_DATA) + "/" + name + ".txt");
  for (std::string line; std::getline(text, line);) {
    std::istringstream words(line);
    std::string key, frameType, size;
    words >> key;
    if (key == "size") words >> stream.width >> stream.height;
    if (key == "interlaced") words >> stream.interlaced;
    if (key != "call") continue;
    StreamCall call;
    words >> call.length >> frameType >> size >> call.expected >> call.hidden;
    if (size == "none") call.expected = "none";
    stream.calls.push_back(call);
  }
  std::ifstream es(std::string(ZORIK_PRIVAVC_DATA) + "/" + name + ".es", std::ios::binary);
  stream.bytes.assign(std::istreambuf_iterator<char>(es), {});
  return stream;
}

inline uint32_t Crc32(const std::vector<const uint8_t*>& parts, const std::vector<size_t>& sizes) {
  uint32_t crc = ~0u;
  for (size_t p = 0; p < parts.size(); ++p) {
    for (size_t i = 0; i < sizes[p]; ++i) {
      crc ^= parts[p][i];
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
  }
  return ~crc;
}

// One decoder on a stream: the result of each call, its picture's CRC and its hidden data.
class Player {
 public:
  explicit Player(const Stream& stream)
      : interlaced_(stream.interlaced), memory_(stream.width, stream.height, &interlaced_) {
    EXPECT_EQ(memory_.Create(PrivAvcDec_GetMemSize, PrivAvcDec_Create), CODEC_OK);
    EXPECT_EQ(PrivAvcDec_SetDecodeMode(memory_.handle, 2), CODEC_OK);
    EXPECT_EQ(PrivAvcDec_SetHiddenDataEnable(memory_.handle, 1), CODEC_OK);
  }

  // "none" for a failure, else the CRC in hexadecimal; `hidden` gets the payload or "-".
  std::string Decode(const std::vector<uint8_t>& frame, std::string* hidden = nullptr) {
    CodecDecodeIo io = memory_.MakeIo(frame);
    const CodecResult result = PrivAvcDec_Decode(memory_.handle, &io);
    const uint8_t* payload = nullptr;
    const uint32_t length = PrivAvcDec_GetHiddenData(memory_.handle, &payload);
    if (hidden) {
      *hidden = "-";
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
    char digits[9];
    std::snprintf(digits, sizeof(digits), "%08x",
                  Crc32({io.planes[kPlaneY], io.planes[kPlaneCr], io.planes[kPlaneCb]},
                        {luma, luma / 4, luma / 4}));
    return digits;
  }

  void* Handle() const { return memory_.handle; }

 private:
  uint32_t interlaced_;
  CoreMemory memory_;
};

inline std::vector<uint8_t> CallBytes(const Stream& stream, size_t index) {
  size_t offset = 0;
  for (size_t i = 0; i < index; ++i) offset += stream.calls[i].length;
  return {stream.bytes.begin() + offset,
          stream.bytes.begin() + offset + stream.calls[index].length};
}

}  // namespace zorik::test
