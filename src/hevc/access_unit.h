// Decoding one access unit on one instance.
#pragma once

#include "common/codec.h"
#include "hevc/context.h"

namespace zorik::hevc {

// CODEC_OK with the picture in the io planes; CODEC_E_DAMAGED when the unit held only RASL
// pictures that cannot be decoded; CODEC_E_STREAM otherwise.
CodecResult DecodeAccessUnit(Instance& instance, CodecDecodeIo& io);

}  // namespace zorik::hevc
