// Whole pictures of every layout, checked against the pattern they were encoded from.
#include <cmath>
#include <cstdlib>
#include <functional>

#include "jpeg_test_support.h"

namespace zorik::jpeg::test {
namespace {

// The pattern of make_fixtures.py, in JFIF's YCbCr.
struct Colour {
  double y, cb, cr;
};

Colour Pattern(int x, int y) {
  const auto wave = [x, y](double a, double b, double phase) {
    return std::clamp(std::nearbyint(128 + 100 * std::sin(a * x + b * y + phase)), 0.0, 255.0);
  };
  const double r = wave(0.31, 0.11, 0.0), g = wave(0.13, -0.27, 1.0), b = wave(0.21, 0.19, 2.0);
  return {0.299 * r + 0.587 * g + 0.114 * b, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
          128 + 0.5 * r - 0.418688 * g - 0.081312 * b};
}

// The largest difference between a decoded picture and the pattern, its chroma averaged over
// 2x2 samples.
struct Differences {
  int luma = 0, chroma = 0;
};

Differences Compare(const Picture& picture, bool grey) {
  Differences worst;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const int expected = static_cast<int>(std::lround(Pattern(x, y).y));
      worst.luma = std::max(worst.luma, std::abs(picture.y[y * picture.width + x] - expected));
    }
  }
  if (grey) return worst;
  for (uint32_t y = 0; y < picture.height / 2; ++y) {
    for (uint32_t x = 0; x < picture.width / 2; ++x) {
      double cb = 0, cr = 0;
      for (int i = 0; i < 4; ++i) {
        const Colour colour = Pattern(2 * x + i % 2, 2 * y + i / 2);
        cb += colour.cb / 4;
        cr += colour.cr / 4;
      }
      const size_t at = y * (picture.width / 2) + x;
      worst.chroma =
          std::max(worst.chroma, std::abs(picture.cb[at] - static_cast<int>(std::lround(cb))));
      worst.chroma =
          std::max(worst.chroma, std::abs(picture.cr[at] - static_cast<int>(std::lround(cr))));
    }
  }
  return worst;
}

struct Layout {
  const char* name;
  uint32_t code;
  uint32_t width, height;  // delivered: the coded size rounded down to even
};

// Quality 100 leaves the rounding of the encoder's and the decoder's transforms, and the
// encoder's own chroma filter.
constexpr int kTolerance = 3;

const Layout kLayouts[] = {
    {"420", 0x22111100, 48, 32},      // straight into the caller's planes
    {"420-odd", 0x22111100, 40, 32},  // through the internal frame
    {"422", 0x21111100, 40, 32},      // chroma halved vertically
    {"440", 0x12111100, 40, 32},      // chroma halved horizontally
    {"444", 0x11111100, 40, 32},      // both
    // Factors 2x2, 1x2, 1x2 and 1x2 throughout: counted in MCUs of 16 rows, the 40 rows need
    // three, the last one half outside the planes.
    {"422-doubled", 0x21111100, 40, 40},
    {"444-doubled", 0x11111100, 40, 40},
    {"mixed", 0x22122100, 40, 32},          // Cb 1x2, Cr 2x1
    {"mixed-swapped", 0x22211200, 40, 32},  // Cb 2x1, Cr 1x2
    {"restarts", 0x22111100, 40, 32},       // a restart marker after every MCU
    {"progressive", 0x22111100, 40, 32},
    {"progressive-444-restarts", 0x11111100, 40, 32},
    {"progressive-script", 0x22111100, 40, 32},  // one-position band, DC refined last
};

TEST(JpegDecode, EveryLayoutComesOutAs420) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const Bytes& stream = Fixture(layout.name);
    Core core(stream);
    ASSERT_TRUE(core.Ready());
    EXPECT_EQ(static_cast<uint32_t>(core.Params().samplingCode), layout.code);
    // Twice on one core: the second picture counts its blocks from its own frame header, not
    // from the size that the first one rounded down.
    for (int round = 0; round < 2; ++round) {
      const Picture picture = core.Decode(stream);
      ASSERT_EQ(picture.result, CODEC_OK);
      ASSERT_EQ(picture.width, layout.width);
      ASSERT_EQ(picture.height, layout.height);
      const Differences differences = Compare(picture, false);
      EXPECT_LE(differences.luma, kTolerance);
      EXPECT_LE(differences.chroma, kTolerance);
    }
  }
}

TEST(JpegDecode, GreyPicturesFillChromaOnlyWhenDecodedInPlace) {
  const struct {
    const char* name;
    uint32_t width, height;
    int chroma;  // in the caller's planes, which start at 0
  } kCases[] = {
      {"grey", 40, 24, 128},            // sides of whole blocks: decoded in place
      {"grey-odd", 40, 32, 0},          // through the internal frame
      {"progressive-grey", 40, 32, 0},  // the same, progressive
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    const Bytes& stream = Fixture(test.name);
    Core core(stream);
    ASSERT_TRUE(core.Ready());
    EXPECT_EQ(core.Params().samplingCode, JpegSamplingCode::kGrey);
    const Picture picture = core.Decode(stream);
    ASSERT_EQ(picture.result, CODEC_OK);
    ASSERT_EQ(picture.width, test.width);
    ASSERT_EQ(picture.height, test.height);
    EXPECT_LE(Compare(picture, true).luma, kTolerance);
    EXPECT_EQ(picture.cb, Bytes(picture.cb.size(), static_cast<uint8_t>(test.chroma)));
    EXPECT_EQ(picture.cr, Bytes(picture.cr.size(), static_cast<uint8_t>(test.chroma)));
  }
}

// The same quantised coefficients give the same samples whatever the script that carries them:
// one scan a component, spectral selection, successive approximation, a one-position band and a
// DC refinement after the last AC scan.
TEST(JpegDecode, ScriptsDecodeLikeTheInterleavedPicture) {
  const Bytes& sequential = Fixture("coarse");
  Core core(sequential);
  ASSERT_TRUE(core.Ready());
  const Picture expected = core.Decode(sequential);
  ASSERT_EQ(expected.result, CODEC_OK);
  for (const char* name : {"coarse-separate", "coarse-progressive", "coarse-script"}) {
    SCOPED_TRACE(name);
    Core progressive(Fixture(name));
    ASSERT_TRUE(progressive.Ready());
    EXPECT_EQ(progressive.Decode(Fixture(name)), expected);
  }
}

// Streams that differ from their fixture only in ways that must not change the picture.
Bytes Replace(Bytes stream, const std::function<void(Bytes&, size_t)>& edit) {
  for (size_t i = stream.size(); i-- > 1;) {
    if (stream[i - 1] == 0xFF && stream[i] >= 0xD0 && stream[i] <= 0xD7) edit(stream, i - 1);
  }
  return stream;
}

TEST(JpegDecode, RestartMarkersKeepTheirPicture) {
  const Bytes& stream = Fixture("restarts");
  Core core(stream);
  ASSERT_TRUE(core.Ready());
  const Picture expected = core.Decode(stream);
  ASSERT_EQ(expected.result, CODEC_OK);
  const struct {
    const char* name;
    Bytes stream;
  } kCases[] = {
      {"fill bytes before every marker", Replace(stream,
                                                 [](Bytes& s, size_t at) {
                                                   s.insert(s.begin() + at, {0xFF, 0xFF});
                                                 })},
      {"all numbered 0", Replace(stream, [](Bytes& s, size_t at) { s[at + 1] = 0xD0; })},
      {"no EOI", Bytes(stream.begin(), stream.end() - 2)},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(core.Decode(test.stream), expected);
  }
}

// The pictures carry a HiddenDataBlock in their 4:2:0 coefficients, one byte an MCU.
TEST(JpegDecode, HiddenData) {
  const Bytes& stream = Fixture("hidden");  // 96x64: 24 bytes, at most (64 / 16)^2 handed out
  Core core(stream);
  ASSERT_TRUE(core.Ready());
  ASSERT_EQ(core.Decode(stream).result, CODEC_OK);
  const uint8_t* block = nullptr;
  const uint32_t length = JpegDec_GetHiddenData(core.Handle(), &block);
  ASSERT_EQ(length, 16u);
  EXPECT_EQ(Bytes(block, block + length), (Bytes{'Q', 'W', 'M', 'I', 10, 0, 0x4e, 0x96, 0xf4, 0xfb,
                                                 0x68, 0x5a, 0x7c, 0x29, 0x99, 0x4c}));

  // A block of 17 bytes is longer than the limit.
  ASSERT_EQ(core.Decode(Fixture("hidden-over-limit")).result, CODEC_OK);
  EXPECT_EQ(JpegDec_GetHiddenData(core.Handle(), &block), 0u);

  JpegDec_SetHiddenDataEnable(core.Handle(), 0);
  ASSERT_EQ(core.Decode(stream).result, CODEC_OK);
  EXPECT_EQ(JpegDec_GetHiddenData(core.Handle(), &block), 0u);
}

// A block longer than the bytes its own picture produced must not take the rest from the buffer,
// where an earlier picture's bytes may lie.
TEST(JpegDecode, HiddenDataLongerThanItsPicture) {
  const Bytes& stream = Fixture("hidden-past-its-bytes");  // 64x96: 24 bytes, limit 36
  Core core(stream);
  ASSERT_TRUE(core.Ready());
  ASSERT_EQ(core.Decode(Fixture("hidden-past-its-bytes")).result, CODEC_OK);
  const uint8_t* block = nullptr;
  EXPECT_EQ(JpegDec_GetHiddenData(core.Handle(), &block), 0u);
}

}  // namespace
}  // namespace zorik::jpeg::test
