// Every SSE4 kernel against its portable twin at 8, 9 and 10 bits, on random and extreme input.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "hevc/dsp/dsp.h"
#include "support/kernel_check.h"

namespace zorik {
namespace {

using namespace test;
using hevc::HevcDspFuncs;

constexpr int kBitDepths[] = {8, 9, 10};
// The interpolation case also uses the position in this list as the table's width class, so the
// order matters: class 7 is 32 samples and class 9 is 64.
constexpr int kWidths[] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64};

// The samples of one depth: bytes at 8 bits, 16-bit words otherwise.
struct SampleBlock {
  // Both depths share a byte pointer and a stride in bytes, the form in which the kernels take
  // their samples.
  uint8_t* data;
  int strideBytes;
};

SampleBlock DrawSamples(KernelTrial& trial, int bitDepth, int width, int height, Texture texture) {
  // The largest sample value: 255 at 8 bits, 511 at 9 and 1023 at 10.
  const int max = (1 << bitDepth) - 1;
  if (bitDepth == 8) {
    const Block<uint8_t> block = trial.Samples<uint8_t>(width, height, texture, max);
    return {block.data, block.stride};
  }
  const Block<uint16_t> block = trial.Samples<uint16_t>(width, height, texture, max);
  // The block counts its stride in 16-bit samples, so it is doubled to give bytes.
  return {reinterpret_cast<uint8_t*>(block.data), 2 * block.stride};
}

// A prediction-output slot that serves the width: slot i takes every multiple of 2 << i.
int OutputSlotFor(KernelTrial& trial, int width) {
  // The number of trailing zero bits bounds the slot. Width 24 is 0b11000 with three of them, so
  // slots 0 to 2 fit, in steps of 2, 4 and 8; width 6 has one and takes slot 0 alone.
  return trial.Int(0, std::countr_zero(static_cast<unsigned>(width)) - 1);
}

struct Case {
  const char* kernel;
  // A plain function pointer, so the bodies capture nothing and take all they need as arguments. A
  // body uses the table just to call kernels; what it draws does not depend on which table it was
  // given.
  void (*body)(const HevcDspFuncs& table, int bitDepth, KernelTrial& trial);
};

const Case kCases[] = {
    {"inverse transform",
     [](const HevcDspFuncs& table, int bitDepth, KernelTrial& trial) {
       const int log2 = trial.Int(2, 5), n = 1 << log2;
       // The kernel is told how many columns and rows may hold coefficients and can skip the rest,
       // so non-zero values must stay inside that corner. With n = 8, 3 columns and 2 rows, they
       // fall on indices 0 to 2 and 8 to 10.
       const int columns = trial.Int(1, n), rows = trial.Int(1, n);
       const int magnitude = trial.Flag() ? 32768 : trial.Int(1, 600);
       int16_t* coefficients = trial.Values<int16_t>(n * n, 0, 0);
       for (int y = 0; y < rows; ++y) {
         for (int x = 0; x < columns; ++x) {
           if (trial.Int(0, 3) == 0) {
             // The two limits differ because int16_t is not symmetric: a magnitude of 32768 draws
             // from -32768 to 32767, while 600 draws from -600 to 600.
             coefficients[y * n + x] = static_cast<int16_t>(
                 trial.Int(-std::min(magnitude, 32768), std::min(magnitude, 32767)));
           }
         }
       }
       const SampleBlock dst = DrawSamples(trial, bitDepth, n, n, Texture::kAny);
       // A 4x4 luma block of an intra coding unit takes the DST.
       if (log2 == 2 && trial.Flag()) {
         table.inverseDst4x4(dst.data, coefficients, dst.strideBytes, columns, rows);
       } else {
         // The table starts at 4x4, so log2 sizes 2 to 5 use entries 0 to 3.
         table.inverseDct[log2 - 2](dst.data, coefficients, dst.strideBytes, columns, rows);
       }
       // The coefficient buffer is handed over writable, so its first value is recorded as the
       // kernel left it.
       trial.Record(coefficients[0]);
     }},
    {"transform skip",
     [](const HevcDspFuncs& table, int bitDepth, KernelTrial& trial) {
       // Both ends of the range, where the rounding saturates in 16 bits.
       int16_t* coefficients = trial.Values<int16_t>(16, -32768, 32767, Texture::kAny);
       const SampleBlock dst = DrawSamples(trial, bitDepth, 4, 4, Texture::kAny);
       table.transformSkip4x4(dst.data, coefficients, dst.strideBytes);
     }},
    {"interpolation",
     [](const HevcDspFuncs& table, int bitDepth, KernelTrial& trial) {
       const int chroma = trial.Int(0, 1);
       // Chroma stops at class 7, 32 samples wide, and luma goes on to class 9, 64 wide.
       const int widthClass = trial.Int(0, chroma ? 7 : 9);
       const int width = kWidths[widthClass], height = trial.Int(1, chroma ? 32 : 64);
       // Luma positions are in quarter samples and chroma positions in eighths.
       const int fracX = trial.Int(0, chroma ? 7 : 3), fracY = trial.Int(0, chroma ? 7 : 3);
       // The 8-tap luma filter needs 3 samples before a position and 4 after, 7 in all; the 4-tap
       // chroma filter needs 1 and 2. A luma block of 8 x 4 thus draws 8 + 7 + 12 = 27 samples by
       // 11 rows, and its source pointer starts 3 rows down and 3 samples in.
       const int margin = chroma ? 1 : 3, reach = chroma ? 3 : 7;
       // The SSE4 luma forms may read up to 12 samples past a row's taps, as the decoder's planes
       // and fetch window allow; the chroma forms read none.
       const int overRead = chroma ? 0 : 12;
       const Texture texture = trial.Flag() ? Texture::kExtremes : Texture::kAny;
       const SampleBlock src =
           DrawSamples(trial, bitDepth, width + reach + overRead, height + reach, texture);
       int16_t* dst = trial.Values<int16_t>(hevc::kPredStride * height, 0, 0);
       const int bytes = bitDepth > 8 ? 2 : 1;
       // Selects the kernel by the directions that need filtering: 0 for none, 1 for horizontal, 2
       // for vertical and 3 for both.
       const int kind = (fracX != 0) + 2 * (fracY != 0);
       table.interpolate[chroma][widthClass][kind](
           dst, hevc::kPredStride, src.data + margin * src.strideBytes + margin * bytes,
           src.strideBytes, height, fracX, fracY, width);
     }},
    {"output of one prediction",
     [](const HevcDspFuncs& table, int bitDepth, KernelTrial& trial) {
       const int width = kWidths[trial.Int(0, 9)], height = trial.Int(1, 16);
       // The whole 16-bit range, so that results also fall outside the sample range at both ends
       // and have to be clipped.
       const int16_t* src = trial.Values<int16_t>(hevc::kPredStride * height, -32768, 32767);
       const SampleBlock dst = DrawSamples(trial, bitDepth, width, height, Texture::kNoise);
       table.putUni[OutputSlotFor(trial, width)](dst.data, dst.strideBytes, src, hevc::kPredStride,
                                                 width, height);
     }},
    {"output of two predictions",
     [](const HevcDspFuncs& table, int bitDepth, KernelTrial& trial) {
       const int width = kWidths[trial.Int(0, 9)], height = trial.Int(1, 16);
       const int16_t* src0 = trial.Values<int16_t>(hevc::kPredStride * height, -32768, 32767);
       const int16_t* src1 = trial.Values<int16_t>(hevc::kPredStride * height, -32768, 32767);
       const SampleBlock dst = DrawSamples(trial, bitDepth, width, height, Texture::kNoise);
       table.putBi[OutputSlotFor(trial, width)](dst.data, dst.strideBytes, src0, src1,
                                                hevc::kPredStride, width, height);
     }},
    {"weighted output",
     [](const HevcDspFuncs& table, int bitDepth, KernelTrial& trial) {
       const int width = kWidths[trial.Int(0, 9)], height = trial.Int(1, 16);
       const int log2Denom = trial.Int(0, 7);
       // Weights of (1 << denominator) plus -128 to 127, offsets in 8-bit units.
       const int weight0 = (1 << log2Denom) + trial.Int(-128, 127);
       // With a denominator exponent of 7 the weights run from 0 to 255, with 0 from -127 to 128,
       // so negative weights are covered too.
       const int weight1 = (1 << log2Denom) + trial.Int(-128, 127);
       const int offset0 = trial.Int(-128, 127), offset1 = trial.Int(-128, 127);
       const int16_t* src0 = trial.Values<int16_t>(hevc::kPredStride * height, -32768, 32767);
       const int16_t* src1 = trial.Values<int16_t>(hevc::kPredStride * height, -32768, 32767);
       const SampleBlock dst = DrawSamples(trial, bitDepth, width, height, Texture::kNoise);
       const int slot = OutputSlotFor(trial, width);
       if (trial.Flag()) {
         table.putWeightedUni[slot](log2Denom, weight0, offset0, dst.data, dst.strideBytes, src0,
                                    hevc::kPredStride, width, height);
       } else {
         table.putWeightedBi[slot](log2Denom, weight0, weight1, offset0, offset1, dst.data,
                                   dst.strideBytes, src0, src1, hevc::kPredStride, width, height);
       }
     }},
    {"edge offset",
     [](const HevcDspFuncs& table, int bitDepth, KernelTrial& trial) {
       // Starts at index 1, so the narrowest block here is 4 samples wide.
       const int width = kWidths[trial.Int(1, 9)], height = trial.Int(1, 40);
       const int c = trial.Int(0, 2);
       hevc::HevcSaoParams params{};
       params.eoClass[c] = static_cast<uint8_t>(trial.Int(0, 3));
       // The largest offset grows with the depth: 7 at 8 bits, 15 at 9 and 31 at 10.
       const int maxOffset = (1 << (bitDepth - 5)) - 1;
       // Edge offsets have fixed signs: the first two raise a sample and the last two lower it.
       // Entry 0 stays zero from the initialisation.
       params.offsetVal[c][1] = static_cast<int16_t>(trial.Int(0, maxOffset));
       params.offsetVal[c][2] = static_cast<int16_t>(trial.Int(0, maxOffset));
       params.offsetVal[c][3] = static_cast<int16_t>(-trial.Int(0, maxOffset));
       params.offsetVal[c][4] = static_cast<int16_t>(-trial.Int(0, maxOffset));
       // The bounded kernel also keeps the samples next to unusable neighbour CTBs.
       const bool bounded = trial.Flag();
       hevc::SaoEdgeLimits limits{};
       for (uint8_t& flag : limits.borders) flag = trial.Int(0, 3) == 0;
       // The sides and corners are set just for the bounded kernel; the plain one is given zeros
       // there. The borders are drawn for both.
       for (uint8_t& flag : limits.sides) flag = bounded && trial.Int(0, 3) == 0;
       for (uint8_t& flag : limits.corners) flag = bounded && trial.Int(0, 3) == 0;
       // The source has one sample of neighbours on every side.
       const Texture texture = trial.Flag() ? Texture::kSmooth : Texture::kAny;
       // Two extra columns and rows make room for the neighbours, so a block of 8 x 5 draws 10 x
       // 7. The pointer passed on is one row and one sample in.
       const SampleBlock src = DrawSamples(trial, bitDepth, width + 2, height + 2, texture);
       const SampleBlock dst = DrawSamples(trial, bitDepth, width, height, Texture::kNoise);
       const int bytes = bitDepth > 8 ? 2 : 1;
       (bounded ? table.saoEdgeBounded : table.saoEdge)(
           dst.data, src.data + src.strideBytes + bytes, dst.strideBytes, src.strideBytes, params,
           limits, width, height, c);
     }},
    {"band offset",
     [](const HevcDspFuncs& table, int bitDepth, KernelTrial& trial) {
       const int width = kWidths[trial.Int(0, 9)], height = trial.Int(1, 40);
       const int c = trial.Int(0, 2);
       hevc::HevcSaoParams params{};
       // Four consecutive bands get an offset, counted modulo 32: position 30 covers bands 30, 31,
       // 0 and 1.
       params.bandPosition[c] = static_cast<uint8_t>(trial.Int(0, 31));
       const int maxOffset = (1 << (bitDepth - 5)) - 1;
       for (int k = 1; k <= 4; ++k) {
         // Unlike edge offsets, band offsets may take either sign in any entry.
         params.offsetVal[c][k] = static_cast<int16_t>(trial.Int(-maxOffset, maxOffset));
       }
       // Extremes put the offsets against both ends of the range, with bands 0 and 31 wrapped.
       const Texture texture = trial.Flag() ? Texture::kExtremes : Texture::kAny;
       const SampleBlock src = DrawSamples(trial, bitDepth, width, height, texture);
       const SampleBlock dst = DrawSamples(trial, bitDepth, width, height, Texture::kNoise);
       table.saoBand(dst.data, src.data, dst.strideBytes, src.strideBytes, params, width, height,
                     c);
     }},
    {"deblocking",
     [](const HevcDspFuncs& table, int bitDepth, KernelTrial& trial) {
       const bool luma = trial.Flag();
       const int dir = trial.Int(0, 1);  // by EdgeDir
       // Eight lines of four samples on each side of the edge; smooth input passes the decisions.
       const Texture texture = trial.Int(0, 3) == 0 ? Texture::kAny : Texture::kSmooth;
       const SampleBlock block = DrawSamples(trial, bitDepth, 8, 8, texture);
       const int bytes = bitDepth > 8 ? 2 : 1;
       // Puts the pointer on the first sample behind the edge: row 4 for a horizontal edge, column
       // 4 for a vertical one. The kernels reach back from there to the other side.
       uint8_t* pix =
           block.data + (dir == static_cast<int>(hevc::EdgeDir::kHorizontal) ? 4 * block.strideBytes
                                                                             : 4 * bytes);
       // The eight lines form two segments of four, each with its own thresholds and flags.
       int beta[2], tc[2];
       uint8_t noP[2] = {}, noQ[2] = {};
       const bool masked = trial.Int(0, 3) == 0;
       for (int s = 0; s < 2; ++s) {
         beta[s] = trial.Int(0, 64);
         tc[s] = trial.Int(0, 3) == 0 ? 0 : trial.Int(1, 24);
         if (masked) {
           // The product is zero at least half the time and otherwise 1 to 255, so a kernel that
           // took just the value 1 as set would be found out.
           noP[s] = static_cast<uint8_t>(trial.Int(0, 1) * trial.Int(1, 255));
           noQ[s] = static_cast<uint8_t>(trial.Int(0, 1) * trial.Int(1, 255));
         }
       }
       if (luma) {
         (masked ? table.deblockLumaMasked : table.deblockLuma)[dir](pix, block.strideBytes, beta,
                                                                     tc, noP, noQ);
       } else {
         (masked ? table.deblockChromaMasked : table.deblockChroma)[dir](pix, block.strideBytes, tc,
                                                                         noP, noQ);
       }
     }},
};

// A slot left empty would be called on the first block that needs it.
TEST(HevcKernels, EveryTableSlotIsFilled) {
  for (const int bitDepth : kBitDepths) {
    for (const CpuFeatures cpu : {kCpuPortable, kCpuSse4}) {
      SCOPED_TRACE(testing::Message() << bitDepth << " bits, SSE4 " << cpu.sse4);
      const HevcDspFuncs dsp = hevc::HevcDec_InitDspFuncs(bitDepth, cpu);
      // One entry per kernel or group of kernels. Where several pointers are joined with &&, a
      // single empty one makes the whole entry false.
      std::vector<bool> filled = {dsp.pcm != nullptr,           dsp.transformSkip4x4 != nullptr,
                                  dsp.inverseDst4x4 != nullptr, dsp.saoBand != nullptr,
                                  dsp.saoEdge != nullptr,       dsp.saoEdgeBounded != nullptr};
      for (int i = 0; i < 4; ++i) {
        filled.push_back(dsp.addResidual[i] && dsp.inverseDct[i] && dsp.inverseDcOnly[i]);
      }
      for (const auto& plane : dsp.interpolate) {
        for (const auto& widthClass : plane) {
          for (const auto& kernel : widthClass) filled.push_back(kernel != nullptr);
        }
      }
      // Output slots 0 to 5 stand for width steps of 2 to 64, as 2 << i.
      for (int i = 0; i < 6; ++i) {
        filled.push_back(dsp.putUni[i] && dsp.putBi[i] && dsp.putWeightedUni[i] &&
                         dsp.putWeightedBi[i]);
      }
      for (int dir = 0; dir < 2; ++dir) {
        filled.push_back(dsp.deblockLuma[dir] && dsp.deblockChroma[dir] &&
                         dsp.deblockLumaMasked[dir] && dsp.deblockChromaMasked[dir]);
      }
      // Intra prediction and reference fetching have tables of their own, built by separate calls
      // for the same depth and CPU.
      filled.push_back(hevc::HevcDec_InitIntraFuncs(bitDepth, cpu).predict != nullptr);
      const hevc::HevcRefFetchFuncs fetch = hevc::HevcDec_InitRefFetch(bitDepth, cpu);
      filled.push_back(fetch.fetch != nullptr && fetch.nop != nullptr);
      // The failure message gives the number of false entries; the trace above tells the depth and
      // the CPU setting.
      EXPECT_EQ(std::count(filled.begin(), filled.end(), false), 0);
    }
  }
}

TEST(HevcKernels, Sse4FormsAgreeWithPortable) {
  for (const int bitDepth : kBitDepths) {
    for (const Case& kernelCase : kCases) {
      SCOPED_TRACE(testing::Message() << kernelCase.kernel << " at " << bitDepth << " bits");
      // The first function builds a table for given CPU features, and the second runs one trial of
      // the current case on the table it is handed.
      CompareKernelForms(
          [bitDepth](CpuFeatures cpu) { return hevc::HevcDec_InitDspFuncs(bitDepth, cpu); },
          kSse4Forms,
          [&](const HevcDspFuncs& table, KernelTrial& trial) {
            kernelCase.body(table, bitDepth, trial);
          });
    }
  }
}

TEST(HevcKernels, Sse4IntraPredictionAgreesWithPortable) {
  for (const int bitDepth : kBitDepths) {
    SCOPED_TRACE(testing::Message() << bitDepth << " bits");
    CompareKernelForms(
        [bitDepth](CpuFeatures cpu) { return hevc::HevcDec_InitIntraFuncs(bitDepth, cpu); },
        kSse4Forms,
        [bitDepth](const hevc::HevcIntraFuncs& table, KernelTrial& trial) {
          hevc::IntraParams params{};
          params.cIdx = trial.Int(0, 2);
          // Luma blocks go from 4x4 to 32x32, chroma blocks up to 16x16.
          params.log2Size = trial.Int(2, params.cIdx ? 4 : 5);
          // Planar, DC and the 33 angular modes.
          params.mode = trial.Int(0, 34);
          params.strongSmoothing = trial.Flag();
          const int n = 1 << params.log2Size;
          hevc::IntraNeighbours neighbours{};
          neighbours.unitSize = params.cIdx ? 2 : 4;
          // Each side has 2n neighbours, counted in units: a 32x32 luma block has 64 / 4 = 16
          // units a side, a 4x4 chroma block 8 / 2 = 4.
          neighbours.unitsPerSide = 2 * n / neighbours.unitSize;
          // Mostly all there, sometimes none, otherwise by chance: the gaps are filled in.
          const int availability = trial.Int(0, 5);
          // Both sides and the corner between them, so 2 * 16 + 1 = 33 flags for a 32x32 luma
          // block. Of the six draws, 2 to 5 set them all, 1 decides each by chance and 0 clears
          // them all.
          for (int u = 0; u < 2 * neighbours.unitsPerSide + 1; ++u) {
            neighbours.available[u] = availability > 1 || (availability == 1 && trial.Flag());
          }
          // The block with its row above and column to the left, 2n long; smooth neighbours
          // take the strong smoothing.
          const Texture texture = trial.Flag() ? Texture::kSmooth : Texture::kAny;
          // For n = 4 this is 9 x 9 samples: row 0 and column 0 hold the neighbours, and the block
          // starts at row 1, column 1. The row above gets its own pointer, while the left column
          // lies directly beside the block in the same area.
          const SampleBlock area = DrawSamples(trial, bitDepth, 2 * n + 1, 2 * n + 1, texture);
          const int bytes = bitDepth > 8 ? 2 : 1;
          neighbours.above = area.data + bytes;
          table.predict(area.data + area.strideBytes + bytes, area.strideBytes, neighbours, params);
        });
  }
}

// 9-bit streams have no SIMD forms, so the comparison above holds their kernels against
// themselves; these are worked values of the standard's 9-bit arithmetic, on both tables.
class NineBitKernels : public testing::TestWithParam<CpuFeatures> {
 protected:
  const HevcDspFuncs table = hevc::HevcDec_InitDspFuncs(9, GetParam());
  static constexpr int kStride = 64;  // samples of a row
  // Room for the tallest block used, 32 rows. A row of 64 is as wide as the widest output slot.
  uint16_t samples[32 * kStride] = {};
  // Row and column count samples; the cast gives the byte pointer that the kernels take. Their
  // strides are in bytes as well, hence 2 * kStride in the calls.
  uint8_t* Bytes(int row = 0, int column = 0) {
    return reinterpret_cast<uint8_t*>(samples + row * kStride + column);
  }
  void Fill(uint16_t value) { std::fill(std::begin(samples), std::end(samples), value); }
};

TEST_P(NineBitKernels, WeightedOutputScalesOffsetsToTheDepth) {
  // Predictions are held at 14 bits, which is 5 more than the samples have here, so 3200 stands
  // for a sample of 100: 100 << 5.
  std::vector<int16_t> a(hevc::kPredStride, 3200);
  for (int slot = 0; slot < 6; ++slot) {
    const int width = 2 << slot;
    // log2Denom 0, weight 1, offset 1: ((3200 + 16) >> 5) + 2.
    Fill(0);
    // The offset is in 8-bit units and doubles at 9 bits. (3200 + 16) >> 5 is 100, and adding 2
    // gives 102; an unscaled offset would give 101.
    table.putWeightedUni[slot](0, 1, 1, Bytes(), 2 * kStride, a.data(), hevc::kPredStride, width,
                               1);
    for (int x = 0; x < width; ++x) ASSERT_EQ(samples[x], 102) << "slot " << slot << ", " << x;
    // The sample after the block must keep its zero. For slot 5 that is index 64, the first sample
    // of the next row, still inside the array.
    EXPECT_EQ(samples[width], 0) << "slot " << slot;
    // log2Denom 1, weights 2 and 2, offsets 1 and 0: (6400 + 6400 + (3 << 6)) >> 7.
    table.putWeightedBi[slot](1, 2, 2, 1, 0, Bytes(), 2 * kStride, a.data(), a.data(),
                              hevc::kPredStride, width, 1);
    // The first offset doubles to 2, and with the rounding 1 that makes the 3 in the formula:
    // 12800 + 192 = 12992, and 12992 >> 7 is 101. The row still held 102 from the call before, so
    // a kernel that wrote nothing would fail.
    for (int x = 0; x < width; ++x) ASSERT_EQ(samples[x], 101) << "slot " << slot << ", " << x;
  }
}

TEST_P(NineBitKernels, ResidualsRoundAtTheDepth) {
  // The DC passes two stages: (64 * 64 + 64) >> 7 = 32, then (64 * 32 + 1024) >> 11 = 1. For -64
  // they give -32 and then -1. Transform skip comes down to (d + 8) >> 4, so 8 gives 1 and -15
  // gives -1. With the 8-bit shifts, -64 and 8 would both give 0.
  const struct {
    const char* reason;
    int16_t coefficient;
    int added;
  } kDcs[] = {{"a DC of 64", 64, 1}, {"a DC of -64", -64, -1}},
    kSkips[] = {{"d = 8", 8, 1}, {"d = -15", -15, -1}};
  for (const auto& dc : kDcs) {
    for (int log2 = 2; log2 <= 5; ++log2) {
      const int n = 1 << log2;
      std::vector<int16_t> coefficients(n * n, 0);
      coefficients[0] = dc.coefficient;
      Fill(200);
      table.inverseDct[log2 - 2](Bytes(), coefficients.data(), 2 * kStride, 1, 1);
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
          ASSERT_EQ(samples[y * kStride + x], 200 + dc.added)
              << dc.reason << ", " << n << " x " << n;
        }
      }
      // Set up afresh, since the transform before was free to change its coefficients.
      coefficients.assign(n * n, 0);
      coefficients[0] = dc.coefficient;
      Fill(200);
      table.inverseDcOnly[log2 - 2](Bytes(), coefficients.data(), 2 * kStride);
      // Checks the far corner, the sample that a kernel for too small a block would miss.
      EXPECT_EQ(samples[(n - 1) * kStride + n - 1], 200 + dc.added) << dc.reason << ", DC only";
    }
  }
  for (const auto& skip : kSkips) {
    int16_t coefficients[16];
    // All 16 coefficients are equal, so the expected change is the same at each position.
    std::fill(std::begin(coefficients), std::end(coefficients), skip.coefficient);
    Fill(200);
    table.transformSkip4x4(Bytes(), coefficients, 2 * kStride);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(samples[y * kStride + x], 200 + skip.added) << skip.reason;
    }
  }
}

// betaPrime 64 and tcPrime 24 act as beta 128 and tC 48 at 9 bits. Eight lines across a vertical
// edge, p3 to q3 from column 0: the luma activity d is 64, below 128 but not below 64, and the
// normal filter's delta of 72 is clipped to 48 (and the flat side's q1 correction to 24); the
// chroma delta of 150 also to 48.
TEST_P(NineBitKernels, DeblockingScalesThresholdsToTheDepth) {
  const int beta[2] = {64, 64}, tc[2] = {24, 24};
  // With no side excluded, the masked kernels must give the same result as the plain ones, so both
  // passes share the expected values.
  const uint8_t none[2] = {0, 0};
  const uint16_t kLuma[8] = {200, 200, 184, 200, 400, 400, 400, 400};
  // The delta is (9 * 200 - 3 * 216 + 8) >> 4 = 72, clipped to 48, so p0 becomes 248 and q0 352.
  // The p side's activity of 64 is not below (128 + 64) >> 3 = 24, so p1 keeps its 184; the q
  // side's is 0, so q1 moves to 376.
  const uint16_t kLumaFiltered[8] = {200, 200, 184, 248, 352, 376, 400, 400};
  for (const bool masked : {false, true}) {
    // Written again for each pass, because the kernels filter in place.
    for (int y = 0; y < 8; ++y) std::copy_n(kLuma, 8, samples + y * kStride);
    const auto luma = masked ? table.deblockLumaMasked : table.deblockLuma;
    // Column 4 holds q0, so the edge lies between columns 3 and 4.
    luma[static_cast<int>(hevc::EdgeDir::kVertical)](Bytes(0, 4), 2 * kStride, beta, tc, none,
                                                     none);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(samples[y * kStride + x], kLumaFiltered[x]) << "luma line " << y << ", " << x;
      }
    }
    const uint16_t kChroma[4] = {100, 100, 500, 500};
    // The delta is (4 * 400 + 100 - 500 + 4) >> 3 = 150, clipped to 48. Chroma changes just the
    // sample on each side of the edge, so the outer two stay.
    const uint16_t kChromaFiltered[4] = {100, 148, 452, 500};
    for (int y = 0; y < 8; ++y) std::copy_n(kChroma, 4, samples + y * kStride);
    const auto chroma = masked ? table.deblockChromaMasked : table.deblockChroma;
    // With two samples on each side, q0 is in column 2 here. Columns 4 to 7 still hold luma
    // results and are not compared.
    chroma[static_cast<int>(hevc::EdgeDir::kVertical)](Bytes(0, 2), 2 * kStride, tc, none, none);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 4; ++x) {
        ASSERT_EQ(samples[y * kStride + x], kChromaFiltered[x]) << "chroma line " << y << ", " << x;
      }
    }
  }
}

// Runs each of the tests above once per table, so the worked values bind the portable table and
// the SSE4 one alike.
INSTANTIATE_TEST_SUITE_P(BothTables, NineBitKernels, testing::Values(kCpuPortable, kCpuSse4));

}  // namespace
}  // namespace zorik
