// The sample filters of one deblocking edge, H.264 8.7.2.3 and 8.7.2.4.
#include "h264/dsp/edge_filter.h"

#include <cstdlib>

#include "common/arithmetic.h"

namespace zorik::h264 {

namespace {

template <bool kChroma>
void FilterEdge(uint8_t* pixels, int across, int along, int length, int alpha, int beta,
                const int8_t* tc0) {
  const int segment = kChroma ? 2 : 4;
  for (int i = 0; i < length; ++i, pixels += along) {
    const int tc0Value = tc0[i / segment];
    if (tc0Value < 0) continue;
    const int p0 = pixels[-across], p1 = pixels[-2 * across];
    const int q0 = pixels[0], q1 = pixels[across];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) {
      continue;
    }
    if (kChroma) {
      const int tc = tc0Value + 1;
      const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      pixels[-across] = ClipSample(p0 + delta);
      pixels[0] = ClipSample(q0 - delta);
      continue;
    }
    const int p2 = pixels[-3 * across], q2 = pixels[2 * across];
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
    const int tc = tc0Value + ap + aq;
    const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
    pixels[-across] = ClipSample(p0 + delta);
    pixels[0] = ClipSample(q0 - delta);
    if (ap) {
      pixels[-2 * across] = static_cast<uint8_t>(
          p1 + Clip3(-tc0Value, tc0Value, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
    }
    if (aq) {
      pixels[across] = static_cast<uint8_t>(
          q1 + Clip3(-tc0Value, tc0Value, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
    }
  }
}

template <bool kChroma>
void FilterStrongEdge(uint8_t* pixels, int across, int along, int length, int alpha, int beta,
                      const int8_t* tc0) {
  const int segment = kChroma ? 2 : 4;
  for (int i = 0; i < length; ++i, pixels += along) {
    if (tc0[i / segment] < 0) continue;
    const int p0 = pixels[-across], p1 = pixels[-2 * across];
    const int q0 = pixels[0], q1 = pixels[across];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) {
      continue;
    }
    if (kChroma) {
      pixels[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
      pixels[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
      continue;
    }
    const int p2 = pixels[-3 * across], q2 = pixels[2 * across];
    const bool smallStep = std::abs(p0 - q0) < (alpha >> 2) + 2;
    if (smallStep && std::abs(p2 - p0) < beta) {
      const int p3 = pixels[-4 * across];
      pixels[-across] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
      pixels[-2 * across] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
      pixels[-3 * across] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
      pixels[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (smallStep && std::abs(q2 - q0) < beta) {
      const int q3 = pixels[3 * across];
      pixels[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
      pixels[across] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
      pixels[2 * across] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
      pixels[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

}  // namespace

void FillEdgeKernels(H264DspTable& table) {
  table.lumaEdge = FilterEdge<false>;
  table.lumaStrongEdge = FilterStrongEdge<false>;
  table.chromaEdge = FilterEdge<true>;
  table.chromaStrongEdge = FilterStrongEdge<true>;
}

}  // namespace zorik::h264
