// The border rows above and below a frame or a field: copies of its edge rows, borders included,
// and nothing else of the plane written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "t6/context.h"

namespace zorik::t6 {
namespace {

struct PadCase {
  const char* reason;
  bool chroma, field;
  int firstRow;  // of the picture within the region
  int copies;    // border rows above and below
};

const PadCase kPadCases[] = {
    {"luma frame: rows 20 to 39 above row 40", false, false, 40, 20},
    {"luma field region: rows 0 to 19 above row 20", false, true, 20, 20},
    {"chroma frame: rows 10 to 19 above row 20", true, false, 20, 10},
    {"chroma field region: rows 0 to 9 above row 10", true, true, 10, 10},
};

TEST(T6Picture, TopAndBottomBordersRepeatTheEdgeRows) {
  constexpr int kStride = 16 + 2 * kT6LumaBorder, kRows = 6, kPlaneRows = 40 + kRows + 40;
  constexpr uint8_t kUntouched = 0xA5;
  for (const PadCase& c : kPadCases) {
    std::vector<uint8_t> plane(size_t{kStride} * kPlaneRows, kUntouched);
    // Every sample of a picture row, its side borders too, tells its row and column.
    for (int r = 0; r < kRows; ++r) {
      for (int x = 0; x < kStride; ++x) plane[(c.firstRow + r) * kStride + x] = uint8_t(r * 40 + x);
    }
    const std::vector<uint8_t> before = plane;
    (c.chroma ? T6Dec_PadChromaTopBottom : T6Dec_PadLumaTopBottom)(plane.data(), kRows, kStride,
                                                                   c.field);
    for (int row = 0; row < kPlaneRows; ++row) {
      const int last = c.firstRow + kRows - 1;
      int source = row;  // rows that must keep what they held
      if (row >= c.firstRow - c.copies && row < c.firstRow) source = c.firstRow;
      if (row > last && row <= last + c.copies) source = last;
      for (int x = 0; x < kStride; ++x) {
        ASSERT_EQ(plane[row * kStride + x], before[source * kStride + x])
            << c.reason << ": row " << row << ", column " << x;
      }
    }
  }
}

}  // namespace
}  // namespace zorik::t6
