// Streams of every coding tool, played through the core with each kernel form.
#include "support/kernel_check.h"
#include "t6/player.h"

namespace zorik {
namespace {

using namespace test;

const char* const kStreams[] = {
    "01-vlc-intra-8x8",
    "02-vlc-intra-4x4",
    "06-vlc-partitions",
    "07-vlc-skips",
    "10-vlc-two-references",
    "15-vlc-fields",
    "19-vlc-regions-uncoded-background",
    "20-vlc-two-layers",
    "21-vlc-no-chroma",
    "23-arithmetic-intra-8x8",
    "28-arithmetic-partitions",
    "29-arithmetic-skips",
    "30-arithmetic-inter-residual",
    "33-arithmetic-coefficient-tables",
    "35-arithmetic-slices",
    "37-arithmetic-fields",
    "41-arithmetic-regions-uncoded-background",
    "42-arithmetic-two-layers",
    "44-arithmetic-chroma-format-3",
    "45-vectors-outside-the-picture",
    "46-frame-number-gaps-and-wrap",
    "55-bit-depths-9-10",
    "57-weighted-flag-changes-nothing",
    "60-fields-intra-typed-bottom",
    "61-fields-unflagged-bottom",
    "70-two-layers-base-fields-first",
    "75-chroma-format-3-arithmetic-chroma-blocks",
    "76-arithmetic-long-bin-strings",
    "77-extension-and-information-units",
    "78-skipped-and-unassigned-units",
    "79-trailers",
    "81-escape-bytes",
};

class Streams : public testing::TestWithParam<const char*> {};

TEST_P(Streams, DecodeExactlyWithEveryKernelForm) {
  const StreamTable stream = LoadStream(GetParam());
  ASSERT_FALSE(stream.calls.empty());
  for (const CpuFeatures cpu : {kCpuPortable, kCpuSse2}) {
    ScopedCpuFeatures features(cpu);
    Player player;
    for (size_t i = 0; i < stream.calls.size(); ++i) {
      const Player::Result result = player.Decode(stream.CallBytes(i));
      if (stream.calls[i].size == "any") continue;
      EXPECT_EQ(result.picture, stream.calls[i].Picture())
          << "call " << i << (cpu.sse2 ? ", SSE2" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(T6, Streams, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) c = std::isalnum(c) ? c : '_';
                           return "s" + name;
                         });

// A slice that decodes the rows of an earlier one again leaves its own samples. The call holds an
// intra picture of one stream, then one of another stream with the same parameter sets' sizes,
// both over the whole frame.
TEST(T6Streams, SliceDecodedAgainReplacesTheRows) {
  const StreamTable first = LoadStream("02-vlc-intra-4x4"), last = LoadStream("01-vlc-intra-8x8");
  ASSERT_FALSE(first.calls.empty());
  ASSERT_FALSE(last.calls.empty());
  ASSERT_NE(first.calls[0].Picture(), last.calls[0].Picture());
  std::vector<uint8_t> call = first.CallBytes(0);
  const std::vector<uint8_t> again = last.CallBytes(0);
  call.insert(call.end(), again.begin(), again.end());
  for (const CpuFeatures cpu : {kCpuPortable, kCpuSse2}) {
    ScopedCpuFeatures features(cpu);
    const uint32_t twoLayer = 0;
    CoreMemory memory(first.width, first.height, &twoLayer);
    ASSERT_EQ(memory.Create(T6Dec_GetMemSize, T6Dec_Create), CODEC_OK);
    CodecDecodeIo io = memory.MakeIo(call);
    T6ExtensionInfo extension{};
    // Twice the macroblocks of a frame: damaged, and written out all the same.
    EXPECT_EQ(T6Dec_Decode(memory.handle, &io, &extension), CODEC_E_DAMAGED);
    EXPECT_EQ(Player::PictureOf(io), last.calls[0].Picture()) << (cpu.sse2 ? "SSE2" : "portable");
  }
}

}  // namespace
}  // namespace zorik
