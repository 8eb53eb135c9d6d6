// Every MMX, SSE and SSE2 form of the H.264 kernels against its portable twin, and the worked
// values at the extremes where narrow lanes go wrong.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/h264_tables.h"
#include "h264/dsp/dsp.h"
#include "h264/dsp/transform.h"
#include "support/kernel_check.h"

namespace zorik::h264 {
namespace {

using namespace test;

constexpr KernelForm kEveryForm[] = {
    {"portable", kCpuPortable}, {"MMX", kCpuMmx}, {"SSE", kCpuSse}, {"SSE2", kCpuSse2}};

// Which sets put a form of their own into a slot, each replacing what the earlier ones stored: on
// x86-64 the SSE2 form runs wherever one exists, the luma 4x4 blocks and the smallest weighting
// shapes keep their MMX forms, four 4x4 residual slots their SSE forms, and the 2x2 chroma blocks
// and the Intra 4x4 and plane kernels their portable ones.
enum SetMask : int { kNone = 0, kMmxSet = 1, kSseSet = 2, kSse2Set = 4 };
using SameSlot = std::function<bool(const H264DspTable&, const H264DspTable&)>;

template <typename Kernel, size_t kCount>
SameSlot Same(Kernel (H264DspTable::*family)[kCount], int index) {
  return [=](const H264DspTable& a, const H264DspTable& b) {
    return (a.*family)[index] == (b.*family)[index];
  };
}
template <typename Kernel, size_t kCount>
SameSlot Same(Kernel (H264IntraPredTables::*family)[kCount], int mode) {
  return [=](const H264DspTable& a, const H264DspTable& b) {
    return (a.intra.*family)[mode] == (b.intra.*family)[mode];
  };
}
template <typename Kernel>
SameSlot Same(Kernel H264ResidualKernels::*slot) {
  return [=](const H264DspTable& a, const H264DspTable& b) {
    return a.residual.*slot == b.residual.*slot;
  };
}
template <typename Kernel>
SameSlot Same(Kernel H264DspTable::*slot) {
  return [=](const H264DspTable& a, const H264DspTable& b) { return a.*slot == b.*slot; };
}

TEST(H264SimdKernels, EachSetFillsItsOwnSlots) {
  struct Slot {
    std::string name;
    SameSlot same;
    int sets;
  };
  std::vector<Slot> slots;
  for (int s = 0; s < kShapes; ++s) {
    const bool smallest = s == static_cast<int>(Shape::k4x4);
    const std::string shape = " of shape " + std::to_string(s);
    const int motion = smallest ? kMmxSet : kMmxSet | kSse2Set;
    const int chroma = smallest ? kNone : kMmxSet | kSse2Set;
    const int weight = smallest ? kMmxSet : kSse2Set;
    slots.push_back({"luma put" + shape, Same(&H264DspTable::putLuma, s), motion});
    slots.push_back({"luma average" + shape, Same(&H264DspTable::averageLuma, s), motion});
    slots.push_back({"chroma put" + shape, Same(&H264DspTable::putChroma, s), chroma});
    slots.push_back({"chroma average" + shape, Same(&H264DspTable::averageChroma, s), chroma});
    slots.push_back({"luma weighting" + shape, Same(&H264DspTable::weightLuma, s), weight});
    slots.push_back({"chroma weighting" + shape, Same(&H264DspTable::weightChroma, s), weight});
    slots.push_back({"two-list luma" + shape, Same(&H264DspTable::biWeightLuma, s), weight});
    slots.push_back({"two-list chroma" + shape, Same(&H264DspTable::biWeightChroma, s), weight});
  }
  for (int mode = 0; mode < kIntra4x4Modes; ++mode) {
    slots.push_back({"intra 4x4 mode " + std::to_string(mode),
                     Same(&H264IntraPredTables::pred4x4, mode), kNone});
    slots.push_back({"intra 8x8 mode " + std::to_string(mode),
                     Same(&H264IntraPredTables::pred8x8, mode), kSse2Set});
  }
  for (int mode = 0; mode < kChromaModes; ++mode) {
    // Plane prediction keeps its portable form.
    const int sets = mode == 3 ? kNone : kSse2Set;
    slots.push_back({"intra 16x16 entry " + std::to_string(mode),
                     Same(&H264IntraPredTables::pred16x16, mode), sets});
    slots.push_back({"intra chroma mode " + std::to_string(mode),
                     Same(&H264IntraPredTables::chroma, mode), sets});
  }
  const Slot kFixed[] = {
      {"scaled chroma residual", Same(&H264ResidualKernels::chromaResidualAddScaled), kSse2Set},
      {"flat chroma residual", Same(&H264ResidualKernels::chromaResidualAdd), kSse2Set},
      {"scaled Intra 16x16 residual", Same(&H264ResidualKernels::intra16x16ResidualAddScaled),
       kSse2Set},
      {"scaled 8x8 residual", Same(&H264ResidualKernels::idctAdd8x8Scaled), kSse2Set},
      {"scaled 4x4 quadrant", Same(&H264ResidualKernels::idctAdd4x4QuadScaled), kSseSet},
      {"scaled 4x4 residual", Same(&H264ResidualKernels::idctAdd4x4Scaled), kSseSet},
      {"flat Intra 16x16 residual", Same(&H264ResidualKernels::intra16x16ResidualAdd), kSse2Set},
      {"flat 8x8 residual", Same(&H264ResidualKernels::idctAdd8x8), kSse2Set},
      {"flat 4x4 quadrant", Same(&H264ResidualKernels::idctAdd4x4Quad), kSseSet | kSse2Set},
      {"flat 4x4 residual", Same(&H264ResidualKernels::idctAdd4x4), kSseSet},
      {"transform-only residual", Same(&H264ResidualKernels::idctAdd4x4NoDequant), kSseSet},
      {"intra neighbour save", Same(&H264DspTable::saveIntraNeighbours), kSse2Set},
      {"macroblock deblocking", Same(&H264DspTable::deblockMb), kSse2Set},
      {"left-edge coefficient strengths", Same(&H264DspTable::coefBsLeftEdge), kSse2Set},
      {"top-edge coefficient strengths", Same(&H264DspTable::coefBsTopEdge), kSse2Set},
      {"inner coefficient strengths", Same(&H264DspTable::coefBsInnerEdges), kSse2Set},
      {"luma prefetch", Same(&H264DspTable::prefetchLuma), kSseSet},
      {"chroma prefetch", Same(&H264DspTable::prefetchChroma), kSseSet},
      {"chroma split", Same(&H264DspTable::splitCbCr), kSse2Set},
  };
  slots.insert(slots.end(), std::begin(kFixed), std::end(kFixed));
  const int kSetOf[] = {kNone, kMmxSet, kSseSet, kSse2Set};
  for (int i = 1; i < 4; ++i) {
    const H264DspTable before = H264Dec_MakeDspTable(kEveryForm[i - 1].features);
    const H264DspTable after = H264Dec_MakeDspTable(kEveryForm[i].features);
    for (const Slot& slot : slots) {
      EXPECT_EQ(!slot.same(before, after), (slot.sets & kSetOf[i]) != 0)
          << slot.name << " with the " << kEveryForm[i].name << " set";
    }
  }
}

int16_t* Mv(KernelTrial& trial, int x, int y) {
  int16_t* mv = trial.Values<int16_t>(2, 0, 0);
  mv[0] = static_cast<int16_t>(x);
  mv[1] = static_cast<int16_t>(y);
  return mv;
}

// Every fractional position of every shape, put and averaged. The source holds exactly the
// window that the 6-tap filters reach: 2 samples before the block and 3 after it.
TEST(H264SimdKernels, LumaPredictionFormsAgree) {
  CompareKernelForms(
      H264Dec_MakeDspTable, kSse2Forms,
      [](const H264DspTable& table, KernelTrial& trial) {
        for (int shape = 0; shape < kShapes; ++shape) {
          const int w = kShapeWidth[shape], h = kShapeHeight[shape];
          for (int fraction = 0; fraction < 16; ++fraction) {
            const Block src = trial.Samples(w + 5, h + 5);
            const Block dst = trial.Samples(w, h);
            const int ix = trial.Int(-3, 2), iy = trial.Int(-3, 2);
            const uint8_t* origin = src.data + (2 - ix) + (2 - iy) * src.stride;
            const int16_t* mv = Mv(trial, 4 * ix + (fraction & 3), 4 * iy + (fraction >> 2));
            const MotionKernel kernel =
                trial.Flag() ? table.putLuma[shape] : table.averageLuma[shape];
            kernel(origin, dst.data, src.stride, dst.stride, mv);
          }
        }
      },
      40);
}

// Every Intra_8x8 mode under every availability, on noise and on smooth samples. The block's
// picture holds the row above it, with its continuation where that is available, and the column to
// its left.
TEST(H264SimdKernels, Intra8x8FormsAgree) {
  CompareKernelForms(
      H264Dec_MakeDspTable, kSse2Forms,
      [](const H264DspTable& table, KernelTrial& trial) {
        for (int mode = 0; mode < kIntra4x4Modes; ++mode) {
          for (int available = 0; available < 16; ++available) {
            const Texture texture = trial.Flag() ? Texture::kSmooth : Texture::kAny;
            const Block area = trial.Samples(available & kTopRight ? 17 : 9, 9, texture);
            table.intra.pred8x8[mode](area.data + area.stride + 1, area.stride, available);
          }
        }
      },
      20);
}

// The Intra_16x16 and chroma modes likewise, the chroma block with its Cb/Cr pairs.
TEST(H264SimdKernels, Intra16x16AndChromaFormsAgree) {
  CompareKernelForms(
      H264Dec_MakeDspTable, kSse2Forms,
      [](const H264DspTable& table, KernelTrial& trial) {
        for (int mode = 0; mode < kChromaModes; ++mode) {
          for (int available = 0; available < 16; ++available) {
            const Texture texture = trial.Flag() ? Texture::kSmooth : Texture::kAny;
            const Block luma = trial.Samples(17, 17, texture);
            table.intra.pred16x16[mode](luma.data + luma.stride + 1, luma.stride, available);
            const Block chroma = trial.Samples(18, 9, texture);
            table.intra.chroma[mode](chroma.data + chroma.stride + 2, chroma.stride, available);
          }
        }
      },
      20);
}

TEST(H264SimdKernels, ChromaPredictionFormsAgree) {
  CompareKernelForms(
      H264Dec_MakeDspTable, kSse2Forms, [](const H264DspTable& table, KernelTrial& trial) {
        for (int shape = 0; shape < kShapes; ++shape) {
          const int bytes = kShapeWidth[shape], rows = kShapeHeight[shape] / 2;
          const Block src = trial.Samples(bytes + 2, rows + 1);
          const Block dst = trial.Samples(bytes, rows);
          const int ix = trial.Int(-3, 0), iy = trial.Int(-3, 0);
          const uint8_t* origin = src.data - 2 * ix - iy * src.stride;
          const int16_t* mv = Mv(trial, 8 * ix + trial.Int(0, 7), 8 * iy + trial.Int(0, 7));
          const MotionKernel kernel =
              trial.Flag() ? table.putChroma[shape] : table.averageChroma[shape];
          kernel(origin, dst.data, src.stride, dst.stride, mv);
        }
      });
}

// Weights, offsets and denominators of explicit and implicit weighting, the defaults 2^logWD
// among them. A prediction temporary has rows of 16 bytes.
TEST(H264SimdKernels, WeightingFormsAgree) {
  CompareKernelForms(
      H264Dec_MakeDspTable, kSse2Forms, [](const H264DspTable& table, KernelTrial& trial) {
        for (int shape = 0; shape < kShapes; ++shape) {
          for (const bool chroma : {false, true}) {
            const int w = kShapeWidth[shape];
            const int h = kShapeHeight[shape] / (chroma ? 2 : 1);
            const uint8_t* p0 = trial.Values<uint8_t>(16 * (h - 1) + w, 0, 255);
            const uint8_t* p1 = trial.Values<uint8_t>(16 * (h - 1) + w, 0, 255);
            const Block dst = trial.Samples(w, h);
            const int logWd = trial.Int(0, 7);
            const auto weight = [&] {
              return trial.Int(0, 3) == 0 ? 1 << logWd : trial.Int(-128, 127);
            };
            const int w0[2] = {weight(), weight()}, w1[2] = {weight(), weight()};
            const int o[2] = {trial.Int(-128, 127), trial.Int(-128, 127)};
            const bool twoLists = trial.Flag();
            if (!twoLists && chroma) {
              table.weightChroma[shape](dst.data, p0, dst.stride, w0, o, logWd);
            } else if (!twoLists) {
              table.weightLuma[shape](dst.data, p0, dst.stride, w0[0], o[0], logWd);
            } else if (chroma) {
              table.biWeightChroma[shape](dst.data, p0, p1, dst.stride, w0, w1, o, logWd + 1);
            } else {
              table.biWeightLuma[shape](dst.data, p0, p1, dst.stride, w0[0], w1[0], o[0],
                                        logWd + 1);
            }
          }
        }
      });
}

// A strength record as the decoder makes it: 4 only as a whole macroblock edge, at most 3 inside.
H264BsRecord Strengths(KernelTrial& trial) {
  H264BsRecord record;
  for (int edge = 0; edge < 8; ++edge) {
    const bool macroblockEdge = edge % 4 == 0;
    const int kind = trial.Int(0, 3);  // skipped, strong, mixed, uniform
    const int uniform = trial.Int(1, 3);
    for (int k = 0; k < 4; ++k) {
      uint8_t& bs = record.bs[4 * edge + k];
      bs = kind == 0 ? 0 : kind == 1 && macroblockEdge ? 4 : kind == 3 ? uniform : trial.Int(0, 3);
    }
  }
  return record;
}

// Thresholds of any indexA and indexB; the tc0 rows hold noise in their unused byte 0, which no
// form may read into a segment of strength 0.
DeblockThresholds Thresholds(KernelTrial& trial) {
  const int indexA = trial.Int(0, kH264FilterIndices - 1);
  const int indexB = trial.Flag() ? indexA : trial.Int(0, kH264FilterIndices - 1);
  uint8_t* tc0 = trial.Values<uint8_t>(4, 0, 25);
  for (int bs = 1; bs <= 3; ++bs) tc0[bs] = kH264Tc0[indexA][bs - 1];
  return {kH264Alpha[indexA], kH264Beta[indexB], tc0};
}

// Nearly flat samples, since random ones never pass the thresholds; now and then each 4x4 block
// gets a level of its own, so that steps across the edges reach the clips.
Block<uint8_t> FilterInput(KernelTrial& trial, int width, int height, int blockWidth,
                           int blockHeight) {
  const Block<uint8_t> block = trial.Samples(width, height, Texture::kSmooth);
  if (trial.Flag()) {
    for (int by = 0; by < height; by += blockHeight) {
      for (int bx = 0; bx < width; bx += blockWidth) {
        const int step = trial.Int(-60, 60);
        for (int y = by; y < std::min(height, by + blockHeight); ++y) {
          for (int x = bx; x < std::min(width, bx + blockWidth); ++x) {
            uint8_t& sample = block.data[y * block.stride + x];
            sample = static_cast<uint8_t>(std::clamp(sample + step, 0, 255));
          }
        }
      }
    }
  }
  return block;
}

// A macroblock with the four luma columns and rows before it and the four chroma bytes and two
// rows before it; the samples around it show what a form touches beyond its reach. Cb and Cr
// get thresholds of their own.
TEST(H264SimdKernels, MacroblockDeblockingFormsAgree) {
  CompareKernelForms(
      H264Dec_MakeDspTable, kSse2Forms,
      [](const H264DspTable& table, KernelTrial& trial) {
        const Block luma = FilterInput(trial, 24, 24, 4, 4);
        const Block chroma = FilterInput(trial, 24, 12, 4, 2);
        ASSERT_EQ(luma.stride, chroma.stride);
        const H264BsRecord bs = Strengths(trial);
        DeblockLanes lanes[2][kDeblockEdgeKinds];
        H264DeblockSliceParams params;
        for (int plane = 0; plane < 2; ++plane) {
          for (int kind = 0; kind < kDeblockEdgeKinds; ++kind) {
            const DeblockThresholds even = Thresholds(trial);
            MakeDeblockLanes(even, plane == 0 ? even : Thresholds(trial), lanes[plane][kind]);
            params.edge[plane][kind] = &lanes[plane][kind];
          }
        }
        table.deblockMb(luma.data + 4 * luma.stride + 4, chroma.data + 2 * chroma.stride + 4,
                        luma.stride, bs, params);
      },
      2000);
}

// Worked values of the left macroblock edge between flat neighbours: p on the left, q in the
// macroblock. Luma columns -3..2 and chroma pairs -2..1 of each row, Cb and Cr alike.
TEST(H264SimdKernels, LeftEdgeFiltersAsTheStandardComputes) {
  struct Case {
    const char* reason;
    int indexA, p, q;
    uint8_t bs[4];
    uint8_t luma[4][6];    // by segment
    uint8_t chroma[4][4];  // p1, p0, q0, q1 by segment
  };
  const Case kCases[] = {
      {"bS 4 with a small step takes the strong filter on both sides",
       51,
       100,
       110,
       {4, 4, 4, 4},
       {{101, 103, 104, 106, 108, 109},
        {101, 103, 104, 106, 108, 109},
        {101, 103, 104, 106, 108, 109},
        {101, 103, 104, 106, 108, 109}},
       {{100, 103, 108, 110}, {100, 103, 108, 110}, {100, 103, 108, 110}, {100, 103, 108, 110}}},
      {"bS 4 with a step of (alpha >> 2) + 2 or more changes only p0 and q0",
       40,
       100,
       140,
       {4, 4, 4, 4},
       {{100, 100, 110, 130, 140, 140},
        {100, 100, 110, 130, 140, 140},
        {100, 100, 110, 130, 140, 140},
        {100, 100, 110, 130, 140, 140}},
       {{100, 110, 130, 140}, {100, 110, 130, 140}, {100, 110, 130, 140}, {100, 110, 130, 140}}},
      {"segments of strength 0, 2, 0, 1 clip at their own tC",
       40,
       100,
       140,
       {0, 2, 0, 1},
       {{100, 100, 100, 140, 140, 140},
        {100, 105, 107, 133, 135, 140},
        {100, 100, 100, 140, 140, 140},
        {100, 104, 106, 134, 136, 140}},
       {{100, 100, 140, 140}, {100, 106, 134, 140}, {100, 100, 140, 140}, {100, 105, 135, 140}}},
      {"alpha 0 changes nothing",
       15,
       100,
       101,
       {4, 4, 4, 4},
       {{100, 100, 100, 101, 101, 101},
        {100, 100, 100, 101, 101, 101},
        {100, 100, 100, 101, 101, 101},
        {100, 100, 100, 101, 101, 101}},
       {{100, 100, 101, 101}, {100, 100, 101, 101}, {100, 100, 101, 101}, {100, 100, 101, 101}}},
  };
  constexpr int kStride = 32;
  for (const KernelForm& form : kEveryForm) {
    const H264DspTable table = H264Dec_MakeDspTable(form.features);
    for (const Case& c : kCases) {
      uint8_t luma[16 * kStride], chroma[8 * kStride];
      for (int i = 0; i < 16 * kStride; ++i)
        luma[i] = static_cast<uint8_t>(i % kStride < 4 ? c.p : c.q);
      for (int i = 0; i < 8 * kStride; ++i)
        chroma[i] = static_cast<uint8_t>(i % kStride < 4 ? c.p : c.q);
      H264BsRecord bs{};
      std::memcpy(bs.bs + kBsLeftEdge, c.bs, 4);
      const uint8_t tc0[4] = {0, kH264Tc0[c.indexA][0], kH264Tc0[c.indexA][1],
                              kH264Tc0[c.indexA][2]};
      const DeblockThresholds t = {kH264Alpha[c.indexA], kH264Beta[c.indexA], tc0};
      DeblockLanes lanes;
      MakeDeblockLanes(t, t, lanes);
      H264DeblockSliceParams params;
      for (auto& plane : params.edge) {
        for (const DeblockLanes*& kind : plane) kind = &lanes;
      }
      table.deblockMb(luma + 4, chroma + 4, kStride, bs, params);
      for (int row = 0; row < 16; ++row) {
        for (int x = -3; x < 3; ++x) {
          ASSERT_EQ(luma[row * kStride + 4 + x], c.luma[row / 4][x + 3])
              << form.name << ", luma row " << row << ", column " << x << ": " << c.reason;
        }
      }
      for (int row = 0; row < 8; ++row) {
        for (int x = -4; x < 4; ++x) {
          ASSERT_EQ(chroma[row * kStride + 4 + x], c.chroma[row / 2][(x + 4) / 2])
              << form.name << ", chroma row " << row << ", byte " << x << ": " << c.reason;
        }
      }
    }
  }
}

// Coefficient flags and counts up to 127 against every strength.
TEST(H264SimdKernels, IntraNeighbourSaveFormsAgree) {
  CompareKernelForms(H264Dec_MakeDspTable, kSse2Forms,
                     [](const H264DspTable& table, KernelTrial& trial) {
                       const auto luma = trial.Samples(16, 16);
                       const auto chroma = trial.Samples(16, 8);
                       table.saveIntraNeighbours(
                           luma.data, chroma.data, luma.stride, trial.Values<uint8_t>(16, 0, 255),
                           trial.Values<uint8_t>(16, 0, 255), trial.Values<uint8_t>(32, 0, 255));
                     });
}

// Sample (x, y) of a macroblock holds 16y + x, so each saved byte names where it came from.
TEST(H264SimdKernels, IntraNeighbourSaveTakesTheBottomRowsAndTheRightColumn) {
  constexpr int kStride = 32;
  uint8_t luma[16 * kStride], chroma[8 * kStride];
  for (int i = 0; i < 16 * kStride; ++i)
    luma[i] = static_cast<uint8_t>(16 * (i / kStride) + i % 16);
  std::memcpy(chroma, luma, sizeof(chroma));
  for (const KernelForm& form : kEveryForm) {
    uint8_t lumaLine[16], chromaLine[16], left[32];
    H264Dec_MakeDspTable(form.features)
        .saveIntraNeighbours(luma, chroma, kStride, lumaLine, chromaLine, left);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(lumaLine[i], 240 + i) << form.name << ", luma row 15, sample " << i;
      EXPECT_EQ(chromaLine[i], 112 + i) << form.name << ", chroma row 7, byte " << i;
      EXPECT_EQ(left[i], 16 * i + 15) << form.name << ", luma column 15, row " << i;
      // Rows 0-7 of the Cb/Cr pair in bytes 14 and 15.
      EXPECT_EQ(left[16 + i], 16 * (i / 2) + 14 + i % 2) << form.name << ", chroma byte " << i;
    }
  }
}

TEST(H264SimdKernels, CoefficientStrengthFormsAgree) {
  CompareKernelForms(H264Dec_MakeDspTable, kSse2Forms,
                     [](const H264DspTable& table, KernelTrial& trial) {
                       uint8_t* record = trial.Values<uint8_t>(32, 0, 4);
                       uint8_t* grid = trial.Values<uint8_t>(5 * kNnzGridStride, 0, 0);
                       for (int i = 0; i < 5 * kNnzGridStride; ++i) {
                         if (trial.Int(0, 2) == 0)
                           grid[i] = static_cast<uint8_t>(trial.Int(1, 127));
                       }
                       const uint8_t* origin = grid + kNnzGridStride + 4;
                       table.coefBsLeftEdge(record + kBsLeftEdge, origin);
                       table.coefBsTopEdge(record + kBsTopEdge, origin);
                       table.coefBsInnerEdges(record + 4, origin);
                     });
}

// Which flags raise which segments, and that nothing is lowered.
TEST(H264SimdKernels, CoefficientStrengthsMeetAtTheirSegments) {
  struct Case {
    const char* reason;
    int row, column;  // the flagged block of the grid; -1 for the neighbours
    uint8_t before;
    std::vector<int> raised;  // record bytes that become 2
  };
  const Case kCases[] = {
      {"a left neighbour's block raises only its row of the left edge", 2, -1, 1, {2}},
      {"an upper neighbour's block raises only its column of the top edge", -1, 1, 0, {17}},
      {"a block in the corner meets both macroblock edges and two inner ones",
       0,
       0,
       1,
       {0, 4, 16, 20}},
      {"a block inside meets four inner edges", 1, 2, 0, {9, 13, 22, 26}},
      {"strength 3 is never lowered", 1, 2, 3, {}},
  };
  for (const KernelForm& form : kEveryForm) {
    const H264DspTable table = H264Dec_MakeDspTable(form.features);
    for (const Case& c : kCases) {
      uint8_t grid[5 * kNnzGridStride] = {};
      uint8_t* origin = grid + kNnzGridStride + 4;
      origin[c.row * kNnzGridStride + c.column] = 3;
      H264BsRecord record;
      std::memset(record.bs, c.before, sizeof(record.bs));
      table.coefBsLeftEdge(record.bs + kBsLeftEdge, origin);
      table.coefBsTopEdge(record.bs + kBsTopEdge, origin);
      table.coefBsInnerEdges(record.bs + 4, origin);
      for (int i = 0; i < 32; ++i) {
        const bool raised = std::find(c.raised.begin(), c.raised.end(), i) != c.raised.end();
        EXPECT_EQ(record.bs[i], raised ? 2 : c.before)
            << form.name << ", byte " << i << ": " << c.reason;
      }
    }
  }
}

// Coefficients whose transform stays within 16 bits, as every conforming stream's does; often
// only a few of them, sometimes only the DC. An 8x8 block often keeps its levels in its first four
// columns and rows (entries 8x + y with x and y below 4), as most coded blocks do.
int16_t* Coefficients(KernelTrial& trial, int count, int limit) {
  int16_t* c = trial.Values<int16_t>(count, -limit, limit);
  const bool dcOnly = trial.Int(0, 3) == 0;
  const bool corner = count == 64 && trial.Flag();
  for (int i = 1; i < count; ++i) {
    const bool outside = corner && (i / 8 >= 4 || i % 8 >= 4);
    if (dcOnly || outside || trial.Int(0, 2) != 0) c[i] = 0;
  }
  return c;
}

// A LevelScale of 1 at the qP where the scaling shift vanishes (24 for 4x4 blocks, 36 for 8x8
// ones) hands the levels to the transform unchanged.
constexpr int32_t kUnscaled[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

void AddUnscaled(const H264DspTable& table, int size, uint8_t* dst, int16_t* coefficients,
                 int stride) {
  if (size == 4) {
    table.residual.idctAdd4x4Scaled(dst, nullptr, coefficients, stride, kUnscaled, 24);
  } else {
    table.residual.idctAdd8x8Scaled(dst, coefficients, stride, kUnscaled, 36);
  }
}

TEST(H264SimdKernels, TransformFormsAgree) {
  CompareKernelForms(
      H264Dec_MakeDspTable, kSse2Forms, [](const H264DspTable& table, KernelTrial& trial) {
        const Block small = trial.Samples(4, 4);
        AddUnscaled(table, 4, small.data, Coefficients(trial, 16, 2600), small.stride);
        const Block large = trial.Samples(8, 8);
        AddUnscaled(table, 8, large.data, Coefficients(trial, 64, 640), large.stride);
      });
}

// A lone DC coefficient adds (dc + 32) >> 6 to every sample of the block.
TEST(H264SimdKernels, TransformsClipAtTheExtremes) {
  struct Case {
    const char* reason;
    uint8_t sample;
    int16_t dc;
    uint8_t expected;
  };
  const Case kCases[] = {
      {"white stays white", 255, 16416, 255},
      {"black turns white", 0, 16416, 255},
      {"rounding reaches the lane's limit", 0, 32767, 255},
      {"the darkest residual", 255, -32768, 0},
      {"an ordinary step", 100, 640, 110},
      {"rounding half up", 100, -32, 100},
  };
  for (const KernelForm& form : kEveryForm) {
    const H264DspTable table = H264Dec_MakeDspTable(form.features);
    for (const Case& c : kCases) {
      for (const int size : {4, 8}) {
        uint8_t samples[8 * 8];
        int16_t coefficients[64] = {c.dc};
        for (uint8_t& sample : samples) sample = c.sample;
        AddUnscaled(table, size, samples, coefficients, 8);
        for (int i = 0; i < size * size; ++i) {
          ASSERT_EQ(samples[i / size * 8 + i % size], c.expected)
              << form.name << ", " << size << "x" << size << ": " << c.reason;
        }
        for (const int16_t coefficient : coefficients) ASSERT_EQ(coefficient, 0) << form.name;
      }
    }
  }
}

// LevelScale4x4 or LevelScale8x8 of qP % 6 with random weights of a scaling matrix, as the
// parameter sets build them.
const int32_t* LevelScale(KernelTrial& trial, int size, int qp) {
  int32_t* scale = trial.Values<int32_t>(size * size, 0, 0);
  for (int p = 0; p < size * size; ++p) {
    const int x = p % size, y = p / size, weight = trial.Int(4, 40);
    scale[p] =
        weight * (size == 4 ? H264NormAdjust4x4(qp % 6, x, y) : H264NormAdjust8x8(qp % 6, x, y));
  }
  return scale;
}

// The largest level that keeps every scaled coefficient, and so the transform, within 16 bits
// when a level of 1 scales to `unit`.
int LevelLimit(int bound, int unit) { return std::max(1, bound / std::max(1, unit)); }

int Unit4x4(const int32_t* levelScale, int qp) {
  int unit = 0;
  for (int p = 0; p < 16; ++p) unit = std::max(unit, LevelScaling::For(qp, 4)(1, levelScale[p]));
  return unit;
}

// The AC levels of an Intra 16x16 macroblock: none in the DC entries or in uncoded quadrants.
int16_t* Intra16x16Ac(KernelTrial& trial, int limit, int cbp) {
  int16_t* ac = Coefficients(trial, 256, limit);
  for (int block = 0; block < 16; ++block) {
    const int quadrant = 2 * (block / 8) + (block % 4) / 2;
    if (!(cbp >> quadrant & 1)) std::fill(ac + 16 * block, ac + 16 * block + 16, 0);
    ac[16 * block] = 0;
  }
  return ac;
}

// Chroma levels of both components, Cb blocks then Cr; by chance a block pair carries DCs alone,
// as it does wherever only the chroma DC is coded, and some of those DCs are 0.
int16_t* ChromaLevels(KernelTrial& trial, int limit) {
  int16_t* levels = Coefficients(trial, 128, limit);
  for (int k = 0; k < 4; ++k) {
    if (!trial.Flag()) continue;
    for (int c = 0; c < 2; ++c) {
      int16_t* block = levels + 64 * c + 16 * k;
      std::fill(block + 1, block + 16, 0);
      if (trial.Int(0, 3) == 0) block[0] = 0;
    }
  }
  return levels;
}

// Every residual kernel, flat and with matrices, on levels whose scaled values and transforms
// stay within 16 bits; qP runs as far as that allows a level of 1.
TEST(H264SimdKernels, DequantisingResidualFormsAgree) {
  CompareKernelForms(
      H264Dec_MakeDspTable, kSse2Forms, [](const H264DspTable& table, KernelTrial& trial) {
        const H264ResidualKernels& r = table.residual;
        const int qp = trial.Int(0, 35);
        const uint16_t* row4 = H264FlatScale4x4[qp].data();
        const uint16_t* row8 = H264FlatScale8x8[qp].data();
        const int flat4 = LevelLimit(2600, row4[5]), flat8 = LevelLimit(2560, row8[18] / 4);
        {
          const Block dst = trial.Samples(4, 4);
          r.idctAdd4x4(dst.data, nullptr, Coefficients(trial, 16, flat4), row4, dst.stride);
          const Block quad = trial.Samples(8, 8);
          r.idctAdd4x4Quad(quad.data, nullptr, Coefficients(trial, 96, flat4), row4, quad.stride);
          const Block large = trial.Samples(8, 8);
          r.idctAdd8x8(large.data, Coefficients(trial, 64, flat8), row8, large.stride);
        }
        {
          const int32_t* scale4 = LevelScale(trial, 4, qp);
          const int scaled4 = LevelLimit(2600, Unit4x4(scale4, qp));
          const Block dst = trial.Samples(4, 4);
          r.idctAdd4x4Scaled(dst.data, nullptr, Coefficients(trial, 16, scaled4), dst.stride,
                             scale4, qp);
          const Block quad = trial.Samples(8, 8);
          r.idctAdd4x4QuadScaled(quad.data, nullptr, Coefficients(trial, 96, scaled4), quad.stride,
                                 scale4, qp);
          const int32_t* scale8 = LevelScale(trial, 8, qp);
          int unit8 = 0;
          for (int p = 0; p < 64; ++p)
            unit8 = std::max(unit8, LevelScaling::For(qp, 6)(1, scale8[p]));
          const Block large = trial.Samples(8, 8);
          r.idctAdd8x8Scaled(large.data, Coefficients(trial, 64, LevelLimit(640, unit8)),
                             large.stride, scale8, qp);
          const Block mb = trial.Samples(16, 16);
          int16_t* dc = Coefficients(trial, 16, std::max(1, scaled4 / 8));
          const int cbp = trial.Int(0, 15);
          r.intra16x16ResidualAddScaled(mb.data, dc, Intra16x16Ac(trial, scaled4 / 2, cbp), qp,
                                        scale4, mb.stride, cbp);
          const Block chroma = trial.Samples(16, 8);
          const int32_t* scales[2] = {scale4, LevelScale(trial, 4, qp)};
          const int qps[2] = {qp, qp};
          r.chromaResidualAddScaled(chroma.data, ChromaLevels(trial, scaled4 / 2), chroma.stride,
                                    scales, qps);
        }
        {
          const Block mb = trial.Samples(16, 16);
          int16_t* dc = Coefficients(trial, 16, std::max(1, flat4 / 8));
          const int cbp = trial.Int(0, 15);
          r.intra16x16ResidualAdd(mb.data, dc, Intra16x16Ac(trial, flat4 / 2, cbp), row4, mb.stride,
                                  cbp);
          const Block chroma = trial.Samples(16, 8);
          r.chromaResidualAdd(chroma.data, ChromaLevels(trial, flat4 / 2), row4,
                              H264FlatScale4x4[trial.Int(0, qp)].data(), chroma.stride);
          const Block dst = trial.Samples(4, 4);
          const int ac16 = trial.Int(0, 1);
          int16_t* prescaled = Coefficients(trial, 16, 2600);
          if (!ac16) std::fill(prescaled + 1, prescaled + 16, 0);
          r.idctAdd4x4NoDequant(dst.data, prescaled, dst.stride, ac16);
        }
      });
}

// Worked values of the dequantising kernels at the points where narrow arithmetic goes wrong,
// on a grey prediction, in every form.
TEST(H264SimdKernels, DequantisingResidualsAtTheExtremes) {
  struct Case {
    const char* reason;
    int kernel;  // 0 flat 4x4, 1 flat 8x8, 2 flat chroma (Cb), 3 flat Intra 16x16 DC
    int qp;
    int16_t level;
    uint8_t sample;
    uint8_t expected;
  };
  // qP 6: 4x4 DC factor 20. qP 37: 8x8 DC factor 1408, so level 93 scales to 32736, whose
  // rounding reaches 32768. qP 39: chroma DC factor 896.
  const Case kCases[] = {
      {"a residual of +257 on white stays white", 0, 6, 1459, 255, 255},
      {"an 8x8 residual whose rounding leaves 16 bits", 1, 37, 93, 255, 255},
      {"chroma DC 37 at qP 39 stays positive", 2, 39, 37, 0, 255},
      {"chroma DC -37 at qP 39 stays negative", 2, 39, -37, 255, 0},
      {"one Intra 16x16 DC level reaches every block", 3, 12, 32, 100, 105},
  };
  for (const KernelForm& form : kEveryForm) {
    const H264DspTable table = H264Dec_MakeDspTable(form.features);
    const H264ResidualKernels& r = table.residual;
    for (const Case& c : kCases) {
      alignas(16) uint8_t samples[16 * 16];
      alignas(16) int16_t coefficients[256] = {};
      int16_t dc[16] = {};
      for (uint8_t& sample : samples) sample = c.sample;
      int width = 4, height = 4, step = 1;
      if (c.kernel == 0) {
        coefficients[0] = c.level;
        r.idctAdd4x4(samples, nullptr, coefficients, H264FlatScale4x4[c.qp].data(), 16);
      } else if (c.kernel == 1) {
        coefficients[0] = c.level;
        r.idctAdd8x8(samples, coefficients, H264FlatScale8x8[c.qp].data(), 16);
        width = height = 8;
      } else if (c.kernel == 2) {
        coefficients[0] = c.level;
        r.chromaResidualAdd(samples, coefficients, H264FlatScale4x4[c.qp].data(),
                            H264FlatScale4x4[c.qp].data(), 16);
        width = 16, height = 8, step = 2;  // the DC reaches all four blocks
      } else {
        dc[0] = c.level;
        r.intra16x16ResidualAdd(samples, dc, coefficients, H264FlatScale4x4[c.qp].data(), 16, 0);
        width = height = 16;
      }
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          const bool inside = x < width && y < height && x % step == 0;
          const bool crBytes = c.kernel == 2 && x < width && y < height;
          ASSERT_EQ(samples[16 * y + x], inside ? c.expected : c.sample)
              << form.name << ": " << c.reason << " at " << x << ", " << y
              << (crBytes ? " (Cr)" : "");
        }
      }
      for (const int16_t coefficient : coefficients) ASSERT_EQ(coefficient, 0) << form.name;
    }
  }
}

// Levels no conforming stream has, at the largest qP and scaling weights: the arithmetic wraps
// without fault (the sanitizers watch), and every kernel still clears what it consumed.
TEST(H264SimdKernels, DequantisingResidualsTakeHostileLevels) {
  int32_t scale4[16], scale8[64];
  for (int p = 0; p < 16; ++p) scale4[p] = 255 * H264NormAdjust4x4(5, p % 4, p / 4);
  for (int p = 0; p < 64; ++p) scale8[p] = 255 * H264NormAdjust8x8(5, p % 8, p / 8);
  const int32_t* chromaScales[2] = {scale4, scale4};
  const int chromaQp[2] = {51, 51};
  for (const KernelForm& form : kEveryForm) {
    const H264DspTable table = H264Dec_MakeDspTable(form.features);
    const H264ResidualKernels& r = table.residual;
    alignas(16) uint8_t samples[16 * 16] = {};
    alignas(16) int16_t coefficients[256];
    int16_t dc[16];
    const auto fill = [&] {
      for (int i = 0; i < 256; ++i) coefficients[i] = i % 2 ? -32768 : 32767;
      for (int i = 0; i < 16; ++i) dc[i] = 32767;
    };
    const auto cleared = [&](int count, int from = 0) {
      for (int i = from; i < from + count; ++i) {
        if (coefficients[i] != 0) return false;
      }
      return true;
    };
    const uint16_t* row4 = H264FlatScale4x4[51].data();
    fill();
    r.idctAdd4x4(samples, nullptr, coefficients, row4, 16);
    EXPECT_TRUE(cleared(16)) << form.name << ": flat 4x4";
    fill();
    r.idctAdd4x4QuadScaled(samples, nullptr, coefficients, 16, scale4, 51);
    // The quadrant's blocks are 0, 1, 4 and 5 of the macroblock's raster.
    EXPECT_TRUE(cleared(32) && cleared(32, 64)) << form.name << ": scaled quadrant";
    fill();
    r.idctAdd8x8(samples, coefficients, H264FlatScale8x8[51].data(), 16);
    EXPECT_TRUE(cleared(64)) << form.name << ": flat 8x8";
    fill();
    r.idctAdd8x8Scaled(samples, coefficients, 16, scale8, 51);
    EXPECT_TRUE(cleared(64)) << form.name << ": scaled 8x8";
    fill();
    for (int block = 0; block < 16; ++block) coefficients[16 * block] = 0;
    r.intra16x16ResidualAddScaled(samples, dc, coefficients, 51, scale4, 16, 15);
    EXPECT_TRUE(cleared(256)) << form.name << ": scaled Intra 16x16";
    fill();
    r.chromaResidualAdd(samples, coefficients, row4, row4, 16);
    EXPECT_TRUE(cleared(128)) << form.name << ": flat chroma";
    fill();
    r.chromaResidualAddScaled(samples, coefficients, 16, chromaScales, chromaQp);
    EXPECT_TRUE(cleared(128)) << form.name << ": scaled chroma";
  }
}

// One-list weighting at the ends of the weights, offsets and denominators: Cb (even bytes) and Cr
// (odd bytes) each with their own weight and offset.
TEST(H264SimdKernels, OneListWeightingAtTheExtremes) {
  struct Case {
    const char* reason;
    int logWd, weight[2], offset[2];
    uint8_t sample, expected[2];
  };
  const Case kCases[] = {
      {"a negative sum is floored before the offset", 1, {-1, -1}, {127, 127}, 100, {77, 77}},
      {"no rounding at denominator 0", 0, {3, 3}, {-2, -2}, 7, {19, 19}},
      {"the largest product clips to white", 0, {127, 127}, {127, 127}, 255, {255, 255}},
      {"the smallest sum clips to black", 0, {-128, -128}, {-128, -128}, 255, {0, 0}},
      {"the default weight at denominator 7 keeps the sample",
       7,
       {128, 128},
       {0, 0},
       201,
       {201, 201}},
      {"implicit weighting keeps the sample", 5, {32, 32}, {0, 0}, 54, {54, 54}},
      {"weight 0 leaves the offset", 3, {0, 0}, {-5, 10}, 200, {0, 10}},
      {"Cb and Cr apart", 6, {64, 0}, {0, 10}, 90, {90, 10}},
  };
  for (const KernelForm& form : kEveryForm) {
    const H264DspTable table = H264Dec_MakeDspTable(form.features);
    for (const Case& c : kCases) {
      for (int shape = 0; shape < kShapes; ++shape) {
        for (const bool chroma : {false, true}) {
          uint8_t prediction[256], dst[256] = {};
          std::fill(std::begin(prediction), std::end(prediction), c.sample);
          const int h = kShapeHeight[shape] / (chroma ? 2 : 1);
          if (chroma) {
            table.weightChroma[shape](dst, prediction, 16, c.weight, c.offset, c.logWd);
          } else {
            table.weightLuma[shape](dst, prediction, 16, c.weight[0], c.offset[0], c.logWd);
          }
          for (int i = 0; i < 16 * h; ++i) {
            const int component = chroma ? i % 2 : 0;
            ASSERT_EQ(dst[i], i % 16 < kShapeWidth[shape] ? c.expected[component] : 0)
                << form.name << ", shape " << shape << (chroma ? " chroma: " : " luma: ")
                << c.reason;
          }
        }
      }
    }
  }
}

// Two-list weighting at the largest denominator, where a 16-bit weighted sum would saturate.
TEST(H264SimdKernels, TwoListWeightingNeedsNoSaturation) {
  struct Case {
    const char* reason;
    int w0, w1, offset;
    uint8_t p0, p1, expected;
  };
  const Case kCases[] = {
      {"default weight against a negative one", 128, -1, 0, 255, 0, 128},
      {"the same with an offset", 128, -1, 5, 255, 0, 133},
      {"two default weights", 128, 128, 0, 255, 255, 255},
      {"two default weights, mid grey", 128, 128, -10, 128, 129, 119},
      {"two large negative weights", -128, -128, 127, 255, 255, 0},
  };
  for (const KernelForm& form : kEveryForm) {
    const H264DspTable table = H264Dec_MakeDspTable(form.features);
    for (const Case& c : kCases) {
      for (int shape = 0; shape < kShapes; ++shape) {
        for (const bool chroma : {false, true}) {
          uint8_t p0[256], p1[256], dst[256] = {};
          for (int i = 0; i < 256; ++i) p0[i] = c.p0, p1[i] = c.p1;
          const int w0[2] = {c.w0, c.w0}, w1[2] = {c.w1, c.w1}, o[2] = {c.offset, c.offset};
          const int h = kShapeHeight[shape] / (chroma ? 2 : 1);
          if (chroma) {
            table.biWeightChroma[shape](dst, p0, p1, 16, w0, w1, o, 8);
          } else {
            table.biWeightLuma[shape](dst, p0, p1, 16, c.w0, c.w1, c.offset, 8);
          }
          for (int i = 0; i < 16 * h; ++i) {
            ASSERT_EQ(dst[i], i % 16 < kShapeWidth[shape] ? c.expected : 0)
                << form.name << ", shape " << shape << (chroma ? " chroma: " : " luma: ")
                << c.reason;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zorik::h264
