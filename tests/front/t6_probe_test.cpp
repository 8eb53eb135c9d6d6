// The key-frame probe of type-6 streams, with the type-6 core's parser behind it.
#include <gtest/gtest.h>

#include "front/adapter.h"
#include "probe.h"
#include "support/bit_writer.h"

namespace zorik::front {
namespace {

using test::BitWriter;
using test::Bytes;
using test::operator+;

// A sequence parameter set of the given size, behind a four-byte start code and its header byte.
Bytes Sps(uint32_t width, uint32_t height, bool twoLayer = false) {
  BitWriter sps;
  sps.Put(0x1C, 8);                            // unit type 7
  sps.Put(1, 8).Put(0, 8).Ue(0).Put(0, 2);     // two fields, id, a 2-bit field
  sps.Ue(0).Ue(0);                             // bit depths
  sps.Ue(width / 16 - 1).Ue(height / 16 - 1);  // size in 16-sample units
  sps.Flag(true).Flag(false).Flag(twoLayer).Flag(false).Ue(0);
  sps.TrailingBits();
  return Bytes{0, 0, 0, 1} + sps.Data();
}

const Bytes kSlice = {0, 0, 0, 1, 0x08, 0x80, 0x40};

using Probe = KeyFrameProbe<ZORIK_CODEC_TYPE6>;

TEST(T6Probe, CodedHeightsOf1088And736AreCut) {
  const struct { uint32_t height, crop; } kCases[] = {{1088, 8}, {736, 16}, {576, 0}};
  for (const auto& c : kCases) {
    Probe probe;
    probe.params.crop.bottom = 5;  // what an earlier stream left
    ASSERT_EQ(probe(Sps(1920, c.height) + kSlice), ZORIK_OK) << c.height;
    EXPECT_EQ(probe.params.codedWidth, 1920u);
    EXPECT_EQ(probe.params.codedHeight, c.height);
    EXPECT_EQ(probe.params.crop, (Crop{.bottom = c.crop})) << c.height;
  }
}

TEST(T6Probe, TwoLayersNeedANewCore) {
  Probe probe;
  ASSERT_EQ(probe(Sps(704, 576) + kSlice), ZORIK_OK);
  EXPECT_FALSE(probe.newCore);
  ASSERT_EQ(probe(Sps(352, 288, true) + kSlice), ZORIK_OK);
  EXPECT_TRUE(probe.newCore);
  EXPECT_EQ(probe.params.codedWidth, 704u) << "both layers";
  EXPECT_EQ(probe.params.twoLayer, 1u);
}

TEST(T6Probe, KeyFramesWithoutASequenceParameterSet) {
  Probe probe;
  EXPECT_EQ(probe(kSlice), ZORIK_E_STREAM) << "nothing to go by";
  EXPECT_EQ(probe(Sps(704, 576)), ZORIK_E_STREAM) << "no unit behind it";
  ASSERT_EQ(probe(Sps(704, 576) + kSlice), ZORIK_OK);
  ASSERT_EQ(probe(kSlice), ZORIK_OK);
  EXPECT_EQ(probe.params.codedHeight, 576u) << "the stream's last one is kept";
}

TEST(T6Probe, ARefusedSequenceParameterSetChangesNothing) {
  Probe probe;
  ASSERT_EQ(probe(Sps(704, 576) + kSlice), ZORIK_OK);
  Bytes cut = Sps(1920, 1088);
  cut.resize(8);  // the sizes are cut off
  EXPECT_EQ(probe(cut + kSlice), ZORIK_E_STREAM);
  EXPECT_EQ(probe.params.codedWidth, 704u);
  EXPECT_EQ(probe.params.codedHeight, 576u);
  EXPECT_EQ(probe.params.crop, Crop{});
}

}  // namespace
}  // namespace zorik::front
