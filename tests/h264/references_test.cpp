// The frame_num gap process and the marking of fields, on a thread's stream state.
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

// A frame whose top field is a short-term and whose bottom field a long-term reference, with
// LongTermFrameIdx 0; frame 1 is a short-term frame. The current picture is the top field of
// frame 2, a reference field, with `ops` as its marking operations (none: the sliding window).
struct MixedFrame {
  H264Sps sps;
  std::unique_ptr<H264ThreadCtx> ctx = std::make_unique<H264ThreadCtx>();

  MixedFrame(uint32_t maxNumRefFrames, std::initializer_list<H264MmcoOp> ops) {
    sps.log2MaxFrameNum = 4;
    sps.maxNumRefFrames = maxNumRefFrames;
    ctx->active.sps = &sps;
    ctx->storeCount = 4;
    StoreState* stores = ctx->stream.stores;
    stores[0].frameNum = 0;
    stores[0].decoded = kFrame;
    stores[0].shortTerm = kTopField;
    stores[0].longTerm = kBottomField;
    stores[0].longTermFrameIdx = 0;
    stores[1].frameNum = 1;
    stores[1].decoded = stores[1].shortTerm = kFrame;
    stores[2].frameNum = 2;
    stores[2].decoded = kTopField;
    stores[2].held = true;
    ctx->current = 2;
    ctx->structure = kTopField;
    ctx->frameNum = 2;
    ctx->pictureRefIdc = 1;
    ctx->stream.maxLongTermFrameIdx = 0;
    SliceHeader& header = ctx->firstHeader;
    header.frameNum = 2;
    header.fieldPic = true;
    header.adaptiveMarking = ops.size() != 0;
    for (const H264MmcoOp& op : ops) header.marking[header.markingCount++] = op;
  }
  const StoreState& Store(int i) const { return ctx->stream.stores[i]; }
};

// 8.2.5.4.3, .4 and .6 take LongTermFrameIdx 0 from the bottom field only: the top field of the
// same frame stays a short-term reference.
TEST(H264References, LongTermOperationsLeaveTheShortTermFieldOfTheFrame) {
  const struct {
    const char* why;
    H264MmcoOp op;
  } kCases[] = {
      // {op, difference_of_pic_nums_minus1, long_term_pic_num, long_term_frame_idx,
      // max_long_term_frame_idx_plus1}; picNumX 3 is the top field of frame 1 (CurrPicNum 5).
      {"operation 3 gives index 0 to another field", {3, 1, 0, 0, 0}},
      {"operation 4 removes every index", {4, 0, 0, 0, 0}},
      {"operation 6 gives index 0 to the current field", {6, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    MixedFrame mixed(4, {c.op});
    ASSERT_TRUE(H264Dec_MarkReferencePictures(*mixed.ctx)) << c.why;
    EXPECT_EQ(mixed.Store(0).shortTerm, kTopField) << c.why;
    EXPECT_EQ(mixed.Store(0).longTerm, 0) << c.why;
  }
}

// 8.2.5.3 counts the mixed frame once as short-term and once as long-term: with three reference
// frames allowed, the set is full, and the oldest short-term field goes.
TEST(H264References, SlidingWindowCountsAMixedFrameTwice) {
  MixedFrame mixed(3, {});
  ASSERT_TRUE(H264Dec_MarkReferencePictures(*mixed.ctx));
  EXPECT_EQ(mixed.Store(0).shortTerm, 0);
  EXPECT_EQ(mixed.Store(0).longTerm, kBottomField);
  EXPECT_EQ(mixed.Store(1).shortTerm, kFrame);
  EXPECT_EQ(mixed.Store(2).shortTerm, kTopField);
}

}  // namespace
}  // namespace zorik::h264
