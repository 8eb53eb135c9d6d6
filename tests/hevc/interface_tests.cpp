// The core's interface: what it refuses, what it reports for units without a picture, and that
// its probes leave the caller's bytes alone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hevc/decoder.h"
#include "support/core_memory.h"

namespace zorik {
namespace {

struct Refusal {
  const char* reason;
  uint32_t threads;
  uint32_t threadingMode;
  HevcStreamParams stream;
  CodecResult expected;
};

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
  EXPECT_EQ(HevcDec_GetMemSize(nullptr), CODEC_E_NULL_POINTER);
}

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
  io.planes[kPlaneCb] += 8;
  EXPECT_EQ(HevcDec_Decode(memory.handle, &io), CODEC_E_MEMORY);
  io = memory.MakeIo(unit);
  io.results = nullptr;
  EXPECT_EQ(HevcDec_Decode(memory.handle, &io), CODEC_E_NULL_POINTER);
  EXPECT_TRUE(statuses.seen.empty());

  // Parameter sets alone: reported through the callback and refused.
  size_t end = 4;
  while (end + 3 < unit.size() && !(unit[end] == 0 && unit[end + 1] == 0 && unit[end + 2] == 1 &&
                                    (unit[end + 3] >> 1 & 63) < 32)) {
    ++end;
  }
  ASSERT_LT(end + 3, unit.size());
  io = memory.MakeIo({unit.begin(), unit.begin() + end});
  EXPECT_EQ(HevcDec_Decode(memory.handle, &io), CODEC_BUSY);
  ASSERT_EQ(statuses.seen.size(), 1u);
  EXPECT_EQ(statuses.seen[0], CODEC_E_STREAM);
  EXPECT_EQ(HevcDec_Flush(memory.handle), CODEC_OK);
  EXPECT_EQ(HevcDec_Destroy(memory.handle), CODEC_OK);
  EXPECT_EQ(HevcDec_Destroy(nullptr), CODEC_OK);
}

TEST(HevcInterface, ProbesReadTheSetsAndLeaveThemAlone) {
  const std::vector<uint8_t> unit = FirstAccessUnit();
  // The units behind four-byte start codes.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 0 && unit[i + 3] == 1)
      starts.push_back(i + 4);
  }
  CodecStreamInfo info;
  HevcStreamInfoExt ext{};
  info.ext = &ext;
  bool probed = false;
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
  ASSERT_TRUE(probed);
  EXPECT_GT(info.width, 0u);
  EXPECT_GT(info.height, 0u);
  EXPECT_GE(ext.log2CtbSize, 4u);
  EXPECT_GE(ext.maxDpb, 1u);
  EXPECT_EQ(HevcDec_ParseSpsInfo(unit.data(), 8, nullptr), CODEC_E_NULL_POINTER);
}

}  // namespace
}  // namespace zorik
