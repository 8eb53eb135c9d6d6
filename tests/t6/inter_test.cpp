// Motion vectors of P macroblocks: prediction from the neighbours, skipped macroblocks and the
// clipping to the replicated borders, checked sample by sample against the reference picture.
#include <algorithm>
#include <set>
#include <vector>

#include "t6/player.h"
#include "t6/tables.h"

namespace zorik {
namespace {

using namespace test;
using t6::T6VlcIntraLuma;
using t6::T6VlcTable;

BitWriter& PutExpGolomb(BitWriter& w, uint32_t value, int order) {
  return w.Ue(value >> order).Put(value & ((1u << order) - 1), order);
}

// One 8x8 intra block of a single large coefficient, written as an escape, then the end of block
// of the table that the level leads to.
void PutTexturedBlock(BitWriter& w, uint32_t index) {
  const T6VlcTable* table = T6VlcIntraLuma;
  const uint32_t runPlus1 = 1 + index % 4, value = 20 + index % 30;
  PutExpGolomb(w, T6VlcTable::kCodes + 2 * (runPlus1 - 1) + index % 2, table->codeOrder);
  PutExpGolomb(w, value, 1);
  const int magnitude = static_cast<int>(value) + table->escapeLevelBase[runPlus1];
  while (magnitude > table->levelLimit) ++table;
  uint32_t end = 0;
  while (table->codes[end].level != 0) ++end;
  PutExpGolomb(w, end, table->codeOrder);
}

// An IDR frame of 8x8 intra macroblocks with a coefficient in every block: a picture with detail
// everywhere, so that a wrong vector shows.
Bytes TexturedIntraSlice(uint32_t mbs) {
  BitWriter w;
  w.Ue(0).Put(0, 8).Ue(0).Ue(0).Ue(2);
  for (uint32_t i = 0; i < mbs; ++i) {
    w.Ue(1).Put(15, 4);  // 8x8 blocks, every block coded, the predicted modes
    for (uint32_t q = 0; q < 4; ++q) PutTexturedBlock(w, 4 * i + q);
  }
  w.TrailingBits();
  return Nal(2, w);
}

struct Vector {
  int x, y;  // quarter samples, whole samples only
};

// A macroblock of a P frame: skipped, or one 16x16 or two 16x8 partitions with their coded
// differences; and the vectors of its upper and lower halves that the decoder must arrive at.
struct InterMb {
  enum Kind { kSkip, k16x16, k16x8 } kind;
  Vector difference[2];
  Vector upper, lower;
};

Bytes InterSlice(const std::vector<InterMb>& mbs, uint32_t frameNumber) {
  BitWriter w;
  w.Ue(0).Put(frameNumber, 8).Ue(0).Ue(0).Flag(true);  // P, a single reference
  uint32_t skipped = 0;
  for (const InterMb& mb : mbs) {
    if (mb.kind == InterMb::kSkip) {
      ++skipped;
      continue;
    }
    w.Ue(skipped).Ue(mb.kind == InterMb::k16x16 ? 0 : 1);
    skipped = 0;
    for (int p = 0; p < (mb.kind == InterMb::k16x16 ? 1 : 2); ++p) {
      w.Se(mb.difference[p].x).Se(mb.difference[p].y);
    }
    w.Ue(0);  // no residual
  }
  if (skipped) w.Ue(skipped);
  w.TrailingBits();
  return Nal(1, w);
}

class Decoder {
 public:
  Decoder(uint32_t widthInMbs, uint32_t heightInMbs)
      : memory_(16 * widthInMbs, 16 * heightInMbs),
        headers_(MakeSps(SpsFields{.widthInMbs = widthInMbs, .heightInMbs = heightInMbs}) +
                 MakePps()) {
    EXPECT_EQ(memory_.Create(T6Dec_GetMemSize, T6Dec_Create), CODEC_OK);
  }

  // The luma plane of the picture that the call put out; empty when it failed.
  std::vector<uint8_t> Decode(const Bytes& units) {
    CodecDecodeIo io = memory_.MakeIo(headers_ + units);
    T6ExtensionInfo extension{};
    if (T6Dec_Decode(memory_.handle, &io, &extension) != CODEC_OK) return {};
    return {io.planes[kPlaneY], io.planes[kPlaneY] + io.outWidth * io.outHeight};
  }

 private:
  CoreMemory memory_;
  Bytes headers_;
};

// The reference moved by whole-sample vectors, one for each 16x8 half of a macroblock; samples
// beyond the picture repeat its edges.
std::vector<uint8_t> Displaced(const std::vector<uint8_t>& reference, int width, int height,
                               const std::vector<InterMb>& mbs) {
  std::vector<uint8_t> moved(reference.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const InterMb& mb = mbs[y / 16 * (width / 16) + x / 16];
      const Vector v = y % 16 < 8 ? mb.upper : mb.lower;
      const int sx = std::clamp(x + v.x / 4, 0, width - 1);
      const int sy = std::clamp(y + v.y / 4, 0, height - 1);
      moved[y * width + x] = reference[sy * width + sx];
    }
  }
  return moved;
}

// A 4x3 frame whose vectors are predicted by every rule: (0, 0) without neighbours, the lone
// valid neighbour, the median of three, the above-left block in place of the missing above-right
// one in the last column, the preferred neighbours of 16x8 partitions, and skipped macroblocks'
// medians. One vector leaves the picture far up and left and is clipped.
TEST(T6Inter, VectorsArePredictedFromTheNeighbours) {
  const auto coded = [](Vector difference, Vector v) {
    return InterMb{InterMb::k16x16, {difference}, v, v};
  };
  const auto skipped = [](Vector v) { return InterMb{InterMb::kSkip, {}, v, v}; };
  // The comments give the neighbours A, B and C (or the above-left one) and the predictor.
  const std::vector<InterMb> mbs = {
      coded({8, 0}, {8, 0}),         // none: (0, 0)
      coded({0, 0}, {8, 0}),         // A alone
      coded({92, 0}, {100, 0}),      // A alone
      coded({-108, 4}, {-8, 4}),     // A alone
      coded({-4, 0}, {4, 0}),        // (absent), (8, 0), (8, 0): median (8, 0)
      coded({-44, 12}, {-40, 12}),   // (4, 0), (8, 0), (100, 0): dBC is the median, so A
      coded({100, -32}, {60, -20}),  // (-40, 12), (100, 0), (-8, 4): dBC, A
      skipped({100, 0}),             // last column: (60, -20), (-8, 4), above-left (100, 0): dAB, C
      coded({60, -20}, {64, -20}),   // (absent), (4, 0), (-40, 12): dCA, B
      // Upper half: B on the same reference (the median would be A); lower half: A likewise.
      {InterMb::k16x8, {{0, 8}, {-4, 8}}, {-40, 20}, {60, -12}},
      coded({-2100, -2000}, {-2000, -2000}),  // (-40, 20), (60, -20), (100, 0): dAB, C
      skipped({100, 0}),  // (-2000, -2000), (100, 0), above-left (60, -20): dCA, B
  };
  Decoder decoder(4, 3);
  const std::vector<uint8_t> reference = decoder.Decode(TexturedIntraSlice(12));
  ASSERT_EQ(reference.size(), 64u * 48);
  ASSERT_GT(std::set<uint8_t>(reference.begin(), reference.end()).size(), 20u);
  const std::vector<uint8_t> predicted = decoder.Decode(InterSlice(mbs, 1));
  const std::vector<uint8_t> expected = Displaced(reference, 64, 48, mbs);
  ASSERT_EQ(predicted.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(predicted[i], expected[i]) << "macroblock " << i / 16 % 4 + 4 * (i / 1024)
                                         << ", sample (" << i % 64 << ", " << i / 64 << ")";
  }
}

// In a picture more than 8192 samples high or wide a vector of 8000 samples back towards the
// first row or column stays within the bounds of the last macroblock: it must not wrap around.
TEST(T6Inter, BoundsHoldBeyond8192Samples) {
  const struct {
    const char* reason;
    uint32_t widthInMbs, heightInMbs;
    Vector v;
  } kCases[] = {
      {"a tall picture", 1, 513, {0, -32000}},
      {"a wide picture", 513, 1, {-32000, 0}},
  };
  for (const auto& c : kCases) {
    const uint32_t count = c.widthInMbs * c.heightInMbs;
    std::vector<InterMb> mbs(count, InterMb{InterMb::kSkip, {}, {0, 0}, {0, 0}});
    mbs.back() = {InterMb::k16x16, {c.v}, c.v, c.v};  // predicted (0, 0), the one valid neighbour
    Decoder decoder(c.widthInMbs, c.heightInMbs);
    const std::vector<uint8_t> reference = decoder.Decode(TexturedIntraSlice(count));
    ASSERT_FALSE(reference.empty()) << c.reason;
    const int width = static_cast<int>(16 * c.widthInMbs);
    const int height = static_cast<int>(16 * c.heightInMbs);
    EXPECT_EQ(decoder.Decode(InterSlice(mbs, 1)), Displaced(reference, width, height, mbs))
        << c.reason;
  }
}

}  // namespace
}  // namespace zorik
