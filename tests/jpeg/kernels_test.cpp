// The transform kernels: every form against the portable one, and the arithmetic of flat blocks.
#include "jpeg/kernels.h"

#include <algorithm>

#include "support/kernel_check.h"

namespace zorik::jpeg {
namespace {

using zorik::test::CompareKernelForms;
using zorik::test::KernelTrial;

IdctStore Slot(const JpegKernelTable& table, int slot) {
  return slot == 0 ? table.idctStore420 : table.idctStore[slot - 1];
}

TEST(JpegKernels, EveryFormMatchesThePortableOne) {
  CompareKernelForms(
      MakeJpegKernelTable, zorik::test::kSse2Forms,
      [](const JpegKernelTable& table, KernelTrial& trial) {
        // Ordinary magnitudes, or extremes that saturate the column pass.
        const int bound = trial.Flag() ? 32767 : 2048;
        int16_t* block = trial.Values<int16_t>(64, -bound, bound);
        // Often only the first coefficients, as most blocks are.
        if (trial.Flag()) std::fill(block + trial.Int(1, 20), block + 64, 0);
        const auto dst = trial.Samples(8, 8);
        Slot(table, trial.Int(0, 4))(dst.data, dst.stride, block, trial.Int(0, 1), trial.Int(0, 1));
        EXPECT_TRUE(std::all_of(block, block + 64, [](int16_t c) { return c == 0; }));
      });
}

// Only the DC coefficient. Rows 1 and 2 carry rounders that the column pass can lift by one.
TEST(JpegKernels, FlatBlocks) {
  const struct {
    int16_t dc;
    uint8_t rows[8];
  } kCases[] = {
      {1024, {128, 128, 128, 128, 128, 128, 128, 128}},  // the level shift alone
      {1824, {228, 228, 228, 228, 228, 228, 228, 228}},
      {1028, {129, 129, 129, 128, 128, 129, 129, 129}},  // DC mod 8 = 4
      {3072, {255, 255, 255, 255, 255, 255, 255, 255}},
      {-3072, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const CpuFeatures features : {kCpuPortable, kCpuSse2}) {
    const JpegKernelTable table = MakeJpegKernelTable(features);
    for (const auto& test : kCases) {
      alignas(16) int16_t block[64] = {test.dc};
      uint8_t samples[8][8];
      table.idctStore[HalvingIndex(false, false)](&samples[0][0], 8, block, 0, 0);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(samples[y][x], test.rows[y]) << test.dc;
      }
    }
  }
}

// A halving kernel fills only the half or quarter that its selectors pick.
TEST(JpegKernels, HalvesLandWhereTheSelectorsSay) {
  const struct {
    int slot;
    uint32_t colSel, rowSel;
    int left, top, width, height;
  } kCases[] = {
      {2, 1, 0, 4, 0, 4, 8},  // half width, right
      {3, 0, 1, 0, 4, 8, 4},  // half height, bottom
      {4, 1, 1, 4, 4, 4, 4},  // quarter, bottom right
      {4, 0, 0, 0, 0, 4, 4},
  };
  for (const CpuFeatures features : {kCpuPortable, kCpuSse2}) {
    const JpegKernelTable table = MakeJpegKernelTable(features);
    for (const auto& test : kCases) {
      alignas(16) int16_t block[64] = {1824};
      uint8_t samples[8][8];
      std::fill(&samples[0][0], &samples[0][0] + 64, 7);
      Slot(table, test.slot)(&samples[0][0], 8, block, test.colSel, test.rowSel);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const bool inside = x >= test.left && x < test.left + test.width && y >= test.top &&
                              y < test.top + test.height;
          EXPECT_EQ(samples[y][x], inside ? 228 : 7) << "slot " << test.slot;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zorik::jpeg
