// The arithmetic decoder: its contexts adapt as the worked values say, and its bin strings end
// once the engine runs past the payload.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "t6/arithmetic_engine.h"

namespace zorik::t6 {
namespace {

struct Adaptation {
  const char* reason;
  uint32_t lgPmps, mps, cycno;
  bool lps;
  int times;
  uint32_t wantLgPmps, wantMps, wantCycno;
};

const Adaptation kAdaptations[] = {
    {"an LPS on 900 of class 0 flips mps", 900, 0, 0, true, 1, 950, 1, 1},
    {"an LPS on 500 of class 3 keeps mps", 500, 0, 3, true, 1, 546, 0, 3},
    {"an LPS of class 2 adds 95", 300, 1, 2, true, 1, 395, 1, 3},
    {"an MPS on a fresh context", 1023, 0, 0, false, 1, 865, 0, 1},
    {"MPS decisions of class 1 stop at 7", 1000, 1, 1, false, 200, 7, 1, 1},
    {"MPS decisions of class 2 stop at 15", 1000, 0, 2, false, 200, 15, 0, 2},
    {"MPS decisions of class 3 stop at 31", 1000, 1, 3, false, 200, 31, 1, 3},
};

TEST(T6Arithmetic, ContextsAdaptAsTheWorkedValues) {
  for (const Adaptation& a : kAdaptations) {
    T6AecContext context = T6AecContext::Make(a.lgPmps, a.mps, a.cycno);
    for (int i = 0; i < a.times; ++i) UpdateContext(context, a.lps);
    EXPECT_EQ(context.LgPmps(), a.wantLgPmps) << a.reason;
    EXPECT_EQ(context.Mps(), a.wantMps) << a.reason;
    EXPECT_EQ(context.Cycno(), a.wantCycno) << a.reason;
    EXPECT_EQ(context.Range(), a.wantLgPmps >> 2) << a.reason;
  }
}

// An engine started on `payload` with fresh contexts.
struct Engine {
  std::unique_ptr<T6DecContext> ctx = std::make_unique<T6DecContext>();
  T6AecContext contexts[kT6AecContexts];
  T6AecMbInfo info{};

  explicit Engine(const std::vector<uint8_t>& payload) {
    ctx->bits.data = payload.data();
    ctx->bits.size = payload.size();
    ctx->bits.bitEnd = static_cast<int64_t>(8 * payload.size());
    ctx->aecContexts = contexts;
    ctx->aecMbInfo = &info;
    ctx->mbWidth = ctx->mbHeight = 1;
    T6Aec_InitContexts(*ctx);
    T6Aec_ClearMbInfo(*ctx);
    T6Aec_Init(*ctx, 0);
  }
};

// Zero bytes make every bin the more probable one, 0, so a level's unary string would not end.
// Its first continuing bin finds the engine past the payload: the block and the slice stop, and
// the string's later context has decided nothing.
TEST(T6Arithmetic, StringsEndPastThePayload) {
  constexpr int kLevelSecond = 58 + 1, kLevelLater = 58 + 2, kSkipLater = 1;
  for (const size_t size : {size_t{0}, size_t{1}, size_t{16}}) {
    const std::vector<uint8_t> zeros(size, 0);
    for (const bool block8x8 : {true, false}) {
      Engine engine(zeros);
      T6CoefficientPair pairs[65];
      int n = -1;
      EXPECT_TRUE(block8x8 ? T6Aec_ReadRunLevel<8>(*engine.ctx, 0, pairs, n)
                           : T6Aec_ReadRunLevel<4>(*engine.ctx, 0, pairs, n))
          << size << " bytes";
      EXPECT_EQ(n, 0) << size << " bytes";
      EXPECT_TRUE(AecOverrun(*engine.ctx)) << size << " bytes";
      EXPECT_NE(engine.contexts[kLevelSecond].state, kT6AecFreshContext.state) << size << " bytes";
      EXPECT_EQ(engine.contexts[kLevelLater].state, kT6AecFreshContext.state) << size << " bytes";
    }
    Engine engine(zeros);
    EXPECT_EQ(T6Aec_ReadSkipRun(*engine.ctx), 1) << size << " bytes: one bin, then the end";
    EXPECT_TRUE(AecOverrun(*engine.ctx)) << size << " bytes";
    EXPECT_EQ(engine.contexts[kSkipLater].state, kT6AecFreshContext.state) << size << " bytes";
  }
}

// Payloads whose first pair is the level -1 and a run of 63 or 64 bins 0, each closed by a
// bin 1. Run + 1 = 64 is the last a block can place; 65 fails the block before the pair is kept.
struct RunCase {
  const char* reason;
  std::vector<uint8_t> payload;
  bool kept;
};

const RunCase kRunCases[] = {
    {"run 63", {0xC0, 0x39, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
    {"run 64", {0xC0, 0x38, 0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false},
};

TEST(T6Arithmetic, RunsBeyondTheBlockFailIt) {
  for (const RunCase& c : kRunCases) {
    for (const bool block8x8 : {true, false}) {
      Engine engine(c.payload);
      T6CoefficientPair pairs[65];
      int n = -1;
      const bool read = block8x8 ? T6Aec_ReadRunLevel<8>(*engine.ctx, 0, pairs, n)
                                 : T6Aec_ReadRunLevel<4>(*engine.ctx, 0, pairs, n);
      if (c.kept) {
        ASSERT_GE(n, 1) << c.reason;
        EXPECT_EQ(pairs[0].level, -1) << c.reason;
        EXPECT_EQ(pairs[0].runPlus1, 64) << c.reason;
      } else {
        EXPECT_FALSE(read) << c.reason;
        EXPECT_EQ(n, 0) << c.reason;
      }
    }
  }
}

}  // namespace
}  // namespace zorik::t6
