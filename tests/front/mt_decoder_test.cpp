// The ring of the threaded decoder object, with a fake core whose worker calls back.
#include "front/mt_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "fake_core.h"
#include "recording_sink.h"
#include "support/unit_record.h"

namespace zorik::test {
namespace {

using Tenvo::CZRKMTDecode;

constexpr uint16_t kWidth = 176, kHeight = 144;

class MtDecoder : public testing::Test {
 public:
  MtDecoder() { ResetFake(); }

  void Configure(uint32_t threads, uint32_t cropFlag = 0) {
    ZorikConfig config{.threads = threads, .cropFlag = cropFlag, .sink = &sink};
    ASSERT_EQ(decoder.SetConfig(&config), ZORIK_OK);
  }

  int32_t Send(const std::vector<uint8_t>& bytes, uint32_t frameType = ZORIK_FRAME_OTHER,
               uint16_t width = kWidth, uint16_t height = kHeight) {
    ZorikInputFrame input = UnitRecord(bytes, ZORIK_CODEC_H264, frameType, width, height);
    std::memcpy(input.reserved0, "host", 4);
    ZorikOutputFrame output{};
    output.pictureCount = 9;
    const int32_t result = decoder.Decode(&input, &output);
    if (result == ZORIK_OK) {
      EXPECT_EQ(output.pictureCount, 0u);
    }
    return result;
  }

  int32_t SendKey(uint8_t command = kFakePicture, uint8_t refs = 1, uint16_t width = kWidth,
                  uint16_t height = kHeight) {
    return Send(FakeKeyUnit(width, height, refs, command), ZORIK_FRAME_KEY, width, height);
  }

  // The first sample of every picture delivered, which names the command that made it.
  std::vector<uint8_t> Delivered() const {
    std::vector<uint8_t> firsts;
    for (const DeliveredPicture& picture : sink.Pictures()) firsts.push_back(picture.samples[0]);
    return firsts;
  }

  // Releases held units a little later, from another thread.
  std::thread ReleaseSoon() {
    return std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      Fake().Release();
    });
  }

  RecordingSink sink;
  CZRKMTDecode decoder{FindFakeCodec};
};

TEST_F(MtDecoder, RingHoldsThreeOrSixUnits) {
  for (const auto& [threads, slots] : {std::pair{4u, 3u}, {5u, 6u}, {8u, 6u}}) {
    ResetFake();
    CZRKMTDecode ring(FindFakeCodec);
    RecordingSink held;
    ZorikConfig config{.threads = threads, .sink = &held};
    ASSERT_EQ(ring.SetConfig(&config), ZORIK_OK);
    ZorikOutputFrame output{};
    std::vector<uint8_t> key = FakeKeyUnit(kWidth, kHeight, 1, kFakeHold);
    ZorikInputFrame input = UnitRecord(key, ZORIK_CODEC_H264, ZORIK_FRAME_KEY, kWidth, kHeight);
    for (uint32_t i = 0; i < slots; ++i) {
      EXPECT_EQ(ring.Decode(&input, &output), ZORIK_OK) << threads << " threads, unit " << i;
      input.frameType = ZORIK_FRAME_OTHER;
    }
    EXPECT_EQ(ring.Decode(&input, &output), ZORIK_E_BUSY) << threads;
    EXPECT_EQ(ring.SlotCount(), slots);
    EXPECT_EQ(Fake().lastThreads, threads);
    Fake().Release();
    EXPECT_EQ(ring.Reset(), ZORIK_OK);
    EXPECT_EQ(held.Pictures().size(), slots);
    EXPECT_EQ(ring.Decode(&input, &output), ZORIK_OK);
    ring.Reset();
  }
}

TEST_F(MtDecoder, DeliversInOrderWithTheHostsRecord) {
  Configure(2);
  ASSERT_EQ(SendKey(), ZORIK_OK);
  for (const uint8_t command : {kFakeFieldPair, kFakePicture})
    ASSERT_EQ(Send(FakeUnit(command)), 0);
  decoder.Reset();
  EXPECT_EQ(Delivered(), (std::vector<uint8_t>{kFakePicture, kFakeFieldPair, kFakePicture}));
  for (const DeliveredPicture& picture : sink.Pictures()) {
    EXPECT_EQ(picture.picture.width, kWidth);
    EXPECT_EQ(picture.picture.height, kHeight);
    EXPECT_EQ(picture.picture.size, kWidth * kHeight * 3 / 2);
    EXPECT_EQ(picture.samples[kWidth * kHeight], picture.samples[0] + 1) << "Cr packed behind Y";
    EXPECT_EQ(picture.samples[kWidth * kHeight * 5 / 4], picture.samples[0] + 2);
    // The record comes back with the host's bytes and a copy of the unit as the host gave it,
    // although the core rewrote its own.
    EXPECT_EQ(std::memcmp(picture.input.reserved0, "host", 4), 0);
    EXPECT_EQ(picture.input.length, 6u);
    EXPECT_EQ(picture.inputBytes[0], picture.samples[0]);
    EXPECT_NE(picture.inputBytes[1], 0xEE);
  }
  EXPECT_GE(sink.Idles(), 1);
}

TEST_F(MtDecoder, CallbacksThatOvertakeTheSubmitKeepTheRingExact) {
  Configure(2);
  Fake().callBackEarly = true;
  ASSERT_EQ(SendKey(), ZORIK_OK);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Send(FakeUnit()), ZORIK_OK) << i;
  decoder.Reset();
  EXPECT_EQ(sink.Pictures().size(), 21u);
  EXPECT_GE(sink.Idles(), 21);
}

// A sink may reset the decoder while it receives a picture: the units in flight still arrive,
// and the ring stays exact.
TEST_F(MtDecoder, ResetFromTheSinkLeavesTheUnitsInFlight) {
  struct ResettingSink : RecordingSink {
    CZRKMTDecode* decoder = nullptr;
    void OnPicture(const ZorikOutputFrame* output, const ZorikInputFrame* input) override {
      RecordingSink::OnPicture(output, input);
      EXPECT_EQ(decoder->Reset(), ZORIK_OK);
    }
  } resetting;
  resetting.decoder = &decoder;
  ZorikConfig config{.threads = 2, .sink = &resetting};
  ASSERT_EQ(decoder.SetConfig(&config), ZORIK_OK);
  ASSERT_EQ(SendKey(), ZORIK_OK);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Send(FakeUnit()), ZORIK_OK) << i;
  decoder.Reset();
  EXPECT_EQ(resetting.Pictures().size(), 3u);
  EXPECT_EQ(Send(FakeUnit()), ZORIK_OK);
  decoder.Reset();
  EXPECT_EQ(resetting.Pictures().size(), 4u);
}

TEST_F(MtDecoder, AStreamErrorOnAFullRingDoesNotBlockInput) {
  Configure(2);
  ASSERT_EQ(SendKey(kFakeHold), ZORIK_OK);
  ASSERT_EQ(Send(FakeUnit(kFakeStreamError)), ZORIK_OK);
  ASSERT_EQ(Send(FakeUnit()), ZORIK_OK);
  EXPECT_EQ(Send(FakeUnit()), ZORIK_E_BUSY);
  Fake().Release();
  decoder.Reset();
  // The picture behind the error comes, and the slot of each is free again.
  EXPECT_EQ(Delivered(), (std::vector<uint8_t>{kFakeHold, kFakePicture}));
  EXPECT_EQ(sink.Statuses(), std::vector<uint32_t>{CODEC_E_STREAM});
  // The core goes on until the next key frame, which gets a new one.
  EXPECT_EQ(Send(FakeUnit()), ZORIK_OK);
  EXPECT_EQ(SendKey(), ZORIK_OK);
  decoder.Reset();
  EXPECT_EQ(Fake().created, 2);
  EXPECT_EQ(sink.Pictures().size(), 4u);
}

// The units handed over behind a failed one are not lost for it: a key frame among them starts
// the stream again, in the core that failed where it goes on, else in a new one.
TEST_F(MtDecoder, AKeyFrameInFlightBehindAFailureStartsTheStreamAgain) {
  const struct {
    const char* why;
    uint8_t failure;
    int cores;
  } kCases[] = {
      {"the core goes on", kFakeStreamError, 1},
      {"the core refuses all after it", kFakeDamaged, 2},
  };
  for (const auto& c : kCases) {
    ResetFake();
    CZRKMTDecode ring(FindFakeCodec);
    RecordingSink seen;
    ZorikConfig config{.threads = 2, .sink = &seen};
    ASSERT_EQ(ring.SetConfig(&config), ZORIK_OK);
    ZorikOutputFrame output{};
    const auto send = [&](const std::vector<uint8_t>& bytes, uint32_t frameType) {
      const ZorikInputFrame input = UnitRecord(bytes, ZORIK_CODEC_H264, frameType, kWidth, kHeight);
      return ring.Decode(&input, &output);
    };
    // The failure is known only once the key frame behind it has been handed over.
    ASSERT_EQ(send(FakeKeyUnit(kWidth, kHeight, 1, kFakeHold), ZORIK_FRAME_KEY), ZORIK_OK);
    ASSERT_EQ(send(FakeUnit(c.failure), ZORIK_FRAME_OTHER), ZORIK_OK);
    ASSERT_EQ(send(FakeKeyUnit(kWidth, kHeight), ZORIK_FRAME_KEY), ZORIK_OK);
    Fake().Release();
    ring.Reset();
    EXPECT_EQ(send(FakeUnit(kFakeFieldPair), ZORIK_FRAME_OTHER), ZORIK_OK) << c.why;
    EXPECT_EQ(send(FakeUnit(), ZORIK_FRAME_OTHER), ZORIK_OK) << c.why;
    ring.Reset();
    std::vector<uint8_t> delivered;
    for (const DeliveredPicture& picture : seen.Pictures()) delivered.push_back(picture.samples[0]);
    EXPECT_EQ(delivered,
              (std::vector<uint8_t>{kFakeHold, kFakePicture, kFakeFieldPair, kFakePicture}))
        << c.why;
    // A key frame handed to a new core again tells the host nothing more.
    EXPECT_EQ(seen.Statuses().size(), 1u) << c.why;
    EXPECT_EQ(Fake().created, c.cores) << c.why;
  }
}

TEST_F(MtDecoder, ALatchedCoreIsRebuiltByTheNextKeyFrame) {
  Configure(2);
  ASSERT_EQ(SendKey(), ZORIK_OK);
  ASSERT_EQ(Send(FakeUnit(kFakeDamaged)), ZORIK_OK);
  decoder.Reset();
  // The core refuses everything now; a key frame gets a new one in the same call.
  EXPECT_EQ(SendKey(), ZORIK_OK);
  decoder.Reset();
  EXPECT_EQ(Fake().created, 2);
  EXPECT_EQ(Delivered(), (std::vector<uint8_t>{kFakePicture, kFakePicture}));

  ASSERT_EQ(Send(FakeUnit(kFakeDamaged)), ZORIK_OK);
  decoder.Reset();
  EXPECT_EQ(Send(FakeUnit()), ZORIK_E_CODEC_REFUSED);
  EXPECT_EQ(Send(FakeUnit()), ZORIK_E_NEED_KEY_FRAME);
  EXPECT_EQ(SendKey(), ZORIK_OK);
  decoder.Reset();
  EXPECT_EQ(sink.Pictures().size(), 3u);
}

TEST_F(MtDecoder, ChangesWaitForThePicturesInFlight) {
  const struct {
    const char* why;
    void (*change)(MtDecoder&);
  } kChanges[] = {
      {"thread count", [](MtDecoder& t) { t.Configure(3); }},
      {"more references", [](MtDecoder& t) { EXPECT_EQ(t.SendKey(kFakePicture, 4), ZORIK_OK); }},
      {"new size", [](MtDecoder& t) { EXPECT_EQ(t.SendKey(kFakePicture, 1, 352, 288), ZORIK_OK); }},
  };
  for (const auto& c : kChanges) {
    ResetFake();
    MtDecoder& t = *this;
    Configure(2);
    ASSERT_EQ(SendKey(), ZORIK_OK);
    decoder.Reset();
    const size_t before = sink.Pictures().size();
    ASSERT_EQ(Send(FakeUnit(kFakeHold)), ZORIK_OK);
    ASSERT_EQ(Send(FakeUnit()), ZORIK_OK);
    std::thread release = ReleaseSoon();
    c.change(t);
    release.join();
    // Both units in flight were delivered before the core went.
    const std::vector<DeliveredPicture> pictures = sink.Pictures();
    ASSERT_GE(pictures.size(), before + 2) << c.why;
    EXPECT_EQ(pictures[before].samples[0], kFakeHold) << c.why;
    EXPECT_EQ(pictures[before + 1].samples[0], kFakePicture) << c.why;
    decoder.Reset();
  }
}

TEST_F(MtDecoder, RecordsAndConfigurationsOutOfRange) {
  Configure(2);
  EXPECT_EQ(SendKey(kFakePicture, 1, 95, 64), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(SendKey(kFakePicture, 1, 96, 63), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(SendKey(kFakePicture, 1, 96, 64), ZORIK_OK);
  EXPECT_EQ(Send(FakeUnit(), 4105, 96, 64), ZORIK_E_INVALID_ARG);
  decoder.Reset();
  ZorikConfig config{.threads = 0, .sink = &sink};
  EXPECT_EQ(decoder.SetConfig(&config), ZORIK_E_INVALID_ARG);
  config = {.threads = 2};
  EXPECT_EQ(decoder.SetConfig(&config), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(decoder.SetConfig(nullptr), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(decoder.Decode(nullptr, nullptr), ZORIK_E_INVALID_ARG);
}

TEST_F(MtDecoder, CropsToTheDisplayHeight) {
  Configure(2, /*cropFlag=*/1);
  ASSERT_EQ(Send(FakeKeyUnit(1920, 1088), ZORIK_FRAME_KEY, 1920, 1080), ZORIK_OK);
  decoder.Reset();
  const std::vector<DeliveredPicture> pictures = sink.Pictures();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].picture.height, 1080u);
  EXPECT_EQ(pictures[0].samples[1920 * 1080], kFakePicture + 1);
  EXPECT_EQ(pictures[0].samples[1920 * 1080 * 5 / 4], kFakePicture + 2);
}

}  // namespace
}  // namespace zorik::test
