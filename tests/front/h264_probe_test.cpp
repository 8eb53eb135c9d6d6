// The key-frame probe of H.264 streams, with the H.264 core's parser behind it.
#include <gtest/gtest.h>

#include "front/adapter.h"
#include "probe.h"
#include "support/bit_writer.h"

namespace zorik::front {
namespace {

using test::BitWriter;
using test::Bytes;
using test::operator+;

// A baseline sequence parameter set of 1920 x 1088 with a bottom crop of 8 rows.
Bytes Sps(uint32_t refs) {
  BitWriter sps;
  sps.Put(0x67, 8).Put(66, 8).Put(0, 8).Put(30, 8);
  sps.Ue(0).Ue(0).Ue(2).Ue(refs).Flag(false);
  sps.Ue(119).Ue(67).Flag(true).Flag(true);
  sps.Flag(true).Ue(0).Ue(0).Ue(0).Ue(4);
  sps.Flag(false).TrailingBits();
  return sps.NalUnit();
}

const Bytes kSlice = {0, 0, 0, 1, 0x65, 0x88, 0x80, 0x40};

using Probe = KeyFrameProbe<ZORIK_CODEC_H264>;

TEST(H264Probe, ReadsSizeCropAndReferences) {
  Probe probe;
  ASSERT_EQ(probe(Sps(4) + kSlice), ZORIK_OK);
  EXPECT_EQ(probe.params.codedWidth, 1920u);
  EXPECT_EQ(probe.params.codedHeight, 1088u);
  EXPECT_EQ(probe.params.crop, (Crop{.bottom = 8}));
  EXPECT_EQ(probe.params.maxRefFrames, 4u);
  EXPECT_TRUE(probe.newCore);

  // Fewer references need no new core, more do.
  ASSERT_EQ(probe(Sps(2) + kSlice), ZORIK_OK);
  EXPECT_FALSE(probe.newCore);
  EXPECT_EQ(probe.params.maxRefFrames, 4u);
  ASSERT_EQ(probe(Sps(5) + kSlice), ZORIK_OK);
  EXPECT_TRUE(probe.newCore);
}

TEST(H264Probe, KeyFramesWithoutASequenceParameterSet) {
  Probe probe;
  EXPECT_EQ(probe(kSlice), ZORIK_E_STREAM) << "nothing to go by";
  ASSERT_EQ(probe(Sps(3) + kSlice), ZORIK_OK);
  probe.params.codedWidth = 0;
  EXPECT_EQ(probe(kSlice), ZORIK_OK) << "the last one is kept";
  EXPECT_EQ(probe.params.codedWidth, 1920u);

  // A truncated one is refused and keeps the good one.
  const Bytes sps = Sps(3);
  EXPECT_EQ(probe(Bytes(sps.begin(), sps.begin() + 9) + kSlice), ZORIK_E_STREAM);
  EXPECT_EQ(probe.params.sps, Bytes(sps.begin() + 4, sps.end()));
  EXPECT_EQ(probe(Bytes{0, 0, 1}), ZORIK_E_INVALID_ARG);
}

TEST(H264Probe, FindsThreeByteStartCodes) {
  Probe probe;
  const Bytes sps = Sps(1);
  const Bytes unit =
      Bytes{0, 0, 1} + Bytes(sps.begin() + 4, sps.end()) + Bytes{0, 0, 1, 0x65, 0x88};
  ASSERT_EQ(probe(unit), ZORIK_OK);
  EXPECT_EQ(probe.params.codedHeight, 1088u);
}

}  // namespace
}  // namespace zorik::front
