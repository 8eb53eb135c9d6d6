/*
 * Checks the deinterlacer both through its exported calls and at the level of its kernels. Frames
 * owns the buffers and takes a context through size query, memory, initialization and processing,
 * in that order; the tests fill two fields, process them and read rows of the resulting frame. The
 * context carries the previous picture from one Process call to the next, so the motion test calls
 * it twice on the same Frames. Expected samples can be worked out by hand, and the last test
 * compares the SSE2 kernels with the portable ones on random input.
 */
#include "front/deinterlace/deinterlacer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/memory.h"
#include "support/kernel_check.h"

namespace zorik::front {
namespace {

using test::Block;
using test::CompareKernelForms;
using test::KernelTrial;
using test::kSse2Forms;

// A deinterlacer with its work memory, and separate buffers for the fields and the frame.
class Frames {
 public:
  // Bytes() runs in these initializers, so width_ and height_ must stay declared ahead of the
  // buffers. The vectors start zeroed, which lets a test tell a written row from an untouched one.
  // The checks are EXPECT because gtest's ASSERT forms cannot return from a constructor.
  Frames(uint32_t width, uint32_t height)
      : width_(width), height_(height), first_(Bytes()), second_(Bytes()), frame_(2 * Bytes()) {
    params_.width = width;
    params_.height = height;
    EXPECT_EQ(Deint_GetMemSize(&params_), CODEC_OK);
    // The size query has to come first, as it sets params_.size. After Deint_Init the memory must
    // stay where it is for as long as context_ is used.
    memory_.resize(params_.size);
    params_.memory = memory_.data();
    EXPECT_EQ(Deint_Init(&params_, &context_), CODEC_OK);
  }

  // Line `line` of a field's luma plane.
  uint8_t* First(uint32_t line) { return first_.data() + line * width_; }
  uint8_t* Second(uint32_t line) { return second_.data() + line * width_; }
  uint8_t Luma(uint32_t row, uint32_t x = 0) const { return frame_[row * width_ + x]; }
  // Chroma rows are half as wide, so row r starts r x width / 2 bytes into the plane that follows
  // the luma.
  uint8_t Cr(uint32_t row) const { return frame_[width_ * height_ + row * width_ / 2]; }

  void FillFields(uint8_t first, uint8_t second) {
    std::fill(first_.begin(), first_.end(), first);
    std::fill(second_.begin(), second_.end(), second);
  }

  CodecResult Process(DeintMode mode = DeintMode::kMotionAdaptive, uint32_t strength = 3,
                      uint32_t pitch = 0) {
    DeintFrameDesc desc{};
    // The planes lie end to end without padding. For 704 x 480 a field's luma takes 704 x 240 =
    // 168,960 bytes, so the chroma planes start at 168,960 and 211,200 and end at 253,440, which
    // is Bytes().
    const uint64_t fieldLuma = uint64_t{width_} * (height_ / 2);
    for (auto [planes, field] : {std::pair{desc.first, &first_}, {desc.second, &second_}}) {
      planes[0] = field->data();
      planes[1] = field->data() + fieldLuma;
      planes[2] = field->data() + fieldLuma * 5 / 4;
    }
    desc.destination[0] = frame_.data();
    desc.destination[1] = frame_.data() + uint64_t{width_} * height_;
    desc.destination[2] = frame_.data() + uint64_t{width_} * height_ * 5 / 4;
    // A pitch of 0 selects the width. Any other value changes what the descriptor claims but not
    // the buffers behind it.
    desc.fieldLumaPitch = pitch ? pitch : width_;
    desc.fieldChromaPitch = width_ / 2;
    desc.destinationLumaPitch = width_;
    desc.destinationChromaPitch = width_ / 2;
    desc.mode = mode;
    desc.strength = strength;
    return Deint_Process(context_, &desc);
  }

 private:
  size_t Bytes() const { return size_t{width_} * height_ * 3 / 4; }

  uint32_t width_, height_;
  std::vector<uint8_t> first_, second_, frame_, memory_;
  DeintParams params_;
  DeintContext* context_ = nullptr;
};

TEST(Deinterlacer, SizesAndLimits) {
  // Both sizes are width x height plus 1,088: 414,720 + 1,088 and 2,073,600 + 1,088.
  for (const auto& [width, height, size] :
       {std::tuple{720u, 576u, 415'808u}, {1920u, 1080u, 2'074'688u}}) {
    DeintParams params{.width = width, .height = height};
    ASSERT_EQ(Deint_GetMemSize(&params), CODEC_OK);
    EXPECT_EQ(params.size, size);
  }
  std::vector<uint8_t> memory(4 << 20);
  // The size query accepts all four sizes; it is Deint_Init that refuses. 700 and 712 are no
  // multiples of 16 (712 is 44.5 x 16), while 704 is 44 x 16. Being odd is not what rules out 479,
  // since 481 rows are accepted further down.
  for (const auto& [width, height, result] : {std::tuple{720u, 479u, CODEC_E_MEMORY},
                                              {700u, 576u, CODEC_E_MEMORY},
                                              {712u, 576u, CODEC_E_MEMORY},
                                              {704u, 480u, CODEC_OK}}) {
    DeintParams params{.width = width, .height = height, .memory = memory.data()};
    ASSERT_EQ(Deint_GetMemSize(&params), CODEC_OK);
    DeintContext* context = nullptr;
    EXPECT_EQ(Deint_Init(&params, &context), result) << width << "x" << height;
  }
  EXPECT_EQ(Deint_GetMemSize(nullptr), CODEC_E_NULL_POINTER);
}

TEST(Deinterlacer, ProcessRefusals) {
  Frames frames(704, 480);
  EXPECT_EQ(frames.Process(DeintMode::kMotionAdaptive, 7), CODEC_E_PARAM);
  EXPECT_EQ(frames.Process(DeintMode::kMotionAdaptive, 1), CODEC_E_PARAM);
  EXPECT_EQ(frames.Process(static_cast<DeintMode>(2)), CODEC_E_STREAM);
  // 240 lines at a pitch of 1,409 would span about 338,000 bytes, more than the 253,440 of a field
  // buffer, so the refusal has to come before the lines are read.
  EXPECT_EQ(frames.Process(DeintMode::kMotionAdaptive, 3, 2 * 704 + 1), CODEC_E_PARAM);
  EXPECT_EQ(Deint_Process(nullptr, nullptr), CODEC_E_NULL_POINTER);
}

TEST(Deinterlacer, FieldInterpolation) {
  Frames flat(704, 480);
  flat.FillFields(100, 100);
  // A new context has no previous picture, so even the motion-adaptive default gives the result of
  // interpolation: (8 x 200 + 10 x 100 - 5 x 200) >> 4 = 100.
  ASSERT_EQ(flat.Process(), CODEC_OK);
  for (uint32_t row = 0; row < 480; ++row) EXPECT_EQ(flat.Luma(row, 17), 100) << row;

  // 8 x 0 + 10 x 255 - 5 x 510 = 0 in the rebuilt lines; the first and last second-field lines
  // are kept.
  Frames stripes(704, 480);
  stripes.FillFields(0, 255);
  ASSERT_EQ(stripes.Process(), CODEC_OK);
  EXPECT_EQ(stripes.Luma(0), 0);
  EXPECT_EQ(stripes.Luma(1), 255);
  for (uint32_t row = 3; row < 479; row += 2) EXPECT_EQ(stripes.Luma(row), 0) << row;
  for (uint32_t row = 2; row < 480; row += 2) EXPECT_EQ(stripes.Luma(row), 0) << row;
  EXPECT_EQ(stripes.Luma(479), 255);
}

// Five lines a field of 16 samples: the kept field's lines stay, the others come from
// (8 (K0 + K1) + 10 O0 - 5 (O- + O+)) >> 4, clamped; the first two and last three lines of the
// frame are copied whichever field is kept.
TEST(Deinterlacer, FieldInterpolationKeepsEitherField) {
  constexpr uint32_t kWidth = 16, kLines = 5;
  const uint8_t firstLines[kLines] = {0, 255, 0, 255, 0};
  const uint8_t secondLines[kLines] = {0, 100, 200, 250, 255};
  const struct {
    DeintKeep keep;
    uint8_t rows[2 * kLines];
  } kCases[] = {
      // Rows 3, 5, 7: (8 x 255 + 1000 - 1000) >> 4 = 127, (2040 + 2000 - 1750) >> 4 = 143,
      // (2040 + 2500 - 2275) >> 4 = 141.
      {DeintKeep::kFirstField, {0, 0, 255, 127, 0, 143, 255, 141, 0, 255}},
      // Rows 2, 4, 6: (800 + 2550) >> 4 = 209, (2400 - 2550) >> 4 = -10 -> 0,
      // (3600 + 2550) >> 4 = 384 -> 255.
      {DeintKeep::kSecondField, {0, 0, 209, 100, 0, 200, 255, 250, 0, 255}},
  };
  std::vector<uint8_t> first, second;
  for (uint32_t line = 0; line < kLines; ++line) {
    first.insert(first.end(), kWidth, firstLines[line]);
    second.insert(second.end(), kWidth, secondLines[line]);
  }
  // Both forms are held to the table, so the portable one is checked in its own right and is not
  // merely the reference for SSE2.
  for (const InterpolateFieldFn form : {Deint_InterpolateField_C, Deint_InterpolateField_Sse2}) {
    for (const auto& c : kCases) {
      // 7 occurs in neither list of expected rows, so a row that the kernel leaves unwritten fails
      // the comparison.
      std::vector<uint8_t> frame(2 * kLines * kWidth, 7);
      form(first.data(), second.data(), frame.data(), kWidth, 2 * kLines, kWidth, kWidth, c.keep);
      for (uint32_t row = 0; row < 2 * kLines; ++row) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          ASSERT_EQ(frame[row * kWidth + x], c.rows[row])
              << "keep " << static_cast<int>(c.keep) << ", row " << row << ", sample " << x
              << (form == Deint_InterpolateField_C ? " (portable)" : " (SSE2)");
        }
      }
    }
  }
}

TEST(Deinterlacer, MotionAdaptiveAgainstThePreviousField) {
  // First field 100 throughout; second field lines 0 to 2 are 60, 120, 60.
  const auto fill = [](Frames& frames, bool moved) {
    frames.FillFields(100, 90);
    if (!moved) return;
    std::fill_n(frames.Second(0), 704, 60);
    std::fill_n(frames.Second(1), 704, 120);
    std::fill_n(frames.Second(2), 704, 60);
  };
  // The same picture again: no motion, so the previous picture's detail 4 x (120 - 60) lifts
  // the average of 100 to 255, and the median keeps the field's own 120.
  Frames still(704, 480);
  fill(still, true);
  // The first call supplies the history; the output of the second is what gets checked.
  ASSERT_EQ(still.Process(), CODEC_OK);
  ASSERT_EQ(still.Process(), CODEC_OK);
  EXPECT_EQ(still.Luma(3), 120);
  EXPECT_EQ(still.Luma(1), 60) << "copied from the second field";

  // After a picture of 90 throughout: m = ((30 + 30 + 1) >> 1) >> 1 = 15, no detail, and the
  // median of 120, 100 and median(100, 100, 90) is 100.
  Frames moving(704, 480);
  fill(moving, false);
  ASSERT_EQ(moving.Process(), CODEC_OK);
  fill(moving, true);
  ASSERT_EQ(moving.Process(), CODEC_OK);
  EXPECT_EQ(moving.Luma(3), 100);
}

TEST(Deinterlacer, RowsBeyondTheFieldsRepeatTheRowAbove) {
  // 486 rows: 243 chroma rows, of which the first field's 121 lines fill 242.
  Frames ntsc(720, 486);
  ntsc.FillFields(50, 50);
  ASSERT_EQ(ntsc.Process(), CODEC_OK);
  EXPECT_EQ(ntsc.Cr(242), ntsc.Cr(241));
  // The equality above would also hold if both rows had kept their initial 0.
  EXPECT_NE(ntsc.Cr(242), 0);

  Frames odd(720, 481);
  odd.FillFields(70, 70);
  ASSERT_EQ(odd.Process(), CODEC_OK);
  // Two fields of 240 lines fill rows 0 to 479. Row 480 started as 0, so 70 shows that it was
  // written.
  EXPECT_EQ(odd.Luma(480), 70);
}

TEST(Deinterlacer, Sse2FormsEqualThePortableOnes) {
  CompareKernelForms(MakeDeintKernels, kSse2Forms, [](const DeintKernels& k, KernelTrial& t) {
    const int width = 16 * t.Int(1, 5), offset = t.Int(0, 15);
    // Allocates offset samples too many and steps over them, so the kernels see lines at varying
    // alignments with width samples still left.
    const auto line = [&] { return t.Values<uint8_t>(width + offset, 0, 255) + offset; };
    const int fieldLines = t.Int(2, 6);
    const Block<uint8_t> first = t.Samples(width, fieldLines);
    const Block<uint8_t> second = t.Samples(width, fieldLines);
    const Block<uint8_t> frame = t.Samples(width, 2 * fieldLines);
    const DeintKeep keep = t.Flag() ? DeintKeep::kSecondField : DeintKeep::kFirstField;
    k.interpolate(first.data, second.data, frame.data, width, 2 * fieldLines, first.stride,
                  frame.stride, keep);
    // Braces evaluate their elements from left to right, so the eight random lines are drawn in a
    // fixed order.
    const MotionLines lines{line(), line(), line(), line(), line(), line(), line(), line()};
    const int shift = t.Int(0, 4);
    k.motionAdaptive(lines, t.Values<uint8_t>(width, 0, 255), width, shift);
    k.motionAdaptiveS2(lines, t.Values<uint8_t>(width, 0, 255), width, 0);
  });
}

}  // namespace
}  // namespace zorik::front
