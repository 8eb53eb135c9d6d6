// Macroblock stuffing, resync markers and video packet headers (ISO/IEC 14496-2 6.2.5).
#include <algorithm>

#include "mpeg4/context.h"
#include "mpeg4/tables.h"

namespace zorik::mpeg4 {
namespace {

// The stuffing of an I-VOP (mcbpc) and of a P-VOP (not_coded 0, then mcbpc).
constexpr int kIntraStuffingBits = 9;
constexpr int kInterStuffingBits = 10;

// Whether the bits up to the next byte boundary are a 0 and then 1s, and a marker of `zeros`
// zeros and a 1 follows them. The reader does not move.
bool Mpeg4Dec_CheckResyncMarker(const BitReader& bits, int zeros) {
  const int stuffing = 8 - static_cast<int>(bits.Position() % 8);
  const uint64_t window = bits.Window();  // 57 bits hold 8 of stuffing and 23 of marker
  if (window >> (64 - stuffing) != (1u << (stuffing - 1)) - 1) return false;
  return window << stuffing >> (63 - zeros) == 1;
}

}  // namespace

int Mpeg4Dec_ParseVideoPacketHeader(Mpeg4DecContext& ctx, Packet& packet) {
  BitReader& bits = ctx.bits;
  VopHeader& vop = ctx.vop;
  if (vop.type != VopType::kB) {
    const int stuffing = vop.type == VopType::kI ? kIntraStuffingBits : kInterStuffingBits;
    while (bits.Peek(stuffing) == 1) bits.Skip(stuffing);
  }
  // Behind its one to eight bits of stuffing, a marker has 16 zeros or more, which cover bits 8
  // to 16 of the window: most macroblocks end the test here.
  if (bits.Window() << 8 >> (64 - 9) != 0) return 0;
  int zeros = 16;
  if (vop.type == VopType::kP) zeros = 15 + vop.fcodeForward;
  if (vop.type == VopType::kB) zeros = 15 + std::max(vop.fcodeForward, vop.fcodeBackward);
  if (!Mpeg4Dec_CheckResyncMarker(bits, zeros)) {
    // A B-VOP's marker has at least 17 zeros; accept both lengths when both f_codes are 1.
    if (vop.type != VopType::kB || zeros != 16 || !Mpeg4Dec_CheckResyncMarker(bits, 17)) return 0;
    zeros = 17;
  }
  bits.Skip(8 - bits.Position() % 8 + zeros + 1);
  const int number = std::min<int>(bits.Read(ctx.size.macroblockNumberBits), ctx.size.mbCount - 1);
  vop.quant = std::clamp<int>(bits.Read(ctx.vol.quantPrecision), 1, 31);
  if (bits.ReadFlag()) {  // header_extension_code
    while (bits.ReadFlag()) {
      if (bits.Overrun()) return -1;
    }
    bits.Skip(1);
    bits.Skip(ctx.vol.timeIncrementBits);
    bits.Skip(1);
    const auto type = static_cast<VopType>(bits.Read(2));
    vop.intraDcThreshold = kIntraDcThresholds[bits.Read(3)];
    if (type != VopType::kI) {
      const int fcode = bits.Read(3);
      if (fcode == 0) return -1;
      vop.fcodeForward = fcode;
    }
    if (type == VopType::kB) {
      const int fcode = bits.Read(3);
      if (fcode == 0) return -1;
      vop.fcodeBackward = fcode;
    }
  }
  if (bits.Overrun()) return -1;
  if (number != 0) packet = {.start = number, .quant = vop.quant};
  return number;
}

}  // namespace zorik::mpeg4
