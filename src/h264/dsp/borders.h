// Replicated borders of the frame stores, so that motion compensation never tests a picture edge:
// a clamped vector reads at most 31 samples beside the picture and 19 rows (chroma: 15 pairs and
// 9 rows) above or below it, in the picture's own rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/plane.h"

namespace zorik::h264 {

inline constexpr int kLumaPadRows = 20;
inline constexpr int kChromaPadRows = 10;

enum class Edge { kTop, kBottom };

// Copies the edge row at `row`, `bytes` long with its side borders, over the kRows rows beyond it,
// `step` apart: above it for the top edge, below it for the bottom one.
template <int kRows, Edge kEdge>
void PadEdge(uint8_t* row, ptrdiff_t step, int bytes) {
  const ptrdiff_t direction = kEdge == Edge::kTop ? -step : step;
  for (int i = 1; i <= kRows; ++i) std::memcpy(row + i * direction, row, bytes);
}

// Repeats the first and the last sample (chroma: Cb/Cr pair) of each line over the side borders.
template <int kUnit>
void PadSides(uint8_t* line, ptrdiff_t stride, int width, int lines) {
  ExtendSides<32, kUnit>(line, stride, width, lines);
}

inline constexpr auto H264Dsp_PadTopLuma_C = PadEdge<kLumaPadRows, Edge::kTop>;
inline constexpr auto H264Dsp_PadTopChroma_C = PadEdge<kChromaPadRows, Edge::kTop>;
inline constexpr auto H264Dsp_PadBottomLuma_C = PadEdge<kLumaPadRows, Edge::kBottom>;
inline constexpr auto H264Dsp_PadBottomChroma_C = PadEdge<kChromaPadRows, Edge::kBottom>;
inline constexpr auto H264Dsp_PadSidesLuma_C = PadSides<1>;
inline constexpr auto H264Dsp_PadSidesChroma_C = PadSides<2>;

}  // namespace zorik::h264
