// The MPEG-4 Part 2 core behind the single-thread decoder object, and the probe of its video
// object layer header.
#include "front/adapter.h"
#include "front/picture.h"
#include "front/start_code.h"
#include "mpeg4/decoder.h"

namespace zorik::front {
namespace {

constexpr uint8_t kVolStartCode = 0x20;

// The video object layer header from its start code to the next one.
int32_t ParseVol(const uint8_t* data, uint32_t length, uint32_t& interlaced) {
  if (length < 4) return ZORIK_E_INVALID_ARG;
  bool found = false;
  uint32_t start = 0, end = length;
  for (uint32_t i = 0; i + 3 < length; ++i) {
    if (!IsStartCode3(data + i)) continue;
    if (found) {
      end = i;
      break;
    }
    if (data[i + 3] == kVolStartCode) {
      start = i;
      found = true;
    }
  }
  if (!found || end <= start) return ZORIK_E_STREAM;
  CodecStreamInfo info;
  uint32_t ext = 0;
  info.ext = &ext;
  if (Mpeg4Dec_GetStreamInfo(data + start, end - start, &info) != CODEC_OK) return ZORIK_E_STREAM;
  interlaced = ext;
  return ZORIK_OK;
}

// Key frames need no header; one without it is progressive.
int32_t ProbeMpeg4Vol(const uint8_t* data, uint32_t length, StreamParams& params, bool&) {
  if (!data || length == 0) return ZORIK_E_INVALID_ARG;
  uint32_t interlaced = 0;
  for (uint32_t i = 0; i + 3 < length; ++i) {
    if (IsStartCode3(data + i) && data[i + 3] == kVolStartCode) {
      if (const int32_t result = ParseVol(data + i, length - i, interlaced); result != ZORIK_OK) {
        return result;
      }
      break;
    }
  }
  params.volInterlaced = interlaced;
  return ZORIK_OK;
}

class Mpeg4Adapter final : public CodecAdapter {
 public:
  CodecResult Create(const CoreSetup& setup) override {
    stream_ = setup.stream;
    const CodecResult result = CreateInBlock(Mpeg4Dec_GetMemSize, Mpeg4Dec_Create, setup, nullptr);
    if (result == CODEC_OK) Mpeg4Dec_SetHiddenDataEnable(core_, 1);
    return result;
  }

  CodecResult Decode(CodecDecodeIo& io, uint32_t) override { return Mpeg4Dec_Decode(core_, &io); }

  // An interlaced layer codes its fields line by line, and is deinterlaced whatever the record
  // says.
  Delivery Describe(CodecDecodeIo&, const PictureSettings& settings) override {
    const bool interlacedLayer = stream_->volInterlaced != 0;
    return {.deinterlace = settings.record.interlaced != 0 || interlacedLayer,
            .layout = interlacedLayer ? kFieldsInterleaved : kFieldsStacked,
            .crop = true};
  }

  std::span<const uint8_t> HiddenData(uint32_t) override {
    const uint8_t* payload = nullptr;
    const uint32_t length = Mpeg4Dec_GetHiddenData(core_, &payload);
    return Payload(payload, length);
  }

 private:
  const StreamParams* stream_ = nullptr;
};

}  // namespace

extern const CodecEntry kMpeg4Codec{.type = ZORIK_CODEC_MPEG4,
                                    .threaded = false,
                                    .resultWords = 0,
                                    .picturesPerCall = 1,
                                    .probe = ProbeMpeg4Vol,
                                    .make = MakeAdapter<Mpeg4Adapter>};

}  // namespace zorik::front
