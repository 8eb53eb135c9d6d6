// Sixteen handles of all seven codecs on sixteen host threads, each created, reset, reconfigured
// (also to another thread count) and deleted with pictures in flight, must each give the stream's
// known pictures.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/stream_table.h"
#include "zorik/zorik.h"

namespace {

using zorik::test::Crc32;

// A stream of tests/data with its calls and the CRC of each call's picture. Where the list gives
// a tolerance instead of exact pictures, the CRCs are those of the stream decoded alone.
struct Stream {
  int32_t codecType = 0;
  uint16_t width = 0, height = 0;
  uint32_t cropFlag = 0;
  bool exact = true;
  std::vector<std::vector<uint8_t>> calls;
  std::vector<uint32_t> frameTypes;
  std::vector<uint32_t> crcs;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A list that gives only the call lengths (as those of MPEG-2 do) makes the first call a key frame
// and has the pictures compared with the stream decoded alone.
Stream Load(const std::string& name, int32_t codecType = 0) {
  const zorik::test::StreamTable table =
      zorik::test::LoadStreamTable(std::string(ZORIK_TEST_DATA) + "/" + name);
  EXPECT_FALSE(table.calls.empty()) << name;
  Stream stream;
  stream.codecType = table.codec ? static_cast<int32_t>(table.codec) : codecType;
  stream.width = static_cast<uint16_t>(table.width);
  stream.height = static_cast<uint16_t>(table.height);
  stream.cropFlag = table.crop;
  stream.exact = table.maxDifference == 0;
  for (size_t i = 0; i < table.calls.size(); ++i) {
    const zorik::test::StreamCall& call = table.calls[i];
    stream.calls.push_back(table.CallBytes(i));
    stream.frameTypes.push_back(call.frameType ? call.frameType
                                : i == 0       ? ZORIK_FRAME_KEY
                                               : ZORIK_FRAME_OTHER);
    stream.crcs.push_back(call.crc);
    if (call.frameType == 0) stream.exact = false;
  }
  return stream;
}

// JPEG pictures of several sizes and layouts, one a call (the front takes none below 64 x 64).
Stream LoadPictures(std::initializer_list<const char*> names) {
  Stream stream;
  stream.codecType = ZORIK_CODEC_JPEG;
  stream.exact = false;
  for (const char* name : names) {
    stream.calls.push_back(ReadFile(std::string(ZORIK_TEST_DATA) + "/" + name));
    stream.frameTypes.push_back(ZORIK_FRAME_KEY);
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

  // The pictures of the stream played once on a new handle.
  std::vector<uint32_t> PlayOnce() {
    void* handle = Zorik_New();
    if (!handle) return {};
    Configure(handle, threads_, 0);
    std::vector<uint32_t> crcs = Decode(handle, 0, stream_.calls.size());
    Zorik_Delete(handle);
    return crcs;
  }

  // Returns a description of the first fault, or an empty string.
  std::string Play(int rounds) {
    for (int round = 0; round < rounds; ++round) {
      void* handle = Zorik_New();
      if (!handle) return "no handle";
      Configure(handle, threads_, 0);
      std::string fault = Check(Decode(handle, 0, stream_.calls.size()), "whole");
      // On through a reset and a reconfiguration halfway.
      if (fault.empty()) {
        const size_t half = stream_.calls.size() / 2;
        std::vector<uint32_t> crcs = Decode(handle, 0, half);
        Zorik_ResetModule(handle);
        Configure(handle, threads_, 1);
        const std::vector<uint32_t> rest = Decode(handle, half, stream_.calls.size());
        crcs.insert(crcs.end(), rest.begin(), rest.end());
        fault = Check(crcs, "reset and reconfigured halfway");
      }
      // Another thread count while the pictures are in flight: those still in flight may be
      // dropped, the stream played again after it must come out whole.
      if (fault.empty()) {
        std::vector<uint32_t> crcs = Decode(handle, 0, stream_.calls.size(), /*drain=*/false);
        Configure(handle, OtherThreadCount(), 0);
        const std::vector<uint32_t> again = Decode(handle, 0, stream_.calls.size());
        crcs.insert(crcs.end(), again.begin(), again.end());
        fault = CheckDroppedThenWhole(crcs, "another thread count in flight");
        Configure(handle, threads_, 0);
      }
      // Deleted in flight.
      if (fault.empty()) Decode(handle, 0, 3, /*drain=*/false);
      Zorik_Delete(handle);
      collector_.Take();
      if (!fault.empty()) return fault;
    }
    return {};
  }

 private:
  uint32_t OtherThreadCount() const { return threads_ == 1 ? 2 : threads_ == 2 ? 4 : 2; }

  void Configure(void* handle, uint32_t threads, uint32_t emitDamaged) {
    const ZorikConfig config{.threads = threads,
                             .emitDamaged = emitDamaged,
                             .cropFlag = stream_.cropFlag,
                             .sink = &collector_};
    Zorik_SetConfig(handle, &config);
    threadsNow_ = threads;
  }

  // The pictures handed back by the calls, then with `drain` those that reached the sink.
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
      if (result == ZORIK_OK) {
        for (uint32_t p = 0; p < output.pictureCount; ++p) {
          crcs.push_back(Crc32(output.pictures[p].data, output.pictures[p].size));
        }
      }
    }
    if (drain) {
      if (threadsNow_ > 1) Zorik_ResetModule(handle);
      const std::vector<uint32_t> delivered = collector_.Take();
      crcs.insert(crcs.end(), delivered.begin(), delivered.end());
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

  // A leading part of the stream's pictures, then all of them.
  std::string CheckDroppedThenWhole(const std::vector<uint32_t>& crcs, const char* how) const {
    const std::vector<uint32_t>& all = stream_.crcs;
    if (crcs.size() >= all.size() && crcs.size() <= 2 * all.size()) {
      const size_t leading = crcs.size() - all.size();
      if (std::equal(all.begin(), all.begin() + leading, crcs.begin()) &&
          std::equal(all.begin(), all.end(), crcs.begin() + leading)) {
        return {};
      }
    }
    std::ostringstream text;
    text << how << ": " << crcs.size() << " pictures, not a leading part of the " << all.size()
         << " and then all of them";
    return text.str();
  }

  const Stream& stream_;
  const uint32_t threads_;
  uint32_t threadsNow_ = 0;
  Collector collector_;
};

TEST(Handles, SixteenMixedHandlesOnSixteenThreadsGiveTheirPictures) {
  struct Choice {
    const char* stream;
    uint32_t threads;
    int32_t codecType = 0;  // where the list does not give it
  };
  const Choice kChoices[] = {
      {"h264/04-p-cabac", 1},
      {"h264/05-b-spatial", 2},
      {"h264/02-hidden-modes", 4},
      {"hevc/encoder-03-p", 2},
      {"hevc/crafted-26-wavefronts", 3},
      {"hevc/encoder-17-smallest", 1},
      {"mpeg2/10-mixed-176x144", 1, ZORIK_CODEC_MPEG2},
      {"fuzz/mpeg4-p", 1},
      {"jpeg", 1},
      {"privavc/bilinear", 1},
      {"privavc/four-tap", 1},
      {"t6/01-vlc-intra-8x8", 1},
      {"t6/10-vlc-two-references", 1},
      {"h264/06-b-temporal-cavlc", 3},
      {"hevc/encoder-04-b-default", 4},
      {"t6/42-arithmetic-two-layers", 1},
  };
  constexpr int kHandles = 16;
  static_assert(std::size(kChoices) == kHandles);
  std::vector<Stream> streams;
  for (const Choice& choice : kChoices) {
    streams.push_back(
        std::string(choice.stream) == "jpeg"
            ? LoadPictures({"jpeg/hidden.jpg", "front/grey-641x481.jpg",
                            "jpeg/hidden-past-its-bytes.jpg", "jpeg/hidden-over-limit.jpg"})
            : Load(choice.stream, choice.codecType));
    Stream& stream = streams.back();
    ASSERT_FALSE(stream.calls.empty()) << choice.stream;
    // The stream alone on one thread gives the pictures that every handle must give.
    const std::vector<uint32_t> alone = Player(stream, 1).PlayOnce();
    if (stream.exact) {
      ASSERT_EQ(alone, stream.crcs) << choice.stream << " alone";
    } else {
      ASSERT_EQ(alone.size(), stream.calls.size()) << choice.stream << " alone";
      stream.crcs = alone;
    }
  }
  std::vector<std::string> faults(kHandles);
  std::vector<std::thread> hosts;
  for (int i = 0; i < kHandles; ++i) {
    hosts.emplace_back([&, i] { faults[i] = Player(streams[i], kChoices[i].threads).Play(3); });
  }
  for (std::thread& host : hosts) host.join();
  for (int i = 0; i < kHandles; ++i) {
    EXPECT_EQ(faults[i], "") << kChoices[i].stream << " on " << kChoices[i].threads << " threads";
  }
}

}  // namespace
