// What a decoder object knows about its stream: the host's record, the probes' findings and the
// settings with which each picture is finished.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "zorik/zorik.h"

namespace zorik::front {

// Luma samples to cut off each side.
struct Crop {
  uint32_t top = 0;
  uint32_t bottom = 0;
  uint32_t left = 0;
  uint32_t right = 0;

  bool operator==(const Crop&) const = default;
};

// What the key-frame probes learn. A probe fills a copy, which is kept only when the whole input
// record is accepted.
struct StreamParams {
  uint32_t codedWidth = 0;
  uint32_t codedHeight = 0;
  Crop crop;
  // H.264: the largest max_num_ref_frames seen. HEVC: the decoded-picture-buffer size.
  uint32_t maxRefFrames = 0;
  // HEVC and type 6: whether a sequence parameter set has been parsed.
  bool haveSequenceHeader = false;
  // H.264: the raw bytes of the last sequence parameter set that parsed, from its NAL header on.
  std::vector<uint8_t> sps;
  uint32_t hevcHighBitDepth = 0;
  uint32_t hevcThreadingMode = 0;
  uint32_t hevcLog2CtbSize = 0;
  std::array<uint32_t, 3> jpeg{};  // sampling code, component count, progressive flag
  uint32_t volInterlaced = 0;      // MPEG-4: the last video object layer is interlaced
  uint32_t twoLayer = 0;           // type 6
};

// The fields of one input record that a change of needs a new core.
struct RecordKey {
  int32_t codecType = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t interlaced = 0;

  bool operator==(const RecordKey&) const = default;
};

// Everything that finishing one picture reads. The threaded decoder keeps a copy with every
// access unit in flight, so that the host may change the live values meanwhile.
struct PictureSettings {
  Tenvo::IZRDecodeSink* sink = nullptr;
  bool emitDamaged = false;
  bool cropFlag = true;
  RecordKey record;
  Crop crop;
};

struct CodecEntry;

// The checks that differ between the two decoder objects.
struct RecordLimits {
  uint32_t minWidth;
  uint32_t minHeight;
  bool checkMode;     // `mode` must be 0 to 2
  bool threadedOnly;  // only codecs that decode on several threads
};

inline constexpr RecordLimits kSingleThreadLimits{64, 64, true, false};
inline constexpr RecordLimits kMultiThreadLimits{96, 64, false, true};

// The stream state that both decoder objects keep: the last accepted record, what the probes
// found, and the settings with which pictures are finished.
class StreamState {
 public:
  // Checks a record and probes a key frame. `data` is the padded copy of the access unit, or
  // null. Only when the record is accepted are its values kept; `changed` then tells whether they
  // need another core.
  int32_t Prepare(const ZorikInputFrame& input, const uint8_t* data, const CodecEntry& entry,
                  const RecordLimits& limits, bool& changed);

  PictureSettings Settings() const { return {sink, emitDamaged, cropFlag, record, params.crop}; }

  bool ReinitPending() const { return reinitPending.load(std::memory_order_acquire); }
  void SetReinitPending(bool value) { reinitPending.store(value, std::memory_order_release); }

  // Before a unit of `frameType` is decoded: a core that must be built again is built by
  // `create`, which only a key frame may do.
  template <typename Create>
  int32_t EnsureCore(uint32_t frameType, Create create) {
    if (!ReinitPending()) return ZORIK_OK;
    if (frameType != ZORIK_FRAME_KEY) return ZORIK_E_NEED_KEY_FRAME;
    if (const int32_t result = create(); result != ZORIK_OK) return result;
    SetReinitPending(false);
    return ZORIK_OK;
  }

  Tenvo::IZRDecodeSink* sink = nullptr;
  bool emitDamaged = false;
  bool cropFlag = true;
  RecordKey record;
  StreamParams params;
  int32_t createdType = 0;

 private:
  StreamParams probed_;  // where a key frame is probed
  // Set while the core must be built again at the next key frame. Callbacks on core threads read
  // it, and one of them may set it.
  std::atomic<bool> reinitPending{true};
};

}  // namespace zorik::front
