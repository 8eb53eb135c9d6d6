// The arithmetic decoder: its contexts adapt as the worked values say, it decides as the
// bit-serial steps of the engine do, and its bin strings end once the engine runs past the payload.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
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

// The engine one bit at a time, as its steps are written: range (s1, t1), offset (valueS,
// valueT), contexts as (mps, lgPmps, cycno). Zeros past the payload.
struct SerialEngine {
  struct Model {
    uint32_t mps = 0, lgPmps = 1023, cycno = 0;
  };

  const std::vector<uint8_t>& data;
  size_t bytePos = 0;
  uint32_t curByte = 0;
  int bitIndex = -1;
  uint32_t s1 = 0, t1 = 255, valueS = 0, valueT = 0;

  explicit SerialEngine(const std::vector<uint8_t>& payload) : data(payload) {
    for (int i = 0; i < 9; ++i) valueT = 2 * valueT + NextBit();
    Normalise();
  }

  uint32_t NextBit() {
    if (--bitIndex < 0) {
      curByte = bytePos < data.size() ? data[bytePos] : 0;
      ++bytePos;
      bitIndex = 7;
    }
    return curByte >> bitIndex & 1;
  }

  // Only payloads that end in a one bit: the loop has its bits.
  void Normalise() {
    while (valueT < 256) {
      valueT = 2 * valueT + NextBit();
      ++valueS;
    }
    valueT &= 255;
  }

  uint32_t Decide(uint32_t m, uint32_t g) {
    const uint32_t l = g >> 2;
    const bool borrow = t1 < l;
    const uint32_t s2 = borrow ? s1 + 1 : s1, t2 = borrow ? t1 + 256 - l : t1 - l;
    if (!(s2 > valueS || (s2 == valueS && t2 <= valueT))) {
      s1 = s2, t1 = t2;
      return m;
    }
    uint32_t r = borrow ? t1 + l : l;
    valueT = s2 == valueS ? valueT - t2 : 2 * valueT + NextBit() - t2 + 256;
    for (; r < 256; r *= 2) valueT = 2 * valueT + NextBit();
    t1 = r & 255, s1 = 0, valueS = 0;
    Normalise();
    return 1 - m;
  }

  static void Update(Model& x, uint32_t bin) {
    const int cwr = x.cycno <= 1 ? 3 : x.cycno == 2 ? 4 : 5;
    if (bin == x.mps) {
      x.cycno = std::max(x.cycno, 1u);
      x.lgPmps -= (x.lgPmps >> cwr) + (x.lgPmps >> (cwr + 2));
      return;
    }
    x.cycno = std::min(x.cycno, 2u) + 1;
    x.lgPmps += cwr == 3 ? 197 : cwr == 4 ? 95 : 46;
    if (x.lgPmps >= 1024) x.mps = 1 - x.mps, x.lgPmps = 2047 - x.lgPmps;
  }

  uint32_t Bin(Model& x) {
    const uint32_t bin = Decide(x.mps, x.lgPmps);
    Update(x, bin);
    return bin;
  }

  uint32_t Paired(Model& a, Model& b) {
    uint32_t m = a.mps, g;
    if (a.mps == b.mps) {
      g = (a.lgPmps + b.lgPmps) >> 1;
    } else if (a.lgPmps >= b.lgPmps) {
      m = b.mps, g = 1023 - ((a.lgPmps - b.lgPmps) >> 1);
    } else {
      g = 1023 - ((b.lgPmps - a.lgPmps) >> 1);
    }
    const uint32_t bin = Decide(m, g);
    Update(a, bin);
    Update(b, bin);
    return bin;
  }
};

// Random payloads decode to damaged states as well as sound ones; on both the engine takes the
// decisions of the bit-serial steps, on adaptive, frozen and paired bins and strings of bins.
TEST(T6Arithmetic, DecidesAsTheBitSerialSteps) {
  constexpr int kContexts = 6;
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    std::vector<uint8_t> payload(4096);
    for (uint8_t& byte : payload) byte = static_cast<uint8_t>(random());
    // Runs of zeros that renormalisations cross a byte at a time.
    for (size_t at = 64; at + 8 < payload.size(); at += 512) std::fill_n(&payload[at], 6, 0);
    payload.back() |= 1;
    Engine engine(payload);
    SerialEngine serial(payload);
    SerialEngine::Model models[kContexts];
    for (int i = 0; i < kContexts; ++i) engine.contexts[i] = kT6AecFreshContext;
    SerialEngine::Model endOfSlice{0, 4, 0};
    int bins = 0;
    while (serial.bytePos + 16 < payload.size()) {
      const int kind = static_cast<int>(random() % 8), c = static_cast<int>(random() % kContexts);
      uint32_t want, got;
      T6AecReader aec(*engine.ctx);
      if (kind == 0) {
        const int other = (c + 1) % kContexts;
        want = serial.Paired(models[c], models[other]);
        got = aec.Paired(engine.contexts[c], engine.contexts[other]);
      } else if (kind == 1) {
        want = serial.Decide(0, 1023);
        got = aec.Equiprobable();
      } else if (kind == 2) {
        want = serial.Decide(endOfSlice.mps, endOfSlice.lgPmps);
        got = aec.EndOfSlice();
      } else if (kind == 3) {
        // A string of bins 0 on one context, closed by a 1 or cut after 20.
        int wantZeros = 0, gotZeros = 0;
        while (wantZeros < 20 && serial.Bin(models[c]) == 0) ++wantZeros;
        aec.RunOn(engine.contexts[c], [&] { return ++gotZeros < 20; });
        want = static_cast<uint32_t>(wantZeros), got = static_cast<uint32_t>(gotZeros);
      } else {
        want = serial.Bin(models[c]);
        got = aec.Bin(c);
      }
      ASSERT_EQ(got, want) << "seed " << seed << ", bin " << bins << ", kind " << kind;
      ++bins;
    }
    for (int i = 0; i < kContexts; ++i) {
      const T6AecContext& c = engine.contexts[i];
      EXPECT_EQ(c.LgPmps(), models[i].lgPmps) << "seed " << seed << ", context " << i;
      EXPECT_EQ(c.Mps(), models[i].mps) << "seed " << seed << ", context " << i;
      EXPECT_EQ(c.Cycno(), models[i].cycno) << "seed " << seed << ", context " << i;
    }
    EXPECT_GT(bins, 20000) << "seed " << seed;
  }
}

// One component of a vector difference by its binarisation, on the bit-serial engine: false
// where its escape prefix reaches 27 bins.
bool SerialMvd(SerialEngine& serial, SerialEngine::Model* c, int increment, int32_t& value) {
  value = 0;
  if (!serial.Bin(c[increment])) return true;
  int32_t magnitude;
  if (!serial.Bin(c[3])) {
    if (serial.Bin(c[4])) {
      magnitude = 1;
    } else {
      int zeros = 0;
      while (zeros < 6 && serial.Bin(c[5]) == 0) ++zeros;
      magnitude = 2 + zeros;
    }
  } else {
    int k = 0;
    while (serial.Decide(0, 1023)) {
      if (++k >= 27) return false;
    }
    int32_t suffix = 0;
    for (int i = 0; i < 3 + k; ++i)
      suffix = 2 * suffix + static_cast<int32_t>(serial.Decide(0, 1023));
    magnitude = 9 + 8 * ((1 << k) - 1) + suffix;
  }
  value = serial.Decide(0, 1023) ? -magnitude : magnitude;
  return true;
}

// Vector differences of block 1, whose first context follows block 0 of the same macroblock,
// read as their bins say: on random payloads, escapes included, and on one of all ones, where an
// escape prefix soon reaches 27 bins and fails.
TEST(T6Arithmetic, VectorDifferencesReadAsTheirBins) {
  constexpr int kMvdX = 40, kMvdY = 46;
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> payloads(3, std::vector<uint8_t>(2048));
  for (auto& payload : payloads) {
    for (uint8_t& byte : payload) byte = static_cast<uint8_t>(random());
    payload.back() |= 1;
  }
  payloads.push_back(std::vector<uint8_t>(64, 0xFF));
  for (size_t p = 0; p < payloads.size(); ++p) {
    Engine engine(payloads[p]);
    engine.ctx->mbAecInfo = &engine.info;
    SerialEngine serial(payloads[p]);
    SerialEngine::Model models[12];
    int pairs = 0, escapes = 0;
    bool failed = false;
    while (!failed && serial.bytePos + 16 < payloads[p].size()) {
      // Neighbouring differences of 0, 5 and 20 give each first context.
      const int32_t neighbour[3] = {0, -5, 20};
      engine.info.mvdX[0] = neighbour[pairs % 3];
      engine.info.mvdY[0] = neighbour[(pairs + 1) % 3];
      int32_t want[2];
      const bool wantRead = SerialMvd(serial, models, pairs % 3, want[0]) &&
                            SerialMvd(serial, models + 6, (pairs + 1) % 3, want[1]);
      int32_t dx = -1, dy = -1;
      ReadMvdPair(*engine.ctx, 1, dx, dy);
      failed = !wantRead;
      if (failed) {
        EXPECT_TRUE(AecOverrun(*engine.ctx)) << "payload " << p << ", pair " << pairs;
        break;
      }
      ASSERT_EQ(dx, want[0]) << "payload " << p << ", pair " << pairs;
      ASSERT_EQ(dy, want[1]) << "payload " << p << ", pair " << pairs;
      escapes += std::abs(dx) > 8;
      ++pairs;
    }
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(engine.contexts[kMvdX + i].LgPmps(), models[i].lgPmps) << "payload " << p;
      EXPECT_EQ(engine.contexts[kMvdY + i].LgPmps(), models[6 + i].lgPmps) << "payload " << p;
    }
    EXPECT_EQ(failed, p + 1 == payloads.size()) << "payload " << p;
    EXPECT_GT(escapes, 5) << "payload " << p;
  }
}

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
