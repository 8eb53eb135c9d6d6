// The intra prediction driver, shared by the portable and SSE4 kernels: reference samples
// (H.265 8.4.4.2.2, 8.4.4.2.3), their filtering, DC (8.4.4.2.5) and the edge filters. The planar
// and angular loops (8.4.4.2.4, 8.4.4.2.6) come from the form that instantiates it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "hevc/dsp/portable.h"

namespace zorik::hevc {
// Internal linkage: each form's file builds its own copy, with its own instruction set.
namespace {

constexpr int kIntraPredAngle[35] = {0,  0,  32,  26,  21,  17,  13,  9,   5,   2,   0,   -2,
                                     -5, -9, -13, -17, -21, -26, -32, -26, -21, -17, -13, -9,
                                     -5, -2, 0,   2,   5,   9,   13,  17,  21,  26,  32};
constexpr int kInvAngle[35] = {0,    0,    0,     0,     0,    0,    0,     0,    0,
                               0,    0,    -4096, -1638, -910, -630, -482,  -390, -315,
                               -256, -315, -390,  -482,  -630, -910, -1638, -4096};

// p[-1][2N - 1] .. p[-1][-1] .. p[2N - 1][-1], with the corner at index 2N.
template <typename Sample>
struct References {
  Sample samples[4 * 32 + 1];
  Sample& Left(int y, int n) { return samples[2 * n - 1 - y]; }  // y = -1 is the corner
  Sample& Top(int x, int n) { return samples[2 * n + 1 + x]; }   // x = -1 is the corner
};

// The first unit from `u` on whose availability is not `on`, or `count`: eight flags a word
// where they fit, as most blocks have all their neighbours or none.
inline int RunEnd(const uint8_t* available, int u, int count, bool on) {
  constexpr uint64_t kLowBits = 0x0101010101010101;
  const uint64_t onBits = on ? kLowBits : 0;
  for (; u + 8 <= count; u += 8) {
    uint64_t flags;
    std::memcpy(&flags, available + u, 8);
    const uint64_t differs = ((flags & kLowBits) ^ onBits);
    if (differs) return u + std::countr_zero(differs) / 8;
  }
  while (u < count && (available[u] != 0) == on) ++u;
  return u;
}

template <int kBitDepth>
void BuildReferences(const SampleOf<kBitDepth>* block, int stride, int n,
                     const IntraNeighbours& neighbours, SampleOf<kBitDepth>* ref) {
  using Sample = SampleOf<kBitDepth>;
  const int unit = neighbours.unitSize;
  const int units = neighbours.unitsPerSide;
  const int total = 4 * n + 1;
  const auto* aboveRow = reinterpret_cast<const Sample*>(neighbours.above);
  const uint8_t* available = neighbours.available;
  const int count = 2 * units + 1;
  const int firstUnit = RunEnd(available, 0, count, false);
  const int firstMissing = RunEnd(available, firstUnit, count, true);
  if (firstUnit == 0 && firstMissing == count) {
    for (int i = 0; i < 2 * n; ++i) ref[i] = block[(2 * n - 1 - i) * stride - 1];
    for (int i = 0; i <= 2 * n; ++i) ref[2 * n + i] = aboveRow[i - 1];
    return;
  }
  if (firstUnit == count) {
    for (int i = 0; i < total; ++i) ref[i] = static_cast<Sample>(1 << (kBitDepth - 1));
    return;
  }
  // Runs of alike units in the order of ref: the left column from the bottom, the corner, the top
  // row. An unavailable run repeats the sample before it; those before the first available unit
  // take that unit's first sample. From the corner on, ref[i] is aboveRow[i - 2n - 1].
  auto unitBegin = [&](int u) {
    return u <= units ? u * unit : 2 * n + 1 + (u - units - 1) * unit;
  };
  auto unitEnd = [&](int u) {
    return u < units ? (u + 1) * unit : u == units ? 2 * n + 1 : unitBegin(u) + unit;
  };
  for (int u = firstUnit; u < count;) {
    const bool on = available[u] != 0;
    const int last = RunEnd(available, u + 1, count, on) - 1;
    const int begin = unitBegin(u), end = unitEnd(last);
    if (!on) {
      for (int i = begin; i < end; ++i) ref[i] = ref[begin - 1];
    } else {
      const int leftEnd = std::min(end, 2 * n);
      for (int i = begin; i < leftEnd; ++i) ref[i] = block[(2 * n - 1 - i) * stride - 1];
      for (int i = std::max(begin, 2 * n); i < end; ++i) ref[i] = aboveRow[i - 2 * n - 1];
    }
    u = last + 1;
  }
  const int seedEnd = unitBegin(firstUnit);
  for (int i = 0; i < seedEnd; ++i) ref[i] = ref[seedEnd];
}

// The driver of one block: reference samples, their filtering, DC and the edge filters, with the
// planar and angular loops of `Forms`:
//   Planar(dst, stride, top, left, log2Size): top[x] = p[x][-1] for x = 0 to n; left[-y] =
//     p[-1][y] for y = 0 to n (the left column runs downwards through memory)
//   Angular(dst, stride, ref, log2Size, angle, vertical): ref[k] for k = -n to 2n
// H.265 8.4.4.2.5: the mean of the row above and the column to the left (top[x], left[-y] as
// for planar), with the edge smoothing of luma blocks below 32 x 32. Nothing but the sample
// type depends on the bit depth.
template <int kBitDepth>
void IntraDc(SampleOf<kBitDepth>* dst, int stride, const SampleOf<kBitDepth>* top,
             const SampleOf<kBitDepth>* left, int log2Size, int cIdx) {
  using Sample = SampleOf<kBitDepth>;
  const int n = 1 << log2Size;
  int sum = n;
  for (int i = 0; i < n; ++i) sum += top[i] + left[-i];
  const int dc = sum >> (log2Size + 1);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) dst[y * stride + x] = static_cast<Sample>(dc);
  }
  if (cIdx == 0 && n < 32) {
    dst[0] = static_cast<Sample>((left[0] + 2 * dc + top[0] + 2) >> 2);
    for (int x = 1; x < n; ++x) dst[x] = static_cast<Sample>((top[x] + 3 * dc + 2) >> 2);
    for (int y = 1; y < n; ++y) dst[y * stride] = static_cast<Sample>((left[-y] + 3 * dc + 2) >> 2);
  }
}

template <int kBitDepth, typename Forms>
void Predict(uint8_t* dstBytes, int stride, const IntraNeighbours& neighbours,
             const IntraParams& params) {
  using Sample = SampleOf<kBitDepth>;
  auto* dst = reinterpret_cast<Sample*>(dstBytes);
  const int n = 1 << params.log2Size;
  const int sampleStride = stride / static_cast<int>(sizeof(Sample));
  References<Sample> raw, filtered;
  BuildReferences<kBitDepth>(dst, sampleStride, n, neighbours, raw.samples);

  const int mode = params.mode;
  References<Sample>* p = &raw;
  if (params.cIdx == 0 && mode != 1 && n != 4) {
    const int minDistVerHor = std::min(std::abs(mode - 26), std::abs(mode - 10));
    const int threshold = n == 8 ? 7 : n == 16 ? 1 : 0;
    if (minDistVerHor > threshold) {
      const int corner = raw.Left(-1, n);
      const int bottom = raw.Left(2 * n - 1, n);
      const int right = raw.Top(2 * n - 1, n);
      const int limit = 1 << (kBitDepth - 5);
      if (params.strongSmoothing && n == 32 &&
          std::abs(corner + right - 2 * raw.Top(n - 1, n)) < limit &&
          std::abs(corner + bottom - 2 * raw.Left(n - 1, n)) < limit) {
        filtered.Left(-1, n) = static_cast<Sample>(corner);
        for (int i = 0; i < 63; ++i) {
          filtered.Left(i, n) =
              static_cast<Sample>(((63 - i) * corner + (i + 1) * bottom + 32) >> 6);
          filtered.Top(i, n) = static_cast<Sample>(((63 - i) * corner + (i + 1) * right + 32) >> 6);
        }
        filtered.Left(63, n) = static_cast<Sample>(bottom);
        filtered.Top(63, n) = static_cast<Sample>(right);
      } else {
        const int total = 4 * n + 1;
        filtered.samples[0] = raw.samples[0];
        filtered.samples[total - 1] = raw.samples[total - 1];
        for (int i = 1; i < total - 1; ++i) {
          filtered.samples[i] = static_cast<Sample>(
              (raw.samples[i - 1] + 2 * raw.samples[i] + raw.samples[i + 1] + 2) >> 2);
        }
      }
      p = &filtered;
    }
  }

  const bool edgeFilters = params.cIdx == 0 && n < 32;
  if (mode == 0) {
    Forms::Planar(dst, sampleStride, &p->Top(0, n), &p->Left(0, n), params.log2Size);
    return;
  }
  if (mode == 1) {
    IntraDc<kBitDepth>(dst, sampleStride, &p->Top(0, n), &p->Left(0, n), params.log2Size,
                       params.cIdx);
    return;
  }

  const int angle = kIntraPredAngle[mode];
  const bool vertical = mode >= 18;
  // ref[k] holds the reference of index k, k from -n to 2n; a vector form reads up to 16 entries
  // beyond 2n, which are zero.
  int16_t refBuffer[3 * 32 + 1 + 16];
  std::memset(refBuffer + 3 * n + 1, 0, 16 * sizeof(int16_t));
  int16_t* ref = refBuffer + n;
  // The main side at index 0 and the step from index to index: the top row runs forwards
  // through memory, the left column backwards.
  const Sample* mainSide = vertical ? &p->Top(0, n) : &p->Left(0, n);
  const Sample* crossSide = vertical ? &p->Left(0, n) : &p->Top(0, n);
  const int mainStep = vertical ? 1 : -1;
  auto main = [&](int i) -> int16_t { return mainSide[i * mainStep]; };
  auto side = [&](int i) -> int16_t { return crossSide[-i * mainStep]; };
  for (int x = 0; x <= n; ++x) ref[x] = main(x - 1);
  if (angle < 0) {
    const int last = (n * angle) >> 5;
    if (last < -1) {
      for (int x = last; x <= -1; ++x) ref[x] = side(-1 + ((x * kInvAngle[mode] + 128) >> 8));
    }
  } else {
    for (int x = n + 1; x <= 2 * n; ++x) ref[x] = main(x - 1);
  }
  Forms::Angular(dst, sampleStride, ref, params.log2Size, angle, vertical);
  if (edgeFilters && (mode == 26 || mode == 10)) {
    const int corner = p->Left(-1, n);
    for (int k = 0; k < n; ++k) {
      if (mode == 26) {
        dst[k * sampleStride] = static_cast<Sample>(
            ClipPixel<kBitDepth>(p->Top(0, n) + ((p->Left(k, n) - corner) >> 1)));
      } else {
        dst[k] = static_cast<Sample>(
            ClipPixel<kBitDepth>(p->Left(0, n) + ((p->Top(k, n) - corner) >> 1)));
      }
    }
  }
}

}  // namespace
}  // namespace zorik::hevc
