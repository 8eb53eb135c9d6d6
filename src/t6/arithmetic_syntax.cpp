// The macroblock-layer elements of arithmetic-coded slices: their binarisations and the contexts
// that their bins use.
#include <algorithm>
#include <cstdlib>

#include "t6/arithmetic_engine.h"

namespace zorik::t6 {
namespace {

enum Context : int {
  kSkipFirst = 0,
  kSkipLater = 1,
  kMbType = 3,
  kEnhFlag = 18,
  kPredModeFlag = 20,
  kRemMode = 21,
  kQpDelta = 24,
  kCbpLuma = 28,
  kCbpChroma = 32,
  kCbpChromaLast = 36,
  kMvdX = 40,
  kMvdY = 46,
  kRefIdx = 52,
  kRunLevel = 58,
  kRunLevelSetSize = 67,
  kChromaMode = 327,
};

// A bin string that could only end in damage: longer than any element needs.
constexpr int kMaxUnaryBins = 1 << 16;

constexpr uint32_t kLeft = 1, kTop = 2;

// The neighbours' records, beside and above the current one's in the grid.
const T6AecMbInfo* Left(const T6DecContext& ctx) {
  return ctx.mbAvail & kLeft ? ctx.mbAecInfo - 1 : nullptr;
}

const T6AecMbInfo* Upper(const T6DecContext& ctx) {
  return ctx.mbAvail & kTop ? ctx.mbAecInfo - ctx.mbWidth : nullptr;
}

// The count of a unary string's continuing bins, as the question whether another may follow: a
// string too long or past the payload fails and ends.
template <typename Reader>
struct UnaryCount {
  Reader& aec;
  int n = 0;

  ZORIK_ALWAYS_INLINE bool operator()() {
    if (++n < kMaxUnaryBins && !aec.Overrun()) return true;
    aec.Fail();
    return false;
  }
};

// The bins equal to kContinuing before the other value: the first on context `first`, the second
// on `second`, the rest on `later`.
template <uint32_t kContinuing, typename Reader>
ZORIK_ALWAYS_INLINE int Unary(Reader& aec, int first, int second, int later) {
  UnaryCount<Reader> count{aec};
  if (aec.Bin(first) == kContinuing && count() &&
      (second == later || (aec.Bin(second) == kContinuing && count()))) {
    aec.template RunOn<kContinuing>(aec.Contexts()[later], count);
  }
  return count.n;
}

}  // namespace

int T6Aec_ReadSkipRun(T6DecContext& ctx) {
  T6AecStoredReader aec(ctx);
  const int run = Unary<0>(aec, kSkipFirst, kSkipLater, kSkipLater);
  if (run != 0) ctx.prevQpDelta = 0;
  return run;
}

int T6Aec_ReadMbType(T6DecContext& ctx) {
  static constexpr int kTypes[6] = {5, 0, 1, 2, 3, 4};
  constexpr int kDistinct = 4;
  T6AecStoredReader aec(ctx);
  UnaryCount<T6AecStoredReader> count{aec};
  // Bin k on context 3 + min(k, 4).
#pragma GCC unroll 1
  while (count.n < kDistinct) {
    if (aec.Bin(kMbType + count.n) != 0 || !count()) return kTypes[std::min(count.n, 5)];
  }
  aec.RunOn(aec.Contexts()[kMbType + kDistinct], count);
  return kTypes[std::min(count.n, 5)];
}

int T6Aec_ReadEndOfSlice(T6DecContext& ctx) {
  T6AecStoredReader aec(ctx);
  return static_cast<int>(aec.EndOfSlice());
}

int T6Aec_ReadEnhMbFlag(T6DecContext& ctx) {
  T6AecStoredReader aec(ctx);
  int n = 0;
  while (aec.Bin(kEnhFlag + n) == 0) {
    if (kEnhFlag + ++n > kT6AecEquiprobable) {
      aec.Fail();
      return -1;
    }
  }
  return n != 0;
}

int T6Aec_ReadPredModeFlag(T6DecContext& ctx) {
  T6AecStoredReader aec(ctx);
  return static_cast<int>(aec.Bin(kPredModeFlag));
}

int T6Aec_ReadRemIntraMode(T6DecContext& ctx) {
  T6AecStoredReader aec(ctx);
  for (int k = 0; k < 3; ++k) {
    if (aec.Bin(kRemMode + k)) return k + 1;
  }
  return 0;
}

int T6Aec_ReadChromaPredMode(T6DecContext& ctx) {
  const T6AecMbInfo* upper = Upper(ctx);
  const T6AecMbInfo* left = Left(ctx);
  const int increment = (upper && upper->chromaMode != 0) + (left && left->chromaMode != 0);
  T6AecStoredReader aec(ctx);
  if (!aec.Bin(kChromaMode + increment)) return 0;
  int mode = 1;
  while (mode < 3 && aec.Bin(kChromaMode + 3)) ++mode;
  return mode;
}

// The increment 2a + l of block b's luma bin, a and l for uncoded blocks above it and to its left,
// by the bits of `uncoded` in T6Aec_ReadCbp (block 3's bit never counts).
constexpr auto kCbpLumaIncrement = [] {
  constexpr int kAbove[4] = {0, 1, 4, 5}, kBeside[4] = {2, 4, 3, 6};
  std::array<std::array<uint8_t, 128>, 4> increment{};
  for (int b = 0; b < 4; ++b) {
    for (int bits = 0; bits < 128; ++bits) {
      increment[b][bits] =
          static_cast<uint8_t>(2 * (bits >> kAbove[b] & 1) + (bits >> kBeside[b] & 1));
    }
  }
  return increment;
}();

int T6Aec_ReadCbp(T6DecContext& ctx) {
  // The neighbours' patterns; a missing neighbour counts as coded luma without chroma.
  constexpr uint32_t kMissing = 15;
  const T6AecMbInfo& current = CurrentAecInfo(ctx);
  const uint32_t upperCbp =
      ctx.mbAvail & kTop ? static_cast<uint32_t>((&current - ctx.mbWidth)->cbp) : kMissing;
  const uint32_t leftCbp =
      ctx.mbAvail & kLeft ? static_cast<uint32_t>((&current - 1)->cbp) : kMissing;
  // Which blocks are uncoded: bits 0 and 1 the upper macroblock's blocks above columns 0 and 1,
  // bits 2 and 3 the left macroblock's blocks beside rows 0 and 1, bits 4 to 7 this pattern's
  // blocks, all of them until their bins are read.
  uint32_t uncoded = (~upperCbp >> 2 & 3) | (~leftCbp << 1 & 4) | (~leftCbp & 8) | 0xF0;
  T6AecStoredReader aec(ctx);
  // One place for each kind of bin keeps the reader small in the instruction cache.
#pragma GCC unroll 1
  for (int b = 0; b < 4; ++b) {
    uncoded ^= aec.Bin(kCbpLuma + kCbpLumaIncrement[b][uncoded & 127]) << (4 + b);
  }
  const auto pattern = static_cast<int>(~uncoded >> 4 & 15);
  const int ca = upperCbp > 15, cl = leftCbp > 15;
  const int ea = (upperCbp & ~15u) == 32, el = (leftCbp & ~15u) == 32;
  // Chroma: a bin 0 on the first context ends the pattern; then 48 on a bin 1, else 32 or 16.
  if (!aec.Bin(kCbpChroma + 2 * ca + cl)) return pattern;
  if (aec.Bin(kCbpChroma + 2 * ea + el)) return pattern | 48;
  return pattern | (aec.Bin(kCbpChromaLast + 2 * ea + el) ? 32 : 16);
}

int T6Aec_ReadQpDelta(T6DecContext& ctx) {
  T6AecStoredReader aec(ctx);
  const int n = Unary<1>(aec, kQpDelta + (ctx.prevQpDelta != 0), kQpDelta + 2, kQpDelta + 3);
  const int value = n & 1 ? (n + 1) / 2 : -(n / 2);
  ctx.prevQpDelta = value;
  return value;
}

int T6Aec_ReadRefIdx(T6DecContext& ctx, int block) {
  const T6AecMbInfo& current = CurrentAecInfo(ctx);
  const T6AecMbInfo* leftMb = Left(ctx);
  const T6AecMbInfo* upperMb = Upper(ctx);
  static constexpr int kLeftBlock[4] = {1, 0, 3, 2}, kUpperBlock[4] = {2, 3, 0, 1};
  const T6AecMbInfo* leftInfo = block & 1 ? &current : leftMb;
  const T6AecMbInfo* upperInfo = block & 2 ? &current : upperMb;
  const int l = leftInfo && leftInfo->refIdx[kLeftBlock[block]] > 0;
  const int a = upperInfo && upperInfo->refIdx[kUpperBlock[block]] > 0;
  T6AecStoredReader aec(ctx);
  return Unary<0>(aec, kRefIdx + l + 2 * a, kRefIdx + 4, kRefIdx + 5);
}

namespace {

// The escape of a difference's magnitude: k bins 1 and a 0, then 3 + k bits of the value, all
// equiprobable; -1 when the prefix reaches 27 bins, beyond which the value would not fit 32 bits.
// Out of line on the stored state, so that the common bins of the reader stay small.
ZORIK_NO_INLINE int32_t ReadMvdEscape(T6DecContext& ctx) {
  T6AecStoredReader aec(ctx);
  int k = 0;
  while (aec.Equiprobable()) {
    if (++k >= 27) {
      aec.Fail();
      return -1;
    }
  }
  int32_t suffix = 0;
#pragma GCC unroll 1
  for (int left = 3 + k; left > 0; --left) {
    suffix = 2 * suffix + static_cast<int32_t>(aec.Equiprobable());
  }
  return 9 + 8 * ((1 << k) - 1) + suffix;
}

// One component of the difference, with the increment of its first context from the block to the
// left, on a reader that the caller holds.
ZORIK_ALWAYS_INLINE int32_t ReadMvdComponent(T6AecReader& aec, int base, int increment) {
  T6AecContext* const c = aec.Contexts() + base;
  // The magnitude: a first bin 0 on base + increment is 0; then a bin 1 on base + 3 escapes, a
  // bin 1 on base + 4 is 1, and otherwise 2 and up to six bins 0 on base + 5 follow.
  if (!aec.Bin(c[increment])) return 0;
  int32_t magnitude;
  if (!aec.Bin(c[3])) {
    if (aec.Bin(c[4])) {
      magnitude = 1;
    } else {
      int zeros = 0;
      aec.RunOn(c[5], [&] { return ++zeros < 6; });
      magnitude = 2 + zeros;
    }
  } else {
    magnitude = aec.OnStore(ReadMvdEscape);
    if (magnitude < 0) return 0;
  }
  return aec.Equiprobable() ? -magnitude : magnitude;
}

// The increment of a component's first context: from block b + 1 of the left macroblock for
// blocks 0 and 2, unless it is skipped, and from block b - 1 of this one for blocks 1 and 3.
int MvdIncrement(const T6AecMbInfo* neighbour, int neighbourBlock, int component) {
  const int64_t d = neighbour
                        ? std::llabs(int64_t{component == 0 ? neighbour->mvdX[neighbourBlock]
                                                            : neighbour->mvdY[neighbourBlock]})
                        : 0;
  return d < 2 ? 0 : d < 16 ? 1 : 2;
}

const T6AecMbInfo* MvdNeighbour(T6DecContext& ctx, int block, int& neighbourBlock) {
  if (block & 1) {
    neighbourBlock = block - 1;
    return &CurrentAecInfo(ctx);
  }
  neighbourBlock = block + 1;
  const T6AecMbInfo* left = Left(ctx);
  return left && left->mbType < 6 ? left : nullptr;
}

}  // namespace

// One component of a block's difference, with the increment of its first context, on the engine
// of a reader that the caller holds.
ZORIK_ALWAYS_INLINE int32_t T6Aec_ReadMvd(T6AecReader& aec, int component, int increment) {
  return ReadMvdComponent(aec, component == 0 ? kMvdX : kMvdY, increment);
}

void ReadMvdPair(T6DecContext& ctx, int block, int32_t& dx, int32_t& dy) {
  // The first contexts of both components follow the same neighbouring block.
  int neighbourBlock;
  const T6AecMbInfo* neighbour = MvdNeighbour(ctx, block, neighbourBlock);
  const int increments[2] = {MvdIncrement(neighbour, neighbourBlock, 0),
                             MvdIncrement(neighbour, neighbourBlock, 1)};
  T6AecReader aec(ctx);
  int32_t d[2];
  // One copy of the reader serves both components.
#pragma GCC unroll 1
  for (int component = 0; component < 2; ++component) {
    d[component] = T6Aec_ReadMvd(aec, component, increments[component]);
  }
  dx = d[0], dy = d[1];
}

namespace {

// The first context of a pair's run/level contexts by levelMax: 7 times its class, 0 to 3 as
// it is, 3 for 4 and 4 for 5 and more.
constexpr auto kLevelContexts = [] {
  std::array<uint8_t, 256> first{};
  for (int levelMax = 0; levelMax < 256; ++levelMax) {
    first[levelMax] = static_cast<uint8_t>(7 * (levelMax <= 3 ? levelMax : levelMax == 4 ? 3 : 4));
  }
  return first;
}();

}  // namespace

// Each run/level element of a block in turn: the level's magnitude in unary, zero ending the block
// but at the first position, its sign, then run + 1 in unary. levelMax keeps 8 bits. The engine
// stays in registers for the whole block, and so does the later context of each unary string.
template <int kSize>
ZORIK_NO_INLINE bool T6Aec_ReadRunLevel(T6DecContext& ctx, int contextSet, T6CoefficientPair* pairs,
                                        int& n) {
  constexpr int kMaxPairs = kSize * kSize + 1, kLastPosition = kSize * kSize - 1;
  const int set = contextSet >= 0 && contextSet <= 3 ? contextSet : 0;
  T6AecReader aec(ctx);
  T6AecContext* const contexts = aec.Contexts() + kRunLevel + kRunLevelSetSize * set;
  T6CoefficientPair* out = pairs;
  uint8_t levelMax = 0;
  int coeffPos = 0;
  while (out != pairs + kMaxPairs) {
    // The class of the levels before this pair chooses the contexts of the whole pair.
    T6AecContext* const g = contexts + kLevelContexts[levelMax];
    // After a level the first bin is paired, on g, and a bin 1 there ends the block; the next
    // bins are on g + 1, then g + 2. A string that failed before ends at its first bin 0.
    int zeros = 0;
    if (levelMax != 0) {
      if (aec.Paired(g[0], contexts[35 + (coeffPos >> 1)])) break;
      zeros = 1;
      if (aec.Overrun()) [[unlikely]] {
        aec.Fail();
        break;
      }
    }
    const auto moreLevel = [&] { return ++zeros < kMaxUnaryBins && !aec.Overrun(); };
    if (!aec.Bin(g[1]) && !(moreLevel() && aec.RunOn(g[2], moreLevel))) [[unlikely]] {
      aec.Fail();
      break;
    }
    // At scan position 0 a closing bin in the first place means magnitude 1.
    const int magnitude = zeros + (out == pairs ? 1 : 0);
    if (magnitude == 0) break;
    levelMax = static_cast<uint8_t>(std::max<int>(levelMax, magnitude));
    T6AecContext* const run = g + (magnitude == 1 ? 3 : 5);
    const int value = aec.Equiprobable() ? -magnitude : magnitude;
    // The first run bin on `run`, the later ones on the context after it.
    int runLength = 0;
    if (!aec.Bin(run[0])) {
      runLength = 1;
      if (!aec.RunOn(run[1], [&] { return ++runLength < 64; })) {
        n = static_cast<int>(out - pairs);
        return false;
      }
    }
    *out++ = {static_cast<int16_t>(value), static_cast<uint8_t>(runLength + 1)};
    coeffPos = std::min(coeffPos + runLength + 1, kLastPosition);
  }
  n = static_cast<int>(out - pairs);
  return true;
}

template bool T6Aec_ReadRunLevel<8>(T6DecContext&, int, T6CoefficientPair*, int&);
template bool T6Aec_ReadRunLevel<4>(T6DecContext&, int, T6CoefficientPair*, int&);

}  // namespace zorik::t6
