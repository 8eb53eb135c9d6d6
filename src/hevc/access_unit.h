// Decoding one access unit on one instance.
#pragma once

#include "common/codec.h"
#include "hevc/context.h"

namespace zorik::hevc {

// CODEC_OK with the picture in the io planes; CODEC_E_DAMAGED when the unit held only RASL
// pictures that cannot be decoded; CODEC_E_STREAM otherwise.
// With `readAhead`, the slice data are decoded only after all headers of the unit are read and
// its picture is set up; `headersRead` is told then, also when the unit failed before.
CodecResult HevcDec_DecodeAccessUnit(HevcInstance& instance, CodecDecodeIo& io, bool readAhead,
                                     void (*headersRead)(void*), void* context);

}  // namespace zorik::hevc
