// The MPEG-2 video core behind the single-thread decoder object.
#include "front/adapter.h"
#include "front/picture.h"
#include "mpeg2/decoder.h"

namespace zorik::front {
namespace {

class Mpeg2Adapter final : public CodecAdapter {
 public:
  CodecResult Create(const CoreSetup& setup) override {
    CodecCreateParams params;
    params.width = setup.width;
    params.height = setup.height;
    if (const CodecResult result = AllocateBlock(Mpeg2Dec_GetMemSize, params); result != CODEC_OK) {
      return result;
    }
    if (const CodecResult result = Mpeg2Dec_Create(&params, &core_); result != CODEC_OK) {
      core_ = nullptr;
      return result;
    }
    return core_ ? CODEC_OK : CODEC_E_MEMORY;
  }

  CodecResult Decode(CodecDecodeIo& io, uint32_t) override { return Mpeg2Dec_Decode(core_, &io); }

  // Both fields of an interlaced frame are in it, line by line.
  Delivery Describe(CodecDecodeIo&, const PictureSettings& settings) override {
    return {.deinterlace = settings.record.interlaced != 0, .layout = kFieldsInterleaved};
  }
};

std::unique_ptr<CodecAdapter> MakeMpeg2() { return std::make_unique<Mpeg2Adapter>(); }

}  // namespace

extern const CodecEntry kMpeg2Codec{.type = ZORIK_CODEC_MPEG2,
                                    .threaded = false,
                                    .resultWords = 0,
                                    .picturesPerCall = 1,
                                    .probe = nullptr,
                                    .make = MakeMpeg2};

}  // namespace zorik::front
