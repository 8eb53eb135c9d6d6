// The macroblock-layer elements of arithmetic-coded slices: their binarisations and the contexts
// that their bins use.
#include <cstdlib>

#include "t6/arithmetic_engine.h"

namespace zorik {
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

const T6AecMbInfo* Left(const T6DecContext& ctx) {
  return ctx.mbAvail & kLeft ? &ctx.aecMbInfo[ctx.mbY * ctx.mbWidth + ctx.mbX - 1] : nullptr;
}

const T6AecMbInfo* Upper(const T6DecContext& ctx) {
  return ctx.mbAvail & kTop ? &ctx.aecMbInfo[(ctx.mbY - 1) * ctx.mbWidth + ctx.mbX] : nullptr;
}

ZORIK_ALWAYS_INLINE uint32_t Frozen(T6DecContext& ctx, int index) {
  return T6Aec_DecodeBin<true>(ctx, index);
}

// Counts bins equal to `continuing` before the other value; contexts first, second, then later.
int Unary(T6DecContext& ctx, uint32_t continuing, int first, int second, int later) {
  int n = 0;
  while (T6Aec_DecodeBin(ctx, n == 0 ? first : n == 1 ? second : later) == continuing) {
    if (++n >= kMaxUnaryBins || T6Aec_Overrun(ctx)) {
      ctx.aec.failed = true;
      break;
    }
  }
  return n;
}

}  // namespace

int T6Aec_ReadSkipRun(T6DecContext& ctx) {
  const int run = Unary(ctx, 0, kSkipFirst, kSkipLater, kSkipLater);
  if (run != 0) ctx.prevQpDelta = 0;
  return run;
}

int T6Aec_ReadMbType(T6DecContext& ctx) {
  static constexpr int kTypes[6] = {5, 0, 1, 2, 3, 4};
  int n = 0;
  while (T6Aec_DecodeBin(ctx, kMbType + std::min(n, 4)) == 0) {
    if (++n >= kMaxUnaryBins || T6Aec_Overrun(ctx)) {
      ctx.aec.failed = true;
      break;
    }
  }
  return kTypes[std::min(n, 5)];
}

int T6Aec_ReadEndOfSlice(T6DecContext& ctx) {
  return static_cast<int>(Frozen(ctx, kT6AecEndOfSlice));
}

int T6Aec_ReadEnhMbFlag(T6DecContext& ctx) {
  int n = 0;
  while (T6Aec_DecodeBin(ctx, kEnhFlag + n) == 0) {
    if (kEnhFlag + ++n > kT6AecEquiprobable) {
      ctx.aec.failed = true;
      return -1;
    }
  }
  return n != 0;
}

int T6Aec_ReadPredModeFlag(T6DecContext& ctx) {
  return static_cast<int>(T6Aec_DecodeBin(ctx, kPredModeFlag));
}

int T6Aec_ReadRemIntraMode(T6DecContext& ctx) {
  for (int k = 0; k < 3; ++k) {
    if (T6Aec_DecodeBin(ctx, kRemMode + k)) return k + 1;
  }
  return 0;
}

int T6Aec_ReadChromaPredMode(T6DecContext& ctx) {
  const T6AecMbInfo* upper = Upper(ctx);
  const T6AecMbInfo* left = Left(ctx);
  const int increment = (upper && upper->chromaMode != 0) + (left && left->chromaMode != 0);
  if (!T6Aec_DecodeBin(ctx, kChromaMode + increment)) return 0;
  int mode = 1;
  while (mode < 3 && T6Aec_DecodeBin(ctx, kChromaMode + 3)) ++mode;
  return mode;
}

int T6Aec_ReadCbp(T6DecContext& ctx) {
  const T6AecMbInfo* upper = Upper(ctx);
  const T6AecMbInfo* left = Left(ctx);
  int pattern = 0;
  for (int b = 0; b < 4; ++b) {
    const int x = b & 1, y = b >> 1;
    int a, l;
    if (y == 0) {
      a = upper ? !(upper->cbp >> (2 + x) & 1) : 0;
    } else {
      a = !(pattern >> x & 1);
    }
    if (x == 0) {
      l = left ? !(left->cbp >> (2 * y + 1) & 1) : 0;
    } else {
      l = !(pattern >> (2 * y) & 1);
    }
    if (T6Aec_DecodeBin(ctx, kCbpLuma + 2 * a + l)) pattern |= 1 << b;
  }
  const int ca = upper && upper->cbp > 15, cl = left && left->cbp > 15;
  if (!T6Aec_DecodeBin(ctx, kCbpChroma + 2 * ca + cl)) return pattern;
  const int ea = upper && (upper->cbp & ~15) == 32, el = left && (left->cbp & ~15) == 32;
  if (T6Aec_DecodeBin(ctx, kCbpChroma + 2 * ea + el)) return pattern | 48;
  return pattern | (T6Aec_DecodeBin(ctx, kCbpChromaLast + 2 * ea + el) ? 32 : 16);
}

int T6Aec_ReadQpDelta(T6DecContext& ctx) {
  const int n = Unary(ctx, 1, kQpDelta + (ctx.prevQpDelta != 0), kQpDelta + 2, kQpDelta + 3);
  const int value = n & 1 ? (n + 1) / 2 : -(n / 2);
  ctx.prevQpDelta = value;
  return value;
}

int T6Aec_ReadRefIdx(T6DecContext& ctx, int block) {
  const T6AecMbInfo& current = T6Dec_CurrentAecInfo(ctx);
  const T6AecMbInfo* leftMb = Left(ctx);
  const T6AecMbInfo* upperMb = Upper(ctx);
  static constexpr int kLeftBlock[4] = {1, 0, 3, 2}, kUpperBlock[4] = {2, 3, 0, 1};
  const T6AecMbInfo* leftInfo = block & 1 ? &current : leftMb;
  const T6AecMbInfo* upperInfo = block & 2 ? &current : upperMb;
  const int l = leftInfo && leftInfo->refIdx[kLeftBlock[block]] > 0;
  const int a = upperInfo && upperInfo->refIdx[kUpperBlock[block]] > 0;
  return Unary(ctx, 0, kRefIdx + l + 2 * a, kRefIdx + 4, kRefIdx + 5);
}

int T6Aec_ReadMvd(T6DecContext& ctx, int component, int block) {
  const int base = component == 0 ? kMvdX : kMvdY;
  const T6AecMbInfo* neighbour = nullptr;
  int neighbourBlock = block - 1;
  if (block & 1) {
    neighbour = &T6Dec_CurrentAecInfo(ctx);
  } else {
    neighbour = Left(ctx);
    neighbourBlock = block + 1;
    if (neighbour && neighbour->mbType >= 6) neighbour = nullptr;
  }
  const int64_t d = neighbour
                        ? std::llabs(int64_t{component == 0 ? neighbour->mvdX[neighbourBlock]
                                                            : neighbour->mvdY[neighbourBlock]})
                        : 0;
  const int increment = d < 2 ? 0 : d < 16 ? 1 : 2;
  if (!T6Aec_DecodeBin(ctx, base + increment)) return 0;
  int32_t magnitude;
  if (!T6Aec_DecodeBin(ctx, base + 3)) {
    if (T6Aec_DecodeBin(ctx, base + 4)) {
      magnitude = 1;
    } else {
      magnitude = 2;
      while (magnitude < 8 && !T6Aec_DecodeBin(ctx, base + 5)) ++magnitude;
    }
  } else {
    int k = 0;
    while (Frozen(ctx, kT6AecEquiprobable)) {
      if (++k >= 27) {
        ctx.aec.failed = true;
        return 0;
      }
    }
    int32_t suffix = 0;
    for (int i = 0; i < 3 + k; ++i)
      suffix = 2 * suffix + static_cast<int32_t>(Frozen(ctx, kT6AecEquiprobable));
    magnitude = 9 + 8 * ((1 << k) - 1) + suffix;
  }
  return Frozen(ctx, kT6AecEquiprobable) ? -magnitude : magnitude;
}

int T6Aec_ReadRunLevel(T6DecContext& ctx, int contextSet) {
  const int set = contextSet >= 0 && contextSet <= 3 ? contextSet : 0;
  const int s = kRunLevel + kRunLevelSetSize * set;
  const int p = ctx.levelMax <= 3 ? ctx.levelMax : ctx.levelMax == 4 ? 3 : 4;
  const int g = s + 7 * p;
  int zeros = 0;
  uint32_t bin;
  if (ctx.levelMax == 0) {
    bin = T6Aec_DecodeBin(ctx, g + 1);
  } else {
    ctx.aec.pairMode = true;
    ctx.aec.pairOffset = 35 + (ctx.coeffPos >> 1) - 7 * p;
    bin = T6Aec_DecodeBin(ctx, g);
    ctx.aec.pairMode = false;
  }
  while (bin == 0) {
    if (++zeros >= kMaxUnaryBins || T6Aec_Overrun(ctx)) {
      ctx.aec.failed = true;
      ctx.lastRunPlus1 = 0;
      return 0;
    }
    bin = T6Aec_DecodeBin(ctx, ctx.levelMax == 0 || zeros > 1 ? g + 2 : g + 1);
  }
  const int magnitude = zeros + (ctx.coeffPos == 0 ? 1 : 0);
  if (magnitude == 0) {
    ctx.lastRunPlus1 = 0;
    return 0;
  }
  const int level = Frozen(ctx, kT6AecEquiprobable) ? -magnitude : magnitude;
  const int first = magnitude == 1 ? g + 3 : g + 5;
  int run = 0;
  while (!T6Aec_DecodeBin(ctx, run == 0 ? first : first + 1)) {
    if (++run >= 64) {
      ctx.lastRunPlus1 = 65;  // refused by the caller
      return level;
    }
  }
  ctx.lastRunPlus1 = run + 1;
  ctx.levelMax = static_cast<uint8_t>(std::max<int>(ctx.levelMax, magnitude));
  return level;
}

}  // namespace zorik
