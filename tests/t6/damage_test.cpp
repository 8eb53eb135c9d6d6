// Damaged and hostile streams: each is refused or marked damaged, and none crashes, hangs or
// reports success for a picture it did not decode.
#include <random>

#include "t6/player.h"

namespace zorik {
namespace {

using namespace test;

const Bytes kHeaders = MakeSps(SpsFields{}) + MakePps();
const Bytes kIdr = kHeaders + MakeIntraSlice(4);

Bytes WithSliceType(uint32_t type) { return MakeIntraSlice(4, 1, false, 0, type); }

// A unit with an authentication trailer whose length byte claims more than the unit holds.
Bytes ShortTrailerUnit() {
  BitWriter w;
  w.Put(200, 8).Put(0x80, 8);
  return Nal(9, w, 1);
}

Bytes OverlongSpsId() {
  BitWriter w;
  w.Put(0x42, 8).Put(0, 8).Put(0, 20).Put(1, 1).Put(0, 20);
  w.Put(0, 2).Ue(0).Ue(0).Ue(1).Ue(1).Flag(true).Flag(false).Flag(false).Flag(false).TrailingBits();
  return Nal(7, w);
}

Bytes Truncated(Bytes unit, size_t keep) {
  unit.resize(keep);
  return unit;
}

struct Call {
  Bytes bytes;
  CodecResult result;
};

const struct {
  const char* reason;
  std::vector<Call> calls;
} kCases[] = {
    {"a slice before the first IDR slice",
     {{kHeaders + MakeIntraSlice(4, 0, false), CODEC_E_DAMAGED}}},
    {"an enhancement slice in a single-layer stream",
     {{kIdr + Nal(3, BitWriter().Ue(0)), CODEC_E_STREAM}}},
    {"a B slice type, after which the pictures do not rotate",
     {{kIdr, CODEC_OK}, {WithSliceType(1), CODEC_E_DAMAGED}, {MakeSkippedSlice(4, 2), CODEC_OK}}},
    {"a first macroblock beyond the picture",
     {{kHeaders + MakeIntraSlice(4, 0, true, 4), CODEC_E_DAMAGED}}},
    {"a picture parameter set of an unknown sequence",
     {{kHeaders + MakePps(1, 5) + MakeIntraSlice(4), CODEC_E_DAMAGED}}},
    {"a slice cut inside its macroblocks", {{Truncated(kIdr, kIdr.size() - 2), CODEC_E_DAMAGED}}},
    {"a unit too short for its trailer", {{kIdr + ShortTrailerUnit(), CODEC_E_DAMAGED}}},
    {"an Exp-Golomb code of 20 leading zeros", {{kIdr + OverlongSpsId(), CODEC_E_DAMAGED}}},
    {"a sequence of another coded size",
     {{kIdr + MakeSps(SpsFields{.widthInMbs = 3}), CODEC_E_DAMAGED}}},
    {"no start code", {{Bytes{1, 2, 3, 4, 5}, CODEC_E_UNSUPPORTED}}},
    {"parameter sets alone rotate nothing",
     {{kIdr, CODEC_OK}, {kHeaders, CODEC_E_DAMAGED}, {MakeSkippedSlice(4, 1), CODEC_OK}}},
};

TEST(T6Damage, EachCallIsRefusedOrDamaged) {
  for (const auto& c : kCases) {
    Player player;
    std::string first;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const Player::Result result = player.Decode(c.calls[i].bytes);
      EXPECT_EQ(result.code, c.calls[i].result) << c.reason << ", call " << i;
      if (i == 0) first = result.picture;
      // The last call of the rotation cases repeats the intra picture exactly.
      if (i == 2) {
        EXPECT_EQ(result.picture, first) << c.reason;
      }
    }
  }
}

TEST(T6Damage, TwoLayerStreamsNeedTheirBase) {
  uint32_t twoLayer = 1;
  CoreMemory memory(64, 64, &twoLayer);
  ASSERT_EQ(memory.Create(T6Dec_GetMemSize, T6Dec_Create), CODEC_OK);
  const Bytes headers = MakeSps(SpsFields{.twoLayer = true}) + MakePps();
  BitWriter enhancement;
  enhancement.Ue(0).Put(0, 8).Ue(0).Ue(0).Ue(2);
  for (int i = 0; i < 16; ++i) enhancement.Ue(2).Flag(false).Put(15, 4);
  enhancement.TrailingBits();
  const auto decode = [&](const Bytes& unit) {
    CodecDecodeIo io = memory.MakeIo(unit);
    T6ExtensionInfo extension{};
    return T6Dec_Decode(memory.handle, &io, &extension);
  };
  ASSERT_EQ(decode(headers + MakeIntraSlice(4) + Nal(4, enhancement)), CODEC_OK) << "both layers";
  const struct {
    const char* reason;
    Bytes unit;
  } kUnits[] = {
      {"an enhancement picture without its base", Nal(4, enhancement)},
      {"a base picture alone", MakeIntraSlice(4)},
      {"a sequence of one layer in a two-layer instance",
       MakeIntraSlice(4) + MakeSps(SpsFields{.widthInMbs = 4, .heightInMbs = 4}) +
           Nal(4, enhancement)},
  };
  for (const auto& c : kUnits) EXPECT_EQ(decode(c.unit), CODEC_E_DAMAGED) << c.reason;
}

// Streams of every tool with flipped bits, cuts and repeats must neither crash nor hang.
TEST(T6Damage, MutatedStreamsAreSurvived) {
  const char* const kNames[] = {
      "30-arithmetic-inter-residual", "42-arithmetic-two-layers", "70-two-layers-base-fields-first",
      "19-vlc-regions-uncoded-background", "76-arithmetic-long-bin-strings"};
  std::minstd_rand random(7);
  for (const char* name : kNames) {
    const StreamTable stream = LoadStream(name);
    for (int round = 0; round < 12; ++round) {
      Player player;
      for (size_t call = 0; call < stream.calls.size(); ++call) {
        Bytes bytes = stream.CallBytes(call);
        const int flips = static_cast<int>(random() % 6);
        for (int i = 0; i < flips && !bytes.empty(); ++i)
          bytes[random() % bytes.size()] ^= 1 << random() % 8;
        if (random() % 4 == 0) bytes.resize(random() % (bytes.size() + 1));
        player.Decode(bytes);
      }
    }
  }
}

// A key frame does not end what a lost call costs. Each case plays a stream with one call lost
// and names the calls after the next key frame that differ from the clean play and those that
// do not.
class T6LossPastAKeyFrame : public testing::Test {
 protected:
  // The pictures (or "none") of every call, with the call `lost` left out.
  static std::vector<std::string> Play(const std::vector<Bytes>& calls, size_t lost) {
    Player player;
    std::vector<std::string> pictures;
    for (size_t i = 0; i < calls.size(); ++i) {
      pictures.push_back(i == lost ? "lost" : player.Decode(calls[i]).picture);
    }
    return pictures;
  }
};

// The P pictures of this stream predict from the picture two before them, across the key frame
// of call 4: losing call 3 spoils calls 5, 7 and 9, while the chain of 4, 6, 8 and 10 is exact.
TEST_F(T6LossPastAKeyFrame, APictureMayPredictFromTheOneBeforeTheKeyFrame) {
  const StreamTable stream = LoadStream("60-fields-intra-typed-bottom");
  std::vector<Bytes> calls;
  for (size_t i = 0; i < stream.calls.size(); ++i) calls.push_back(stream.CallBytes(i));
  ASSERT_EQ(calls.size(), 11u);
  ASSERT_EQ(stream.calls[4].frameType, 4097u) << "the key frame";
  const std::vector<std::string> clean = Play(calls, calls.size());
  const std::vector<std::string> lossy = Play(calls, 3);
  for (size_t i = 4; i < calls.size(); ++i) {
    EXPECT_EQ(lossy[i] == clean[i], i % 2 == 0) << "call " << i;
  }
}

// A picture parameter set that only the lost call carried stays lost: the key frame after it is
// read with the set's earlier content, here without the loop-filter flag that its slice carries.
TEST_F(T6LossPastAKeyFrame, AParameterSetOfTheLostCallStaysLost) {
  BitWriter filtered;  // set 0 again, with the loop filter on
  filtered.Ue(0).Ue(0).Flag(false).Put(26, 6).Flag(true).Flag(false).Flag(false).TrailingBits();
  const auto filteredIntraSlice = [](uint32_t frameNumber, bool idr) {
    BitWriter w;
    w.Ue(0).Put(frameNumber, 8);
    if (idr) w.Ue(0);
    w.Ue(0).Ue(2).Flag(false);  // first macroblock, I slice, no filter offsets
    for (int i = 0; i < 4; ++i) w.Ue(2).Put(15, 4);
    w.TrailingBits();
    return Nal(idr ? 2 : 1, w);
  };
  const std::vector<Bytes> calls = {
      kIdr,
      Nal(8, filtered) + filteredIntraSlice(1, false),
      filteredIntraSlice(2, true),
      filteredIntraSlice(3, false),
  };
  const std::vector<std::string> clean = Play(calls, calls.size());
  for (const std::string& picture : clean) ASSERT_NE(picture, "none");
  const std::vector<std::string> lossy = Play(calls, 1);
  EXPECT_NE(lossy[2], clean[2]) << "the key frame";
  EXPECT_NE(lossy[3], clean[3]) << "the call after it";
}

}  // namespace
}  // namespace zorik
