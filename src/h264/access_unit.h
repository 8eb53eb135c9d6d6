// One access unit: its NAL units in stream order, the picture they make and its output.
#pragma once

#include "common/codec.h"
#include "h264/context.h"

namespace zorik::h264 {

// The status of the access unit, as the output callback receives it.
CodecResult H264Dec_DecodeAccessUnit(H264ThreadCtx& ctx, CodecDecodeIo& io);

// Whether no parameter set of the unit follows its first slice, so that the stream state is
// settled once the picture has begun.
bool SetsPrecedeSlices(const uint8_t* data, size_t size);

// Copies macroblock rows [first, end) of the current frame or field into the output planes, once
// they are final.
void OutputRows(const H264ThreadCtx& ctx, uint32_t first, uint32_t end);

}  // namespace zorik::h264
