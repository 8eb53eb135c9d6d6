// The type-6 core behind the single-thread decoder object, and the probe of its sequence
// parameter set.
#include "front/adapter.h"
#include "front/picture.h"
#include "front/start_code.h"
#include "t6/decoder.h"

namespace zorik::front {
namespace {

// Bits 5 to 2 of the one-byte NAL header give the unit type; 7 is the sequence parameter set.
constexpr uint8_t kNalTypeMask = 0x3C;
constexpr uint8_t kNalTypeSps = 7 << 2;

// How many bytes the start code before a leading sequence parameter set has; 0 for none.
uint32_t SpsStartCodeSize(const uint8_t* data) {
  if (IsStartCode3(data) && (data[3] & kNalTypeMask) == kNalTypeSps) return 3;
  if (IsStartCode4(data) && (data[4] & kNalTypeMask) == kNalTypeSps) return 4;
  return 0;
}

// A key frame starts with its sequence parameter set, or keeps the stream's last one. Coded
// heights of 1088 and 736 are cut to 1080 and 720.
int32_t ProbeT6Sps(const uint8_t* data, uint32_t length, StreamParams& params, bool& newCore) {
  if (!data || length < 5) return ZORIK_E_INVALID_ARG;
  if (const uint32_t header = SpsStartCodeSize(data); header != 0) {
    // The unit ends at the next four-byte start code.
    uint32_t next = header;
    while (next + 4 <= length && !IsStartCode4(data + next)) ++next;
    if (next + 4 > length) return ZORIK_E_STREAM;
    CodecStreamInfo info;
    T6StreamInfoExt ext{};
    info.ext = &ext;
    const CodecResult result = T6Dec_GetStreamInfo(data + header + 1, next - header - 1, &info);
    if (result != CODEC_OK || info.width == 0 || info.height == 0) return ZORIK_E_STREAM;
    if (ext.twoLayer != params.twoLayer) {
      params.twoLayer = ext.twoLayer;
      newCore = true;
    }
    params.codedWidth = info.width;
    params.codedHeight = info.height;
    params.crop = {};
    if (info.height == 1088) params.crop.bottom = 8;
    if (info.height == 736) params.crop.bottom = 16;
    params.haveSequenceHeader = true;
  }
  return params.haveSequenceHeader ? ZORIK_OK : ZORIK_E_STREAM;
}

class T6Adapter final : public CodecAdapter {
 public:
  CodecResult Create(const CoreSetup& setup) override {
    twoLayer_ = setup.stream->twoLayer;
    return CreateInBlock(T6Dec_GetMemSize, T6Dec_Create, setup, &twoLayer_);
  }

  CodecResult Decode(CodecDecodeIo& io, uint32_t) override {
    // The extension units' contents are not handed on.
    extension_ = {};
    for (int i = 0; i < 3; ++i) {
      records_[i] = {};
      extension_.records[i] = &records_[i];
    }
    return T6Dec_Decode(core_, &io, &extension_);
  }

  Delivery Describe(CodecDecodeIo& io, const PictureSettings& settings) override {
    return {.deinterlace = settings.record.interlaced != 0 || io.results[kT6FieldCoded] != 0,
            .layout = kFieldsStacked,
            .crop = true};
  }

 private:
  uint32_t twoLayer_ = 0;
  T6ExtensionInfo extension_{};
  T6ExtRecord records_[3]{};
};

}  // namespace

extern const CodecEntry kT6Codec{.type = ZORIK_CODEC_TYPE6,
                                 .threaded = false,
                                 .resultWords = kT6ResultWords,
                                 .picturesPerCall = 1,
                                 .probe = ProbeT6Sps,
                                 .make = MakeAdapter<T6Adapter>};

}  // namespace zorik::front
