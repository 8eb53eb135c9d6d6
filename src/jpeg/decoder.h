// The JPEG core (codec type 4).
#pragma once

#include <cstdint>

#include "common/codec.h"

namespace zorik {

// One byte a component, the first on top: its horizontal and its vertical sampling factor.
enum class JpegSamplingCode : uint32_t {
  kGrey = 0x11000000,
};

// What CodecStreamInfo::ext and CodecCreateParams::streamParams point to.
struct JpegStreamParams {
  JpegSamplingCode samplingCode;
  uint32_t componentCount;
  uint32_t progressive;

  bool operator==(const JpegStreamParams&) const = default;
};

// Parses the first frame header of a picture.
CodecResult JpegDec_GetStreamInfo(const uint8_t* data, uint32_t length, CodecStreamInfo* info);

CodecResult JpegDec_GetMemSize(CodecCreateParams* params);
CodecResult JpegDec_Create(CodecCreateParams* params, void** handle);
CodecResult JpegDec_SetHiddenDataEnable(void* handle, uint32_t enable);

// Decodes one picture to 4:2:0, its sides rounded down to even.
CodecResult JpegDec_Decode(void* handle, CodecDecodeIo* io);

// The length of the last picture's whole HiddenDataBlock, 0, or a failure.
uint32_t JpegDec_GetHiddenData(void* handle, const uint8_t** block);

}  // namespace zorik
