// The MPEG-2 video core behind the single-thread decoder object.
#include "front/adapter.h"
#include "front/picture.h"
#include "mpeg2/decoder.h"

namespace zorik::front {
namespace {

class Mpeg2Adapter final : public CodecAdapter {
 public:
  CodecResult Create(const CoreSetup& setup) override {
    return CreateInBlock(Mpeg2Dec_GetMemSize, Mpeg2Dec_Create, setup, nullptr);
  }

  CodecResult Decode(CodecDecodeIo& io, uint32_t) override { return Mpeg2Dec_Decode(core_, &io); }

  // Both fields of an interlaced frame are in it, line by line.
  Delivery Describe(CodecDecodeIo&, const PictureSettings& settings) override {
    return {.deinterlace = settings.record.interlaced != 0, .layout = kFieldsInterleaved};
  }
};

}  // namespace

extern const CodecEntry kMpeg2Codec{.type = ZORIK_CODEC_MPEG2,
                                    .threaded = false,
                                    .resultWords = 0,
                                    .picturesPerCall = 1,
                                    .probe = nullptr,
                                    .make = MakeAdapter<Mpeg2Adapter>};

}  // namespace zorik::front
