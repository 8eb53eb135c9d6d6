// The core's four operations: sizes, argument checks, the stream probe and the extension records.
#include <algorithm>
#include <vector>

#include "t6/player.h"

namespace zorik {
namespace {

using namespace test;

// Checks the four T6Dec entry points as a caller sees them, on units packed bit by bit.
// T6Dec_GetMemSize fills in a block size, T6Dec_Create turns a block of that size into a handle
// and T6Dec_Decode needs that handle, so the tests keep this order; T6Dec_GetStreamInfo needs no
// handle and reads a bare payload. The last two tests leave these calls to Player and compare the
// records and pictures that come out.
Bytes StreamInfoPayload(bool timing, uint32_t tick, uint32_t scale, bool twoLayer, bool badVui) {
  BitWriter w;
  w.Put(0x42, 8).Put(0, 8).Ue(0).Put(1, 2).Ue(0).Ue(0).Ue(4).Ue(2);  // 80 x 48
  w.Flag(false).Flag(false).Flag(twoLayer).Flag(true);
  w.Flag(timing);
  if (timing) w.Put(tick, 32).Put(scale, 32).Flag(false);
  w.Flag(badVui).Ue(0).TrailingBits();
  return w.Data();
}

TEST(T6Interface, StreamInfo) {
  // The last case expects what a signed division gives: the operands read as -2^31 and -1, whose
  // quotient 2^31 is one more than an int32_t holds. An unsigned division would give 0.
  const struct {
    const char* reason;
    Bytes payload;
    uint32_t result, width, height, frameRate;
  } kCases[] = {
      {"time scale 50 over tick length 2", StreamInfoPayload(true, 2, 50, false, false), 1, 80, 48,
       25},
      {"no timing", StreamInfoPayload(false, 0, 0, false, false), 1, 80, 48, 0},
      {"a zero tick length", StreamInfoPayload(true, 0, 50, false, false), 1, 80, 48, 0},
      {"two layers double the base size", StreamInfoPayload(false, 0, 0, true, false), 1, 160, 96,
       0},
      {"the VUI's second flag", StreamInfoPayload(false, 0, 0, false, true), 0, 80, 48, 0},
      {"the one quotient beyond 32 bits",
       StreamInfoPayload(true, UINT32_MAX, 1u << 31, false, false), 1, 80, 48, 1u << 31},
  };
  for (const auto& c : kCases) {
    T6StreamInfoExt ext{};
    CodecStreamInfo info;
    info.ext = &ext;
    EXPECT_EQ(T6Dec_GetStreamInfo(c.payload.data(), static_cast<uint32_t>(c.payload.size()), &info),
              c.result)
        << c.reason;
    // The size is compared after a failure too: the case with result 0 still expects 80 x 48, so
    // it must be stored before the VUI is refused.
    EXPECT_EQ(info.width, c.width) << c.reason;
    EXPECT_EQ(info.height, c.height) << c.reason;
    EXPECT_EQ(ext.frameRate, c.frameRate) << c.reason;
  }
  const Bytes full = StreamInfoPayload(true, 2, 50, false, false);
  T6StreamInfoExt ext{};
  CodecStreamInfo info;
  info.ext = &ext;
  // The fields up to and including the timing flag take 34 bits, so 6 bytes end 14 bits into the
  // 32-bit tick length.
  EXPECT_EQ(T6Dec_GetStreamInfo(full.data(), 6, &info), 0u) << "a unit cut inside its timing";
  EXPECT_EQ(T6Dec_GetStreamInfo(nullptr, 6, &info), CODEC_E_MEMORY);
  info.ext = nullptr;
  EXPECT_EQ(T6Dec_GetStreamInfo(full.data(), 6, &info), CODEC_E_NULL_POINTER);
}

// The last buffer must end strictly before the end of the block; a block that is too small comes
// back zeroed, also from under the gaps that the carving left.
TEST(T6Interface, ABlockOfExactlyTheCarvedSizeIsTooSmall) {
  uint32_t single = 0;
  CodecCreateParams query{.width = 64, .height = 64, .streamParams = &single};
  ASSERT_EQ(T6Dec_GetMemSize(&query), CODEC_OK);
  const uint32_t carved = query.blockSize - 64;  // the size query allows for any alignment
  struct Case {
    const char* reason;
    uint32_t size;
    CodecResult expected;
  };
  const Case kCases[] = {
      {"a little too small", carved - 65, CODEC_E_MEMORY},
      {"exactly the carved size", carved, CODEC_E_MEMORY},
      {"one byte more", carved + 1, CODEC_OK},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> storage(c.size + 64);
    // Steps up to the next multiple of 64, for which storage has 64 spare bytes: an address that
    // ends in 0x10 moves by 48. Unaligned, the block would lose bytes to alignment and the sizes
    // would not be exact.
    uint8_t* block = storage.data() + (-reinterpret_cast<uintptr_t>(storage.data()) % 64);
    std::fill_n(block, c.size, 0xA5);
    CodecCreateParams params = query;
    params.block = block;
    params.blockSize = c.size;
    // A handle that is not null beforehand shows that a failing create clears it.
    void* handle = reinterpret_cast<void*>(1);
    ASSERT_EQ(T6Dec_Create(&params, &handle), c.expected) << c.reason;
    if (c.expected != CODEC_OK) {
      EXPECT_EQ(handle, nullptr) << c.reason;
      EXPECT_EQ(std::count(block, block + c.size, 0), c.size) << c.reason << ": zeroed";
    }
  }
}

TEST(T6Interface, MemoryAndArguments) {
  uint32_t twoLayer = 1;
  CodecCreateParams params{.width = 1920, .height = 1080, .streamParams = &twoLayer};
  ASSERT_EQ(T6Dec_GetMemSize(&params), CODEC_OK);
  EXPECT_EQ(T6Dec_GetMemSize(nullptr), CODEC_E_NULL_POINTER);
  CodecCreateParams huge{.width = 8192, .height = 4368, .streamParams = &twoLayer};
  EXPECT_EQ(T6Dec_GetMemSize(&huge), CODEC_E_PARAM) << "above the highest level's picture";
  // 512 x 272 macroblocks, 139264 in all; the 4368 rows above made 273 macroblock rows.
  huge.height = 4352;
  EXPECT_EQ(T6Dec_GetMemSize(&huge), CODEC_OK) << "exactly the highest level's picture";
  void* handle = reinterpret_cast<void*>(1);
  std::vector<uint8_t> block(params.blockSize + 1);
  params.block = block.data() + 1;  // any alignment
  ASSERT_EQ(T6Dec_Create(&params, &handle), CODEC_OK);
  EXPECT_NE(handle, nullptr);
  params.blockSize = 4096;
  EXPECT_EQ(T6Dec_Create(&params, &handle), CODEC_E_MEMORY);
  EXPECT_EQ(handle, nullptr);
  // The size is still 4096, so the null block must be reported ahead of the short one.
  params.block = nullptr;
  EXPECT_EQ(T6Dec_Create(&params, &handle), CODEC_E_NULL_POINTER);

  CoreMemory memory(32, 32);
  uint32_t single = 0;
  memory.params.streamParams = &single;
  ASSERT_EQ(memory.Create(T6Dec_GetMemSize, T6Dec_Create), CODEC_OK);
  // A start code and a header byte of unit type 7 (0x1C >> 2) with no payload, so no parameter set
  // can be read from it.
  CodecDecodeIo io = memory.MakeIo({0, 0, 1, 0x1C});
  T6ExtensionInfo extension{};
  EXPECT_EQ(T6Dec_Decode(nullptr, &io, &extension), CODEC_E_NULL_POINTER);
  EXPECT_EQ(T6Dec_Decode(memory.handle, &io, nullptr), CODEC_E_NULL_POINTER);
  EXPECT_EQ(T6Dec_Decode(memory.handle, &io, &extension), CODEC_E_UNSUPPORTED) << "no SPS";
  // The unit stays the same, so the changed result shows that the planes are judged before the
  // missing parameter set.
  io.planes[kPlaneCb] += 8;
  EXPECT_EQ(T6Dec_Decode(memory.handle, &io, &extension), CODEC_E_MEMORY);
}

// An extension unit with an entry list, a time with its date and a caller's record of sub-type
// 33, then one of sub-type 35, which ends the list early without damage.
Bytes MakeExtension() {
  BitWriter w;
  w.Put(1, 8).Put(0, 32).Put(2, 4).Put(0, 4).Put(0x01020304, 32).Put(0x05060708, 32);
  w.Put(4, 8).Put(0, 32).Put(13, 5).Put(45, 6).Put(30, 6).Put(999, 14).Flag(true);
  w.Put(26, 7).Put(12, 4).Put(28, 5).Put(0, 8);
  const int length = 40;
  w.Put(130, 8).Put(length, 8);
  const size_t start = w.Position();
  // The words are stored low byte first: 0x34, 0x12 must read as 0x1234. After the count of 5 come
  // three bytes that are not payload, then 0xE0 to 0xE4; that makes 18 bytes, and 0xFF fills the
  // record to its length of 40.
  w.Put(33, 8).Put(0x0A0B0C0D, 32).Put(0x34, 8).Put(0x12, 8).Put(0x78, 8).Put(0x56, 8).Put(5, 8);
  w.Put(0, 24);
  for (int i = 0; i < 5; ++i) w.Put(0xE0 + i, 8);
  while (w.Position() < start + 8 * length) w.Put(0xFF, 8);
  w.Put(130, 8).Put(20, 8).Put(35, 8);
  for (int i = 0; i < 19; ++i) w.Put(0, 8);
  w.TrailingBits();
  return Nal(5, w);
}

TEST(T6Interface, ExtensionRecordsReachTheCaller) {
  const SpsFields sps;
  const Bytes unit = MakeSps(sps) + MakePps() + MakeExtension() + MakeIntraSlice(4);
  Player player;
  T6ExtRecord records[3] = {};
  T6ExtensionInfo extension{};
  for (int i = 0; i < 3; ++i) extension.records[i] = &records[i];
  // The 7 must come back as 1, while the two records left at 0 must stay 0.
  records[1].present = 7;
  EXPECT_EQ(player.Decode(unit, &extension).code, CODEC_OK) << "an early end is no damage";
  EXPECT_EQ(extension.entryCount, 2u);
  EXPECT_EQ(extension.entryField0[1], 5u);
  EXPECT_EQ(extension.entryField3[0], 4u);
  EXPECT_EQ(extension.timeHour, 13u);
  EXPECT_EQ(extension.timeMinute, 45u);
  EXPECT_EQ(extension.timeSecond, 30u);
  EXPECT_EQ(extension.timeFraction, 999u);
  EXPECT_EQ(extension.dateYear, 26u);
  EXPECT_EQ(extension.dateMonth, 12u);
  EXPECT_EQ(extension.dateDay, 28u);
  EXPECT_EQ(records[0].present, 0u);
  EXPECT_EQ(records[2].present, 0u);
  const T6ExtRecord& record = records[1];
  EXPECT_EQ(record.present, 1u);
  EXPECT_EQ(record.subType, 33u);
  EXPECT_EQ(record.bytes4[0], 0x0Au);
  EXPECT_EQ(record.bytes4[3], 0x0Du);
  EXPECT_EQ(record.word0, 0x1234u);
  EXPECT_EQ(record.word1, 0x5678u);
  ASSERT_EQ(record.payloadCount, 5u);
  EXPECT_EQ(record.payload[4], 0xE4);

  // With no sequence parameter set in the call, Player keeps its core, and the slice relies on the
  // parameter sets of the first call.
  T6ExtensionInfo without{};
  EXPECT_EQ(player.Decode(MakeExtension() + MakeIntraSlice(4, 1), &without).code, CODEC_OK)
      << "records that nobody asked for are read and dropped";
}

TEST(T6Interface, NoChromaGivesGreyPlanes) {
  SpsFields sps;
  sps.chromaFormat = 0;
  Player player;
  const Player::Result result = player.Decode(MakeSps(sps) + MakePps() + MakeIntraSlice(4));
  ASSERT_EQ(result.code, CODEC_OK);
  // Every sample predicts 128: the first block has no neighbours, the others copy it.
  std::vector<uint8_t> picture(32 * 32 * 3 / 2, 128);
  // One checksum over 1024 + 2 * 256 bytes equals PictureOf's chain over three planes, because all
  // of them hold 128.
  EXPECT_EQ(result.picture, PictureText(32, 32, Crc32(picture.data(), picture.size())));
}

}  // namespace
}  // namespace zorik
