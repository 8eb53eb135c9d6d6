// With threads, a damaged unit costs only the pictures that depend on it: the key frame that
// follows at once, and every picture after it, come out exact.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/stream_table.h"
#include "zorik/zorik.h"

namespace zorik::test {
namespace {

// The CRC of each picture delivered, by the call that the host's reserved bytes name. A failure
// is reported only once the host has handed the key frame behind it over, so that the key frame
// is in flight when the library learns of the failure.
class CallSink : public Tenvo::IZRDecodeSink {
 public:
  void OnStatus(uint32_t status) override {
    std::unique_lock lock(mutex_);
    statuses_.push_back(status);
    if (armed) {
      keyHandedOver_.wait_for(lock, std::chrono::milliseconds(200), [&] { return keyHandedOver; });
    }
  }
  void OnIdle() override {}
  void OnPicture(const ZorikOutputFrame* output, const ZorikInputFrame* input) override {
    uint32_t call;
    std::memcpy(&call, input->reserved0, sizeof call);
    const ZorikPicture& picture = output->pictures[0];
    const std::lock_guard lock(mutex_);
    pictures_[call] = PictureText(picture.width, picture.height, Crc32(picture.data, picture.size));
  }

  std::map<uint32_t, std::string> Pictures() const {
    const std::lock_guard lock(mutex_);
    return pictures_;
  }

  std::vector<uint32_t> Statuses() const {
    const std::lock_guard lock(mutex_);
    return statuses_;
  }

  void Arm() {
    const std::lock_guard lock(mutex_);
    armed = true;
  }

  void KeyHandedOver() {
    {
      const std::lock_guard lock(mutex_);
      keyHandedOver = true;
    }
    keyHandedOver_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable keyHandedOver_;
  bool armed = false;  // from the damaged call on
  bool keyHandedOver = false;
  std::map<uint32_t, std::string> pictures_;
  std::vector<uint32_t> statuses_;
};

enum class Damage { kCutEnd, kFlipBits };

// The bytes of a call as a network or a disk might spoil them.
std::vector<uint8_t> Spoil(std::vector<uint8_t> bytes, Damage damage) {
  if (damage == Damage::kCutEnd) {
    bytes.resize(bytes.size() / 2);
  } else {
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4; ++i) bytes[i] ^= 0x5A;
  }
  return bytes;
}

struct Loss {
  const char* stream;
  uint32_t damaged;  // the call before a key frame
  Damage damage;
};

const Loss kLosses[] = {
    {"h264/01-intra-cavlc-unfiltered", 1, Damage::kCutEnd},
    {"h264/01-intra-cavlc-unfiltered", 1, Damage::kFlipBits},
    {"h264/40-lost-reference", 4, Damage::kCutEnd},
    {"hevc/encoder-01-intra-unfiltered", 1, Damage::kCutEnd},
    {"hevc/encoder-01-intra-unfiltered", 1, Damage::kFlipBits},
    {"hevc/encoder-40-lost-reference", 4, Damage::kFlipBits},
};

TEST(Recovery, AKeyFrameRightBehindADamagedUnitComesOnTwoThreads) {
  for (const Loss& loss : kLosses) {
    const StreamTable stream = LoadStreamTable(std::string(ZORIK_TEST_DATA "/") + loss.stream);
    ASSERT_GT(stream.calls.size(), loss.damaged + 1) << loss.stream;
    ASSERT_EQ(stream.calls[loss.damaged + 1].frameType, ZORIK_FRAME_KEY) << loss.stream;
    {
      SCOPED_TRACE(testing::Message()
                   << loss.stream << ", damage " << static_cast<int>(loss.damage));
      CallSink sink;
      void* handle = Zorik_New();
      const ZorikConfig config{.threads = 2, .cropFlag = stream.crop, .sink = &sink};
      ASSERT_EQ(Zorik_SetConfig(handle, &config), ZORIK_OK);
      for (uint32_t i = 0; i < stream.calls.size(); ++i) {
        std::vector<uint8_t> bytes = stream.CallBytes(i);
        if (i == loss.damaged) {
          bytes = Spoil(std::move(bytes), loss.damage);
          sink.Arm();
        }
        ZorikInputFrame input{};
        std::memcpy(input.reserved0, &i, sizeof i);
        input.data = bytes.data();
        input.length = static_cast<uint32_t>(bytes.size());
        input.codecType = static_cast<int32_t>(stream.codec);
        input.frameType = stream.calls[i].frameType;
        input.width = static_cast<uint16_t>(stream.width);
        input.height = static_cast<uint16_t>(stream.height);
        ZorikOutputFrame output{};
        int32_t result;
        // A full ring takes the unit again once a picture is out.
        while ((result = Zorik_DecodeFrame(handle, &input, &output)) == ZORIK_E_BUSY) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (i > loss.damaged) {
          EXPECT_EQ(result, ZORIK_OK) << "call " << i;
        }
        if (i == loss.damaged + 1) sink.KeyHandedOver();
      }
      Zorik_ResetModule(handle);
      EXPECT_FALSE(sink.Statuses().empty()) << "the damage went unseen";
      const std::map<uint32_t, std::string> pictures = sink.Pictures();
      for (uint32_t i = loss.damaged + 1; i < stream.calls.size(); ++i) {
        const auto found = pictures.find(i);
        EXPECT_EQ(found == pictures.end() ? "none" : found->second, stream.calls[i].Picture())
            << "call " << i;
      }
      Zorik_Delete(handle);
    }
  }
}

}  // namespace
}  // namespace zorik::test
