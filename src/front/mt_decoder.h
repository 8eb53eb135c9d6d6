// The multi-thread decoder object: H.264 and HEVC cores that decode several pictures at once.
//
// The host's thread copies each access unit into a slot of a small ring and hands it to the core;
// the core calls back on its own threads, in the order of the units, and each callback finishes
// its slot's picture, hands it to the sink and frees the slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "front/adapter.h"
#include "front/buffer.h"
#include "front/decoder.h"
#include "front/picture.h"
#include "front/stream_state.h"
#include "platform/mutex.h"

namespace Tenvo {

// A mutex of the support library's services.
class CZRKMutex {
 public:
  CZRKMutex() { zorik::QB_InitializeMutex(&storage_); }
  ~CZRKMutex() { zorik::QB_DeleteMutex(&storage_); }
  CZRKMutex(const CZRKMutex&) = delete;
  CZRKMutex& operator=(const CZRKMutex&) = delete;

  void lock() { zorik::QB_EnterMutex(&storage_); }
  void unlock() { zorik::QB_LeaveMutex(&storage_); }

 private:
  zorik::MutexStorage storage_;
};

class CZRKMTDecode final : public IZRDecode {
 public:
  static constexpr uint32_t kMaxSlots = 6;

  enum RingState : uint32_t { kRingEmpty, kRingInUse, kRingFull };

  explicit CZRKMTDecode(zorik::front::CodecFinder finder = zorik::front::FindCodec)
      : finder_(finder) {}
  ~CZRKMTDecode() override;

  int32_t SetConfig(const ZorikConfig* config) override;
  int32_t Decode(const ZorikInputFrame* input, ZorikOutputFrame* output) override;
  int32_t Reset() override;

  uint32_t SlotCount() const { return slotCount_; }

 private:
  // One access unit in flight. The host's thread fills a free slot; from then until its callback
  // has returned only the core and the callback touch it.
  struct Slot {
    zorik::front::AlignedBuffer frame;
    zorik::front::AlignedBuffer work;    // the core's copy, which it may rewrite
    zorik::front::AlignedBuffer intact;  // the copy handed back with the picture
    ZorikInputFrame record{};
    zorik::CodecDecodeIo io;
    uint32_t results[zorik::front::kMaxResultWords] = {};
    zorik::front::PictureSettings settings;
    // What the slot last held, kept when a core goes, so that a new core can start again from the
    // units since the last key frame.
    uint64_t sequence = 0;  // the unit's number in the stream
    uint32_t length = 0;
    bool keyFrame = false;
    bool failed = false;  // its callback reported a broken stream or a damaged picture
    bool replay = false;  // decoded again by a new core; its picture was delivered already
  };

  static void OutputCallback(zorik::CodecResult status, zorik::CodecDecodeIo* io, void* core,
                             uint32_t index, void* user);
  void OnCodecOutput(zorik::CodecResult status, zorik::CodecDecodeIo* io, uint32_t index);
  void Deliver(Slot& slot, zorik::CodecDecodeIo& io, uint32_t index);

  int32_t PrepareFrame(const ZorikInputFrame& input);
  int32_t CreateCodec();
  void ReleaseCodec();
  int32_t Submit(const ZorikInputFrame& input);
  // Gives the unit in slot `index` to the core, taking the slot for it, which is given back when
  // the core refuses the unit.
  zorik::CodecResult Hand(uint32_t index, bool replay);
  // The units handed over since the last key frame, that key frame included, when all of them
  // are still in their slots and none failed; else 0.
  uint32_t RestartableUnits() const;
  // Builds a new core in place of one that can no longer decode, and hands it the last `units`
  // units again.
  int32_t Restart(uint32_t units);
  // Waits until the core has called back for every unit it took; from inside a callback, where
  // that cannot happen, does nothing.
  void Drain();
  bool InCallback() const { return callbackThread_.load() == std::this_thread::get_id(); }
  void EmptyRing();
  void UpdateRingState();  // under ringMutex_
  void IdleIfEmpty() const;

  zorik::front::CodecFinder finder_;
  zorik::front::StreamState state_;
  uint32_t threads_ = 2;
  std::unique_ptr<zorik::front::CodecAdapter> adapter_;
  CZRKMutex codecMutex_;  // around the core's destroy and drain
  CZRKMutex ringMutex_;   // around the ring's indices
  uint32_t readIndex_ = 0;
  uint32_t writeIndex_ = 0;
  uint32_t inFlight_ = 0;
  std::atomic<uint32_t> ringState_{kRingEmpty};
  std::atomic<std::thread::id> callbackThread_{};  // where OnCodecOutput runs now
  uint64_t handedOver_ = 0;                        // units the core has taken
  std::atomic<uint64_t> lastKey_{0};  // 1 + the number of the last key frame handed over
  // A unit broke the stream, and no key frame was handed over behind it: the next one gets a new
  // core.
  std::atomic<bool> rebuildAtKey_{false};
  uint32_t slotCount_ = 3;
  Slot slots_[kMaxSlots];
  zorik::front::AlignedBuffer probeInput_;
  zorik::front::FrameLayout layout_;
  bool packs_ = false;  // the created core can write pictures packed and cut
  zorik::front::PictureFinisher finisher_{zorik::front::kThreadedDeintMinSide};
};

}  // namespace Tenvo
