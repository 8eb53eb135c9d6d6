#include <gtest/gtest.h>

#include "mpeg4/context.h"
#include "support/bit_writer.h"

namespace zorik::mpeg4 {
namespace {

// Motion vector differences of ISO/IEC 14496-2 Table B-12: a code, a sign where the code is not
// zero, and f_code - 1 bits of residual: ((code - 1) << (f_code - 1)) + residual + 1.
TEST(Mpeg4MotionDelta, ReadsBothDifferences) {
  const struct {
    const char* reason;
    const char* bits;
    int fcode;
    MotionVector expected;
    size_t consumed;
  } kCases[] = {
      {"both zero", "1 1", 1, {0, 0}, 2},
      {"one either way", "010 011", 1, {1, -1}, 6},
      {"a zero takes no sign or residual", "1 0001 0 10", 3, {0, 11}, 8},
      {"the longest code with the widest residual",
       "0000 0000 0010 0 111111 001 1 000000",
       7,
       {2048, -65},
       29},
      {"a code outside the table reads as zero and consumes nothing",
       "0000 0000 0001",
       1,
       {0, 0},
       0},
      {"the first difference stands when the second is outside the table",
       "01 0 1 0000 0000 0001",
       2,
       {2, 0},
       4},
  };
  for (const auto& c : kCases) {
    test::BitWriter writer;
    writer.Code(c.bits).Put(0xFFFFFFFF, 32).Put(0xFFFFFFFF, 32);
    BitReader bits(writer.Data().data(), writer.Data().size());
    const MotionVector delta = Mpeg4Dec_ReadMotionDelta(bits, c.fcode);
    EXPECT_EQ(delta.x, c.expected.x) << c.reason;
    EXPECT_EQ(delta.y, c.expected.y) << c.reason;
    EXPECT_EQ(bits.Position(), c.consumed) << c.reason;
  }
}

}  // namespace
}  // namespace zorik::mpeg4
