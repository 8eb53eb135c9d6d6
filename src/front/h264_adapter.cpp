// The H.264 core behind the decoder objects, and the probe of its sequence parameter set.
#include <vector>

#include "front/adapter.h"
#include "front/picture.h"
#include "front/start_code.h"
#include "h264/decoder.h"

namespace zorik::front {
namespace {

// The type sits in the low five bits of the header byte, so 0x67 and 0x27 both give 7; the bits
// above it play no part.
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalTypeSps = 7;

// Parses a sequence parameter set from a padded scratch copy, which the parser may rewrite.
bool ParseSps(const uint8_t* nal, uint32_t length, CodecStreamInfo& info) {
  // The sum is taken in 64 bits because a length near the top of uint32_t would wrap and leave the
  // scratch too small for the copy. The zeroed padding is not counted in the length given to the
  // parser.
  std::vector<uint8_t> scratch(uint64_t{length} + kInputPadding, 0);
  std::copy(nal, nal + length, scratch.begin());
  return H264Dec_GetStreamInfo(scratch.data(), length, &info) == CODEC_OK;
}

// Finds the first sequence parameter set behind a start code of `codeSize` bytes; it ends at the
// next start code of that size. Returns whether there is one.
bool FindSps(const uint8_t* data, uint32_t length, uint32_t codeSize, uint32_t& start,
             uint32_t& end) {
  bool found = false;
  end = length;
  // The bound keeps the header byte at i + codeSize inside the data, so a start code with nothing
  // behind it is ignored. With four-byte codes at 0 and 12 and 0x67 at 4, start becomes 4 and end
  // 12; without the second code, end stays at length.
  for (uint32_t i = 0; i + codeSize < length; ++i) {
    const bool startCode = codeSize == 4 ? IsStartCode4(data + i) : IsStartCode3(data + i);
    if (!startCode) continue;
    if (found) {
      end = i;
      break;
    }
    if ((data[i + codeSize] & kNalTypeMask) == kNalTypeSps) {
      start = i + codeSize;
      found = true;
    }
  }
  return found;
}

int32_t ProbeH264Sps(const uint8_t* data, uint32_t length, StreamParams& params, bool& newCore) {
  if (!data || length < 5) return ZORIK_E_INVALID_ARG;
  uint32_t start = 0, end = 0;
  // Three-byte codes are tried only when no set stands behind a four-byte one.
  const bool found = FindSps(data, length, 4, start, end) || FindSps(data, length, 3, start, end);
  CodecStreamInfo info;
  H264StreamInfoExt ext{};
  info.ext = &ext;
  if (found) {
    if (end <= start || !ParseSps(data + start, end - start, info)) return ZORIK_E_STREAM;
    // Stored only after a successful parse, so a broken set does not replace the one that later
    // key frames fall back on. These are the stream's bytes, not the scratch copy.
    params.sps.assign(data + start, data + end);
  } else {
    // A key frame may rely on the stream's last sequence parameter set.
    if (params.sps.empty()) return ZORIK_E_STREAM;
    if (!ParseSps(params.sps.data(), static_cast<uint32_t>(params.sps.size()), info)) {
      return ZORIK_E_STREAM;
    }
  }
  // The count only grows: going from 4 to 2 keeps 4 and asks for no new core, while going from 2
  // to 4 does.
  if (ext.maxNumRefFrames > params.maxRefFrames) {
    params.maxRefFrames = ext.maxNumRefFrames;
    newCore = true;
  }
  params.crop = {
      .top = ext.cropTop, .bottom = ext.cropBottom, .left = ext.cropLeft, .right = ext.cropRight};
  params.codedWidth = info.width;
  params.codedHeight = info.height;
  return ZORIK_OK;
}

class H264Adapter final : public CodecAdapter {
 public:
  ~H264Adapter() override {
    if (core_) H264Dec_Destroy(core_);
  }

  CodecResult Create(const CoreSetup& setup) override {
    // The create parameters point at this member, so it must be filled before the call and lives
    // as long as the adapter.
    maxRefFrames_ = setup.stream->maxRefFrames;
    CodecCreateParams params;
    params.width = setup.width;
    params.height = setup.height;
    params.streamParams = &maxRefFrames_;
    params.threads = setup.threads;
    if (const CodecResult result = CreateInTable(H264Dec_GetMemSize, H264Dec_Create, params);
        result != CODEC_OK) {
      return result;
    }
    // A failure here is reported as CODEC_E_MEMORY whatever the core returned; the core stays in
    // core_ for the destructor.
    if (H264Dec_SetOutputCallback(core_, setup.callback, setup.user) != CODEC_OK) {
      return CODEC_E_MEMORY;
    }
    H264Dec_SetHiddenDataEnable(core_, 1);
    return CODEC_OK;
  }

  CodecResult Decode(CodecDecodeIo& io, uint32_t) override { return H264Dec_Decode(core_, &io); }

  void Drain() override { H264Dec_Reset(core_); }

  Delivery Describe(CodecDecodeIo& io, const PictureSettings& settings) override {
    // A field pair is deinterlaced even if the host's record says progressive, but a missing field
    // overrides both: with interlaced 1 and a field missing, the result is false.
    const bool fieldPair = io.results[kH264FieldCoded] != 0;
    const bool fieldMissing = io.results[kH264MissingField] != 0;
    return {.deinterlace = (settings.record.interlaced != 0 || fieldPair) && !fieldMissing,
            .layout = kFieldsStacked,
            .crop = true};
  }

  std::span<const uint8_t> HiddenData(uint32_t index) override {
    const uint8_t* block = nullptr;
    const uint32_t length = H264Dec_GetHiddenData(core_, index, &block);
    return PayloadOfBlock(block, length);
  }

 private:
  uint32_t maxRefFrames_ = 0;
};

}  // namespace

// A const object at namespace scope has internal linkage by default; extern lets other files refer
// to it.
extern const CodecEntry kH264Codec{.type = ZORIK_CODEC_H264,
                                   .threaded = true,
                                   .resultWords = kH264ResultWords,
                                   .picturesPerCall = 1,
                                   .packs = true,
                                   .probe = ProbeH264Sps,
                                   .make = MakeAdapter<H264Adapter>};

}  // namespace zorik::front
