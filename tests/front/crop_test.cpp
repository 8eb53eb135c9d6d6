/*
 * Checks CropPicture, which cuts a packed 4:2:0 picture in place and returns the new size. Picture
 * fills the planes with values that tell plane and row apart, Settings packs the crop and the
 * display size, and the tests compare samples after the call with those expected. They cover a
 * bottom crop, settings that must change nothing, and MPEG-4 cut to the size in the record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "front/picture.h"

namespace zorik::front {
namespace {

// A packed picture whose planes are filled with 1, 2 and 3, each sample plus its row.
std::vector<uint8_t> Picture(Size size) {
  std::vector<uint8_t> picture(size.Bytes());
  const uint64_t luma = size.Luma();
  for (uint64_t i = 0; i < picture.size(); ++i) {
    const int plane = i < luma ? 1 : i < luma * 5 / 4 ? 2 : 3;
    const uint64_t inPlane = plane == 1 ? i : (i - luma) % (luma / 4);
    const uint32_t pitch = plane == 1 ? size.width : size.width / 2;
    // The planes take 50 to 99, 100 to 149 and 150 to 199, so a sample from the wrong plane shows;
    // the row pattern repeats every 50 rows.
    picture[i] = static_cast<uint8_t>(plane * 50 + inPlane / pitch % 50);
  }
  return picture;
}

PictureSettings Settings(uint32_t cropFlag, Crop crop, int32_t codecType, Size display) {
  PictureSettings settings;
  settings.cropFlag = cropFlag != 0;
  settings.crop = crop;
  settings.record = {codecType, display.width, display.height, 0};
  return settings;
}

TEST(Crop, ABottomCropMovesTheChromaPlanesUp) {
  const Size coded{1920, 1088};
  std::vector<uint8_t> picture = Picture(coded);
  const std::vector<uint8_t> before = picture;
  const Size cropped = CropPicture(picture.data(), coded,
                                   Settings(1, {.bottom = 8}, ZORIK_CODEC_H264, {1920, 1080}));
  EXPECT_EQ(cropped.width, 1920u);
  EXPECT_EQ(cropped.height, 1080u);
  // Cr from 2,088,960 to 2,073,600 and Cb from 2,611,200 to 2,592,000, 518,400 bytes each.
  EXPECT_TRUE(std::equal(before.begin() + 2'088'960, before.begin() + 2'088'960 + 518'400,
                         picture.begin() + 2'073'600));
  // The Cr source ends at 2,607,360, beyond the start of the Cb target at 2,592,000, so moving Cb
  // first would overwrite the last 15,360 bytes of Cr.
  EXPECT_TRUE(std::equal(before.begin() + 2'611'200, before.begin() + 2'611'200 + 518'400,
                         picture.begin() + 2'592'000));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2'073'600, picture.begin()));
}

// An unusable setting voids the whole crop: with a top or left crop the bottom crop of 16 is
// dropped too, and a bottom crop of 576 would leave no row.
TEST(Crop, PicturesThatStayWhole) {
  const Size coded{720, 576};
  const struct {
    const char* why;
    PictureSettings settings;
  } kCases[] = {
      {"crop flag 0", Settings(0, {.bottom = 16}, ZORIK_CODEC_H264, {720, 560})},
      {"a top crop", Settings(1, {.top = 2, .bottom = 16}, ZORIK_CODEC_H264, {720, 560})},
      {"a left crop", Settings(1, {.bottom = 16, .left = 8}, ZORIK_CODEC_H264, {720, 560})},
      {"the display size", Settings(1, {}, ZORIK_CODEC_H264, {720, 576})},
      {"a taller display", Settings(1, {}, ZORIK_CODEC_H264, {720, 1080})},
      {"a crop of the whole height", Settings(1, {.bottom = 576}, ZORIK_CODEC_H264, {720, 0})},
      {"a crop above the height", Settings(1, {.bottom = 4000}, ZORIK_CODEC_H264, {720, 576})},
      {"a right crop of H.264", Settings(1, {.right = 16}, ZORIK_CODEC_H264, {704, 576})},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> picture = Picture(coded);
    const std::vector<uint8_t> before = picture;
    const Size size = CropPicture(picture.data(), coded, c.settings);
    EXPECT_EQ(size.width, coded.width) << c.why;
    EXPECT_EQ(size.height, coded.height) << c.why;
    EXPECT_EQ(picture, before) << c.why;
  }
}

TEST(Crop, Mpeg4PicturesAreCutToTheRecordsWidth) {
  const Size coded{192, 160};
  std::vector<uint8_t> picture = Picture(coded);
  const Size size =
      CropPicture(picture.data(), coded, Settings(1, {}, ZORIK_CODEC_MPEG4, {176, 144}));
  ASSERT_EQ(size.width, 176u);
  ASSERT_EQ(size.height, 144u);
  // A sample depends only on its plane and row, so a correct cut equals a fresh picture of 176 x
  // 144. This covers the repacking of rows, from 192 to 176 bytes in luma and from 96 to 88 in
  // chroma.
  EXPECT_EQ(std::vector<uint8_t>(picture.begin(), picture.begin() + size.Bytes()),
            std::vector<uint8_t>(Picture(size)));
}

}  // namespace
}  // namespace zorik::front
