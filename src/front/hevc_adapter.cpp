// The HEVC core behind the decoder objects, and the probe of its parameter sets.
#include "front/adapter.h"
#include "front/picture.h"
#include "front/start_code.h"
#include "hevc/decoder.h"

namespace zorik::front {
namespace {

constexpr int kNalTypeSps = 33;
constexpr int kNalTypePps = 34;

// The type is in bits 1 to 6 of the first header byte: 0x42 gives 33 and 0x44 gives 34. The lowest
// bit belongs to the next header field and is masked off.
int NalType(uint8_t header) { return (header & 0x7E) >> 1; }

// Parses the sequence parameter set and the picture parameter set behind four-byte start codes;
// a unit ends at the next one. A key frame without a sequence parameter set keeps the stream's
// last one.
int32_t ProbeHevc(const uint8_t* data, uint32_t length, StreamParams& params, bool& newCore) {
  if (!data || length < 5) return ZORIK_E_INVALID_ARG;
  CodecStreamInfo info;
  HevcStreamInfoExt ext{};
  info.ext = &ext;
  uint32_t unit = 0;
  bool spsSeen = false, ppsSeen = false, spsParsed = false;
  // A unit is parsed when the start code after it is reached, since only then is its length known.
  // With start codes at 28 (sequence set), 70 (picture set) and 80 (slice), unit is 32 when the
  // loop reaches 70, so 38 bytes are parsed as the sequence set; unit then moves to 74, and at 80
  // the 6 bytes of the picture set are parsed and the loop ends.
  for (uint32_t i = 0; i + 4 < length; ++i) {
    if (!IsStartCode4(data + i)) continue;
    if (spsSeen && !ppsSeen) {
      if (HevcDec_ParseSpsInfo(data + unit, i - unit, &info) != CODEC_OK) return ZORIK_E_STREAM;
      spsParsed = true;
    }
    if (ppsSeen && HevcDec_ParsePpsInfo(data + unit, i - unit, &info) != CODEC_OK) {
      return ZORIK_E_STREAM;
    }
    if (spsSeen && ppsSeen) break;
    const int type = NalType(data[i + 4]);
    if (type == kNalTypeSps || type == kNalTypePps) {
      unit = i + 4;
      (type == kNalTypeSps ? spsSeen : ppsSeen) = true;
    }
  }
  // haveSequenceHeader tells that an earlier key frame filled params; they then stay as they are
  // and no new core is asked for.
  if (!spsParsed) return params.haveSequenceHeader ? ZORIK_OK : ZORIK_E_STREAM;
  // Only 8-bit pictures are delivered.
  if (ext.highBitDepth != 0) return ZORIK_E_UNSUPPORTED;
  // The comparison needs the values of the previous key frame, so it must come before the
  // assignments below. A larger picture buffer or any other block size asks for a new core; a
  // smaller buffer alone does not.
  if (ext.maxDpb > params.maxRefFrames || ext.log2CtbSize != params.hevcLog2CtbSize) {
    newCore = true;
  }
  params.maxRefFrames = ext.maxDpb;
  params.hevcHighBitDepth = ext.highBitDepth;
  params.hevcThreadingMode = ext.threadingFlag;
  params.hevcLog2CtbSize = ext.log2CtbSize;
  params.codedWidth = info.width;
  params.codedHeight = info.height;
  params.crop = {};
  // Set last, after every check has passed, so a refused first header does not count as one to
  // fall back on.
  params.haveSequenceHeader = true;
  return ZORIK_OK;
}

class HevcAdapter final : public CodecAdapter {
 public:
  ~HevcAdapter() override {
    if (core_) HevcDec_Destroy(core_);
  }

  CodecResult Create(const CoreSetup& setup) override {
    const StreamParams& stream = *setup.stream;
    // The create parameters carry a pointer to this member, not the values, so it is filled first
    // and kept in the adapter rather than in a local.
    streamParams_ = {.maxDpb = stream.maxRefFrames,
                     .highBitDepth = stream.hevcHighBitDepth,
                     .log2CtbSize = stream.hevcLog2CtbSize};
    CodecCreateParams params;
    params.width = setup.width;
    params.height = setup.height;
    params.streamParams = &streamParams_;
    params.threads = setup.threads;
    params.threadingMode = stream.hevcThreadingMode;
    if (const CodecResult result = CreateInTable(HevcDec_GetMemSize, HevcDec_Create, params);
        result != CODEC_OK) {
      return result;
    }
    // Any refusal of the callback is reported as CODEC_E_MEMORY; the core already made stays in
    // core_ and is destroyed with the adapter.
    return HevcDec_SetOutputCallback(core_, setup.callback, setup.user) == CODEC_OK
               ? CODEC_OK
               : CODEC_E_MEMORY;
  }

  CodecResult Decode(CodecDecodeIo& io, uint32_t) override { return HevcDec_Decode(core_, &io); }

  void Drain() override { HevcDec_Flush(core_); }

  Delivery Describe(CodecDecodeIo& io, const PictureSettings& settings) override {
    return {.deinterlace = settings.record.interlaced != 0 || io.results[0] != 0,
            .layout = kFieldsStacked,
            .crop = true};
  }

 private:
  HevcStreamParams streamParams_{};
};

}  // namespace

// The core never writes its two result words.
extern const CodecEntry kHevcCodec{.type = ZORIK_CODEC_HEVC,
                                   .threaded = true,
                                   .resultWords = 2,
                                   .picturesPerCall = 1,
                                   .packs = true,
                                   .probe = ProbeHevc,
                                   .make = MakeAdapter<HevcAdapter>};

}  // namespace zorik::front
