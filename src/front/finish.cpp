/*
 * Turns a core's output into the picture that the host gets, in place: the planes are packed, then
 * deinterlaced, then cropped. RequestPackedPicture can ask the core to write the final form
 * itself, in which case Finish only reports the size. The finisher keeps its scratch picture and
 * deinterlacer between pictures, and a new size starts the deinterlacer afresh.
 */
#include "front/picture.h"

namespace zorik::front {
namespace {

constexpr uint32_t kDeinterlaceStrength = 3;

}  // namespace

// A request can drop rows at the bottom but not columns, so a crop in width leaves `io` as it was.
// For a coded 1920 x 1088 cut to 1080 rows, packedHeight is 1088 and packedRows 1080.
void RequestPackedPicture(CodecDecodeIo& io, const FrameLayout& layout,
                          const PictureSettings& settings) {
  if (settings.record.interlaced != 0) return;
  const Size coded = layout.Created();
  const Size cropped = CroppedSize(coded, settings);
  if (cropped.width != coded.width) return;
  io.packedHeight = coded.height;
  io.packedRows = cropped.height;
}

int32_t PictureFinisher::Finish(const CodecDecodeIo& io, uint32_t index, const FrameLayout& layout,
                                const Delivery& delivery, const PictureSettings& settings,
                                Size& finished) {
  const Size size{io.outWidth, io.outHeight};
  const uint64_t luma = size.Luma();
  // The size comes from the core; one larger than the region would make the copies below run past
  // the planes.
  if (luma == 0 || luma > layout.LumaRegion()) return ZORIK_E_STREAM;
  // A frame that the core wrote as requested is finished (no request is made for pictures that
  // may be deinterlaced).
  if (io.packed) {
    finished = {size.width, io.packedRows};
    return ZORIK_OK;
  }

  // The core wrote each plane with packed rows, but at the places of the created size. Packing
  // comes first, so that the deinterlacer and the crop see the planes where the host will.
  uint8_t* const* planes = io.planes + index * kPlanesPerPicture;
  uint8_t* picture = planes[kPlaneY];
  // Cr goes first: when the picture is only a little smaller than the created size, the new place
  // of Cb can overlap the old one of Cr.
  QB_MemoryCopy(picture + luma, planes[kPlaneCr], static_cast<uint32_t>(luma / 4));
  QB_MemoryCopy(picture + luma * 5 / 4, planes[kPlaneCb], static_cast<uint32_t>(luma / 4));

  if (delivery.deinterlace) {
    if (const int32_t result = Deinterlace(picture, size, delivery.layout); result != ZORIK_OK) {
      return result;
    }
  }
  finished = delivery.crop ? CropPicture(picture, size, settings) : size;
  return ZORIK_OK;
}

// The context lies inside work_, so the pointer and the parameters are dropped with it.
void PictureFinisher::Release() {
  work_.Free();
  params_ = {};
  context_ = nullptr;
}

int32_t PictureFinisher::Deinterlace(uint8_t* picture, Size size, int layout) {
  const uint32_t longer = std::max(size.width, size.height);
  const uint32_t shorter = std::min(size.width, size.height);
  // Smaller pictures come out as they are, a field pair stacked.
  if (longer < kDeintMinWidth || shorter < minSide_) return ZORIK_OK;

  const uint64_t bytes = size.Bytes();
  if (!scratch_.Reserve(bytes)) return ZORIK_E_NO_MEMORY;
  // Reserve zeroes only new blocks, so a reused one is cleared here.
  QB_ZeroMemory(scratch_.data(), static_cast<uint32_t>(bytes));

  // A change of size discards the saved field, and the next picture is interpolated like a first
  // one.
  if (params_.width != size.width || params_.height != size.height || !work_.data() || !context_) {
    Release();
    params_.width = size.width;
    params_.height = size.height;
    if (Deint_GetMemSize(&params_) != CODEC_OK) return ZORIK_E_INVALID_ARG;
    if (!work_.Reserve(params_.size)) {
      params_ = {};
      return ZORIK_E_NO_MEMORY;
    }
    params_.memory = work_.data();
    if (Deint_Init(&params_, &context_) != CODEC_OK || !context_) {
      context_ = nullptr;
      return ZORIK_E_INVALID_ARG;
    }
  }

  const uint64_t area = size.Luma();
  const uint32_t width = size.width;
  uint8_t* const cr = picture + area;
  uint8_t* const cb = picture + area * 5 / 4;
  DeintFrameDesc desc{};
  desc.first[kPlaneY] = picture;
  desc.first[1] = cr;
  desc.first[2] = cb;
  // Stacked fields: the second starts halfway down each plane. At 720 x 576 that is 207360 bytes
  // into luma and 51840 into each chroma plane.
  if (layout == kFieldsStacked) {
    desc.second[kPlaneY] = picture + area / 2;
    desc.second[1] = cr + area / 8;
    desc.second[2] = cb + area / 8;
    desc.fieldLumaPitch = width;
    desc.fieldChromaPitch = width / 2;
  } else {
    // Alternating fields: the second starts one row down, and the doubled pitch skips the other
    // field's rows.
    desc.second[kPlaneY] = picture + width;
    desc.second[1] = cr + width / 2;
    desc.second[2] = cb + width / 2;
    desc.fieldLumaPitch = 2 * width;
    desc.fieldChromaPitch = width;
  }
  uint8_t* scratch = scratch_.data();
  desc.destination[kPlaneY] = scratch;
  desc.destination[1] = scratch + area;
  desc.destination[2] = scratch + area * 5 / 4;
  desc.destinationLumaPitch = width;
  desc.destinationChromaPitch = width / 2;
  desc.mode = DeintMode::kMotionAdaptive;
  desc.strength = kDeinterlaceStrength;
  if (Deint_Process(context_, &desc) != CODEC_OK) return ZORIK_E_INVALID_ARG;
  // The result goes back to the picture's own place, where the crop expects it.
  QB_MemoryCopy(picture, scratch, static_cast<uint32_t>(bytes));
  return ZORIK_OK;
}

}  // namespace zorik::front
