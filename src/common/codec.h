// The records and results through which the front drives every core.
//
// A core offers a memory-size query, a create that builds it inside the caller's blocks, optional
// setters, and one decode call an access unit. It allocates nothing and does no I/O.
#pragma once

#include <cstdint>

namespace zorik {

using CodecResult = uint32_t;

inline constexpr CodecResult CODEC_OK = 1;
inline constexpr CodecResult CODEC_BUSY = 2;                     // the access unit was not taken
inline constexpr CodecResult CODEC_E_NULL_POINTER = 0x80000001;  // a required pointer is null
inline constexpr CodecResult CODEC_E_MEMORY = 0x80000002;        // missing, small or misaligned
inline constexpr CodecResult CODEC_E_PARAM = 0x80000003;         // a parameter is out of range
inline constexpr CodecResult CODEC_E_STREAM = 0x80000004;        // the stream needs a new core
inline constexpr CodecResult CODEC_E_DAMAGED = 0x80000005;       // a damaged picture, or none
inline constexpr CodecResult CODEC_E_UNSUPPORTED = 0x80000006;   // a feature that is not decoded

// For calls that return either a length or a failure.
constexpr bool IsCodecError(uint32_t result) { return result >= CODEC_E_NULL_POINTER; }

inline constexpr int kMaxCodecBlocks = 50;
inline constexpr int kMaxCodecThreads = 8;

// The largest picture of the highest level of H.264 and HEVC. The cores that take their size from
// the stream refuse more, so that a few header bytes cannot claim gigabytes.
inline constexpr uint64_t kMaxLumaSamples = 35'651'584;

// Passed to the size query, then with its blocks filled in to the create call.
struct CodecCreateParams {
  void* block = nullptr;   // single-block cores
  uint32_t blockSize = 0;  // written by their size query
  uint32_t width = 0;      // coded size in luma samples
  uint32_t height = 0;
  const void* streamParams = nullptr;  // each core's header says what it points to
  void** blockTable = nullptr;         // H.264 and HEVC: kMaxCodecBlocks blocks
  uint32_t* blockSizeTable = nullptr;  // written by their size query; 0 for an unneeded block
  uint32_t threads = 0;
  uint32_t threadingMode = 0;
};

enum PlaneIndex { kPlaneY, kPlaneCb, kPlaneCr, kPlanesPerPicture };

inline constexpr int kMaxPicturesPerCall = 3;

// One decode call. The core writes the planes with their rows packed.
struct CodecDecodeIo {
  uint8_t* planes[kMaxPicturesPerCall * kPlanesPerPicture] = {};
  uint32_t outWidth = 0;  // written by the core
  uint32_t outHeight = 0;
  uint8_t* input = nullptr;  // the core may rewrite it, and reads nothing beyond inputLength
  uint32_t inputLength = 0;
  uint32_t* results = nullptr;    // each core's header names its result words
  int32_t outputPoc = 0;          // written by the H.264 core
  uint32_t interleaveChroma = 0;  // non-zero: Cb/Cr pairs in planes[kPlaneCb]
  // Non-zero asks the H.264 core to write a frame of packedHeight rows as the host will see it:
  // Y, Cr and Cb back to back from planes[kPlaneY], cut to their first packedRows (even) rows.
  // The core sets `packed` when it did; otherwise the planes are as without the request.
  uint32_t packedHeight = 0;
  uint32_t packedRows = 0;
  uint32_t packed = 0;
};

// Whether the first picture's three planes are there and aligned to 16 bytes.
inline bool HasAlignedPlanes(const CodecDecodeIo& io) {
  for (int i = 0; i < kPlanesPerPicture; ++i) {
    if (!io.planes[i] || reinterpret_cast<uintptr_t>(io.planes[i]) % 16 != 0) return false;
  }
  return true;
}

// What a core's probe learns from a key frame.
struct CodecStreamInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  void* ext = nullptr;  // the caller's record of further words; each core's header names its type
};

// Called once for every access unit that the H.264 or HEVC core has taken, in that order.
using CodecOutputCallback = void (*)(CodecResult status, CodecDecodeIo* io, void* coreHandle,
                                     uint32_t index, void* user);

}  // namespace zorik
