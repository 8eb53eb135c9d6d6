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

}  // namespace
}  // namespace zorik
