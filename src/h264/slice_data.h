// One slice's macroblocks, and the picture-level steps around them.
#pragma once

#include "common/codec.h"
#include "h264/context.h"

namespace zorik::h264 {

// Decodes the slice NAL unit in ctx.bits: CODEC_OK, CODEC_E_DAMAGED, CODEC_E_STREAM or
// CODEC_E_UNSUPPORTED.
CodecResult H264Dec_DecodeSlice(H264ThreadCtx& ctx);

// The loop filter, border replication and marking of the finished frame or field.
CodecResult FinishField(H264ThreadCtx& ctx);

}  // namespace zorik::h264
