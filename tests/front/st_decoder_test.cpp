// The single-thread decoder object, with fake cores: one that delivers through the callback as
// H.264 does, one that writes its picture during the call as MPEG-2 does.
#include "front/st_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fake_core.h"
#include "recording_sink.h"
#include "support/unit_record.h"

namespace zorik::test {
namespace {

using Tenvo::CZRKSTDecode;

// Drives the single-thread decoder object through a fixture that holds one decoder, its sink and
// the last input and output records. Each test starts from a reset fake core and a configuration
// with cropping on. Send fills the records and decodes, and the tests then check the result, the
// output record, the sink and the fake's counters. The decoder keeps its state between calls, so
// within a test the order of the calls matters.
class StDecoder : public testing::Test {
 protected:
  StDecoder() {
    ResetFake();
    Configure();
  }

  // May be called again in mid-stream, as CallbackStatuses does to change emitDamaged while the
  // core stays in use.
  void Configure(uint32_t emitDamaged = 0, uint32_t cropFlag = 1) {
    ZorikConfig config{
        .threads = 1, .emitDamaged = emitDamaged, .cropFlag = cropFlag, .sink = &sink};
    ASSERT_EQ(decoder.SetConfig(&config), ZORIK_OK);
  }

  int32_t Send(int32_t codecType, const std::vector<uint8_t>& bytes, uint32_t frameType,
               uint16_t width, uint16_t height, uint16_t mode = 0, uint16_t interlaced = 0) {
    input = UnitRecord(bytes, codecType, frameType, width, height);
    input.mode = mode;
    input.interlaced = interlaced;
    output = {};
    // A marker that no successful call here gives back: a refused call that leaves the output
    // alone still shows 9, a delivered picture shows 1.
    output.pictureCount = 9;
    return decoder.Decode(&input, &output);
  }

  // H.264-like: the coded size comes from the key frame.
  int32_t SendH264(uint8_t command, uint32_t frameType, uint16_t coded = 144,
                   uint16_t display = 144) {
    // The width is 176 in both the key unit and the record, so only the coded and the display
    // height can differ.
    return Send(ZORIK_CODEC_H264, FakeKeyUnit(176, coded, 1, command), frameType, 176, display);
  }

  RecordingSink sink;
  CZRKSTDecode decoder{FindFakeCodec};
  ZorikInputFrame input{};
  ZorikOutputFrame output{};
};

TEST_F(StDecoder, RecordsOutOfRangeAreRefused) {
  const std::vector<uint8_t> unit = FakeUnit();
  const struct {
    const char* why;
    uint32_t frameType;
    uint16_t width, height, mode;
    int32_t result;
  } kCases[] = {
      {"smallest picture", ZORIK_FRAME_KEY, 64, 64, 0, ZORIK_OK},
      {"too narrow", ZORIK_FRAME_KEY, 63, 64, 0, ZORIK_E_INVALID_ARG},
      {"too low", ZORIK_FRAME_KEY, 64, 63, 0, ZORIK_E_INVALID_ARG},
      {"mode 2", ZORIK_FRAME_OTHER, 64, 64, 2, ZORIK_OK},
      {"mode 3", ZORIK_FRAME_OTHER, 64, 64, 3, ZORIK_E_INVALID_ARG},
      {"frame type 4104", ZORIK_FRAME_LAST, 64, 64, 0, ZORIK_OK},
      {"frame type 4105", 4105, 64, 64, 0, ZORIK_E_INVALID_ARG},
      {"frame type 4096", 4096, 64, 64, 0, ZORIK_E_INVALID_ARG},
      {"new size without a key frame", ZORIK_FRAME_OTHER, 80, 64, 0, ZORIK_E_NEED_KEY_FRAME},
      {"and still", ZORIK_FRAME_OTHER, 80, 64, 0, ZORIK_E_NEED_KEY_FRAME},
  };
  // All cases run on the same decoder, in order. The first, a 64x64 key frame, sets up the stream
  // that the later non-key cases rely on. The last two send 80x64 twice, to show that the refused
  // record was not taken as the new size: otherwise the second would pass.
  for (const auto& c : kCases) {
    EXPECT_EQ(Send(ZORIK_CODEC_MPEG2, unit, c.frameType, c.width, c.height, c.mode), c.result)
        << c.why;
  }
  EXPECT_EQ(decoder.Decode(nullptr, &output), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(decoder.Decode(&input, nullptr), ZORIK_E_INVALID_ARG);
  // The single-thread object answers 0 threads with a different code than the threaded one, which
  // returns ZORIK_E_INVALID_ARG.
  ZorikConfig config{.threads = 0};
  EXPECT_EQ(decoder.SetConfig(&config), ZORIK_E_UNSUPPORTED);
}

TEST_F(StDecoder, InterlacingChangesNeedAKeyFrame) {
  const std::vector<uint8_t> unit = FakeUnit();
  ASSERT_EQ(Send(ZORIK_CODEC_MPEG2, unit, ZORIK_FRAME_KEY, 176, 144), ZORIK_OK);
  EXPECT_EQ(Send(ZORIK_CODEC_MPEG2, unit, ZORIK_FRAME_OTHER, 176, 144, 0, 1),
            ZORIK_E_NEED_KEY_FRAME);
  EXPECT_EQ(Send(ZORIK_CODEC_MPEG2, unit, ZORIK_FRAME_KEY, 176, 144, 0, 1), ZORIK_OK);
  // One core for the first key frame and one for the key frame that switched to interlaced; the
  // refused record between them made none.
  EXPECT_EQ(Fake().created, 2);
}

TEST_F(StDecoder, DeliversThePictureAndLeavesTheHostsBytes) {
  std::vector<uint8_t> unit = FakeUnit();
  const std::vector<uint8_t> copy = unit;
  ASSERT_EQ(Send(ZORIK_CODEC_MPEG2, unit, ZORIK_FRAME_KEY, 176, 144), ZORIK_OK);
  // The host's buffer must come back unchanged, whatever a core does to its own input.
  EXPECT_EQ(unit, copy);
  ASSERT_EQ(output.pictureCount, 1u);
  const ZorikPicture& picture = output.pictures[0];
  EXPECT_EQ(picture.format, ZORIK_FORMAT_YV12);
  EXPECT_EQ(picture.width, 176u);
  EXPECT_EQ(picture.height, 144u);
  // 176 * 144 is 25,344 luma samples and the whole picture 38,016 bytes. The chroma planes start
  // at 25,344 and, a quarter of the luma further on, at 31,680.
  EXPECT_EQ(picture.size, 176u * 144 * 3 / 2);
  EXPECT_EQ(picture.data[176 * 144 - 1], kFakePicture);
  EXPECT_EQ(picture.data[176 * 144], kFakePicture + 1);
  EXPECT_EQ(picture.data[176 * 144 * 5 / 4], kFakePicture + 2);
  EXPECT_EQ(output.hiddenData, nullptr);
  // The idle callback comes on one thread too, once for this one call.
  EXPECT_EQ(sink.Idles(), 1);
}

TEST_F(StDecoder, CallbackStatuses) {
  ASSERT_EQ(SendH264(kFakePicture, ZORIK_FRAME_KEY), ZORIK_OK);
  EXPECT_EQ(output.pictureCount, 1u);

  // A damaged picture is an error, unless damaged pictures are wanted.
  EXPECT_EQ(SendH264(kFakeDamaged, ZORIK_FRAME_OTHER), ZORIK_E_STREAM);
  EXPECT_EQ(output.pictureCount, 9u) << "left untouched";
  Configure(/*emitDamaged=*/1);
  // The same damaged unit as before now succeeds and delivers, since only the configuration has
  // changed.
  EXPECT_EQ(SendH264(kFakeDamaged, ZORIK_FRAME_OTHER), ZORIK_OK);
  EXPECT_EQ(output.pictureCount, 1u);

  // A broken stream needs a key frame and a new core.
  EXPECT_EQ(SendH264(kFakeStreamError, ZORIK_FRAME_OTHER), ZORIK_E_STREAM);
  EXPECT_EQ(SendH264(kFakePicture, ZORIK_FRAME_OTHER), ZORIK_E_NEED_KEY_FRAME);
  EXPECT_EQ(SendH264(kFakePicture, ZORIK_FRAME_KEY), ZORIK_OK);
  // The second core belongs to the key frame after the broken stream. Neither the damaged pictures
  // nor the second Configure cost the first one.
  EXPECT_EQ(Fake().created, 2);
  // The sink hears of damage even when the call succeeds: one entry for each damaged unit, one for
  // the broken stream. The record refused for want of a key frame adds none.
  EXPECT_EQ(sink.Statuses(),
            (std::vector<uint32_t>{CODEC_E_DAMAGED, CODEC_E_DAMAGED, CODEC_E_STREAM}));
}

TEST_F(StDecoder, PlanesArePackedToTheDeliveredSize) {
  // A core may deliver less than it was made for, as H.264 does with a right crop.
  Fake().deliverWidth = 160;
  Fake().deliverHeight = 128;
  // Cropping is off, so that the record's display height of 144 has no part in the result.
  Configure(0, /*cropFlag=*/0);
  ASSERT_EQ(SendH264(kFakePicture, ZORIK_FRAME_KEY), ZORIK_OK);
  const ZorikPicture& picture = output.pictures[0];
  EXPECT_EQ(picture.width, 160u);
  EXPECT_EQ(picture.height, 128u);
  // The last sample of each plane and the first of the next are checked, so a gap left from the
  // 176x144 core would show. With 160 * 128 = 20,480 luma samples, the planes meet at 20,480 and
  // 25,600 and the picture ends at 30,720.
  EXPECT_EQ(picture.data[160 * 128 - 1], kFakePicture);
  EXPECT_EQ(picture.data[160 * 128], kFakePicture + 1);
  EXPECT_EQ(picture.data[160 * 128 * 5 / 4 - 1], kFakePicture + 1);
  EXPECT_EQ(picture.data[160 * 128 * 5 / 4], kFakePicture + 2);
  EXPECT_EQ(picture.data[160 * 128 * 3 / 2 - 1], kFakePicture + 2);
}

TEST_F(StDecoder, CropsOnlyWhenAsked) {
  const struct {
    uint32_t cropFlag;
    uint16_t coded, display;
    uint32_t height;
  } kCases[] = {
      {1, 1088, 1080, 1080},
      {0, 1088, 1080, 1088},
      {1, 1080, 1088, 1080},  // a display taller than the picture enlarges nothing
      {1, 144, 144, 144},
  };
  for (const auto& c : kCases) {
    ResetFake();
    // A new decoder for each case, so that no size or core carries over from the one before.
    CZRKSTDecode fresh(FindFakeCodec);
    ZorikConfig config{.threads = 1, .cropFlag = c.cropFlag};
    ASSERT_EQ(fresh.SetConfig(&config), ZORIK_OK);
    const std::vector<uint8_t> key = FakeKeyUnit(176, c.coded);
    ZorikInputFrame record{};
    record.data = key.data();
    record.length = static_cast<uint32_t>(key.size());
    record.codecType = ZORIK_CODEC_H264;
    record.frameType = ZORIK_FRAME_KEY;
    record.width = 176;
    record.height = c.display;
    ZorikOutputFrame out{};
    ASSERT_EQ(fresh.Decode(&record, &out), ZORIK_OK);
    const ZorikPicture& picture = out.pictures[0];
    // With the flag set the height is the smaller of coded and display, else the coded one: 1088
    // and 1080 give 1080 with it and 1088 without.
    EXPECT_EQ(picture.height, c.height) << c.coded << " " << c.display;
    EXPECT_EQ(picture.size, 176 * c.height * 3 / 2);
    // The chroma planes must follow the cropped luma directly: for a height of 1080 the first
    // starts at 176 * 1080 = 190,080, not behind the rows cut off.
    EXPECT_EQ(picture.data[176 * c.height], kFakePicture + 1);
    EXPECT_EQ(picture.data[176 * c.height * 5 / 4], kFakePicture + 2);
  }
}

TEST_F(StDecoder, ResetDrainsTheCreatedCore) {
  // Before the first key frame there is no core to drain, and Reset still succeeds.
  EXPECT_EQ(decoder.Reset(), ZORIK_OK);
  ASSERT_EQ(SendH264(kFakePicture, ZORIK_FRAME_KEY), ZORIK_OK);
  // A refused record of another codec does not change which core is drained.
  EXPECT_EQ(Send(ZORIK_CODEC_MPEG2, FakeUnit(), ZORIK_FRAME_OTHER, 176, 144),
            ZORIK_E_NEED_KEY_FRAME);
  EXPECT_EQ(decoder.Reset(), ZORIK_OK);
  // Counts both resets of this test: only the second one found a core.
  EXPECT_EQ(Fake().drained, 1);
}

}  // namespace
}  // namespace zorik::test
