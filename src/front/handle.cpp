/*
 * Creates a decoder object at the first key frame and passes configuration, frames and resets on
 * to it. Configuration may come before any decoder exists: it is held in config_ and handed over
 * right after creation. The thread count in it, set by the host or chosen from the key frame's
 * size and rate, decides between the single-thread and the multi-thread object. Switching between
 * the two drops the object, and decoding then waits for the next key frame.
 */
#include "front/handle.h"

#include "front/mt_decoder.h"
#include "front/st_decoder.h"

namespace Tenvo {

using namespace zorik::front;

namespace {

constexpr uint32_t kMaxThreads = 8;

bool IsThreadedType(int32_t codecType) {
  return codecType == ZORIK_CODEC_H264 || codecType == ZORIK_CODEC_HEVC;
}

}  // namespace

int32_t CZRKHandle::SetConfig(const ZorikConfig* config) {
  if (!config) return ZORIK_E_INVALID_ARG;
  if (config->emitDamaged > 1 || config->threads > kMaxThreads ||
      (config->threads > 1 && !config->sink)) {
    return ZORIK_E_INVALID_ARG;
  }
  // From one thread to several or back needs the other decoder object; 0 is neither.
  const bool wasSingle = config_.threads == 1, wasMulti = config_.threads > 1;
  if (impl_ && ((wasSingle && config->threads > 1) || (wasMulti && config->threads == 1))) {
    impl_.reset();
  }
  if (impl_) {
    if (const int32_t result = impl_->SetConfig(config); result != ZORIK_OK) return result;
  }
  // Reached only if an existing decoder accepted the values, so a refused configuration is not
  // stored.
  config_ = *config;
  return ZORIK_OK;
}

int32_t CZRKHandle::DecodeFrame(const ZorikInputFrame* input, ZorikOutputFrame* output) {
  if (!input) return ZORIK_E_INVALID_ARG;
  if (input->codecType <= 0 ||
      (input->codecType > ZORIK_CODEC_TYPE6 && input->codecType != ZORIK_CODEC_H264)) {
    return ZORIK_E_UNSUPPORTED;
  }
  if (!impl_) {
    if (input->frameType != ZORIK_FRAME_KEY) return ZORIK_E_NEED_KEY_FRAME;
    if (const int32_t result = CreateDecoder(*input); result != ZORIK_OK) return result;
    impl_->SetConfig(&config_);
  }
  return impl_->Decode(input, output);
}

int32_t CZRKHandle::Reset() { return impl_ ? impl_->Reset() : ZORIK_OK; }

int32_t CZRKHandle::CreateDecoder(const ZorikInputFrame& input) {
  if (!IsThreadedType(input.codecType)) {
    config_.threads = 1;
  } else {
    if (config_.threads == 0) {
      config_.threads = ChooseThreadCount(input.width, input.height, input.frameRate);
    }
    // SetConfig lets 0 threads pass without a sink, so the sink is checked again once the choice
    // has come out as several.
    if (config_.threads > 1 && !config_.sink) return ZORIK_E_NO_CODEC;
  }
  if (config_.threads == 1) {
    impl_ = std::make_unique<CZRKSTDecode>(finder_);
  } else {
    impl_ = std::make_unique<CZRKMTDecode>(finder_);
  }
  return ZORIK_OK;
}

uint32_t CZRKHandle::ChooseThreadCount(uint32_t width, uint32_t height, float rate) {
  if (width == 0 || height == 0) return 1;
  // Without a rate the size alone decides: 1920 by 1080 is 2,073,600 pixels and gets 1 thread,
  // 2560 by 1440 is 3,686,400 and gets 2.
  if (rate == 0.0f) {
    const uint64_t pixels = uint64_t{width} * height;
    return pixels > 4'900'000 ? 4 : pixels > 2'100'000 ? 2 : 1;
  }
  // 1920 by 1080 at 30 pictures a second gives 62.2 million and 1 thread, at 60 it gives 124.4
  // million and 2.
  const float load = rate * static_cast<float>(width) * static_cast<float>(height);
  return load > 1.5e8f ? 4 : load > 6.5e7f ? 2 : 1;
}

}  // namespace Tenvo
