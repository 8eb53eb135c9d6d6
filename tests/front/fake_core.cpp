/*
 * Plays the part of a codec core whose behaviour is chosen by the first byte of each unit. Decode
 * either produces the picture on the calling thread or queues it for one worker, which fills the
 * planes and calls back. Counts and test switches live in one log shared by all adapters, so tests
 * reset it between runs. Two table entries, one threaded and one not, make the adapters, and
 * FindFakeCodec hands them out.
 */
#include "fake_core.h"

#include <cstring>

namespace zorik::test {
namespace {

using front::CodecAdapter;
using front::CodecEntry;
using front::CoreSetup;
using front::Delivery;
using front::PictureSettings;
using front::StreamParams;

FakeLog log;

// The size is little-endian: 1920 arrives as 0x80, 0x07, which is 128 + 7 x 256. The reference
// count only grows, and newCore is set but never cleared here, so the caller must clear it before
// probing. A change of size alone does not set it.
int32_t ProbeFake(const uint8_t* data, uint32_t length, StreamParams& params, bool& newCore) {
  if (!data || length < 6) return ZORIK_E_STREAM;
  params.codedWidth = data[1] | data[2] << 8;
  params.codedHeight = data[3] | data[4] << 8;
  if (data[5] > params.maxRefFrames) {
    params.maxRefFrames = data[5];
    newCore = true;
  }
  return ZORIK_OK;
}

class FakeAdapter final : public CodecAdapter {
 public:
  explicit FakeAdapter(bool threaded) : threaded_(threaded) {}

  // The worker empties its queue before it stops, so queued units still call back. Release() must
  // come before join(), or a worker waiting on a held unit would never end. It also leaves the log
  // released for later adapters until ResetFake().
  ~FakeAdapter() override {
    if (worker_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      changed_.notify_all();
      Fake().Release();
      worker_.join();
    }
    ++Fake().destroyed;
  }

  CodecResult Create(const CoreSetup& setup) override {
    setup_ = setup;
    ++Fake().created;
    Fake().lastThreads = setup.threads;
    Fake().lastWidth = setup.width;
    Fake().lastHeight = setup.height;
    // setup_ is stored before this point because the worker reads it. With one thread no worker
    // exists, and pictures are made inside Decode.
    if (threaded_ && setup.threads > 1) worker_ = std::thread([this] { Work(); });
    return CODEC_OK;
  }

  // Needs at least one input byte. The command is read first and byte 0 is spared by the
  // overwrite. A threaded unit is queued by pointer, so io must stay valid until its callback has
  // run.
  CodecResult Decode(CodecDecodeIo& io, uint32_t) override {
    ++Fake().decodeCalls;
    const uint8_t command = io.input[0];
    // Cores may rewrite their input.
    std::memset(io.input + 1, 0xEE, io.inputLength - 1);
    if (latched_ || command == kFakeRefuse) {
      latched_ = true;
      return CODEC_E_STREAM;
    }
    if (command == kFakeBusy) return CODEC_BUSY;
    if (!threaded_ || !worker_.joinable()) {
      Produce(io, command);
      return CODEC_OK;
    }
    // Waiting for the counters to meet means that the callback has returned before Decode does. A
    // held unit would keep this call waiting until it is released.
    const bool early = Fake().callBackEarly;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&io);
      commands_.push_back(command);
      ++submitted_;
    }
    changed_.notify_all();
    if (early) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return finished_ == submitted_; });
    }
    return CODEC_OK;
  }

  // Returns once every submitted unit has been called back. Without a worker both counters stay 0
  // and it returns at once.
  void Drain() override {
    ++Fake().drained;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ == submitted_; });
  }

  Delivery Describe(CodecDecodeIo& io, const PictureSettings& settings) override {
    return {.deinterlace = settings.record.interlaced != 0 || (io.results && io.results[0] != 0),
            .crop = true};
  }

 private:
  void Work() {
    for (;;) {
      CodecDecodeIo* io;
      uint8_t command;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // The wait ends with an empty queue only when stopping, so this is the single way out,
        // after the remaining units are done.
        if (queue_.empty()) return;
        io = queue_.front();
        queue_.pop_front();
        command = commands_.front();
        commands_.pop_front();
      }
      // Waits on the log's mutex, not the adapter's, so Decode can go on queueing units behind the
      // held one.
      if (command == kFakeHold) {
        std::unique_lock lock(Fake().mutex);
        Fake().changed.wait(lock, [] { return Fake().released; });
      }
      // Runs without mutex_ held, so the callback does not block Decode. The unit counts as
      // finished only afterwards.
      Produce(*io, command);
      {
        std::lock_guard lock(mutex_);
        ++finished_;
      }
      changed_.notify_all();
    }
  }

  // Writes a picture of one value and calls back, as the core's output does.
  void Produce(CodecDecodeIo& io, uint8_t command) {
    const uint32_t width = Fake().deliverWidth ? Fake().deliverWidth.load() : setup_.width;
    const uint32_t height = Fake().deliverHeight ? Fake().deliverHeight.load() : setup_.height;
    const uint8_t sample = FakeSample(command);
    io.outWidth = width;
    io.outHeight = height;
    // Rows are written without padding, so the planes must hold the delivered size. The three
    // planes differ by one: 'P' is 80 and gives 80, 81 and 82.
    std::memset(io.planes[kPlaneY], sample, size_t{width} * height);
    std::memset(io.planes[kPlaneCr], sample + 1, size_t{width} * height / 4);
    std::memset(io.planes[kPlaneCb], sample + 2, size_t{width} * height / 4);
    if (command == kFakeFieldPair && io.results) io.results[0] = 1;
    const CodecResult status = command == kFakeDamaged       ? CODEC_E_DAMAGED
                               : command == kFakeStreamError ? CODEC_E_STREAM
                                                             : CODEC_OK;
    // With threads, a damaged picture latches the core's error, as H.264's does.
    if (command == kFakeDamaged && worker_.joinable()) latched_ = true;
    // Without the threaded kind there is no callback and the status goes nowhere: Decode answers
    // CODEC_OK even for a damaged picture.
    if (threaded_) setup_.callback(status, &io, this, 0, setup_.user);
  }

  const bool threaded_;
  CoreSetup setup_;
  std::atomic<bool> latched_{false};
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Runs in step with commands_: both are pushed and popped under the same lock.
  std::deque<CodecDecodeIo*> queue_;
  std::deque<uint8_t> commands_;
  uint64_t submitted_ = 0;
  uint64_t finished_ = 0;
  bool stopping_ = false;
};

const CodecEntry kThreadedFake{
    .type = ZORIK_CODEC_H264,
    .threaded = true,
    .resultWords = 2,
    .picturesPerCall = 1,
    .probe = ProbeFake,
    .make = []() -> std::unique_ptr<CodecAdapter> { return std::make_unique<FakeAdapter>(true); }};

const CodecEntry kSingleFake{
    .type = ZORIK_CODEC_MPEG2,
    .threaded = false,
    .resultWords = 0,
    .picturesPerCall = 1,
    .probe = nullptr,
    .make = []() -> std::unique_ptr<CodecAdapter> { return std::make_unique<FakeAdapter>(false); }};

}  // namespace

FakeLog& Fake() { return log; }

// The atomics are stored one by one; only the plain flag needs the lock, since a worker may read
// it while waiting.
void ResetFake() {
  log.created = log.destroyed = log.drained = log.decodeCalls = 0;
  log.lastThreads = log.lastWidth = log.lastHeight = 0;
  log.callBackEarly = false;
  log.deliverWidth = log.deliverHeight = 0;
  std::lock_guard lock(log.mutex);
  log.released = false;
}

// Lays out the bytes as ProbeFake reads them. 3840 x 2160 with one reference becomes the command,
// then 0, 15, 112, 8 and 1.
std::vector<uint8_t> FakeKeyUnit(uint16_t width, uint16_t height, uint8_t refs, uint8_t command) {
  return {command,
          static_cast<uint8_t>(width),
          static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height),
          static_cast<uint8_t>(height >> 8),
          refs};
}

std::vector<uint8_t> FakeUnit(uint8_t command) { return {command, 0, 0, 0, 0, 0}; }

uint8_t FakeSample(uint8_t command) { return command; }

const front::CodecEntry* FindFakeCodec(int32_t codecType) {
  if (codecType == ZORIK_CODEC_H264) return &kThreadedFake;
  if (codecType == ZORIK_CODEC_MPEG2) return &kSingleFake;
  return nullptr;
}

}  // namespace zorik::test
