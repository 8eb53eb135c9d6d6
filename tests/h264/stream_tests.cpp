// Whole streams through the core's own interface, one access unit a call, on one and several
// threads: the CRC of each picture (Y, then Cr, then Cb) and the hidden data beside it.
#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/arithmetic.h"
#include "common/hidden_data.h"
#include "h264/decoder.h"
#include "support/core_memory.h"
#include "support/kernel_check.h"
#include "support/stream_table.h"

namespace zorik {
namespace {

using test::Crc32;

test::StreamTable Load(const std::string& name) {
  return test::LoadStreamTable(std::string(ZORIK_H264_DATA) + "/" + name);
}

struct Delivered {
  CodecResult status = 0;
  uint32_t crc = 0;
  std::string hidden;
  bool packed = false;
};

std::string Hex(const uint8_t* bytes, uint32_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(2 * size_t{count}, '0');
  for (uint32_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

void Collect(CodecResult status, CodecDecodeIo* io, void* core, uint32_t index, void* user) {
  auto& delivered = *static_cast<Delivered*>(user);
  delivered.status = status;
  if (status != CODEC_OK && status != CODEC_E_DAMAGED) return;
  delivered.packed = io->packed != 0;
  if (io->packed) {
    delivered.crc = Crc32(io->planes[kPlaneY], io->outWidth * io->packedRows * 3 / 2);
  } else {
    const uint32_t luma = io->outWidth * io->outHeight;
    uint32_t crc = Crc32(io->planes[kPlaneY], luma);
    crc = Crc32(io->planes[kPlaneCr], luma / 4, crc);
    delivered.crc = Crc32(io->planes[kPlaneCb], luma / 4, crc);
  }
  const uint8_t* block = nullptr;
  const uint32_t length = H264Dec_GetHiddenData(core, index, &block);
  delivered.hidden.assign(1, '-');
  if (!IsCodecError(length) && length >= HiddenDataBlock::kHeadSize &&
      HiddenDataBlock(block).HasTag()) {
    delivered.hidden = Hex(block + HiddenDataBlock::kHeadSize, length - HiddenDataBlock::kHeadSize);
  }
}

// What the front asks of every picture: frames packed and cut to `rows` (0: nothing), and
// whether they come out so.
struct Packing {
  uint32_t rows = 0;
  bool packed = false;
};

// Plays the stream one unit a call, waiting for each picture, or with units in flight at once,
// so that the workers overlap, wait on each other's rows and deliver in decoding order: every
// unit, or at most `window` (0: no limit), which leaves workers without a job, as the front's
// ring does.
void Play(const std::string& name, uint32_t threads, bool inFlight = false, Packing packing = {},
          size_t window = 0) {
  const test::StreamTable stream = Load(name);
  ASSERT_FALSE(stream.calls.empty()) << name;
  const uint32_t maxRefFrames = 16;
  // Created as the front creates it, for the coded size.
  test::CoreMemory memory(AlignUp(stream.width, 16u), AlignUp(stream.height, 16u), &maxRefFrames,
                          threads);
  ASSERT_EQ(memory.Create(H264Dec_GetMemSize, H264Dec_Create), CODEC_OK);
  struct Sink {
    std::vector<Delivered> delivered;
    std::mutex mutex;
    std::condition_variable delivering;
    size_t count = 0;
  } sink;
  Delivered none;
  none.status = 0xFFFFFFFF;
  sink.delivered.resize(stream.calls.size(), none);
  H264Dec_SetOutputCallback(
      memory.handle,
      [](CodecResult status, CodecDecodeIo* io, void* core, uint32_t index, void* user) {
        auto& into = *static_cast<Sink*>(user);
        Collect(status, io, core, index, &into.delivered[into.count % into.delivered.size()]);
        const std::lock_guard lock(into.mutex);
        ++into.count;
        into.delivering.notify_all();
      },
      &sink);
  H264Dec_SetHiddenDataEnable(memory.handle, 1);
  std::vector<CodecDecodeIo> ios;
  ios.reserve(stream.calls.size());
  const uint32_t codedHeight = AlignUp(stream.height, 16u);
  const uint32_t region = AlignUp(stream.width, 16u) * codedHeight;
  std::vector<std::unique_ptr<void, void (*)(void*)>> frames;
  for (size_t i = 0; i < stream.calls.size(); ++i) {
    ios.push_back(memory.MakeIo(stream.CallBytes(i)));
    if (packing.rows != 0) {
      // One picture's buffer, as the front lays it out.
      void* frame = QB_Aligned_Malloc(region * 3 / 2, 64);
      frames.emplace_back(frame, QB_Aligned_Free);
      ios.back().planes[kPlaneY] = static_cast<uint8_t*>(frame);
      ios.back().planes[kPlaneCr] = static_cast<uint8_t*>(frame) + region;
      ios.back().planes[kPlaneCb] = static_cast<uint8_t*>(frame) + region * 5 / 4;
      ios.back().packedHeight = codedHeight;
      ios.back().packedRows = packing.rows;
    }
    if (window != 0 && i >= window) {
      std::unique_lock lock(sink.mutex);
      sink.delivering.wait(lock, [&] { return sink.count + window > i; });
    }
    EXPECT_EQ(H264Dec_Decode(memory.handle, &ios.back()), CODEC_OK);
    if (!inFlight) {
      ASSERT_EQ(H264Dec_Reset(memory.handle), CODEC_OK);
    }
  }
  ASSERT_EQ(H264Dec_Reset(memory.handle), CODEC_OK);
  ASSERT_EQ(sink.count, stream.calls.size());
  for (size_t i = 0; i < stream.calls.size(); ++i) {
    const test::StreamCall& call = stream.calls[i];
    const Delivered& delivered = sink.delivered[i];
    SCOPED_TRACE(testing::Message() << name << ", call " << i << ", " << threads << " threads");
    if (!call.HasPicture()) {
      EXPECT_NE(delivered.status, CODEC_OK);
      continue;
    }
    ASSERT_EQ(delivered.status, CODEC_OK);
    EXPECT_EQ(delivered.crc, call.crc);
    EXPECT_EQ(delivered.packed, packing.packed);
    if (call.hidden != "?") {
      EXPECT_EQ(delivered.hidden, call.hidden);
    }
  }
  EXPECT_EQ(H264Dec_Destroy(memory.handle), CODEC_OK);
}

struct StreamCase {
  const char* name;
  bool severalThreads;  // whether the expected pictures hold for several threads too
};

// Small streams of each coding tool, decoded exactly.
const StreamCase kStreams[] = {
    {"01-intra-cavlc-unfiltered", true},  // intra CAVLC without the loop filter
    {"03-p-cavlc", true},                 // P, four references, every partition
    {"04-p-cabac", true},                 // the arithmetic coder
    {"05-b-spatial", true},               // B with spatial direct prediction
    {"06-b-temporal-cavlc", true},        // B with temporal direct prediction in CAVLC
    {"19-smallest", false},               // 64x64, B pyramid
    {"40-lost-reference", false},         // a lost reference refuses what depends on it
    {"02-hidden-modes", true},            // data hidden in the intra modes
    {"09-fields-intra", true},            // field pairs
    {"10-fields-p", true},                // fields predicting from fields of both parities
    {"17-fields-b-temporal", true},       // temporal direct between fields
    {"40-fields-p-cabac", true},          // fields in CABAC
};

class StreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, DecodesExactly) {
  Play(GetParam().name, 1);
  if (!GetParam().severalThreads) return;
  Play(GetParam().name, 2);
  // One picture at a time on eight threads, whose references are all whole: the workers without
  // a job rebuild the rows that its slices leave queued.
  Play(GetParam().name, 8);
  for (const uint32_t threads : {2u, 8u}) Play(GetParam().name, threads, /*inFlight=*/true);
  // Workers without a job filter the rows of the pictures in flight.
  Play(GetParam().name, 4, /*inFlight=*/true, {}, /*window=*/3);
  Play(GetParam().name, 8, /*inFlight=*/true, {}, /*window=*/2);
}

// The portable, MMX and SSE kernel tables give the pictures of the SSE2 one.
TEST_P(StreamTest, DecodesExactlyWithEveryKernelForm) {
  const test::KernelForm kForms[] = {
      {"portable", kCpuPortable}, {"MMX", kCpuMmx}, {"SSE", kCpuSse}};
  for (const test::KernelForm& form : kForms) {
    SCOPED_TRACE(form.name);
    const test::ScopedCpuFeatures limit(form.features);
    Play(GetParam().name, 1);
  }
}

// The output copy writes what the host gets where the front asks: the core narrows the picture
// to its right crop, the request cuts the rows below the display height. Field pairs, which are
// deinterlaced before any cut, come out as without the request.
TEST(H264Streams, FramesComeOutPackedAndCutWhereAsked) {
  for (const uint32_t threads : {1u, 3u}) {
    Play("18-cropped-right-and-bottom", threads, threads > 1, {.rows = 118, .packed = true});
    Play("09-fields-intra", threads, threads > 1, {.rows = 48, .packed = false});
  }
}

INSTANTIATE_TEST_SUITE_P(H264, StreamTest, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c
                                                                                         : '_');
                           }
                           return name;
                         });

}  // namespace
}  // namespace zorik
