// The JPEG core behind the single-thread decoder object, the probe of its frame header, and the
// header query of the exported functions.
#include "front/adapter.h"
#include "front/picture.h"
#include "jpeg/decoder.h"

namespace zorik::front {
namespace {

constexpr uint8_t kGreyChroma = 128;

// The order of the words is the one ProbeJpegHeader stores: sampling code, component count,
// progressive. The two must change together, or Create would hand the core mixed-up values.
JpegStreamParams ToParams(const std::array<uint32_t, 3>& words) {
  return {static_cast<JpegSamplingCode>(words[0]), words[1], words[2]};
}

int32_t ProbeJpegHeader(const uint8_t* data, uint32_t length, StreamParams& params, bool& newCore) {
  if (!data || length == 0) return ZORIK_E_INVALID_ARG;
  CodecStreamInfo info;
  JpegStreamParams header{};
  info.ext = &header;
  if (JpegDec_GetStreamInfo(data, length, &info) != CODEC_OK) return ZORIK_E_STREAM;
  const std::array<uint32_t, 3> words{static_cast<uint32_t>(header.samplingCode),
                                      header.componentCount, header.progressive};
  // Any difference counts, a smaller picture as much as a larger one: 1280 by 720 after 1920 by
  // 1080 asks for a new core, and so does the same size with another sampling code. The old values
  // must be compared before they are overwritten below.
  if (info.width != params.codedWidth || info.height != params.codedHeight ||
      words != params.jpeg) {
    newCore = true;
  }
  params.codedWidth = info.width;
  params.codedHeight = info.height;
  params.jpeg = words;
  return ZORIK_OK;
}

class JpegAdapter final : public CodecAdapter {
 public:
  CodecResult Create(const CoreSetup& setup) override {
    header_ = ToParams(setup.stream->jpeg);
    // The core delivers its pictures with even sides.
    width_ = setup.width & ~1u;
    // Clearing the lowest bit rounds down, so 641 by 481 is kept as 640 by 480, the size Describe
    // expects of each picture.
    height_ = setup.height & ~1u;
    const CodecResult result = CreateInBlock(JpegDec_GetMemSize, JpegDec_Create, setup, &header_);
    if (result == CODEC_OK) JpegDec_SetHiddenDataEnable(core_, 1);
    return result;
  }

  CodecResult Decode(CodecDecodeIo& io, uint32_t) override { return JpegDec_Decode(core_, &io); }

  Delivery Describe(CodecDecodeIo& io, const PictureSettings& settings) override {
    // A picture of any other size is refused before its planes are touched, so the grey fill below
    // only runs with the expected dimensions.
    if (io.outWidth != width_ || io.outHeight != height_) {
      return {.pictures = 0, .refusal = ZORIK_E_UNSUPPORTED};
    }
    // The core leaves the chroma planes of a grey picture alone.
    if (header_.samplingCode == JpegSamplingCode::kGrey) {
      // Each chroma plane has half the width and half the height: 640 by 480 gives 76,800 bytes.
      // Both sides are even, so the division is exact. The fill is one unbroken run, which relies
      // on the chroma rows lying back to back.
      const uint32_t chroma = io.outWidth * io.outHeight / 4;
      QB_MemorySet(io.planes[kPlaneCr], kGreyChroma, chroma);
      QB_MemorySet(io.planes[kPlaneCb], kGreyChroma, chroma);
    }
    return {.deinterlace = settings.record.interlaced != 0, .layout = kFieldsStacked};
  }

  std::span<const uint8_t> HiddenData(uint32_t) override {
    const uint8_t* block = nullptr;
    const uint32_t length = JpegDec_GetHiddenData(core_, &block);
    return PayloadOfBlock(block, length);
  }

 private:
  JpegStreamParams header_{};
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace

extern const CodecEntry kJpegCodec{.type = ZORIK_CODEC_JPEG,
                                   .threaded = false,
                                   .resultWords = 0,
                                   .picturesPerCall = 1,
                                   .probe = ProbeJpegHeader,
                                   .make = MakeAdapter<JpegAdapter>};

// Reads the header without a decoder object and reports the parser's size, not the even one the
// adapter works with. Data that does not parse gives ZORIK_E_UNSUPPORTED, where the probe gives
// ZORIK_E_STREAM, and leaves info untouched.
int32_t GetJpegCodecInfo(const ZorikInputFrame* input, ZorikCodecInfo* info) {
  CodecStreamInfo stream;
  JpegStreamParams header{};
  stream.ext = &header;
  if (JpegDec_GetStreamInfo(input->data, input->length, &stream) != CODEC_OK) {
    return ZORIK_E_UNSUPPORTED;
  }
  *info = {.width = stream.width,
           .height = stream.height,
           .samplingCode = static_cast<uint32_t>(header.samplingCode),
           .componentCount = header.componentCount,
           .progressive = header.progressive};
  return ZORIK_OK;
}

}  // namespace zorik::front
