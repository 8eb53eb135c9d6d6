// The core's calls refuse what they must before they read a bit.
#include <gtest/gtest.h>

#include "../support/core_memory.h"
#include "privavc/decoder.h"

namespace zorik::test {
namespace {

TEST(PrivavcInterface, SizeQueryAndCreateRefusals) {
  const uint32_t progressive = 0, interlaced = 1;
  struct Case {
    const char* reason;
    uint32_t width, height;
    const uint32_t* streamParams;
    CodecResult expected;
  };
  // Each refused case breaks one rule and keeps the others. 65520 is 4095 * 16 and 45216 is 2826 *
  // 16, so those widths pass the multiple-of-16 rule and only the memory needed can refuse them.
  // The heights 349 and 350 stand on either side of the interlaced limit.
  const Case kCases[] = {
      {"no stream parameters", 64, 64, nullptr, CODEC_E_NULL_POINTER},
      {"a width that is not a multiple of 16", 100, 64, &progressive, CODEC_E_PARAM},
      {"an interlaced height below 350", 64, 349, &interlaced, CODEC_E_PARAM},
      {"an interlaced height of 350", 64, 350, &interlaced, CODEC_OK},
      {"1920x1080, with an internal frame", 1920, 1080, &progressive, CODEC_OK},
      {"a size beyond any block", 65520, 65535, &progressive, CODEC_E_MEMORY},
      {"a block of 3.6 GB, beyond the 1 GiB the query plans", 45216, 10624, &progressive,
       CODEC_E_MEMORY},
      {"no lines", 64, 0, &progressive, CODEC_E_PARAM},
  };
  for (const Case& c : kCases) {
    CoreMemory memory(c.width, c.height, c.streamParams);
    EXPECT_EQ(memory.Create(PrivAvcDec_GetMemSize, PrivAvcDec_Create), c.expected) << c.reason;
    // No block is planned for what create refuses.
    CodecCreateParams query{.width = c.width, .height = c.height, .streamParams = c.streamParams};
    // Only success is compared, not the code: the query must succeed exactly where create does.
    EXPECT_EQ(PrivAvcDec_GetMemSize(&query) == CODEC_OK, c.expected == CODEC_OK) << c.reason;
  }
  EXPECT_EQ(PrivAvcDec_GetMemSize(nullptr), CODEC_E_NULL_POINTER);
}

TEST(PrivavcInterface, LargerPicturesNeedLargerBlocks) {
  const uint32_t progressive = 0;
  CodecCreateParams small{.width = 1920, .height = 1088, .streamParams = &progressive};
  CodecCreateParams cropped{.width = 1920, .height = 1080, .streamParams = &progressive};
  // blockSize is compared only after both queries have succeeded. 1088 is 68 * 16 while 1080 is no
  // multiple of 16, so the picture with fewer lines needs the larger block.
  ASSERT_EQ(PrivAvcDec_GetMemSize(&small), CODEC_OK);
  ASSERT_EQ(PrivAvcDec_GetMemSize(&cropped), CODEC_OK);
  EXPECT_GT(cropped.blockSize, small.blockSize) << "1080 lines need an internal frame";
}

TEST(PrivavcInterface, DecodeRefusals) {
  const uint32_t progressive = 0;
  CoreMemory memory(64, 64, &progressive);
  ASSERT_EQ(memory.Create(PrivAvcDec_GetMemSize, PrivAvcDec_Create), CODEC_OK);
  CodecDecodeIo io = memory.MakeIo(std::vector<uint8_t>(20, 0));
  EXPECT_EQ(PrivAvcDec_Decode(nullptr, &io), CODEC_E_NULL_POINTER);
  EXPECT_EQ(PrivAvcDec_Decode(memory.handle, nullptr), CODEC_E_NULL_POINTER);
  // Each bad call starts from a copy of the same io and changes one field, so the result can be
  // put down to that field. Moving a plane by 8 bytes is enough to break the alignment that decode
  // demands.
  CodecDecodeIo misaligned = io;
  misaligned.planes[kPlaneCb] += 8;
  EXPECT_EQ(PrivAvcDec_Decode(memory.handle, &misaligned), CODEC_E_MEMORY);
  CodecDecodeIo noInput = io;
  noInput.input = nullptr;
  EXPECT_EQ(PrivAvcDec_Decode(memory.handle, &noInput), CODEC_E_MEMORY);
  // The unchanged io gets past the pointer checks and fails on its content, 20 zero bytes. This
  // shows that the two CODEC_E_MEMORY results above came from the changed fields.
  EXPECT_EQ(PrivAvcDec_Decode(memory.handle, &io), CODEC_E_DAMAGED) << "type code 0";
  const uint8_t* payload = nullptr;
  EXPECT_EQ(PrivAvcDec_GetHiddenData(memory.handle, nullptr), CODEC_E_NULL_POINTER);
  // Nothing has enabled hidden data on this handle, so the call returns 0, which here is no error.
  EXPECT_EQ(PrivAvcDec_GetHiddenData(memory.handle, &payload), 0u) << "switched off";
  EXPECT_EQ(PrivAvcDec_SetDecodeMode(nullptr, 2), CODEC_E_NULL_POINTER);
  EXPECT_EQ(PrivAvcDec_SetHiddenDataEnable(nullptr, 1), CODEC_E_NULL_POINTER);
}

}  // namespace
}  // namespace zorik::test
