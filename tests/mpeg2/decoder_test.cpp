/*
 * Runs stored clips through the decoder core and compares every delivered picture with reference
 * samples, then checks how the create and decode entry points treat sizes, memory blocks and null
 * pointers. A clip comes as a table of calls plus one file of pictures. Each call must deliver one
 * picture, and the core keeps its references between calls, so the calls run in stream order on a
 * single core. The clips are repeated under four CPU feature limits, so the same tolerances apply
 * to every set of kernels.
 */
#include "mpeg2/decoder.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/core_memory.h"
#include "support/kernel_check.h"
#include "support/stream_table.h"

namespace zorik {
namespace {

using namespace test;

// An ASSERT here leaves this function but not the calling test, so the remaining clips still run
// after one fails.
void ExpectClipDecodes(const std::string& name) {
  // The pictures that an exact inverse transform gives, Y, Cr, Cb, in NAME.yuv.
  const std::string base = std::string(ZORIK_MPEG2_TEST_DATA) + "/" + name;
  const StreamTable clip = LoadStreamTable(base);
  const std::vector<uint8_t> pictures = ReadFile(base + ".yuv");
  ASSERT_FALSE(clip.calls.empty()) << name;
  CoreMemory memory(clip.width, clip.height);
  ASSERT_EQ(memory.Create(Mpeg2Dec_GetMemSize, Mpeg2Dec_Create), CODEC_OK);
  const size_t luma = clip.width * clip.height, chroma = (clip.width / 2) * (clip.height / 2);
  // One picture per call is assumed below. At 150 x 102 a picture is 15300 luma and twice 3825
  // chroma samples, 22950 in all; a shorter file would let the comparison read past its end.
  ASSERT_EQ(pictures.size(), clip.calls.size() * (luma + 2 * chroma)) << name;
  const uint8_t* expected = pictures.data();
  for (size_t call = 0; call < clip.calls.size(); ++call) {
    const std::vector<uint8_t> bytes = clip.CallBytes(call);
    CodecDecodeIo io = memory.MakeIo(bytes);
    ASSERT_EQ(Mpeg2Dec_Decode(memory.handle, &io), CODEC_OK) << name << ", call " << call;
    SampleDifference difference;
    difference.Add(io.planes[kPlaneY], expected, luma);
    difference.Add(io.planes[kPlaneCr], expected + luma, chroma);
    difference.Add(io.planes[kPlaneCb], expected + luma + chroma, chroma);
    expected += luma + 2 * chroma;
    EXPECT_LE(difference.Largest(), clip.maxDifference) << name << ", call " << call;
    EXPECT_GE(difference.Psnr(), clip.minPsnr) << name << ", call " << call;
  }
}

TEST(Mpeg2Decoder, ClipsDecodeWithEveryKernelForm) {
  const char* kClips[] = {
      "05-fields-16x8",              // field pairs of I, P and B, 16x8 prediction
      "06-fields-dual-prime",        // dual prime in field pictures
      "08-dual-prime-bottom-first",  // dual prime in a frame picture, then bottom-first fields
      "10-mixed-176x144",            // fields with an odd number of macroblock rows in the frame
      "08-unaligned-size",           // 150 x 102: cropped macroblocks
  };
  for (const CpuFeatures features : {kCpuPortable, kCpuMmx, kCpuSse, kCpuSse2}) {
    // Set before ExpectClipDecodes creates its core, and in force until all clips of this round
    // are done.
    ScopedCpuFeatures limit(features);
    for (const char* clip : kClips) ExpectClipDecodes(clip);
  }
}

TEST(Mpeg2Decoder, MemoryAndArguments) {
  EXPECT_EQ(Mpeg2Dec_GetMemSize(nullptr), CODEC_E_MEMORY);
  CodecCreateParams params{.width = 720, .height = 576};
  ASSERT_EQ(Mpeg2Dec_GetMemSize(&params), CODEC_OK);
  // Three 4:2:0 frames of 720 x 576 take 1,866,240 bytes; the other 5,528 are the same constant as
  // in the 486-line case below.
  EXPECT_EQ(params.blockSize, 1'871'768u);
  void* handle = nullptr;
  EXPECT_EQ(Mpeg2Dec_Create(&params, &handle), CODEC_E_MEMORY) << "no block";
  EXPECT_EQ(Mpeg2Dec_Create(nullptr, &handle), CODEC_E_MEMORY);

  // An interlaced 720 x 486 codes 32 macroblock rows: the frames grow by one.
  CodecCreateParams odd{.width = 720, .height = 486};
  // 486 lines need 31 macroblock rows; two fields of equal height need an even number, so 32 rows
  // or 512 lines.
  ASSERT_EQ(Mpeg2Dec_GetMemSize(&odd), CODEC_OK);
  EXPECT_EQ(odd.blockSize, 3u * 720 * 512 * 3 / 2 + 5528);

  // Sizes that Create refuses get no block planned: 45213 x 10624 would need 2.16 GB.
  for (const CodecCreateParams size : {CodecCreateParams{.width = 4097, .height = 64},
                                       CodecCreateParams{.width = 64, .height = 2049},
                                       CodecCreateParams{.width = 45213, .height = 10624}}) {
    CodecCreateParams query = size;
    EXPECT_EQ(Mpeg2Dec_GetMemSize(&query), CODEC_E_PARAM) << size.width << "x" << size.height;
    EXPECT_EQ(query.blockSize, 0u);
  }
  // Width 4097 rounds up to 4112. Four frames are more than the three a core plans, so the refusal
  // must come from the size and not from a lack of memory.
  std::vector<uint8_t> wideBlock(4 * 4112 * 64 * 3 / 2);
  CodecCreateParams wide{.block = wideBlock.data(),
                         .blockSize = static_cast<uint32_t>(wideBlock.size()),
                         .width = 4097,
                         .height = 64};
  EXPECT_EQ(Mpeg2Dec_Create(&wide, &handle), CODEC_E_PARAM) << "even with a block";
  EXPECT_GT(wide.blockSize, 3u * 4112 * 64 * 3 / 2);

  CoreMemory small(64, 64);
  ASSERT_EQ(Mpeg2Dec_GetMemSize(&small.params), CODEC_OK);
  const uint32_t required = small.params.blockSize;
  std::vector<uint8_t> block(required);
  small.params.block = block.data();
  // One byte short is refused, and the field is set back to the size needed, so that a caller can
  // allocate and try again.
  small.params.blockSize = required - 1;
  EXPECT_EQ(Mpeg2Dec_Create(&small.params, &handle), CODEC_E_MEMORY);
  EXPECT_EQ(small.params.blockSize, required);

  // Already a multiple of 16, so rounding up changes nothing, but the product wraps: in 32 bits
  // width times height would be just 256.
  CodecCreateParams huge{.width = 0xFFFFFFF0, .height = 0xFFFFFFF0};
  EXPECT_EQ(Mpeg2Dec_GetMemSize(&huge), CODEC_E_PARAM) << "a size beyond 32 bits";

  CoreMemory core(64, 64);
  ASSERT_EQ(core.Create(Mpeg2Dec_GetMemSize, Mpeg2Dec_Create), CODEC_OK);
  CodecDecodeIo io = core.MakeIo({0, 0, 1, 0xB7});
  EXPECT_EQ(Mpeg2Dec_Decode(nullptr, &io), CODEC_E_NULL_POINTER);
  EXPECT_EQ(Mpeg2Dec_Decode(core.handle, nullptr), CODEC_E_NULL_POINTER);
  // The other planes and the handle stay as they were, so the single missing plane decides the
  // result.
  io.planes[kPlaneCr] = nullptr;
  EXPECT_EQ(Mpeg2Dec_Decode(core.handle, &io), CODEC_E_MEMORY);
}

}  // namespace
}  // namespace zorik
