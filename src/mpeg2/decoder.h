// The MPEG-2 video core (codec type 2).
#pragma once

#include "common/codec.h"

namespace zorik {

CodecResult Mpeg2Dec_GetMemSize(CodecCreateParams* params);
CodecResult Mpeg2Dec_Create(CodecCreateParams* params, void** handle);

// Decodes one picture, or both fields of one, with the headers that precede it.
CodecResult Mpeg2Dec_Decode(void* handle, CodecDecodeIo* io);

}  // namespace zorik
