// The core's interface: what it refuses, what it reports for units without a picture, and that
// its probes leave the caller's bytes alone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "hevc/decoder.h"
#include "support/core_memory.h"
#include "support/hevc_submit.h"

namespace zorik {
namespace {

// One setting for HevcDec_GetMemSize and the result it must give. Accepted rows sit beside refused
// ones, so a check that turns too strict fails as well.
struct Refusal {
  const char* reason;
  uint32_t threads;
  uint32_t threadingMode;
  HevcStreamParams stream;
  CodecResult expected;
};

// The stream numbers are maxDpb, highBitDepth and log2CtbSize, so the last is an exponent: 2
// stands for CTBs of 1 << 2 = 4 samples, 7 for 128.
const Refusal kRefusals[] = {
    {"no thread", 0, 0, {4, 0, 4}, CODEC_E_PARAM},
    {"nine threads", 9, 0, {4, 0, 4}, CODEC_E_PARAM},
    {"threading mode 2", 1, 2, {4, 0, 4}, CODEC_E_PARAM},
    {"17 pictures", 1, 0, {17, 0, 4}, CODEC_E_PARAM},
    {"a negative picture count", 1, 0, {0xffffffff, 0, 4}, CODEC_E_PARAM},
    {"CTBs of 4", 1, 0, {4, 0, 2}, CODEC_E_PARAM},
    {"CTBs of 128", 1, 0, {4, 0, 7}, CODEC_E_PARAM},
    {"the smallest CTBs", 1, 0, {4, 0, 3}, CODEC_OK},
    {"five threads", 5, 0, {4, 0, 4}, CODEC_OK},
    {"row workers", 3, 1, {4, 0, 4}, CODEC_OK},
};

TEST(HevcInterface, SizeQueryRefusesParameters) {
  for (const Refusal& r : kRefusals) {
    uint32_t sizes[kMaxCodecBlocks];
    CodecCreateParams params{.width = 64,
                             .height = 64,
                             .streamParams = &r.stream,
                             .blockSizeTable = sizes,
                             .threads = r.threads,
                             .threadingMode = r.threadingMode};
    EXPECT_EQ(HevcDec_GetMemSize(&params), r.expected) << r.reason;
  }
  // A size that names no picture is a wrong parameter; one beyond every level cannot be planned.
  const struct {
    const char* reason;
    // Level 6.2 allows 35,651,584 luma samples and sides up to sqrt(8 * 35,651,584), 16888 rounded
    // down. So 16 x 16889 fails by its height with just 270,224 samples, while 8192 x 8192 has
    // sides in range but 67,108,864 samples.
    uint32_t width, height;
    CodecResult expected;
  } kSizes[] = {
      {"no width", 0, 64, CODEC_E_PARAM},
      {"no height", 64, 0, CODEC_E_PARAM},
      {"taller than any level", 16, 16889, CODEC_E_MEMORY},
      {"more samples than any level", 8192, 8192, CODEC_E_MEMORY},
  };
  for (const auto& size : kSizes) {
    uint32_t sizes[kMaxCodecBlocks];
    const HevcStreamParams stream{4, 0, 4};
    CodecCreateParams params{.width = size.width,
                             .height = size.height,
                             .streamParams = &stream,
                             .blockSizeTable = sizes,
                             .threads = 1};
    EXPECT_EQ(HevcDec_GetMemSize(&params), size.expected) << size.reason;
  }
  EXPECT_EQ(HevcDec_GetMemSize(nullptr), CODEC_E_NULL_POINTER);
}

// Cuts the first call's bytes off the front of the stream; their length is the number after the
// first word "call" in the text file. Without that word the length stays 0 and the result is
// empty.
std::vector<uint8_t> FirstAccessUnit() {
  std::ifstream file(std::string(ZORIK_HEVC_DATA) + "/encoder-17-smallest.es", std::ios::binary);
  std::vector<uint8_t> stream{std::istreambuf_iterator<char>(file), {}};
  std::ifstream text(std::string(ZORIK_HEVC_DATA) + "/encoder-17-smallest.txt");
  std::string word;
  uint32_t length = 0;
  while (text >> word) {
    if (word == "call") {
      text >> length;
      break;
    }
  }
  stream.resize(length);
  return stream;
}

struct Statuses {
  std::vector<CodecResult> seen;
};

void Note(CodecResult status, CodecDecodeIo*, void*, uint32_t, void* user) {
  static_cast<Statuses*>(user)->seen.push_back(status);
}

TEST(HevcInterface, DecodeChecksItsRecordAndReportsUnitsWithoutPicture) {
  HevcStreamParams stream{.maxDpb = 4, .highBitDepth = 0, .log2CtbSize = 4};
  test::CoreMemory memory(64, 64, &stream);
  ASSERT_EQ(memory.Create(HevcDec_GetMemSize, HevcDec_Create), CODEC_OK);
  Statuses statuses;
  HevcDec_SetOutputCallback(memory.handle, Note, &statuses);

  std::vector<uint8_t> unit = FirstAccessUnit();
  CodecDecodeIo io = memory.MakeIo(unit);
  // Each refused call spoils one field of a fresh record, so the result can be tied to that field.
  io.planes[kPlaneCb] += 8;
  EXPECT_EQ(HevcDec_Decode(memory.handle, &io), CODEC_E_MEMORY);
  io = memory.MakeIo(unit);
  io.results = nullptr;
  EXPECT_EQ(HevcDec_Decode(memory.handle, &io), CODEC_E_NULL_POINTER);
  EXPECT_TRUE(statuses.seen.empty());

  // Parameter sets alone: reported through the callback and refused.
  size_t end = 4;
  // Stops at the first 00 00 01 followed by a NAL type below 32, which is a slice. A header byte
  // of 0x42 gives 0x42 >> 1 & 63 = 33, an SPS, and is passed over. Starting at 4 skips the first
  // start code.
  while (end + 3 < unit.size() && !(unit[end] == 0 && unit[end + 1] == 0 && unit[end + 2] == 1 &&
                                    (unit[end + 3] >> 1 & 63) < 32)) {
    ++end;
  }
  ASSERT_LT(end + 3, unit.size());
  io = memory.MakeIo({unit.begin(), unit.begin() + end});
  EXPECT_EQ(HevcDec_Decode(memory.handle, &io), CODEC_BUSY);
  // Read with no flush in between, so the callback must have run by the time Decode returned.
  ASSERT_EQ(statuses.seen.size(), 1u);
  EXPECT_EQ(statuses.seen[0], CODEC_E_STREAM);
  EXPECT_EQ(HevcDec_Flush(memory.handle), CODEC_OK);
  EXPECT_EQ(HevcDec_Destroy(memory.handle), CODEC_OK);
  EXPECT_EQ(HevcDec_Destroy(nullptr), CODEC_OK);
}

// Holds the first callback until the test lets it go, and notes the order of all of them.
struct HeldCallbacks {
  std::mutex mutex;
  std::condition_variable released;
  // Stays true once set, so later callbacks find the predicate met and pass without waiting.
  bool go = false;
  std::vector<std::pair<CodecDecodeIo*, CodecResult>> seen;
};

void NoteAndHold(CodecResult status, CodecDecodeIo* io, void*, uint32_t, void* user) {
  auto& held = *static_cast<HeldCallbacks*>(user);
  std::unique_lock lock(held.mutex);
  // Noted before the wait, so the order is that in which callbacks begin. The wait then gives up
  // the mutex, which lets the test take it and set go.
  held.seen.emplace_back(io, status);
  held.released.wait(lock, [&] { return held.go; });
}

// Two frame threads: a third unit is refused while the first thread still delivers, without a
// callback, and taken once it is free; every unit taken reaches the callback once, in order.
TEST(HevcInterface, BusyFrameThreadsRefuseUnits) {
  HevcStreamParams stream{.maxDpb = 4, .highBitDepth = 0, .log2CtbSize = 4};
  test::CoreMemory memory(64, 64, &stream, 2);
  ASSERT_EQ(memory.Create(HevcDec_GetMemSize, HevcDec_Create), CODEC_OK);
  HeldCallbacks held;
  HevcDec_SetOutputCallback(memory.handle, NoteAndHold, &held);
  const std::vector<uint8_t> unit = FirstAccessUnit();  // an IDR picture with its sets
  std::deque<CodecDecodeIo> ios;
  for (int i = 0; i < 3; ++i) ios.push_back(memory.MakeIo(unit));
  EXPECT_EQ(HevcDec_Decode(memory.handle, &ios[0]), CODEC_OK);
  EXPECT_EQ(HevcDec_Decode(memory.handle, &ios[1]), CODEC_OK);
  EXPECT_EQ(HevcDec_Decode(memory.handle, &ios[2]), CODEC_BUSY);
  {
    // Setting go under the mutex keeps a callback from missing the wake-up between testing the
    // predicate and going to sleep.
    const std::lock_guard lock(held.mutex);
    held.go = true;
  }
  held.released.notify_all();
  // Letting the callback go does not free its thread at once, so a single Decode could still be
  // refused here.
  EXPECT_EQ(test::SubmitToHevc(memory.handle, ios[2], memory.params), CODEC_OK);
  EXPECT_EQ(HevcDec_Flush(memory.handle), CODEC_OK);
  // From here the list is read without the mutex, which relies on Flush returning after the last
  // callback.
  ASSERT_EQ(held.seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(held.seen[i].first, &ios[i]) << i;
    EXPECT_EQ(held.seen[i].second, CODEC_OK) << i;
  }
  // Once the core stops, nothing more is taken.
  EXPECT_EQ(HevcDec_Destroy(memory.handle), CODEC_OK);
  CodecDecodeIo late = memory.MakeIo(unit);
  EXPECT_EQ(HevcDec_Decode(memory.handle, &late), CODEC_BUSY);
  EXPECT_EQ(held.seen.size(), 3u);
}

void NoteStatus(CodecResult status, CodecDecodeIo*, void*, uint32_t, void* user) {
  static_cast<std::vector<CodecResult>*>(user)->push_back(status);
}

// A core that is not rebuilt after stream errors keeps decoding: a failed picture gives its
// buffer back, also when the next unit has already read its headers beside it.
TEST(HevcInterface, FailedPicturesGiveTheirBuffersBack) {
  const std::vector<uint8_t> unit = FirstAccessUnit();
  const std::vector<uint8_t> cut(unit.begin(), unit.begin() + ptrdiff_t(unit.size() * 3 / 4));
  for (const uint32_t threads : {1u, 2u}) {
    // With a single picture asked for, the pool is small enough for eight lost buffers to exhaust
    // it.
    HevcStreamParams stream{.maxDpb = 1, .highBitDepth = 0, .log2CtbSize = 4};
    test::CoreMemory memory(64, 64, &stream, threads);
    ASSERT_EQ(memory.Create(HevcDec_GetMemSize, HevcDec_Create), CODEC_OK);
    std::vector<CodecResult> statuses;
    HevcDec_SetOutputCallback(memory.handle, NoteStatus, &statuses);
    // Records are added while earlier ones may still be in use by the core. A deque leaves its
    // elements in place when it grows at the end; a vector could move them.
    std::deque<CodecDecodeIo> ios;
    constexpr int kFailures = 8;  // more than the core has picture buffers
    // Units 0 to 7 are cut short and unit 8 is whole, which makes nine statuses.
    for (int i = 0; i <= kFailures; ++i) {
      test::SubmitToHevc(memory.handle, ios.emplace_back(memory.MakeIo(i < kFailures ? cut : unit)),
                         memory.params);
    }
    HevcDec_Flush(memory.handle);
    HevcDec_Destroy(memory.handle);
    ASSERT_EQ(statuses.size(), size_t{kFailures + 1}) << threads << " threads";
    for (int i = 0; i < kFailures; ++i) EXPECT_EQ(statuses[i], CODEC_E_STREAM) << i;
    EXPECT_EQ(statuses[kFailures], CODEC_OK) << threads << " threads";
  }
}

TEST(HevcInterface, ProbesReadTheSetsAndLeaveThemAlone) {
  const std::vector<uint8_t> unit = FirstAccessUnit();
  // The units behind four-byte start codes.
  std::vector<size_t> starts;
  // Notes the index of the header byte, so a start code at 0 gives 4. The bound ensures that this
  // byte exists.
  for (size_t i = 0; i + 4 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 0 && unit[i + 3] == 1)
      starts.push_back(i + 4);
  }
  CodecStreamInfo info;
  HevcStreamInfoExt ext{};
  // Linked before the first probe, because the CTB size and picture count checked at the end are
  // written through it.
  info.ext = &ext;
  bool probed = false;
  // The last unit is left out, as it has no following start code to mark its end. The others end
  // four bytes before the next header, which drops that start code.
  for (size_t n = 0; n + 1 < starts.size(); ++n) {
    const int type = unit[starts[n]] >> 1 & 63;
    if (type != 33 && type != 34) continue;
    const std::vector<uint8_t> before(unit.begin() + starts[n], unit.begin() + starts[n + 1] - 4);
    std::vector<uint8_t> bytes = before;
    const auto probe = type == 33 ? HevcDec_ParseSpsInfo : HevcDec_ParsePpsInfo;
    EXPECT_EQ(probe(bytes.data(), static_cast<uint32_t>(bytes.size()), &info), CODEC_OK);
    EXPECT_EQ(bytes, before);
    probed = true;
  }
  // Without this, a stream in which no set was found would skip the probes unnoticed.
  ASSERT_TRUE(probed);
  EXPECT_GT(info.width, 0u);
  EXPECT_GT(info.height, 0u);
  EXPECT_GE(ext.log2CtbSize, 4u);
  EXPECT_GE(ext.maxDpb, 1u);
  EXPECT_EQ(HevcDec_ParseSpsInfo(unit.data(), 8, nullptr), CODEC_E_NULL_POINTER);
}

}  // namespace
}  // namespace zorik
