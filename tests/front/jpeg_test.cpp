// JPEG pictures through the exported functions, with the JPEG core behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/stream_table.h"
#include "support/unit_record.h"
#include "zorik/zorik.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks two JPEG pictures through the exported functions: first the header query alone, then a
// full decode on one thread. Both tests load a file with Read and wrap it in a key-frame record
// whose width and height are 0, so the sizes they expect can come only from the picture's own
// header.
Bytes Read(const char* name) {
  return zorik::test::ReadFile(std::string(ZORIK_TEST_DATA "/front/") + name);
}

ZorikInputFrame Record(const Bytes& picture, uint16_t width, uint16_t height) {
  return zorik::test::UnitRecord(picture, ZORIK_CODEC_JPEG, ZORIK_FRAME_KEY, width, height);
}

TEST(Jpeg, CodecInfoReadsTheFrameHeader) {
  const Bytes colour = Read("colour-64x48.jpg");
  const ZorikInputFrame input = Record(colour, 0, 0);
  ZorikCodecInfo info{};
  ASSERT_EQ(Zorik_GetCodecInfo(&input, &info), ZORIK_OK);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(info.height, 48u);
  EXPECT_EQ(info.samplingCode, 0x22111100u);
  EXPECT_EQ(info.componentCount, 3u);
  EXPECT_EQ(info.progressive, 0u);
}

TEST(Jpeg, AGreyPictureOfOddSidesIsMeasuredByItsHeader) {
  const Bytes grey = Read("grey-641x481.jpg");
  void* handle = Zorik_New();
  // With no sink and a single thread, the picture comes back in the output record of the same
  // call.
  const ZorikConfig config{.threads = 1};
  ASSERT_EQ(Zorik_SetConfig(handle, &config), ZORIK_OK);
  const ZorikInputFrame input = Record(grey, 0, 0);
  ZorikOutputFrame output{};
  ASSERT_EQ(Zorik_DecodeFrame(handle, &input, &output), ZORIK_OK);
  ASSERT_EQ(output.pictureCount, 1u);
  const ZorikPicture& picture = output.pictures[0];
  // Odd sides are delivered rounded down to even ones, 641x481 as 640x480, so that each chroma
  // plane is exactly half as wide and half as high.
  EXPECT_EQ(picture.width, 640u);
  EXPECT_EQ(picture.height, 480u);
  EXPECT_EQ(picture.size, 460'800u);
  // Both chroma planes of a grey picture are 128, 153,600 bytes in all.
  const uint8_t* chroma = picture.data + 640 * 480;
  EXPECT_TRUE(std::all_of(chroma, chroma + 153'600, [](uint8_t c) { return c == 128; }));
  // The samples are read through a pointer that the library handed out, so the handle goes only
  // after the last check.
  Zorik_Delete(handle);
}

}  // namespace
