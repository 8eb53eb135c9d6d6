// The kernels that finish a picture's rows: border replication and the chroma split of the
// output copy.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "h264/dsp/dsp.h"
#include "h264/frame_threads.h"
#include "h264/pictures.h"
#include "support/kernel_check.h"

namespace zorik {
namespace {

using namespace h264;
using namespace test;

TEST(H264Borders, ChromaSplitFormsAgree) {
  CompareKernelForms(H264Dec_MakeDspTable, kSse2Forms,
                     [](const H264DspTable& table, KernelTrial& trial) {
                       // Below 16 pairs, between multiples of 16, and a whole 1080p row.
                       const int pairs = std::vector{8, 16, 24, 32, 40, 960}[trial.Int(0, 5)];
                       const int rows = trial.Int(1, 3);
                       const Block src = trial.Samples(2 * pairs, rows);
                       uint8_t* cb = trial.Values<uint8_t>(pairs * rows, 0, 255);
                       uint8_t* cr = trial.Values<uint8_t>(pairs * rows, 0, 255);
                       table.splitCbCr(src.data, cb, cr, pairs, rows, src.stride);
                     });
}

// After the kernels every border sample that a clamped vector can reach holds the nearest
// picture sample (chroma: of its own component), for frames and for each field of a pair.
TEST(H264Borders, BordersReplicateTheNearestPictureSample) {
  constexpr int kWidth = 48, kHeight = 64, kStride = kWidth + 2 * kLumaBorder;
  const H264DspTable dsp = H264Dec_MakeDspTable(GetCpuFeatures());
  struct Plane {
    int rows, borderRows, reach, unit;  // frame rows, border rows, rows a vector reaches
  };
  for (const bool fields : {false, true}) {
    for (const Plane plane :
         {Plane{kHeight, kLumaBorderRows, 19, 1}, Plane{kHeight / 2, kChromaBorderRows, 9, 2}}) {
      std::vector<uint8_t> buffer(static_cast<size_t>(kStride) *
                                  (plane.rows + 2 * plane.borderRows));
      for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7919 >> 5);
      const int parities = fields ? 2 : 1;
      const int step = kStride * parities, rows = plane.rows / parities;
      const bool luma = plane.unit == 1;
      for (int parity = 0; parity < parities; ++parity) {
        uint8_t* origin = buffer.data() + (plane.borderRows + parity) * kStride + kLumaBorder;
        // In the runs of lines that the decoder pads as the loop filter finishes them.
        const int mbRows = luma ? 16 : 8;
        for (int line = 0, end = mbRows - (luma ? 3 : 1); line < rows;
             line = end, end = std::min(end + mbRows, rows)) {
          (luma ? dsp.padSidesLuma : dsp.padSidesChroma)(origin + line * step, step, kWidth,
                                                         end - line);
        }
        (luma ? dsp.padTopLuma : dsp.padTopChroma)(origin - kLumaBorder, step, kStride);
        (luma ? dsp.padBottomLuma : dsp.padBottomChroma)(origin - kLumaBorder + (rows - 1) * step,
                                                         step, kStride);
        for (int y = -plane.reach; y < rows + plane.reach; ++y) {
          for (int x = -kLumaBorder; x < kWidth + kLumaBorder; ++x) {
            const int nearestY = std::clamp(y, 0, rows - 1);
            const int component = (x + kLumaBorder) % plane.unit;
            const int nearestX = std::clamp(x - component, 0, kWidth - plane.unit) + component;
            ASSERT_EQ(origin[y * step + x], origin[nearestY * step + nearestX])
                << (fields ? "field " : "frame ") << (luma ? "luma" : "chroma") << " at " << x
                << ", " << y;
          }
        }
      }
    }
  }
}

// Frame workers wait for the lines that a block reads and its filter taps need; the count that a
// picture publishes once a row is filtered must cover exactly the lines that no later filtering
// changes, in chroma too, and never lines of a row that is not filtered yet.
TEST(H264Borders, PublishedLinesAreThoseTheLoopFilterLeavesAlone) {
  for (uint32_t rows = 1; rows <= 68; ++rows) {
    const uint32_t lines = FinalLines(rows);
    EXPECT_EQ(lines, 16 * rows - 3) << rows;  // the filter of the next row changes 3 lines above
    EXPECT_EQ(ChromaLines(lines), 8 * rows - 1) << rows;  // and 1 chroma line
    for (int32_t chroma = 0; chroma <= static_cast<int32_t>(8 * rows + 8); ++chroma) {
      const bool covered = static_cast<uint32_t>(LumaLinesCovering(chroma + 1)) <= lines;
      EXPECT_EQ(covered, static_cast<uint32_t>(chroma) < ChromaLines(lines))
          << rows << " " << chroma;
    }
  }
  EXPECT_EQ(FinalLines(0), 0u);
  EXPECT_EQ(ChromaLines(16 * 68), 8u * 68);  // a whole picture
}

}  // namespace
}  // namespace zorik
