// The type-1 core behind the single-thread decoder object. One call may give up to three pictures.
#include "front/adapter.h"
#include "front/picture.h"
#include "privavc/decoder.h"

namespace zorik::front {
namespace {

// The core is driven synchronously: when Decode returns, Describe reads the outcome from the same
// `results` words that Decode passed in.
class PrivAvcAdapter final : public CodecAdapter {
 public:
  CodecResult Create(const CoreSetup& setup) override {
    interlaced_ = setup.interlaced;
    const CodecResult result =
        CreateInBlock(PrivAvcDec_GetMemSize, PrivAvcDec_Create, setup, &interlaced_);
    if (result != CODEC_OK) return result;
    PrivAvcDec_SetDecodeMode(core_, 2);
    PrivAvcDec_SetHiddenDataEnable(core_, 1);
    return CODEC_OK;
  }

  CodecResult Decode(CodecDecodeIo& io, uint32_t frameType) override {
    // The frame type travels to the core in the results array, so `io.results` must not be null
    // here; DecodeUnit guarantees that as long as the entry's `resultWords` is not 0.
    io.results[kPrivAvcFrameType] = frameType;
    return PrivAvcDec_Decode(core_, &io);
  }

  // Either the host's record or the core's own finding is enough to deinterlace. The picture count
  // is the core's word, and DecodeUnit caps it.
  Delivery Describe(CodecDecodeIo& io, const PictureSettings& settings) override {
    return {.pictures = io.results[kPrivAvcFramesDecoded],
            .deinterlace = settings.record.interlaced != 0 || io.results[kPrivAvcInterlaced] != 0,
            .layout = kFieldsStacked};
  }

  std::span<const uint8_t> HiddenData(uint32_t) override {
    const uint8_t* payload = nullptr;
    const uint32_t length = PrivAvcDec_GetHiddenData(core_, &payload);
    return Payload(payload, length);
  }

 private:
  uint32_t interlaced_ = 0;
};

}  // namespace

// With no probe, a key frame's coded size comes from the record. `picturesPerCall` also sizes the
// frame buffer: at 1920x1080 a picture takes 1920 * 1088 * 3 / 2 = 3133440 bytes, and the buffer
// holds that many for each picture.
extern const CodecEntry kPrivAvcCodec{.type = ZORIK_CODEC_TYPE1,
                                      .threaded = false,
                                      .resultWords = kPrivAvcResultWords,
                                      .picturesPerCall = kMaxPicturesPerCall,
                                      .probe = nullptr,
                                      .make = MakeAdapter<PrivAvcAdapter>};

}  // namespace zorik::front
