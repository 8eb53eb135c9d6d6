// The portable planar and angular loops of intra prediction (H.265 8.4.4.2.4, 8.4.4.2.6).
#include "hevc/dsp/intra.h"

namespace zorik::hevc {
namespace {

// Passed to Predict as a template argument, which supplies the loops for planar and angular modes.
// Strides here count samples, not bytes.
template <int kBitDepth>
struct PortableIntra {
  using Sample = SampleOf<kBitDepth>;

  // The left column is stored upwards: left[-y] is the neighbour of row y and left[-n] the one
  // just below the block. top must be readable up to top[n].
  static void Planar(Sample* dst, int stride, const Sample* top, const Sample* left, int log2Size) {
    const int n = 1 << log2Size;
    const int topRight = top[n], bottomLeft = left[-n];
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        // The four weights sum to 2n, so the result stays between the smallest and largest
        // neighbour and needs no clip. For n = 4 at x = y = 0, left 100, top 100, top right 120
        // and bottom left 80 give (300 + 120 + 300 + 80 + 4) >> 3 = 100.
        dst[y * stride + x] =
            static_cast<Sample>(((n - 1 - x) * left[-y] + (x + 1) * topRight +
                                 (n - 1 - y) * top[x] + (y + 1) * bottomLeft + n) >>
                                (log2Size + 1));
      }
    }
  }

  // Projects each sample onto ref along a slope given in 1/32 samples per line. j counts lines
  // away from the reference and i runs along it. Negative angles read ref below index 0, as far as
  // ref[-31] for angle -32 and n = 32, so the caller must extend it there.
  static void Angular(Sample* dst, int stride, const int16_t* ref, int log2Size, int angle,
                      bool vertical) {
    const int n = 1 << log2Size;
    for (int j = 0; j < n; ++j) {
      // The shift rounds down and the mask stays non-negative, so the pair also holds for negative
      // angles: -26 at j = 0 gives idx -1 and fact 6, as -32 + 6 = -26.
      const int idx = ((j + 1) * angle) >> 5;
      const int fact = ((j + 1) * angle) & 31;
      for (int i = 0; i < n; ++i) {
        // The branch also limits reading: with angle 32 the last sample uses ref[2n], and blending
        // would touch ref[2n + 1].
        const int value = fact
                              ? ((32 - fact) * ref[i + idx + 1] + fact * ref[i + idx + 2] + 16) >> 5
                              : ref[i + idx + 1];
        if (vertical) {
          dst[j * stride + i] = static_cast<Sample>(value);
        } else {
          // Horizontal modes run the same loop with rows and columns swapped, so ref then has to
          // hold the left neighbours.
          dst[i * stride + j] = static_cast<Sample>(value);
        }
      }
    }
  }
};

}  // namespace

// The portable intra kernels under their names. The planar and angular loops are the policy
// that the driver inlines, one function for every block size; 9- and 10-bit planar is one loop.
inline constexpr auto HevcDsp_IntraAngular4_C_8bit = PortableIntra<8>::Angular;
inline constexpr auto HevcDsp_IntraAngular8_C_8bit = PortableIntra<8>::Angular;
inline constexpr auto HevcDsp_IntraAngular16_C_8bit = PortableIntra<8>::Angular;
inline constexpr auto HevcDsp_IntraAngular32_C_8bit = PortableIntra<8>::Angular;
inline constexpr auto HevcDsp_IntraAngular4_C_9bit = PortableIntra<9>::Angular;
inline constexpr auto HevcDsp_IntraAngular8_C_9bit = PortableIntra<9>::Angular;
inline constexpr auto HevcDsp_IntraAngular16_C_9bit = PortableIntra<9>::Angular;
inline constexpr auto HevcDsp_IntraAngular32_C_9bit = PortableIntra<9>::Angular;
inline constexpr auto HevcDsp_IntraAngular4_C_10bit = PortableIntra<10>::Angular;
inline constexpr auto HevcDsp_IntraAngular8_C_10bit = PortableIntra<10>::Angular;
inline constexpr auto HevcDsp_IntraAngular16_C_10bit = PortableIntra<10>::Angular;
inline constexpr auto HevcDsp_IntraAngular32_C_10bit = PortableIntra<10>::Angular;
inline constexpr auto HevcDsp_IntraPlanar4_C_8bit = PortableIntra<8>::Planar;
inline constexpr auto HevcDsp_IntraPlanar8_C_8bit = PortableIntra<8>::Planar;
inline constexpr auto HevcDsp_IntraPlanar16_C_8bit = PortableIntra<8>::Planar;
inline constexpr auto HevcDsp_IntraPlanar32_C_8bit = PortableIntra<8>::Planar;
// Planar uses the bit depth only to pick the sample type, so the 10-bit form also serves 9 bits.
inline constexpr auto HevcDsp_IntraPlanar4_C_16bit = PortableIntra<10>::Planar;
inline constexpr auto HevcDsp_IntraPlanar8_C_16bit = PortableIntra<10>::Planar;
inline constexpr auto HevcDsp_IntraPlanar16_C_16bit = PortableIntra<10>::Planar;
inline constexpr auto HevcDsp_IntraPlanar32_C_16bit = PortableIntra<10>::Planar;
inline constexpr auto HevcDsp_IntraDc_C_8bit = IntraDc<8>;
inline constexpr auto HevcDsp_IntraDc_C_9bit = IntraDc<9>;
inline constexpr auto HevcDsp_IntraDc_C_10bit = IntraDc<10>;
inline constexpr IntraPredictFn HevcDsp_IntraPredictTu_C_8bit = Predict<8, PortableIntra<8>>;
inline constexpr IntraPredictFn HevcDsp_IntraPredictTu_C_9bit = Predict<9, PortableIntra<9>>;
inline constexpr IntraPredictFn HevcDsp_IntraPredictTu_C_10bit = Predict<10, PortableIntra<10>>;

template <int kBitDepth>
void FillIntraKernels(HevcIntraFuncs& funcs) {
  // One pointer covers all sizes and modes, since both arrive at run time in IntraParams.
  funcs.predict = Predict<kBitDepth, PortableIntra<kBitDepth>>;
}

template void FillIntraKernels<8>(HevcIntraFuncs&);
template void FillIntraKernels<9>(HevcIntraFuncs&);
template void FillIntraKernels<10>(HevcIntraFuncs&);

}  // namespace zorik::hevc
