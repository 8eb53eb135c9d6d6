// Picture order count (8.2.1), reference picture marking with frame_num gaps (8.2.5) and
// reference picture lists (8.2.4), on the store states of a thread's StreamState.
#pragma once

#include "h264/context.h"

namespace zorik::h264 {

// The order counts of the current picture from its first slice header; updates nothing yet.
void H264Dec_ComputePoc(H264ThreadCtx& ctx, const SliceHeader& header);

// The frame_num gap process of 8.2.5.2 before the current picture. False: refuse the picture.
bool H264Dec_FillFrameNumGap(H264ThreadCtx& ctx, const SliceHeader& header);

// Marks the finished current picture and updates the order count state. False on an operation
// that names no picture.
bool H264Dec_MarkReferencePictures(H264ThreadCtx& ctx);

// The slice's lists, initialised and modified. False refuses the slice.
bool BuildRefLists(H264ThreadCtx& ctx);

// The first store that holds nothing, or -1.
int H264Dec_GetFreeFrameStore(const H264ThreadCtx& ctx);

}  // namespace zorik::h264
