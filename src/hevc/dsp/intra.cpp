// The portable planar and angular loops of intra prediction (H.265 8.4.4.2.4, 8.4.4.2.6).
#include "hevc/dsp/intra.h"

namespace zorik::hevc {
namespace {

template <int kBitDepth>
struct PortableIntra {
  using Sample = SampleOf<kBitDepth>;

  static void Planar(Sample* dst, int stride, const Sample* top, const Sample* left, int log2Size) {
    const int n = 1 << log2Size;
    const int topRight = top[n], bottomLeft = left[-n];
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        dst[y * stride + x] =
            static_cast<Sample>(((n - 1 - x) * left[-y] + (x + 1) * topRight +
                                 (n - 1 - y) * top[x] + (y + 1) * bottomLeft + n) >>
                                (log2Size + 1));
      }
    }
  }

  static void Angular(Sample* dst, int stride, const int16_t* ref, int log2Size, int angle,
                      bool vertical) {
    const int n = 1 << log2Size;
    for (int j = 0; j < n; ++j) {
      const int idx = ((j + 1) * angle) >> 5;
      const int fact = ((j + 1) * angle) & 31;
      for (int i = 0; i < n; ++i) {
        const int value = fact
                              ? ((32 - fact) * ref[i + idx + 1] + fact * ref[i + idx + 2] + 16) >> 5
                              : ref[i + idx + 1];
        if (vertical) {
          dst[j * stride + i] = static_cast<Sample>(value);
        } else {
          dst[i * stride + j] = static_cast<Sample>(value);
        }
      }
    }
  }
};

}  // namespace

template <int kBitDepth>
void FillIntraKernels(HevcIntraFuncs& funcs) {
  funcs.predict = Predict<kBitDepth, PortableIntra<kBitDepth>>;
}

template void FillIntraKernels<8>(HevcIntraFuncs&);
template void FillIntraKernels<9>(HevcIntraFuncs&);
template void FillIntraKernels<10>(HevcIntraFuncs&);

}  // namespace zorik::hevc
