// Drives the HEVC core through its own interface, for what the library's functions never ask of
// it: 9- and 10-bit pictures, interleaved chroma and every combination of threads and threading
// mode. The input is
//
//   flags (1 byte: bit 0 high bit depth, bits 1-3 threads - 1, bits 4-5 threading mode,
//          bits 6-7 log2 of the CTB size - 3)
//   largest picture buffer (1 byte)  width (2 bytes, little-endian)  height (2 bytes)
//   then records as in decode_calls.h: kMarker, command, argument, payload. Command 7 flushes;
//   any other decodes the payload as one access unit, with interleaved chroma if bit 0 of the
//   argument is set.
#include "fuzz/hevc_core.h"

#include <deque>
#include <vector>

#include "fuzz/decode_calls.h"
#include "hevc/decoder.h"
#include "support/core_memory.h"
#include "support/hevc_submit.h"

namespace zorik::fuzz {
namespace {

constexpr int kMaxRecords = 100;
constexpr uint8_t kFlush = 7;

struct Output {
  uint32_t bytesPerSample;
  uint32_t sum = 0;
};

// Reads every byte of a picture, so that a sanitizer sees one that is short or left unset.
void Collect(CodecResult status, CodecDecodeIo* io, void*, uint32_t, void* user) {
  auto& output = *static_cast<Output*>(user);
  if (status != CODEC_OK || io->outWidth == 0) return;
  // The width is in bytes.
  const uint32_t luma = io->outWidth * io->outHeight;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < luma; ++i) sum += io->planes[kPlaneY][i];
  const uint32_t cb = io->interleaveChroma ? luma / 2 : luma / 4;
  for (uint32_t i = 0; i < cb; ++i) sum += io->planes[kPlaneCb][i];
  for (uint32_t i = 0; !io->interleaveChroma && i < luma / 4; ++i) sum += io->planes[kPlaneCr][i];
  output.sum += sum;
}

}  // namespace

void DecodeHevcCore(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return;
  const uint8_t flags = data[0];
  const HevcStreamParams stream{
      .maxDpb = data[1] % 20u, .highBitDepth = flags & 1u, .log2CtbSize = 3u + (flags >> 6)};
  const uint32_t width = data[2] | data[3] << 8, height = data[4] | data[5] << 8;
  // Keeps the planes of the decode records within reason.
  if (uint64_t{width} * height > 1920 * 1088) return;
  test::CoreMemory memory(width, height, &stream, 1 + ((flags >> 1) & 7));
  memory.params.threadingMode = (flags >> 4) & 3;
  if (memory.Create(HevcDec_GetMemSize, HevcDec_Create) == CODEC_OK) {
    Output output{.bytesPerSample = stream.highBitDepth ? 2u : 1u};
    HevcDec_SetOutputCallback(memory.handle, Collect, &output);
    // A record must live until its picture's callback.
    std::deque<CodecDecodeIo> records;
    ForEachRecord(data, size, kMaxRecords,
                  [&](uint8_t command, uint8_t argument, const uint8_t* payload, size_t length) {
                    if ((command & 7) == kFlush) {
                      HevcDec_Flush(memory.handle);
                      records.clear();
                      return;
                    }
                    CodecDecodeIo& io = records.emplace_back(memory.MakeIo(
                        std::vector<uint8_t>(payload, payload + length), output.bytesPerSample));
                    io.interleaveChroma = argument & 1;
                    test::SubmitToHevc(memory.handle, io, memory.params);
                  });
    HevcDec_Flush(memory.handle);
  }
  HevcDec_Destroy(memory.handle);
}

}  // namespace zorik::fuzz
