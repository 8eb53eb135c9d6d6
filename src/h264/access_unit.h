// One access unit: its NAL units in stream order, the picture they make and its output.
#pragma once

#include "common/codec.h"
#include "h264/context.h"

namespace zorik::h264 {

// The status of the access unit, as the output callback receives it.
CodecResult DecodeAccessUnit(Context& ctx, CodecDecodeIo& io);

// Whether no parameter set of the unit follows its first slice, so that the stream state is
// settled once the picture has begun.
bool SetsPrecedeSlices(const uint8_t* data, size_t size);

}  // namespace zorik::h264
