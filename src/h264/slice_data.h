// One slice's macroblocks, and the picture-level steps around them.
#pragma once

#include "common/codec.h"
#include "h264/context.h"

namespace zorik::h264 {

// Decodes the slice NAL unit in ctx.bits: CODEC_OK, CODEC_E_DAMAGED, CODEC_E_STREAM or
// CODEC_E_UNSUPPORTED.
CodecResult H264Dec_DecodeSlice(H264ThreadCtx& ctx);

// Filters rows [first, end) of the current picture, `first` being the first row not filtered,
// then replicates the borders of the lines that became final, publishes them to other frame
// workers and copies their rows out. `keepUnfiltered` keeps the last line of the last row as it
// was before the filter, for the intra prediction of the row below.
void FilterRows(H264ThreadCtx& ctx, uint32_t first, uint32_t end, bool keepUnfiltered);

// The loop filter, border replication and marking of the finished frame or field.
CodecResult FinishField(H264ThreadCtx& ctx);

}  // namespace zorik::h264
