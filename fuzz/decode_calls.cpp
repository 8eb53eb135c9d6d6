// Drives the library through its seven exported functions with a sequence of calls read from the
// fuzzer's input, for every codec type. The input is
//
//   codec (1 byte)  config (1 byte)  width (2 bytes, little-endian)  height (2 bytes)
//   then records, each: kMarker, command (1 byte), argument (1 byte), payload up to the next marker
//
// Commands: decode the payload (with the argument's frame type, `interlaced` and mode), change the
// configuration, reset, change the size, change the codec type, read JPEG codec information, or
// delete the handle and start a new one. Whatever the input, the library must not crash, hang,
// leak, write the input, read past it, or hand back a picture whose bytes are not all there.
#include "fuzz/decode_calls.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "support/unit_record.h"
#include "zorik/zorik.h"

namespace zorik::fuzz {
namespace {

// In the order of kCodecNames.
constexpr int32_t kCodecTypes[] = {ZORIK_CODEC_TYPE1, ZORIK_CODEC_MPEG2, ZORIK_CODEC_MPEG4,
                                   ZORIK_CODEC_JPEG,  ZORIK_CODEC_HEVC,  ZORIK_CODEC_TYPE6,
                                   ZORIK_CODEC_H264};
static_assert(std::size(kCodecTypes) == std::size(kCodecNames));
constexpr int kCodecCount = sizeof(kCodecTypes) / sizeof(kCodecTypes[0]);
constexpr int kMaxRecords = 200;
// Larger display sizes only make the cores that take theirs from the record allocate, clear and
// decode hundreds of megabytes, which is allowed and slow.
constexpr uint64_t kMaxRecordSamples = 1920 * 1088;

enum class Command { kDecode, kConfigure, kReset, kResize, kOther };

// Half the command values decode, the commonest call.
Command CommandFrom(uint8_t byte) {
  const int value = byte & 7;
  return value < 4 ? Command::kDecode : static_cast<Command>(value - 3);
}
enum class Other { kCodecType, kCodecInfo, kRenew, kVersion };

// For what the library's threads call: the coverage counters are not atomic, and the thread
// sanitizer would take their updates for races.
#ifdef __clang__
#define ZORIK_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define ZORIK_NO_COVERAGE
#endif

// Stops the run where a contract of the interface is broken, and says which one. The fuzzer keeps
// an input that exits as it keeps one that crashes; a signal would make the thread sanitizer
// report the fuzzer's own handler.
[[noreturn]] ZORIK_NO_COVERAGE void Broken(const char* contract) {
  std::fprintf(stderr, "broken: %s\n", contract);
  std::exit(1);
}

// Reads every byte of a delivered picture, so that a sanitizer sees a short or unset one.
ZORIK_NO_COVERAGE uint32_t Touch(const ZorikOutputFrame& output) {
  if (output.pictureCount > std::size(output.pictures)) Broken("picture count");
  uint32_t sum = 0;
  for (uint32_t i = 0; i < output.pictureCount; ++i) {
    const ZorikPicture& picture = output.pictures[i];
    if (picture.format != ZORIK_FORMAT_YV12 || !picture.data) Broken("picture format or data");
    const uint64_t size = uint64_t{picture.width} * picture.height * 3 / 2;
    if (picture.width == 0 || picture.height == 0 || picture.size != size) Broken("picture size");
    for (uint32_t j = 0; j < picture.size; ++j) sum += picture.data[j] == 0x5A;
  }
  // Hidden data belongs to a picture; a call that queues one writes only the count.
  if (output.pictureCount == 0) return sum;
  if (output.hiddenDataLength > 0 && !output.hiddenData) Broken("hidden data");
  for (uint32_t j = 0; j < output.hiddenDataLength; ++j) sum += output.hiddenData[j];
  return sum;
}

class Sink final : public Tenvo::IZRDecodeSink {
 public:
  ZORIK_NO_COVERAGE void OnStatus(uint32_t) override {}
  ZORIK_NO_COVERAGE void OnIdle() override {}
  ZORIK_NO_COVERAGE void OnPicture(const ZorikOutputFrame* output,
                                   const ZorikInputFrame* input) override {
    if (!output || !input) Broken("callback records");
    sum_ += Touch(*output);
    for (uint32_t j = 0; j < input->length; ++j) sum_ += input->data[j];
  }

 private:
  std::atomic<uint32_t> sum_{0};
};

ZorikConfig ConfigFrom(uint8_t byte, Sink* sink, bool oneThread) {
  // Nine to fifteen threads are out of range; without the sink several threads are refused.
  const uint32_t threads = byte & 15u;
  return {.threads = oneThread && threads >= 2 && threads <= 8 ? 1 : threads,
          .emitDamaged = (byte >> 4) & 1u,
          .cropFlag = (byte >> 5) & 1u,
          .sink = (byte & 0x40) ? nullptr : sink};
}

class Run {
 public:
  Run(const uint8_t* header, int pinnedCodec, bool oneThread)
      : codecType_(kCodecTypes[(pinnedCodec >= 0 ? pinnedCodec : header[0]) % kCodecCount]),
        oneThread_(oneThread),
        config_(ConfigFrom(header[1], &sink_, oneThread)),
        width_(0),
        height_(0) {
    Resize(header + 2);
    Renew();
  }
  ~Run() { Zorik_Delete(handle_); }

  bool Threaded() const { return threaded_; }

  void Perform(Command command, uint8_t argument, const uint8_t* payload, size_t length) {
    switch (command) {
      case Command::kDecode:
        Decode(argument, payload, length);
        break;
      case Command::kConfigure:
        config_ = ConfigFrom(argument, &sink_, oneThread_);
        if (handle_) Configure();
        break;
      case Command::kReset:
        if (handle_) Zorik_ResetModule(handle_);
        break;
      case Command::kResize:
        if (length >= 4) Resize(payload);
        break;
      default:
        PerformOther(static_cast<Other>(argument & 3), argument >> 2, payload, length);
    }
  }

 private:
  void PerformOther(Other other, uint8_t value, const uint8_t* payload, size_t length) {
    switch (other) {
      case Other::kCodecType:
        // One value past the list: a type that does not exist.
        codecType_ =
            value % (kCodecCount + 1) == kCodecCount ? 7 : kCodecTypes[value % kCodecCount];
        break;
      case Other::kCodecInfo: {
        std::vector<uint8_t> data(payload, payload + length);
        ZorikInputFrame input = Record(data, ZORIK_FRAME_KEY, 0, 0);
        ZorikCodecInfo info;
        Zorik_GetCodecInfo(&input, &info);
        break;
      }
      case Other::kRenew:
        Zorik_Delete(handle_);
        Renew();
        break;
      case Other::kVersion: {
        ZorikVersion version;
        if (Zorik_GetVersion(&version) != ZORIK_OK) Broken("version");
        break;
      }
    }
  }

  void Resize(const uint8_t* size) {
    const uint16_t width = static_cast<uint16_t>(size[0] | size[1] << 8);
    const uint16_t height = static_cast<uint16_t>(size[2] | size[3] << 8);
    if (uint64_t{width} * height > kMaxRecordSamples) return;
    width_ = width;
    height_ = height;
  }

  void Renew() {
    handle_ = Zorik_New();
    applied_ = {};
    if (handle_) Configure();
  }

  // A refused configuration leaves the handle with the one it had.
  void Configure() {
    if (Zorik_SetConfig(handle_, &config_) == ZORIK_OK) applied_ = config_;
    threaded_ |= applied_.threads > 1;
  }

  ZorikInputFrame Record(const std::vector<uint8_t>& data, uint32_t frameType, uint16_t interlaced,
                         uint16_t mode) const {
    ZorikInputFrame input = test::UnitRecord(data, codecType_, frameType, width_, height_);
    input.mode = mode;
    input.interlaced = interlaced;
    return input;
  }

  void Decode(uint8_t argument, const uint8_t* payload, size_t length) {
    if (!handle_) return;
    // Bit 4 gives frame types around the valid range, including the invalid 4096 and 4105.
    uint32_t frameType = (argument & 1) ? ZORIK_FRAME_OTHER : ZORIK_FRAME_KEY;
    if (argument & 0x10) frameType = 4096 + (argument >> 5) * 9 / 7;
    // An exactly sized copy, so that a read past its end is seen.
    const std::vector<uint8_t> data(payload, payload + length);
    const ZorikInputFrame input = Record(data, frameType, (argument >> 1) & 1, (argument >> 2) & 3);
    ZorikOutputFrame output;
    std::memset(&output, 0xA5, sizeof(output));
    ZorikOutputFrame untouched = output;
    int32_t result = Zorik_DecodeFrame(handle_, &input, &output);
    if (result == ZORIK_E_BUSY && applied_.threads != 1) {
      Zorik_ResetModule(handle_);
      result = Zorik_DecodeFrame(handle_, &input, &output);
    }
    if (length && std::memcmp(data.data(), payload, length) != 0) Broken("input written");
    // With several threads a call never fills the record and may clear its count before the
    // core refuses the unit; nothing else of the record changes.
    if (result != ZORIK_OK && applied_.threads > 1 && output.pictureCount == 0) {
      untouched.pictureCount = 0;
    }
    if (result == ZORIK_OK) {
      sum_ += Touch(output);
    } else if (std::memcmp(&output, &untouched, sizeof(output)) != 0) {
      Broken("output changed by a failure");
    }
  }

  Sink sink_;
  int32_t codecType_;
  bool oneThread_;
  ZorikConfig config_;   // the last one asked for
  ZorikConfig applied_;  // the last one the handle took
  uint16_t width_, height_;
  void* handle_ = nullptr;
  uint32_t sum_ = 0;
  bool threaded_ = false;  // whether a handle took several threads
};

}  // namespace

int CodecIndex(const char* name) {
  for (int i = 0; i < kCodecCount; ++i) {
    if (std::strcmp(name, kCodecNames[i]) == 0) return i;
  }
  return -1;
}

bool DecodeCalls(const uint8_t* data, size_t size, int pinnedCodec, bool oneThread) {
  if (size < kHeaderBytes) return false;
  Run run(data, pinnedCodec, oneThread);
  ForEachRecord(data, size, kMaxRecords,
                [&](uint8_t command, uint8_t argument, const uint8_t* payload, size_t length) {
                  run.Perform(CommandFrom(command), argument, payload, length);
                });
  return run.Threaded();
}

}  // namespace zorik::fuzz
