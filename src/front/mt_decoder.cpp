#include "front/mt_decoder.h"

#include <algorithm>

namespace Tenvo {

using namespace zorik;
using namespace zorik::front;

namespace {

constexpr uint32_t kMinThreads = 2;
constexpr uint32_t kMaxThreads = 8;
// More threads keep more pictures in flight.
constexpr uint32_t SlotsFor(uint32_t threads) { return threads < 5 ? 3 : 6; }

}  // namespace

CZRKMTDecode::~CZRKMTDecode() { ReleaseCodec(); }

int32_t CZRKMTDecode::SetConfig(const ZorikConfig* config) {
  if (!config) return ZORIK_E_INVALID_ARG;
  if (config->threads != threads_) {
    if (config->threads < kMinThreads || config->threads > kMaxThreads) {
      return ZORIK_E_INVALID_ARG;
    }
    // The pictures in flight are delivered before the core goes.
    Drain();
    threads_ = config->threads;
    state_.SetReinitPending(true);
  }
  state_.emitDamaged = config->emitDamaged == 1;
  state_.cropFlag = config->cropFlag != 0;
  if (!config->sink) return ZORIK_E_INVALID_ARG;
  state_.sink = config->sink;
  return ZORIK_OK;
}

int32_t CZRKMTDecode::Decode(const ZorikInputFrame* input, ZorikOutputFrame* output) {
  if (!input || !output) return ZORIK_E_INVALID_ARG;
  if (ringState_.load() == kRingFull) return ZORIK_E_BUSY;
  int32_t result = PrepareFrame(*input);
  if (result == ZORIK_OK) {
    result = state_.EnsureCore(input->frameType, [this] { return CreateCodec(); });
  }
  if (result == ZORIK_OK) {
    output->pictureCount = 0;
    result = Submit(*input);
  }
  IdleIfEmpty();
  return result;
}

int32_t CZRKMTDecode::Reset() {
  // A sink that resets from inside a callback leaves the ring to the units still in flight.
  if (InCallback()) return ZORIK_OK;
  Drain();
  EmptyRing();
  return ZORIK_OK;
}

int32_t CZRKMTDecode::PrepareFrame(const ZorikInputFrame& input) {
  const CodecEntry* entry = finder_(input.codecType);
  if (!entry) return ZORIK_E_UNSUPPORTED;
  const uint8_t* data = nullptr;
  if (input.frameType == ZORIK_FRAME_KEY && input.data && input.length != 0) {
    if (!CopyPadded(probeInput_, input.data, input.length)) return ZORIK_E_NO_MEMORY;
    data = probeInput_.data();
  }
  bool changed = false;
  const int32_t result = state_.Prepare(input, data, *entry, kMultiThreadLimits, changed);
  if (result == ZORIK_OK && changed && !state_.ReinitPending()) {
    // The pictures in flight are finished with the old values before the core goes.
    Drain();
    state_.SetReinitPending(true);
  }
  return result;
}

int32_t CZRKMTDecode::CreateCodec() {
  ReleaseCodec();
  const CodecEntry* entry = finder_(state_.record.codecType);
  if (!entry || !entry->threaded) return ZORIK_E_INVALID_ARG;
  slotCount_ = SlotsFor(threads_);
  std::unique_ptr<CodecAdapter> adapter = MakeCore(*entry, state_, threads_, OutputCallback, this);
  if (!adapter) return ZORIK_E_NO_MEMORY;
  layout_ = FrameLayout({state_.params.codedWidth, state_.params.codedHeight}, 1);
  for (uint32_t i = 0; i < slotCount_; ++i) {
    if (!slots_[i].frame.Reserve(layout_.BufferBytes())) {
      for (Slot& slot : slots_) slot.frame.Free();
      return ZORIK_E_NO_MEMORY;
    }
  }
  adapter_ = std::move(adapter);
  packs_ = entry->packs;
  state_.createdType = entry->type;
  return ZORIK_OK;
}

void CZRKMTDecode::ReleaseCodec() {
  // Callbacks of the units still in flight drop their pictures and leave the core alone; once
  // they have all returned, the core goes.
  state_.SetReinitPending(true);
  {
    const std::lock_guard lock(codecMutex_);
    if (adapter_) adapter_->Drain();
    adapter_.reset();
  }
  rebuildAtKey_.store(false);
  finisher_.Release();
  EmptyRing();
  for (Slot& slot : slots_) {
    slot.record = {};
    slot.io = {};
    std::fill(std::begin(slot.results), std::end(slot.results), 0);
  }
}

int32_t CZRKMTDecode::Submit(const ZorikInputFrame& input) {
  if (!input.data || input.length == 0) return ZORIK_E_INVALID_ARG;
  const bool keyFrame = input.frameType == ZORIK_FRAME_KEY;
  if (keyFrame && rebuildAtKey_.load()) {
    if (const int32_t result = Restart(0); result != ZORIK_OK) return result;
  }
  for (bool retried = false;; retried = true) {
    if (!adapter_) return ZORIK_E_NO_CODEC;
    uint32_t index;
    {
      const std::lock_guard lock(ringMutex_);
      if (inFlight_ == slotCount_) return ZORIK_E_BUSY;
      index = writeIndex_;
    }
    Slot& slot = slots_[index];
    if (!slot.intact.Reserve(input.length)) return ZORIK_E_NO_MEMORY;
    QB_MemoryCopy(slot.intact.data(), input.data, input.length);
    slot.record = input;
    slot.record.data = slot.intact.data();
    slot.length = input.length;
    slot.keyFrame = keyFrame;
    slot.sequence = handedOver_;
    if (!CopyPadded(slot.work, input.data, input.length)) return ZORIK_E_NO_MEMORY;
    const CodecResult status = Hand(index, /*replay=*/false);
    if (status == CODEC_OK) return ZORIK_OK;
    if (status == CODEC_BUSY) return ZORIK_E_BUSY;
    if (status != CODEC_E_STREAM || retried) return ZORIK_E_CODEC_REFUSED;
    // The core refuses everything after a failure until it is built again. A key frame starts a
    // new one; another unit needs the key frame that went before it.
    Drain();
    const uint32_t units = keyFrame ? 0 : RestartableUnits();
    if (!keyFrame && units == 0) {
      state_.SetReinitPending(true);
      return ZORIK_E_CODEC_REFUSED;
    }
    if (const int32_t result = Restart(units); result != ZORIK_OK) return result;
  }
}

CodecResult CZRKMTDecode::Hand(uint32_t index, bool replay) {
  Slot& slot = slots_[index];
  slot.io = {};
  std::fill(std::begin(slot.results), std::end(slot.results), 0);
  slot.io.input = slot.work.data();
  slot.io.inputLength = slot.length;
  slot.io.results = slot.results;
  layout_.Place(slot.frame.data(), slot.io);
  slot.settings = state_.Settings();
  if (packs_) RequestPackedPicture(slot.io, layout_, slot.settings);
  slot.replay = replay;
  slot.failed = false;
  if (slot.keyFrame && slot.sequence + 1 > lastKey_.load()) lastKey_.store(slot.sequence + 1);

  // The slot is taken before the core sees the unit, whose callback may come before the call
  // returns.
  {
    const std::lock_guard lock(ringMutex_);
    writeIndex_ = (index + 1) % slotCount_;
    ++inFlight_;
    UpdateRingState();
  }
  const CodecResult status =
      adapter_->Decode(slot.io, slot.keyFrame ? ZORIK_FRAME_KEY : ZORIK_FRAME_OTHER);
  if (status == CODEC_OK) {
    if (!replay) ++handedOver_;
    return CODEC_OK;
  }
  {
    const std::lock_guard lock(ringMutex_);
    writeIndex_ = index;
    --inFlight_;
    UpdateRingState();
  }
  return status;
}

uint32_t CZRKMTDecode::RestartableUnits() const {
  for (uint32_t back = 1; back < slotCount_ && back <= handedOver_; ++back) {
    const Slot& slot = slots_[(writeIndex_ + slotCount_ - back) % slotCount_];
    if (slot.sequence != handedOver_ - back || slot.failed) return 0;
    if (slot.keyFrame) return back;
  }
  return 0;
}

int32_t CZRKMTDecode::Restart(uint32_t units) {
  // The new ring starts where the units to hand over again lie.
  const uint32_t first = (writeIndex_ + slotCount_ - units) % slotCount_;
  Drain();
  if (const int32_t result = CreateCodec(); result != ZORIK_OK) return result;
  {
    const std::lock_guard lock(ringMutex_);
    readIndex_ = writeIndex_ = first;
  }
  for (uint32_t i = 0; i < units; ++i) {
    const uint32_t index = (first + i) % slotCount_;
    Slot& slot = slots_[index];
    if (!CopyPadded(slot.work, slot.intact.data(), slot.length)) return ZORIK_E_NO_MEMORY;
    if (Hand(index, /*replay=*/true) != CODEC_OK) {
      Drain();
      return ZORIK_E_CODEC_REFUSED;
    }
  }
  state_.SetReinitPending(false);
  return ZORIK_OK;
}

void CZRKMTDecode::OutputCallback(CodecResult status, CodecDecodeIo* io, void*, uint32_t index,
                                  void* user) {
  if (!user) return;
  auto& decoder = *static_cast<CZRKMTDecode*>(user);
  decoder.callbackThread_.store(std::this_thread::get_id());
  decoder.OnCodecOutput(status, io, index);
  decoder.callbackThread_.store(std::thread::id{});
}

void CZRKMTDecode::OnCodecOutput(CodecResult status, CodecDecodeIo* io, uint32_t index) {
  uint32_t slotIndex;
  {
    const std::lock_guard lock(ringMutex_);
    if (inFlight_ == 0) return;  // no unit of ours
    slotIndex = readIndex_;
  }
  Slot& slot = slots_[slotIndex];
  slot.failed = status != CODEC_OK;
  // A unit handed over again for a new core tells the host nothing: it has had its picture.
  Tenvo::IZRDecodeSink* const sink = slot.replay ? nullptr : slot.settings.sink;
  if (!state_.ReinitPending() && !slot.replay) {
    if (status != CODEC_OK && sink) sink->OnStatus(status);
    if (status == CODEC_E_STREAM) {
      // The units behind this one are the core's to decode. A key frame among them starts the
      // stream again; without one, the next key frame gets a new core.
      if (lastKey_.load() <= slot.sequence) rebuildAtKey_.store(true);
    } else if (io &&
               (status == CODEC_OK || (status == CODEC_E_DAMAGED && slot.settings.emitDamaged))) {
      Deliver(slot, *io, index);
    }
  }
  // Every callback frees its slot, also when its picture was dropped.
  bool empty;
  {
    const std::lock_guard lock(ringMutex_);
    readIndex_ = (readIndex_ + 1) % slotCount_;
    --inFlight_;
    UpdateRingState();
    empty = inFlight_ == 0;
  }
  if (empty && sink) sink->OnIdle();
}

void CZRKMTDecode::Deliver(Slot& slot, CodecDecodeIo& io, uint32_t index) {
  if (io.outWidth == 0 || io.outHeight == 0) return;
  const Delivery delivery = adapter_->Describe(io, slot.settings);
  Size size;
  if (finisher_.Finish(io, 0, layout_, delivery, slot.settings, size) != ZORIK_OK) {
    if (slot.settings.sink) slot.settings.sink->OnStatus(ZORIK_STATUS_DECODE_FAILED);
    return;
  }
  const std::span<const uint8_t> hidden = adapter_->HiddenData(index);
  ZorikOutputFrame output{};
  output.pictureCount = 1;
  output.pictures[0] = HostPicture(io.planes[kPlaneY], size);
  output.hiddenData = hidden.empty() ? nullptr : hidden.data();
  output.hiddenDataLength = static_cast<uint32_t>(hidden.size());
  if (slot.settings.sink) slot.settings.sink->OnPicture(&output, &slot.record);
}

void CZRKMTDecode::Drain() {
  if (InCallback()) return;
  const std::lock_guard lock(codecMutex_);
  if (adapter_) adapter_->Drain();
}

void CZRKMTDecode::EmptyRing() {
  const std::lock_guard lock(ringMutex_);
  readIndex_ = writeIndex_ = inFlight_ = 0;
  UpdateRingState();
}

void CZRKMTDecode::UpdateRingState() {
  ringState_.store(inFlight_ == 0 ? kRingEmpty : inFlight_ == slotCount_ ? kRingFull : kRingInUse);
}

void CZRKMTDecode::IdleIfEmpty() const {
  if (ringState_.load() == kRingEmpty && state_.sink) state_.sink->OnIdle();
}

}  // namespace Tenvo
