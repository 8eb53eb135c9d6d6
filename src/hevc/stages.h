// The stages of decoding one access unit, in the order in which they run.
#pragma once

#include "hevc/context.h"

namespace zorik::hevc {

// slice_header.cpp: parses the segment header and, at a picture's first segment, puts its
// parameter sets in force.
int HevcDec_ParseSliceHeader(HevcInstance& instance, HevcBitReader& bits);

// references.cpp
int HevcDec_NewPicture(HevcInstance& instance);
int HevcDec_ApplyRps(HevcInstance& instance);
int HevcDec_BuildRefLists(HevcInstance& instance);
void HevcDec_DpbRelease(HevcInstance& instance);

// loop_filter.cpp: the in-loop filters, deblocking each CTB row as it is decoded when rows are
// finished in raster order, else over the whole picture at its end.
void HevcDec_FilterCtbLagged(HevcInstance& instance, int ry);
void HevcDec_FilterSliceEnd(HevcInstance& instance);
// Whether the picture goes out packed and cut (CodecDecodeIo::packedRows).
bool PacksOutput(const HevcInstance& instance, const CodecDecodeIo& io);

}  // namespace zorik::hevc
