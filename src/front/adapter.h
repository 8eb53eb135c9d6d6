// The one shape in which the decoder objects see every core. Each codec has an adapter of its own
// (`<codec>_adapter.cpp`) and an entry in the registry, present when its core is built in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/codec.h"
#include "front/buffer.h"
#include "front/stream_state.h"
#include "zorik/zorik.h"

namespace zorik::front {

// The most result words that a core writes (type 1).
inline constexpr uint32_t kMaxResultWords = 3;

// What a core is built for.
struct CoreSetup {
  uint32_t width = 0;  // the coded size
  uint32_t height = 0;
  uint32_t threads = 1;
  uint32_t interlaced = 0;  // of the key frame's record
  // The decoder object's, which outlives the core. Single-thread cores may read it while they
  // decode; it changes with every key frame.
  const StreamParams* stream = nullptr;
  CodecOutputCallback callback = nullptr;  // cores that deliver through a callback
  void* user = nullptr;
};

// How the pictures of one successful decode are finished.
struct Delivery {
  uint32_t pictures = 1;
  bool deinterlace = false;
  int layout = 0;  // see DeinterlaceLayout
  bool crop = false;
  int32_t refusal = ZORIK_OK;  // a check of the front that failed after the core had succeeded
};

// A core and the memory it lives in. The destructor destroys the core before the memory goes.
class CodecAdapter {
 public:
  CodecAdapter() = default;
  CodecAdapter(const CodecAdapter&) = delete;
  CodecAdapter& operator=(const CodecAdapter&) = delete;
  virtual ~CodecAdapter() = default;

  // Builds the core; any result but CODEC_OK is a failure.
  virtual CodecResult Create(const CoreSetup& setup) = 0;

  // Decodes one access unit, which `io` holds in a padded copy that the core may rewrite.
  virtual CodecResult Decode(CodecDecodeIo& io, uint32_t frameType) = 0;

  // Returns when the callback of every access unit taken has returned.
  virtual void Drain() {}

  // After a successful decode, or in the callback of a picture: how to finish it. May fill in
  // what the core leaves out of the planes. Cores that decode on several threads read nothing
  // but `io` and `settings` here.
  virtual Delivery Describe(CodecDecodeIo& io, const PictureSettings& settings) = 0;

  // The payload of the hidden data of the last picture (`index`: the callback's), or empty.
  virtual std::span<const uint8_t> HiddenData(uint32_t /*index*/) { return {}; }

 protected:
  using SizeQuery = CodecResult (*)(CodecCreateParams*);
  using CreateCall = CodecResult (*)(CodecCreateParams*, void**);

  // Sizes a single-block core for `setup`, allocates its block and creates it in core_, which
  // stays null on failure.
  CodecResult CreateInBlock(SizeQuery getMemSize, CreateCall create, const CoreSetup& setup,
                            const void* streamParams);

  // The same for a core with a table of blocks, for which `params` is filled but for the table.
  // A failed create may leave a handle in core_, which the adapter's destructor destroys.
  CodecResult CreateInTable(SizeQuery getMemSize, CreateCall create, CodecCreateParams& params);

  void* core_ = nullptr;

 private:
  AlignedBuffer blocks_[kMaxCodecBlocks];
  void* blockTable_[kMaxCodecBlocks] = {};
  uint32_t blockSizes_[kMaxCodecBlocks] = {};
};

// A whole HiddenDataBlock as the H.264 and JPEG cores hand it out: its payload, or empty when the
// length is a failure, the block too short or its tag unknown.
std::span<const uint8_t> PayloadOfBlock(const uint8_t* block, uint32_t length);

// A payload as the type-1 and MPEG-4 cores hand it out.
std::span<const uint8_t> Payload(const uint8_t* payload, uint32_t length);

using ProbeFn = int32_t (*)(const uint8_t* data, uint32_t length, StreamParams& params,
                            bool& newCore);

template <typename Adapter>
std::unique_ptr<CodecAdapter> MakeAdapter() {
  return std::make_unique<Adapter>();
}

struct CodecEntry {
  int32_t type;
  // Output comes through the callback, and the core can decode on several threads.
  bool threaded;
  uint32_t resultWords;
  uint32_t picturesPerCall;
  // The core can write a frame packed and cut (CodecDecodeIo::packedRows).
  bool packs = false;
  // Reads a key frame, padded with kInputPadding zero bytes, into `params`, and sets `newCore`
  // when they need another core than the current one. Null for codecs without one.
  ProbeFn probe;
  std::unique_ptr<CodecAdapter> (*make)();
};

// The core of `entry` for the stream that `state` has probed, built for `threads` threads and
// calling back to `callback`; null when it cannot be built.
std::unique_ptr<CodecAdapter> MakeCore(const CodecEntry& entry, const StreamState& state,
                                       uint32_t threads, CodecOutputCallback callback, void* user);

// The registry: null for a codec type whose core is not built in.
using CodecFinder = const CodecEntry* (*)(int32_t codecType);
const CodecEntry* FindCodec(int32_t codecType);

// Zorik_GetCodecInfo, where the JPEG core is built in.
int32_t GetJpegCodecInfo(const ZorikInputFrame* input, ZorikCodecInfo* info);

}  // namespace zorik::front
