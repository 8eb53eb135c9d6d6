// The frame buffers of the decoder objects, and how a decoded picture is finished in them: packed,
// deinterlaced and cropped in place.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/arithmetic.h"
#include "common/codec.h"
#include "front/adapter.h"
#include "front/buffer.h"
#include "front/deinterlace/deinterlacer.h"
#include "front/stream_state.h"

namespace zorik::front {

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;

  uint64_t Luma() const { return uint64_t{width} * height; }
  uint64_t Bytes() const { return Luma() * 3 / 2; }
};

// How the host sees a finished picture.
inline ZorikPicture HostPicture(uint8_t* data, Size size) {
  ZorikPicture picture{};
  picture.format = ZORIK_FORMAT_YV12;
  picture.data = data;
  picture.size = static_cast<uint32_t>(size.Bytes());
  picture.width = size.width;
  picture.height = size.height;
  return picture;
}

// Where a core writes the pictures of one call in a buffer made for the created size: each
// picture's planes in regions for the 16-aligned size, so that every plane is aligned.
class FrameLayout {
 public:
  FrameLayout() = default;
  FrameLayout(Size created, uint32_t pictures)
      : created_(created),
        lumaRegion_(AlignUp<uint64_t>(created.width, 16) * AlignUp<uint64_t>(created.height, 16)),
        pictures_(pictures) {}

  Size Created() const { return created_; }
  uint64_t LumaRegion() const { return lumaRegion_; }
  uint64_t PictureBytes() const { return lumaRegion_ * 3 / 2; }
  uint64_t BufferBytes() const { return PictureBytes() * pictures_; }

  uint8_t* Picture(uint8_t* buffer, uint32_t index) const {
    return buffer + index * PictureBytes();
  }

  void Place(uint8_t* buffer, CodecDecodeIo& io) const {
    for (uint32_t i = 0; i < pictures_; ++i) {
      uint8_t* picture = Picture(buffer, i);
      io.planes[i * kPlanesPerPicture + kPlaneY] = picture;
      io.planes[i * kPlanesPerPicture + kPlaneCr] = picture + lumaRegion_;
      io.planes[i * kPlanesPerPicture + kPlaneCb] = picture + lumaRegion_ * 5 / 4;
    }
  }

 private:
  Size created_;
  uint64_t lumaRegion_ = 0;
  uint32_t pictures_ = 1;
};

// Where the two fields of a picture lie.
enum DeinterlaceLayout {
  kFieldsStacked = 0,      // each plane holds the first field, then the second
  kFieldsInterleaved = 1,  // the lines of the two fields alternate
};

// The display size of a picture of `size`. A crop never enlarges or empties it.
Size CroppedSize(Size size, const PictureSettings& settings);

// Cuts a packed picture to CroppedSize, in place.
Size CropPicture(uint8_t* picture, Size size, const PictureSettings& settings);

// Asks a core that can (CodecEntry::packs) to write a frame of the created size packed and cut
// as Finish would leave it, so that Finish has nothing left to copy. Not for pictures that may be
// deinterlaced, which are cut only afterwards.
void RequestPackedPicture(CodecDecodeIo& io, const FrameLayout& layout,
                          const PictureSettings& settings);

// The least shorter side of a picture that the multi-thread decoder deinterlaces; the
// single-thread one starts at the deinterlacer's own least height, kDeintMinHeight.
inline constexpr uint32_t kThreadedDeintMinSide = 576;

// Finishes pictures for one decoder object, keeping its deinterlacer between them.
class PictureFinisher {
 public:
  // Pictures whose shorter side is below `minDeinterlaceSide` are left as they are.
  explicit PictureFinisher(uint32_t minDeinterlaceSide) : minSide_(minDeinterlaceSide) {}

  // Packs picture `index` of `io`, as the core wrote it into the buffer of `layout`, to the size
  // the core gives, then deinterlaces and crops it. A failure is the result for the host.
  int32_t Finish(const CodecDecodeIo& io, uint32_t index, const FrameLayout& layout,
                 const Delivery& delivery, const PictureSettings& settings, Size& finished);

  // Forgets the deinterlacer and its previous picture.
  void Release();

 private:
  int32_t Deinterlace(uint8_t* picture, Size size, int layout);

  uint32_t minSide_;
  AlignedBuffer scratch_;
  AlignedBuffer work_;
  DeintParams params_;
  DeintContext* context_ = nullptr;
};

}  // namespace zorik::front
