#include "front/stream_state.h"

#include <utility>

#include "front/adapter.h"

namespace zorik::front {

int32_t StreamState::Prepare(const ZorikInputFrame& input, const uint8_t* data,
                             const CodecEntry& entry, const RecordLimits& limits, bool& changed) {
  changed = false;
  const bool keyFrame = input.frameType == ZORIK_FRAME_KEY;
  if (ReinitPending() && !keyFrame) return ZORIK_E_NEED_KEY_FRAME;
  if (input.frameType < ZORIK_FRAME_KEY || input.frameType > ZORIK_FRAME_LAST) {
    return ZORIK_E_INVALID_ARG;
  }
  if (limits.checkMode && input.mode > 2) return ZORIK_E_INVALID_ARG;
  const auto tooSmall = [&](uint32_t width, uint32_t height) {
    return width < limits.minWidth || height < limits.minHeight;
  };
  if (limits.threadedOnly && tooSmall(input.width, input.height)) return ZORIK_E_INVALID_ARG;

  // A key frame's probe fills a copy, which is kept only when the record is accepted. The copy
  // lives in storage of its own, so that after the first key frames no picture allocates; other
  // frames change nothing that a probe finds. A probe of another codec starts from nothing: no
  // crop, no sizes, no parameter sets.
  const bool sameCodec = input.codecType == record.codecType;
  StreamParams* probed = &params;
  if (keyFrame || !sameCodec) {
    if (sameCodec) {
      probed_ = params;
    } else {
      probed_ = StreamParams{};
    }
    probed = &probed_;
  }
  bool newCore = false;
  if (keyFrame) {
    if (limits.threadedOnly && !entry.threaded) return ZORIK_E_INVALID_ARG;
    if (entry.probe) {
      const uint32_t length = data ? input.length : 0;
      if (const int32_t result = entry.probe(data, length, *probed, newCore); result != ZORIK_OK) {
        return result;
      }
    }
  }

  const RecordKey key{input.codecType, input.width, input.height, input.interlaced};
  uint32_t width = key.width, height = key.height;
  if (input.codecType == ZORIK_CODEC_JPEG && (width == 0 || height == 0)) {
    width = probed->codedWidth;
    height = probed->codedHeight;
  }
  if (tooSmall(width, height)) return ZORIK_E_INVALID_ARG;

  // Types 1, 2 and 3 are decoded at the record's size; the others at their probe's.
  uint32_t codedWidth = probed->codedWidth, codedHeight = probed->codedHeight;
  if (input.codecType == ZORIK_CODEC_TYPE1 || input.codecType == ZORIK_CODEC_MPEG2 ||
      input.codecType == ZORIK_CODEC_MPEG4) {
    codedWidth = width;
    codedHeight = height;
  }
  changed = newCore || key != record || codedWidth != params.codedWidth ||
            codedHeight != params.codedHeight;
  record = key;
  // Both keep their storage.
  if (probed != &params) std::swap(params, probed_);
  params.codedWidth = codedWidth;
  params.codedHeight = codedHeight;
  return ZORIK_OK;
}

}  // namespace zorik::front
