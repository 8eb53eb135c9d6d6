// One access unit: its NAL units in stream order, the picture they make and its output.
#pragma once

#include "common/codec.h"
#include "h264/context.h"

namespace zorik::h264 {

// The status of the access unit, as the output callback receives it.
CodecResult DecodeAccessUnit(Context& ctx, CodecDecodeIo& io);

}  // namespace zorik::h264
