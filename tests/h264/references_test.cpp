// The frame_num gap process on a thread's stream state.
#include "h264/references.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorik::h264 {
namespace {

// Order count types 1 and 2 give a frame that the gap process makes the counts of 8.2.1 for its
// frame_num as a reference frame; type 0 has nothing to derive them from.
TEST(H264References, GapFramesCountTheirOrderFromTheirFrameNum) {
  const struct {
    const char* why;
    uint32_t pocType;
    int32_t expected[2][2];  // top and bottom counts of frames 2 and 3
  } kCases[] = {
      {"type 2: twice the frame number", 2, {{4, 4}, {6, 6}}},
      {"type 1: a cycle of one frame adding 2, bottom fields 1 later", 1, {{4, 5}, {6, 7}}},
  };
  for (const auto& c : kCases) {
    H264Sps sps;
    sps.pocType = c.pocType;
    sps.log2MaxFrameNum = 4;
    sps.maxNumRefFrames = 4;
    sps.gapsAllowed = true;
    sps.numRefFramesInPocCycle = 1;
    sps.offsetForRefFrame[0] = 2;
    sps.offsetForTopToBottomField = 1;
    auto ctx = std::make_unique<H264ThreadCtx>();
    ctx->active.sps = &sps;
    ctx->storeCount = 6;
    // Reference frame 1 was decoded last; frame 4 follows it.
    StoreState& previous = ctx->stream.stores[0];
    previous.frameNum = 1;
    previous.shortTerm = previous.decoded = kFrame;
    ctx->stream.prevRefFrameNum = 1;
    ctx->stream.havePrevRef = true;
    ctx->stream.poc.prevFrameNum = 1;
    SliceHeader header;
    header.frameNum = 4;
    ctx->frameNum = 4;
    ctx->nalRefIdc = ctx->pictureRefIdc = 1;
    ASSERT_TRUE(H264Dec_FillFrameNumGap(*ctx, header)) << c.why;
    for (int frame = 2; frame <= 3; ++frame) {
      const StoreState* made = nullptr;
      for (const StoreState& store : ctx->stream.stores) {
        if (store.gap && store.frameNum == frame) made = &store;
      }
      ASSERT_NE(made, nullptr) << c.why;
      EXPECT_EQ(made->poc[0], c.expected[frame - 2][0]) << c.why << ", frame " << frame;
      EXPECT_EQ(made->poc[1], c.expected[frame - 2][1]) << c.why << ", frame " << frame;
    }
    H264Dec_ComputePoc(*ctx, header);
    EXPECT_EQ(ctx->Poc(), 8) << c.why << ", the picture after the gap";
  }
}

}  // namespace
}  // namespace zorik::h264
