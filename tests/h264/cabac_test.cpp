// The arithmetic decoding engine against the bit-serial procedure of H.264 9.3.3.2, which reads
// one bit at a time from a reader that yields zeros past the end.
#include "h264/cabac.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace zorik::h264 {
namespace {

class SerialEngine {
 public:
  SerialEngine(const std::vector<uint8_t>& data, size_t start) : data_(data) { Restart(start); }

  // 9.3.1.2 at bit `start`.
  void Restart(size_t start) {
    position_ = start;
    range_ = 510;
    offset_ = Bits(9);
  }

  int Decision(CabacContext& context) {
    const int state = context >> 1, mps = context & 1;
    const uint32_t lps = kCabacRangeLps[state][(range_ >> 6) & 3];
    range_ -= lps;
    int bin = mps;
    if (offset_ >= range_) {
      bin = 1 - mps;
      offset_ -= range_;
      range_ = lps;
      context = static_cast<CabacContext>(kCabacNextLps[state] << 1 | (state == 0 ? 1 - mps : mps));
    } else {
      context = static_cast<CabacContext>(std::min(state + 1, 62) << 1 | mps);
    }
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = offset_ << 1 | Bits(1);
    }
    return bin;
  }

  int Bypass() {
    offset_ = offset_ << 1 | Bits(1);
    if (offset_ < range_) return 0;
    offset_ -= range_;
    return 1;
  }

  int Terminate() {
    range_ -= 2;
    if (offset_ >= range_) return 1;
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = offset_ << 1 | Bits(1);
    }
    return 0;
  }

  size_t Position() const { return position_; }

 private:
  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++position_) {
      const size_t byte = position_ / 8;
      const int bit = byte < data_.size() ? data_[byte] >> (7 - position_ % 8) & 1 : 0;
      value = value << 1 | static_cast<uint32_t>(bit);
    }
    return value;
  }

  const std::vector<uint8_t>& data_;
  size_t position_;
  uint32_t range_ = 510;
  uint32_t offset_ = 0;
};

// Random data of every short length, read well past its end by a random mix of decisions on a
// few contexts, bypass bins and terminating bins: the same bins and the same position throughout.
// After a terminating bin of 1 both start again at the next byte, as behind I_PCM samples. The
// data lie in a buffer of their exact size, so that a read behind them is caught.
TEST(H264Cabac, EngineMatchesTheBitSerialProcedure) {
  std::mt19937 random(7);
  for (size_t size = 0; size < 40; ++size) {
    for (const size_t start : {size_t{0}, size_t{2}}) {
      std::vector<uint8_t> data(size);
      for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
      if (start >= size && size != 0) continue;
      SerialEngine expected(data, 8 * start);
      BitReader bits(data.data(), data.size());
      bits.Seek(8 * start);
      H264CabacDecoder decoder;
      decoder.Start(bits);
      CabacEngine& engine = decoder.engine;
      CabacContext contexts[2][4];
      for (int c = 0; c < 4; ++c) {
        contexts[0][c] = contexts[1][c] = static_cast<CabacContext>(random() % 126);
      }
      ASSERT_EQ(engine.Position(), expected.Position()) << "size " << size;
      for (int bin = 0; bin < 8 * static_cast<int>(size) + 200; ++bin) {
        const int kind = static_cast<int>(random() % 8), c = static_cast<int>(random() % 4);
        int got, want;
        if (kind < 5) {
          got = engine.Decision(contexts[0][c]);
          want = expected.Decision(contexts[1][c]);
          ASSERT_EQ(contexts[0][c], contexts[1][c]) << "size " << size << ", bin " << bin;
        } else if (kind < 7) {
          got = engine.Bypass();
          want = expected.Bypass();
        } else {
          got = engine.Terminate();
          want = expected.Terminate();
        }
        ASSERT_EQ(got, want) << "size " << size << ", bin " << bin;
        if (kind == 7 && want) {
          const size_t next = (expected.Position() + 7) / 8;
          expected.Restart(8 * next);
          engine.Restart(next);
        }
        ASSERT_EQ(engine.Position(), expected.Position()) << "size " << size << ", bin " << bin;
      }
    }
  }
}

}  // namespace
}  // namespace zorik::h264
