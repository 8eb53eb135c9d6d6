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

  // A probe of another codec starts from nothing: no crop, no sizes, no parameter sets.
  StreamParams probed = input.codecType == record.codecType ? params : StreamParams{};
  bool newCore = false;
  if (keyFrame) {
    if (limits.threadedOnly && !entry.threaded) return ZORIK_E_INVALID_ARG;
    if (entry.probe) {
      const uint32_t length = data ? input.length : 0;
      if (const int32_t result = entry.probe(data, length, probed, newCore); result != ZORIK_OK) {
        return result;
      }
    }
  }

  const RecordKey key{input.codecType, input.width, input.height, input.interlaced};
  uint32_t width = key.width, height = key.height;
  if (input.codecType == ZORIK_CODEC_JPEG && (width == 0 || height == 0)) {
    width = probed.codedWidth;
    height = probed.codedHeight;
  }
  if (tooSmall(width, height)) return ZORIK_E_INVALID_ARG;

  // Types 1, 2 and 3 are decoded at the record's size; the others at their probe's.
  if (input.codecType == ZORIK_CODEC_TYPE1 || input.codecType == ZORIK_CODEC_MPEG2 ||
      input.codecType == ZORIK_CODEC_MPEG4) {
    probed.codedWidth = width;
    probed.codedHeight = height;
  }
  changed = newCore || key != record || probed.codedWidth != params.codedWidth ||
            probed.codedHeight != params.codedHeight;
  record = key;
  params = std::move(probed);
  return ZORIK_OK;
}

}  // namespace zorik::front
