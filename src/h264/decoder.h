// The H.264 core (codec type 256).
#pragma once

#include <cstdint>

#include "common/codec.h"

namespace zorik {

// What CodecStreamInfo::ext points to. Crops are in luma samples.
struct H264StreamInfoExt {
  uint32_t interlaced;
  uint32_t profileIdc;
  uint32_t levelIdc;
  uint32_t log2MaxFrameNum;
  uint32_t maxNumRefFrames;
  uint32_t cropLeft;
  uint32_t cropRight;
  uint32_t cropTop;
  uint32_t cropBottom;
  uint32_t fullRange;
};

// The words of CodecDecodeIo::results.
enum H264ResultWord {
  kH264FieldCoded,    // non-zero: the picture is two stacked fields
  kH264MissingField,  // 0 none, 1 top, 2 bottom
  kH264ResultWords
};

// CodecCreateParams::streamParams points to one uint32_t, the largest max_num_ref_frames.
CodecResult H264Dec_GetMemSize(CodecCreateParams* params);
CodecResult H264Dec_Create(CodecCreateParams* params, void** handle);
CodecResult H264Dec_SetOutputCallback(void* handle, CodecOutputCallback callback, void* user);
CodecResult H264Dec_SetHiddenDataEnable(void* handle, uint32_t enable);

// The picture's status goes to the callback: inside the call with one thread, later and on a
// worker with several. `io` and its buffers must live until then.
CodecResult H264Dec_Decode(void* handle, CodecDecodeIo* io);

// For use in the callback. The length of the whole HiddenDataBlock, 0, or a failure.
uint32_t H264Dec_GetHiddenData(void* handle, uint32_t index, const uint8_t** block);

// Parses a sequence parameter set that starts at its NAL header byte, and unescapes it in place.
CodecResult H264Dec_GetStreamInfo(uint8_t* nal, uint32_t length, CodecStreamInfo* info);

// Waits until the callback of every access unit taken has returned; decode calls made meanwhile
// return 0 and take nothing. Forgets nothing.
CodecResult H264Dec_Reset(void* handle);

// Waits for a decode call under way and stops the workers. The blocks stay the caller's.
CodecResult H264Dec_Destroy(void* handle);

}  // namespace zorik
