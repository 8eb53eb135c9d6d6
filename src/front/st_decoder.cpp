/*
 * Decodes one access unit per call and hands back pointers into the object's own frame buffer.
 * Decode copies and checks the unit, builds a core if one is pending, then runs it. Cores of
 * threaded codecs finish their picture in OnCodecOutput, inside the core's decode call; for the
 * others DecodeUnit finishes the pictures after that call. The pending flag in `state_` links the
 * steps: a changed record, a released core or a broken stream sets it, and only a key frame that
 * builds a core clears it.
 */
#include "front/st_decoder.h"

#include <algorithm>

namespace Tenvo {

using namespace zorik;
using namespace zorik::front;

// Members are destroyed in reverse order, so without this call the buffers would go before the
// core that uses them.
CZRKSTDecode::~CZRKSTDecode() { ReleaseCodec(); }

int32_t CZRKSTDecode::SetConfig(const ZorikConfig* config) {
  if (!config) return ZORIK_E_INVALID_ARG;
  if (config->threads != 1) return ZORIK_E_UNSUPPORTED;
  state_.emitDamaged = config->emitDamaged != 0;
  state_.cropFlag = config->cropFlag != 0;
  state_.sink = config->sink;
  return ZORIK_OK;
}

// `output` is written only when a picture is ready, so a successful call may leave it untouched.
// The pictures lie in `frame_`, which the next decoded unit overwrites.
int32_t CZRKSTDecode::Decode(const ZorikInputFrame* input, ZorikOutputFrame* output) {
  if (!input || !output) return ZORIK_E_INVALID_ARG;
  int32_t result = PrepareFrame(*input);
  if (result == ZORIK_OK) {
    // This must follow PrepareFrame, because CreateCodec builds from the record and sizes accepted
    // there.
    result = state_.EnsureCore(input->frameType, [this] { return CreateCodec(); });
  }
  uint32_t pictures = 0;
  if (result == ZORIK_OK) result = DecodeUnit(*input, pictures);
  Idle();
  if (result != ZORIK_OK || pictures == 0) return result;
  output->hiddenData = hiddenData_.empty() ? nullptr : hiddenData_.data();
  output->hiddenDataLength = static_cast<uint32_t>(hiddenData_.size());
  output->pictureCount = pictures;
  for (uint32_t i = 0; i < pictures; ++i) {
    output->pictures[i] = HostPicture(layout_.Picture(frame_.data(), i), finished_[i]);
  }
  return ZORIK_OK;
}

int32_t CZRKSTDecode::Reset() {
  if (adapter_) adapter_->Drain();
  return ZORIK_OK;
}

// An empty unit still has its record checked and kept; DecodeUnit refuses it later.
int32_t CZRKSTDecode::PrepareFrame(const ZorikInputFrame& input) {
  const CodecEntry* entry = finder_(input.codecType);
  if (!entry) return ZORIK_E_UNSUPPORTED;
  const uint8_t* data = nullptr;
  if (input.data && input.length != 0) {
    if (!CopyPadded(input_, input.data, input.length)) return ZORIK_E_NO_MEMORY;
    data = input_.data();
  }
  bool changed = false;
  const int32_t result = state_.Prepare(input, data, *entry, kSingleThreadLimits, changed);
  // The flag is only ever set here. If a non-key frame changes the size from 1280x720 to
  // 1920x1080, the record is kept and the unit refused; the next key frame then finds nothing
  // changed, but the flag still brings the new core.
  if (result == ZORIK_OK && changed) state_.SetReinitPending(true);
  return result;
}

// The old core goes first. On failure the pending flag set by ReleaseCodec stays, so the next key
// frame tries again.
int32_t CZRKSTDecode::CreateCodec() {
  ReleaseCodec();
  const CodecEntry* entry = finder_(state_.record.codecType);
  if (!entry) return ZORIK_E_UNSUPPORTED;
  adapter_ = MakeCore(*entry, state_, 1, OutputCallback, this);
  if (!adapter_) return ZORIK_E_NO_MEMORY;
  entry_ = entry;
  state_.createdType = entry->type;
  layout_ =
      FrameLayout({state_.params.codedWidth, state_.params.codedHeight}, entry->picturesPerCall);
  if (!frame_.Reserve(layout_.BufferBytes())) return ZORIK_E_NO_MEMORY;
  return ZORIK_OK;
}

void CZRKSTDecode::ReleaseCodec() {
  adapter_.reset();
  entry_ = nullptr;
  finisher_.Release();
  state_.SetReinitPending(true);
  hiddenData_ = {};
}

int32_t CZRKSTDecode::DecodeUnit(const ZorikInputFrame& input, uint32_t& pictures) {
  if (!input.data || input.length == 0) return ZORIK_E_INVALID_ARG;
  if (!adapter_) return ZORIK_E_NO_CODEC;
  CodecDecodeIo io;
  uint32_t results[kMaxResultWords] = {};
  io.input = input_.data();
  io.inputLength = input.length;
  io.results = entry_->resultWords != 0 ? results : nullptr;
  layout_.Place(frame_.data(), io);
  if (entry_->packs) RequestPackedPicture(io, layout_, state_.Settings());
  hiddenData_ = {};
  // Cleared before the core runs, or the previous unit's picture would pass for this one's.
  pictureReady_ = false;
  const CodecResult status = adapter_->Decode(io, input.frameType);

  Tenvo::IZRDecodeSink* sink = state_.sink;
  if (entry_->threaded) {
    // The callback has finished the picture inside the call.
    if (status != CODEC_OK) {
      if (sink) sink->OnStatus(ZORIK_STATUS_DECODE_FAILED);
      return status == CODEC_BUSY ? ZORIK_E_BUSY : ZORIK_E_STREAM;
    }
    // The core may succeed without a finished picture, for instance when OnCodecOutput dropped a
    // damaged one.
    if (!pictureReady_) return ZORIK_E_STREAM;
    pictures = 1;
    return ZORIK_OK;
  }

  if (status != CODEC_OK) {
    if (sink) sink->OnStatus(status);
    return ZORIK_E_STREAM;
  }
  const PictureSettings settings = state_.Settings();
  const Delivery delivery = adapter_->Describe(io, settings);
  if (delivery.refusal != ZORIK_OK) return delivery.refusal;
  // `frame_` and `finished_` have room for no more than this: with a limit of 3, a reported 5
  // becomes 3.
  const uint32_t count = std::min<uint32_t>(delivery.pictures, entry_->picturesPerCall);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t result = finisher_.Finish(io, i, layout_, delivery, settings, finished_[i]);
    // One failure withholds the whole unit, since `pictures` is set only after the loop.
    if (result != ZORIK_OK) return result;
  }
  hiddenData_ = adapter_->HiddenData(0);
  pictures = count;
  return ZORIK_OK;
}

void CZRKSTDecode::OutputCallback(CodecResult status, CodecDecodeIo* io, void*, uint32_t index,
                                  void* user) {
  if (user) static_cast<CZRKSTDecode*>(user)->OnCodecOutput(status, io, index);
}

void CZRKSTDecode::OnCodecOutput(CodecResult status, CodecDecodeIo* io, uint32_t index) {
  if (state_.ReinitPending() || !adapter_) return;
  const PictureSettings settings = state_.Settings();
  pictureReady_ = false;
  if (status != CODEC_OK) {
    if (settings.sink) settings.sink->OnStatus(status);
    // Later units are refused until a key frame builds a new core.
    if (status == CODEC_E_STREAM) state_.SetReinitPending(true);
    // A damaged picture goes on to be finished if the host asked for such pictures; its status has
    // been reported either way.
    if (status != CODEC_E_DAMAGED || !settings.emitDamaged) return;
  }
  if (!io || io->outWidth == 0 || io->outHeight == 0) return;
  const Delivery delivery = adapter_->Describe(*io, settings);
  if (finisher_.Finish(*io, 0, layout_, delivery, settings, finished_[0]) != ZORIK_OK) {
    if (settings.sink) settings.sink->OnStatus(ZORIK_STATUS_DECODE_FAILED);
    return;
  }
  hiddenData_ = adapter_->HiddenData(index);
  pictureReady_ = true;
}

void CZRKSTDecode::Idle() const {
  if (state_.sink) state_.sink->OnIdle();
}

}  // namespace Tenvo
