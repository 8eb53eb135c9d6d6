// The arithmetic decoding engine of H.264 9.3.1.2 and 9.3.3.2, and context initialisation.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/arithmetic.h"
#include "common/bit_reader.h"
#include "common/cabac_tables.h"
#include "common/compiler.h"
#include "h264/cabac_tables.h"

namespace zorik::h264 {

// A context: pStateIdx << 1 | valMPS.
using CabacContext = uint8_t;

// 9.3.1.1 for all contexts; `column` is 0 for I slices, else cabac_init_idc + 1.
inline void H264Cabac_InitContexts(CabacContext* contexts, int column, int sliceQp) {
  const int qp = Clip3(0, 51, sliceQp);
  for (int i = 0; i < kCabacContexts; ++i) {
    const int m = kCabacInit[i][column][0], n = kCabacInit[i][column][1];
    const int state = Clip3(1, 126, ((m * qp) >> 4) + n);
    contexts[i] =
        static_cast<CabacContext>(state <= 63 ? (63 - state) << 1 : (state - 64) << 1 | 1);
  }
}

namespace cabac_detail {

// The engine's three tables in one record, so that a loop that decodes bins keeps one base
// address in a register for all three rather than one for each.
struct EngineTables {
  // The next context after a bin, by the context's byte XOR the bin's mask: entries 0-127 after
  // the most probable symbol, entry 255 - c after the least probable one from context c
  // (9.3.3.2.1.1, where pStateIdx 0 swaps valMPS).
  std::array<CabacContext, 256> transitions;
  // codIRangeLPS by context (pStateIdx << 1 | valMPS) and codIRange >> 6, which is 4 to 7 for
  // the ranges of 256 to 510 that a decision starts from, so that qCodIRangeIdx needs no mask.
  std::array<std::array<uint8_t, 8>, 128> rangeLps;
  // The renormalisation shift by range: 9 minus its number of significant bits.
  std::array<uint8_t, 512> renormShifts;
};

constexpr EngineTables MakeEngineTables() {
  EngineTables tables{};
  for (int context = 0; context < 128; ++context) {
    const int state = context >> 1, mps = context & 1;
    tables.transitions[context] =
        static_cast<CabacContext>((state < 62 ? state + 1 : 62) << 1 | mps);
    tables.transitions[255 - context] =
        static_cast<CabacContext>(kCabacNextLps[state] << 1 | (state == 0 ? 1 - mps : mps));
    for (int q = 0; q < 4; ++q) tables.rangeLps[context][4 + q] = kCabacRangeLps[state][q];
  }
  for (int range = 0; range < 512; ++range) {
    int bits = 0;
    while (bits < 9 && range >> bits) ++bits;
    tables.renormShifts[range] = static_cast<uint8_t>(9 - bits);
  }
  return tables;
}
inline constexpr EngineTables kEngineTables = MakeEngineTables();

}  // namespace cabac_detail

// The slice data under an engine. It stays in memory: only a refill, once in sixteen bits,
// touches it, so that a hot loop keeps just the engine's two words and this pointer in registers.
struct CabacSource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t next = 0;  // the next byte to fetch; past the end, the zeros read in its place count too
};

// The decoding engine of 9.3.3.2 with codIOffset in bits 17-25 of `low_`. Below it stand the bits
// fetched but not yet shifted in, and below them one marker bit: when a shift moves the marker
// out of the low 16 bits, the next two bytes are due, and the marker's place tells how far they
// go. So no bit counter is kept, and the end of the data is tested only when bytes are fetched
// (zeros past it). A hot loop copies the engine into a local and copies it back.
class CabacEngine {
 public:
  // At the byte `source.next`.
  void Start(CabacSource& source) {
    source_ = &source;
    range_ = 510;
    const uint32_t first = Byte() << 18;
    const uint32_t second = Byte() << 10;
    low_ = first | second | Byte() << 2 | 2;
  }

  // Again, at byte `next` of the same data (after I_PCM samples).
  void Restart(size_t next) {
    source_->next = next;
    Start(*source_);
  }

  // False for the offsets that no encoder can produce (9.3.1.2).
  bool Valid() const { return (low_ >> 17) < 510; }

  // Bits of the data consumed, as the standard's bit-serial engine counts them: the bytes fetched
  // less the bits above the marker that are still to come.
  size_t Position() const {
    return 8 * source_->next + static_cast<size_t>(std::countr_zero(low_)) - 16;
  }

  ZORIK_ALWAYS_INLINE int Decision(CabacContext& context) {
    uint32_t state = context;
    const uintptr_t lps = cabac_detail::kEngineTables.rangeLps[state][range_ >> 6];
    const uintptr_t mpsRange = range_ - lps;
    const auto scaled = static_cast<uint32_t>(mpsRange << 17);
    // All ones when the least probable symbol was coded (the marker keeps `low_` from equalling
    // `scaled`): no branch, since which symbol comes is as good as random.
    const uint32_t lpsMask = 0u - static_cast<uint32_t>(scaled < low_);
    low_ -= scaled & lpsMask;
    range_ = lpsMask ? lps : mpsRange;
    state ^= lpsMask;
    context = cabac_detail::kEngineTables.transitions[state & 255];
    const int shift = cabac_detail::kEngineTables.renormShifts[range_];
    range_ <<= shift;
    low_ <<= shift;
    if (static_cast<uint16_t>(low_) == 0) [[unlikely]]
      Refill();
    return static_cast<int>(state & 1);
  }

  ZORIK_ALWAYS_INLINE int Bypass() {
    low_ <<= 1;
    if (static_cast<uint16_t>(low_) == 0) [[unlikely]]
      Refill();
    const auto scaled = static_cast<uint32_t>(range_ << 17);
    const auto oneMask = static_cast<uint32_t>(static_cast<int32_t>(scaled - low_) >> 31);
    low_ -= scaled & oneMask;
    return static_cast<int>(oneMask & 1);
  }

  // `magnitude` with the sign that a bypass bin gives it (1 negative), without a branch.
  ZORIK_ALWAYS_INLINE int BypassSign(int magnitude) {
    low_ <<= 1;
    if (static_cast<uint16_t>(low_) == 0) [[unlikely]]
      Refill();
    const auto scaled = static_cast<uint32_t>(range_ << 17);
    const auto oneMask = static_cast<int32_t>(scaled - low_) >> 31;
    low_ -= scaled & static_cast<uint32_t>(oneMask);
    return (magnitude ^ oneMask) - oneMask;
  }

  int Terminate() {
    range_ -= 2;
    if (low_ >= range_ << 17) return 1;
    if (range_ < 256) {
      range_ <<= 1;
      low_ <<= 1;
      if (static_cast<uint16_t>(low_) == 0) Refill();
    }
    return 0;
  }

 private:
  ZORIK_ALWAYS_INLINE uint32_t Byte() {
    CabacSource& source = *source_;
    const size_t next = source.next++;
    return next < source.size ? source.data[next] : 0u;
  }

  // The marker stands at bit 16 + j: the two bytes go in j bits higher than a fresh pair would,
  // where the shifts have already made room for them, and the new marker goes below them.
  ZORIK_ALWAYS_INLINE void Refill() {
    CabacSource& source = *source_;
    uint32_t bits;
    if (source.next + 2 <= source.size) [[likely]] {
      bits = static_cast<uint32_t>(source.data[source.next]) << 9 | source.data[source.next + 1]
                                                                        << 1;
      source.next += 2;
    } else {
      const uint32_t high = Byte() << 9;
      bits = high | Byte() << 1;
    }
    const int j = std::countr_zero(low_) - 16;
    low_ += (bits - 0xFFFF) << j;
  }

  uint32_t low_ = 0;
  // As wide as an address, so that it indexes the tables without being widened first.
  uintptr_t range_ = 510;
  CabacSource* source_ = nullptr;
};

// The engine of a slice with its data.
class H264CabacDecoder {
 public:
  // At a byte boundary inside the slice data.
  void Start(const BitReader& bits) {
    source_ = {bits.Data(), bits.Size(), bits.Position() / 8};
    engine.Start(source_);
  }

  CabacEngine engine;

 private:
  CabacSource source_;
};

}  // namespace zorik::h264
