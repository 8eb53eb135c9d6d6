// The key-frame probe of HEVC streams, with the HEVC core's parsers behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/adapter.h"
#include "probe.h"
#include "support/stream_table.h"

namespace zorik::front {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Read(const char* name) {
  return test::ReadFile(std::string(ZORIK_TEST_DATA "/front/") + name);
}

using Probe = KeyFrameProbe<ZORIK_CODEC_HEVC>;

TEST(HevcProbe, ReadsTheSequenceParameterSet) {
  // Video, sequence and picture parameter sets and an IDR slice, as an encoder writes them.
  const Bytes key = Read("key-176x144.hevc");
  Probe probe;
  ASSERT_EQ(probe(key), ZORIK_OK);
  EXPECT_EQ(probe.params.codedWidth, 176u);
  EXPECT_EQ(probe.params.codedHeight, 144u);
  EXPECT_GE(probe.params.hevcLog2CtbSize, 4u);
  EXPECT_GE(probe.params.maxRefFrames, 1u);
  EXPECT_TRUE(probe.newCore);
  ASSERT_EQ(probe(key), ZORIK_OK);
  EXPECT_FALSE(probe.newCore) << "the same parameters";

  // A key frame without them keeps the stream's.
  const Bytes slice(key.begin() + 85, key.end());
  ASSERT_EQ(probe(slice), ZORIK_OK);
  EXPECT_EQ(probe.params.codedWidth, 176u);
  Probe fresh;
  EXPECT_EQ(fresh(slice), ZORIK_E_STREAM);
}

TEST(HevcProbe, RefusesDeepSamples) {
  Probe probe;
  EXPECT_EQ(probe(Read("key-10-bit.hevc")), ZORIK_E_UNSUPPORTED);
  EXPECT_EQ(probe.params.codedWidth, 0u) << "nothing is kept";
}

}  // namespace
}  // namespace zorik::front
