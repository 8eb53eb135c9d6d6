// The HEVC core (codec type 5).
#pragma once

#include <cstdint>

#include "common/codec.h"

namespace zorik {

// What CodecCreateParams::streamParams points to.
struct HevcStreamParams {
  uint32_t maxDpb;
  uint32_t highBitDepth;
  uint32_t log2CtbSize;
};

// What CodecStreamInfo::ext points to. The conformance window is in luma samples.
struct HevcStreamInfoExt {
  uint32_t reserved;
  uint32_t threadingFlag;  // to be passed on as CodecCreateParams::threadingMode
  uint32_t maxDpb;
  uint32_t highBitDepth;
  uint32_t log2CtbSize;
  uint32_t left;
  uint32_t right;
  uint32_t top;
  uint32_t bottom;
};

CodecResult HevcDec_GetMemSize(CodecCreateParams* params);

// A failure may leave a handle, which the caller passes to HevcDec_Destroy.
CodecResult HevcDec_Create(CodecCreateParams* params, void** handle);
CodecResult HevcDec_SetOutputCallback(void* handle, CodecOutputCallback callback, void* user);

// The picture's status goes to the callback: inside the call without frame threads, later and on
// one of them otherwise. `io` and its buffers must live until then. Its result words are required
// but never written.
CodecResult HevcDec_Decode(void* handle, CodecDecodeIo* io);

// Waits until the callback of every access unit taken has returned. Forgets nothing.
CodecResult HevcDec_Flush(void* handle);

// Stops the threads. The blocks stay the caller's.
CodecResult HevcDec_Destroy(void* handle);

// Each parses a parameter set that starts at its two-byte NAL header.
CodecResult HevcDec_ParseSpsInfo(const uint8_t* nal, uint32_t length, CodecStreamInfo* info);
CodecResult HevcDec_ParsePpsInfo(const uint8_t* nal, uint32_t length, CodecStreamInfo* info);

}  // namespace zorik
