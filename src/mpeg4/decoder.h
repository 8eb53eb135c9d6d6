// The MPEG-4 Part 2 core (codec type 3).
#pragma once

#include <cstdint>

#include "common/codec.h"

namespace zorik {

// Parses a video object layer header that starts at its start code. CodecStreamInfo::ext points
// to one uint32_t, the interlaced flag.
CodecResult Mpeg4Dec_GetStreamInfo(const uint8_t* data, uint32_t length, CodecStreamInfo* info);

CodecResult Mpeg4Dec_GetMemSize(CodecCreateParams* params);
CodecResult Mpeg4Dec_Create(CodecCreateParams* params, void** handle);
CodecResult Mpeg4Dec_SetHiddenDataEnable(void* handle, uint32_t enable);

// Decodes the video object planes of the input and delivers the last, at the created size.
CodecResult Mpeg4Dec_Decode(void* handle, CodecDecodeIo* io);

// The length of the payload of the last intra picture's HiddenDataBlock, 0, or a failure.
uint32_t Mpeg4Dec_GetHiddenData(void* handle, const uint8_t** payload);

}  // namespace zorik
