// The core of codec type 1, a relative of H.264 whose frames carry a 20-byte header of their own.
#pragma once

#include <cstdint>

#include "common/codec.h"

namespace zorik {

// The words of CodecDecodeIo::results.
enum PrivAvcDecodeResult {
  kPrivAvcFrameType,      // written by the caller
  kPrivAvcFramesDecoded,  // 1 on success
  kPrivAvcInterlaced,     // non-zero: the picture is two stacked fields
  kPrivAvcResultWords
};

// CodecCreateParams::streamParams points to one uint32_t, non-zero for an interlaced stream.
CodecResult PrivAvcDec_GetMemSize(CodecCreateParams* params);
CodecResult PrivAvcDec_Create(CodecCreateParams* params, void** handle);
CodecResult PrivAvcDec_SetDecodeMode(void* handle, int32_t mode);
CodecResult PrivAvcDec_SetHiddenDataEnable(void* handle, uint32_t enable);

// Decodes one frame: its header, then the picture or its two fields.
CodecResult PrivAvcDec_Decode(void* handle, CodecDecodeIo* io);

// The length of the payload of the last frame's HiddenDataBlock, 0, or a failure.
uint32_t PrivAvcDec_GetHiddenData(void* handle, const uint8_t** payload);

}  // namespace zorik
