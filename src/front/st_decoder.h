// The single-thread decoder object: every codec, everything on the host's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "front/adapter.h"
#include "front/buffer.h"
#include "front/decoder.h"
#include "front/picture.h"
#include "front/stream_state.h"

namespace Tenvo {

// Calls on one object must not overlap: they share the buffers and take no lock.
class CZRKSTDecode final : public IZRDecode {
 public:
  explicit CZRKSTDecode(zorik::front::CodecFinder finder = zorik::front::FindCodec)
      : finder_(finder) {}
  ~CZRKSTDecode() override;

  int32_t SetConfig(const ZorikConfig* config) override;
  int32_t Decode(const ZorikInputFrame* input, ZorikOutputFrame* output) override;
  int32_t Reset() override;

 private:
  static void OutputCallback(zorik::CodecResult status, zorik::CodecDecodeIo* io, void* core,
                             uint32_t index, void* user);
  void OnCodecOutput(zorik::CodecResult status, zorik::CodecDecodeIo* io, uint32_t index);

  int32_t PrepareFrame(const ZorikInputFrame& input);
  int32_t CreateCodec();
  // Also marks the core as pending, so no unit is decoded until a key frame has built another.
  void ReleaseCodec();
  // Decodes the prepared access unit; `pictures` receives how many are ready.
  int32_t DecodeUnit(const ZorikInputFrame& input, uint32_t& pictures);
  void Idle() const;

  zorik::front::CodecFinder finder_;
  zorik::front::StreamState state_;
  const zorik::front::CodecEntry* entry_ = nullptr;  // of the created core
  // Null until a key frame has built a core.
  std::unique_ptr<zorik::front::CodecAdapter> adapter_;
  // The padded copy of the current unit, read by the key-frame probe and then by the core.
  zorik::front::AlignedBuffer input_;
  // Reserved in CreateCodec for the created size; the host receives pointers into it.
  zorik::front::AlignedBuffer frame_;
  zorik::front::FrameLayout layout_;
  zorik::front::PictureFinisher finisher_{zorik::front::kDeintMinHeight};
  // Sizes after cropping, which may be smaller than the coded size.
  zorik::front::Size finished_[zorik::kMaxPicturesPerCall];
  // A view, not a copy; dropped before each decode and with the core.
  std::span<const uint8_t> hiddenData_;
  // Set by OnCodecOutput, read by DecodeUnit once the core returns.
  bool pictureReady_ = false;
};

}  // namespace Tenvo
