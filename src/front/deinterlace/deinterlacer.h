// A deinterlacer for 8-bit planar 4:2:0 pictures, working in memory that its caller provides.
//
// It takes the two fields of a picture as separate planes and writes a progressive frame: chroma
// by repeating the first field's lines (or weaving both), luma by field interpolation or by a
// motion-adaptive filter that compares the second field with the previous picture's, which it
// keeps.
#pragma once

#include <cstdint>

#include "common/codec.h"
#include "front/deinterlace/kernels.h"

namespace zorik::front {

struct DeintParams {
  uint32_t width = 0;  // luma samples
  uint32_t height = 0;
  void* memory = nullptr;  // the work memory, of `size` bytes
  uint32_t size = 0;       // written by Deint_GetMemSize
};

enum class DeintMode : uint32_t {
  kMotionAdaptive = 0,
  kFieldInterpolation = 1,
};

// The first field gives the even lines of the frame (0, 2, 4 ...), the second the odd ones.
struct DeintFrameDesc {
  const uint8_t* first[kPlanesPerPicture];  // Y, Cr, Cb
  const uint8_t* second[kPlanesPerPicture];
  uint8_t* destination[kPlanesPerPicture];
  uint32_t fieldLumaPitch;  // at most twice the width
  uint32_t fieldChromaPitch;
  uint32_t destinationLumaPitch;
  uint32_t destinationChromaPitch;
  DeintMode mode;
  uint32_t strength;  // 2 to 6, for the motion-adaptive mode: the higher the less motion counts
};

// Lives at the start of the work memory, followed by the previous picture's second field.
struct DeintContext {
  DeintMode mode;
  uint32_t strength;
  uint32_t width;
  uint32_t height;
  uint32_t chromaWidth;
  uint32_t firstFrame;  // no previous field yet
  uint8_t* previous;
  DeintKernels kernels;
};

inline constexpr uint32_t kDeintMinWidth = 704;
inline constexpr uint32_t kDeintMinHeight = 480;

CodecResult Deint_GetMemSize(DeintParams* params);

// CODEC_E_MEMORY for pictures below 704 x 480 or whose width is no multiple of 16.
CodecResult Deint_Init(DeintParams* params, DeintContext** context);

CodecResult Deint_Process(DeintContext* context, const DeintFrameDesc* desc);

}  // namespace zorik::front
