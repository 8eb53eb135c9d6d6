#include "front/picture.h"

namespace zorik::front {
namespace {

// How much of `side` to cut: the stream's crop, else what exceeds the display size. Nothing when
// that would leave no picture.
uint32_t Cut(uint32_t streamCrop, uint32_t side, uint32_t display) {
  const uint32_t cut = streamCrop != 0 ? streamCrop : (side > display ? side - display : 0);
  return cut < side ? cut : 0;
}

}  // namespace

Size CroppedSize(Size size, const PictureSettings& settings) {
  const Crop& crop = settings.crop;
  // Only bottom and right crops are made; a picture with another is delivered whole.
  if (!settings.cropFlag || crop.top != 0 || crop.left != 0) return size;
  const uint32_t bottom = Cut(crop.bottom, size.height, settings.record.height);
  // Only MPEG-4 pictures are cut to the record's width.
  const uint32_t right = settings.record.codecType == ZORIK_CODEC_MPEG4
                             ? Cut(crop.right, size.width, settings.record.width)
                             : 0;
  return {size.width - right, size.height - bottom};
}

Size CropPicture(uint8_t* picture, Size size, const PictureSettings& settings) {
  const Size cropped = CroppedSize(size, settings);
  const uint32_t right = size.width - cropped.width;
  if (cropped.width == size.width && cropped.height == size.height) return size;

  const uint64_t luma = size.Luma(), croppedLuma = cropped.Luma();
  uint8_t* cr = picture + luma;
  uint8_t* cb = cr + luma / 4;
  if (right == 0) {
    // The first rows of each plane are the cropped plane already.
    QB_MemoryCopy(picture + croppedLuma, cr, static_cast<uint32_t>(croppedLuma / 4));
    QB_MemoryCopy(picture + croppedLuma * 5 / 4, cb, static_cast<uint32_t>(croppedLuma / 4));
    return cropped;
  }
  // Every row moves down or stays, so rows are moved first to last.
  for (uint32_t y = 0; y < cropped.height; ++y) {
    QB_MemoryCopy(picture + uint64_t{y} * cropped.width, picture + uint64_t{y} * size.width,
                  cropped.width);
  }
  const uint32_t chromaWidth = cropped.width / 2, chromaRows = cropped.height / 2;
  uint8_t* croppedCr = picture + croppedLuma;
  uint8_t* croppedCb = croppedCr + croppedLuma / 4;
  for (uint32_t y = 0; y < chromaRows; ++y) {
    QB_MemoryCopy(croppedCr + uint64_t{y} * chromaWidth, cr + uint64_t{y} * (size.width / 2),
                  chromaWidth);
  }
  for (uint32_t y = 0; y < chromaRows; ++y) {
    QB_MemoryCopy(croppedCb + uint64_t{y} * chromaWidth, cb + uint64_t{y} * (size.width / 2),
                  chromaWidth);
  }
  return cropped;
}

}  // namespace zorik::front
