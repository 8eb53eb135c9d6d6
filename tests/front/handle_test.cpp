/*
 * Tests how a handle picks its thread count and when it builds, keeps or refuses a decoder, with
 * the fake core in place of real ones. The fixture sends key frames through DecodeFrame and reads
 * the outcome from the shared log, which it resets for each test.
 */
#include "front/handle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_core.h"
#include "recording_sink.h"
#include "support/unit_record.h"

namespace Tenvo {
namespace {

using zorik::test::Fake;
using zorik::test::FakeKeyUnit;
using zorik::test::FindFakeCodec;
using zorik::test::RecordingSink;

TEST(Handle, AutomaticThreadCount) {
  const struct {
    uint32_t width, height;
    float rate;
    uint32_t threads;
  } kCases[] = {
      {1920, 1080, 0, 1},  {1920, 1088, 0, 1},  {2560, 1440, 0, 2},
      {3840, 2160, 0, 4},  {1920, 1080, 25, 1}, {1920, 1080, 50, 2},
      {1920, 1080, 75, 4}, {0, 1080, 75, 1},    {1920, 1080, std::nanf(""), 1},
  };
  for (const auto& c : kCases) {
    // With no rate given the size alone decides; with one, 1920 x 1080 goes from one thread at 25
    // to four at 75. A zero width or a rate that is not a number falls back to one.
    EXPECT_EQ(CZRKHandle::ChooseThreadCount(c.width, c.height, c.rate), c.threads)
        << c.width << "x" << c.height << " at " << c.rate;
  }
}

class HandleKinds : public testing::Test {
 protected:
  HandleKinds() { zorik::test::ResetFake(); }

  int32_t SendKey(int32_t codecType, uint16_t width = 176, uint16_t height = 144,
                  CZRKHandle* target = nullptr) {
    // The unit is kept in the fixture, so its bytes stay valid after the call, until the next key
    // frame is sent.
    key = FakeKeyUnit(width, height);
    ZorikInputFrame input = zorik::test::UnitRecord(key, codecType, ZORIK_FRAME_KEY, width, height);
    ZorikOutputFrame output{};
    return (target ? *target : handle).DecodeFrame(&input, &output);
  }

  int32_t Configure(uint32_t threads) {
    ZorikConfig config{.threads = threads, .sink = &sink};
    return handle.SetConfig(&config);
  }

  std::vector<uint8_t> key;
  RecordingSink sink;
  // Declared last and so destroyed first, while the sink it may call and the unit's bytes still
  // exist.
  CZRKHandle handle{FindFakeCodec};
};

TEST_F(HandleKinds, CodecsWithoutThreadsGetOne) {
  ASSERT_EQ(Configure(4), ZORIK_OK);
  EXPECT_EQ(SendKey(ZORIK_CODEC_MPEG2), ZORIK_OK);
  EXPECT_EQ(Fake().lastThreads, 1u);
  // One thread is no change of kind; two are, and the next key frame builds the decoder again.
  EXPECT_EQ(Configure(1), ZORIK_OK);
  EXPECT_EQ(Fake().destroyed, 0);
  EXPECT_EQ(Configure(2), ZORIK_OK);
  EXPECT_EQ(Fake().destroyed, 1);
  EXPECT_EQ(SendKey(ZORIK_CODEC_MPEG2), ZORIK_OK);
  EXPECT_EQ(Fake().created, 2);
}

TEST_F(HandleKinds, AutomaticThreadsNeedASinkForLargePictures) {
  ZorikConfig config{};
  ASSERT_EQ(handle.SetConfig(&config), ZORIK_OK);
  // 3840 x 2160 asks for four threads, which cannot work without a sink.
  EXPECT_EQ(SendKey(ZORIK_CODEC_H264, 3840, 2160), ZORIK_E_NO_CODEC);
  // The count chosen stays.
  EXPECT_EQ(SendKey(ZORIK_CODEC_H264, 176, 144), ZORIK_E_NO_CODEC);

  CZRKHandle small(FindFakeCodec);
  ASSERT_EQ(small.SetConfig(&config), ZORIK_OK);
  EXPECT_EQ(SendKey(ZORIK_CODEC_H264, 176, 144, &small), ZORIK_OK);
  EXPECT_EQ(Fake().lastThreads, 1u);
}

TEST_F(HandleKinds, TypesWithoutACoreAreUnsupported) {
  EXPECT_EQ(SendKey(ZORIK_CODEC_JPEG), ZORIK_E_UNSUPPORTED);
  EXPECT_EQ(SendKey(ZORIK_CODEC_MPEG2), ZORIK_OK);
  // The lookup has no entry for this type, and the decoder already working for another type does
  // not change the answer.
  EXPECT_EQ(SendKey(ZORIK_CODEC_HEVC), ZORIK_E_UNSUPPORTED);
}

}  // namespace
}  // namespace Tenvo
