// The data that some streams hide in their I slices: the parities of the chroma AC levels and the
// choice of the intra 4x4 prediction modes, collected as the macroblocks are parsed.
#pragma once

#include <cstdint>

#include "h264/context.h"

namespace zorik::h264 {

// Empties both buffers' heads at the start of an access unit.
void ResetHiddenData(H264HiddenDataBuffers& hidden);

// Empties the mode buffer at the first slice of a picture that is an I slice.
void ResetHiddenModes(H264HiddenDataBuffers& hidden);

// The syndrome of a chroma AC block is the XOR of the frequency indices 4u + v of its odd levels;
// this is what an odd level at raster position `raster` adds.
constexpr uint8_t SyndromeTerm(int raster) {
  return static_cast<uint8_t>(4 * (raster & 3) + (raster >> 2));
}

// The four bytes of the syndromes of a macroblock of an I slice that is not I_PCM.
void H264Dec_HiddenDataFromCoefs(H264ThreadCtx& ctx, const Macroblock& mb);

// The byte of the modes of an I_NxN macroblock of an I slice, none in the picture's first
// macroblock row or column.
void H264Dec_HiddenDataFromIntraModes(H264ThreadCtx& ctx, const Macroblock& mb);

// What a macroblock of an I slice hides, in the order of the macroblocks. Where the slice is parsed
// ahead, whoever rebuilds a macroblock collects it, before the levels are consumed.
inline void H264Dec_HiddenDataFromMacroblock(H264ThreadCtx& ctx, const Macroblock& mb) {
  if (mb.kind == kMbI4x4 || mb.kind == kMbI8x8) H264Dec_HiddenDataFromIntraModes(ctx, mb);
  if (mb.kind != kMbPcm) H264Dec_HiddenDataFromCoefs(ctx, mb);
}

// The block at the head of one of the buffers, as H264Dec_GetHiddenData returns it.
uint32_t FindHiddenBlock(const H264ThreadCtx& ctx, const uint8_t** block);

}  // namespace zorik::h264
