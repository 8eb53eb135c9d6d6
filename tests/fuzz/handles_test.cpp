// Sixteen handles of mixed codecs on sixteen host threads, each created, reset, reconfigured and
// deleted with pictures in flight, must each give the stream's known pictures.
#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/stream_table.h"
#include "zorik/zorik.h"

namespace {

using zorik::test::Crc32;

// A stream of tests/data with its calls and the CRC of each call's picture.
struct Stream {
  int32_t codecType = 0;
  uint16_t width = 0, height = 0;
  uint32_t cropFlag = 0;
  std::vector<std::vector<uint8_t>> calls;
  std::vector<uint32_t> frameTypes;
  std::vector<uint32_t> crcs;
};

Stream Load(const std::string& name) {
  const zorik::test::StreamTable table =
      zorik::test::LoadStreamTable(std::string(ZORIK_TEST_DATA) + "/" + name);
  EXPECT_FALSE(table.calls.empty()) << name;
  Stream stream;
  stream.codecType = static_cast<int32_t>(table.codec);
  stream.width = static_cast<uint16_t>(table.width);
  stream.height = static_cast<uint16_t>(table.height);
  stream.cropFlag = table.crop;
  for (size_t i = 0; i < table.calls.size(); ++i) {
    stream.calls.push_back(table.CallBytes(i));
    stream.frameTypes.push_back(table.calls[i].frameType);
    stream.crcs.push_back(table.calls[i].crc);
  }
  return stream;
}

class Collector final : public Tenvo::IZRDecodeSink {
 public:
  void OnStatus(uint32_t) override {}
  void OnIdle() override {}
  void OnPicture(const ZorikOutputFrame* output, const ZorikInputFrame*) override {
    std::lock_guard lock(mutex_);
    for (uint32_t i = 0; i < output->pictureCount; ++i) {
      crcs_.push_back(Crc32(output->pictures[i].data, output->pictures[i].size));
    }
  }
  std::vector<uint32_t> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(crcs_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> crcs_;
};

// One host thread's handle, which plays its stream in several ways.
class Player {
 public:
  Player(const Stream& stream, uint32_t threads) : stream_(stream), threads_(threads) {}

  // Returns a description of the first fault, or an empty string.
  std::string Play(int rounds) {
    for (int round = 0; round < rounds; ++round) {
      void* handle = Zorik_New();
      if (!handle) return "no handle";
      Configure(handle, 0);
      // Whole, then on through a reset and a reconfiguration halfway, then cut off in flight.
      std::string fault = Check(Decode(handle, 0, stream_.calls.size()), "whole");
      if (fault.empty()) {
        const size_t half = stream_.calls.size() / 2;
        std::vector<uint32_t> crcs = Decode(handle, 0, half);
        Zorik_ResetModule(handle);
        Configure(handle, 1);
        const std::vector<uint32_t> rest = Decode(handle, half, stream_.calls.size());
        crcs.insert(crcs.end(), rest.begin(), rest.end());
        fault = Check(crcs, "reset and reconfigured halfway");
      }
      if (fault.empty()) Decode(handle, 0, 3, /*drain=*/false);
      Zorik_Delete(handle);
      collector_.Take();
      if (!fault.empty()) return fault;
    }
    return {};
  }

 private:
  void Configure(void* handle, uint32_t emitDamaged) {
    const ZorikConfig config{.threads = threads_,
                             .emitDamaged = emitDamaged,
                             .cropFlag = stream_.cropFlag,
                             .sink = &collector_};
    Zorik_SetConfig(handle, &config);
  }

  std::vector<uint32_t> Decode(void* handle, size_t first, size_t end, bool drain = true) {
    std::vector<uint32_t> crcs;
    for (size_t i = first; i < std::min(end, stream_.calls.size()); ++i) {
      ZorikInputFrame input{};
      input.data = stream_.calls[i].data();
      input.length = static_cast<uint32_t>(stream_.calls[i].size());
      input.codecType = stream_.codecType;
      input.frameType = stream_.frameTypes[i];
      input.width = stream_.width;
      input.height = stream_.height;
      ZorikOutputFrame output{};
      int32_t result;
      while ((result = Zorik_DecodeFrame(handle, &input, &output)) == ZORIK_E_BUSY) {
        std::this_thread::yield();
      }
      if (result == ZORIK_OK && threads_ == 1) {
        for (uint32_t p = 0; p < output.pictureCount; ++p) {
          crcs.push_back(Crc32(output.pictures[p].data, output.pictures[p].size));
        }
      }
    }
    if (threads_ > 1 && drain) {
      Zorik_ResetModule(handle);
      crcs = collector_.Take();
    }
    return crcs;
  }

  std::string Check(const std::vector<uint32_t>& crcs, const char* how) const {
    if (crcs == stream_.crcs) return {};
    std::ostringstream text;
    text << how << ": " << crcs.size() << " pictures of " << stream_.crcs.size();
    for (size_t i = 0; i < std::min(crcs.size(), stream_.crcs.size()); ++i) {
      if (crcs[i] != stream_.crcs[i]) {
        text << ", picture " << i << " differs";
        break;
      }
    }
    return text.str();
  }

  const Stream& stream_;
  const uint32_t threads_;
  Collector collector_;
};

TEST(Handles, SixteenMixedHandlesOnSixteenThreadsGiveTheirPictures) {
  struct Choice {
    const char* stream;
    uint32_t threads;
  };
  const Choice kChoices[] = {
      {"hevc/encoder-03-p", 1},          {"hevc/encoder-03-p", 2},
      {"hevc/crafted-26-wavefronts", 3}, {"hevc/encoder-17-smallest", 1},
      {"privavc/bilinear", 1},           {"privavc/four-tap", 1},
      {"t6/01-vlc-intra-8x8", 1},        {"t6/10-vlc-two-references", 1},
  };
  std::vector<Stream> streams;
  for (const Choice& choice : kChoices) {
    streams.push_back(Load(choice.stream));
    ASSERT_FALSE(streams.back().calls.empty()) << choice.stream;
  }
  constexpr int kHandles = 16;
  std::vector<std::string> faults(kHandles);
  std::vector<std::thread> hosts;
  for (int i = 0; i < kHandles; ++i) {
    const int choice = i % std::size(kChoices);
    hosts.emplace_back([&, i, choice] {
      faults[i] = Player(streams[choice], kChoices[choice].threads).Play(/*rounds=*/3);
    });
  }
  for (std::thread& host : hosts) host.join();
  for (int i = 0; i < kHandles; ++i) {
    EXPECT_EQ(faults[i], "") << kChoices[i % std::size(kChoices)].stream << " on "
                             << kChoices[i % std::size(kChoices)].threads << " threads";
  }
}

}  // namespace
