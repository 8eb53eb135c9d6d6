// Reading one TCOEF event with its three escapes (ISO/IEC 14496-2 7.4.1.3).
#pragma once

#include "common/bit_reader.h"
#include "common/compiler.h"
#include "mpeg4/tables.h"

namespace zorik::mpeg4 {

struct TcoefEvent {
  bool last;
  int run;
  int level;  // signed
};

// False for a code outside the table, which ends the block.
template <bool kIntra>
ZORIK_ALWAYS_INLINE bool ReadTcoef(BitReader& bits, TcoefEvent& event) {
  constexpr const Vlc& vlc = kIntra ? kIntraTcoefVlc : kInterTcoefVlc;
  constexpr const EscapeLimits& limits = kIntra ? kIntraEscapeLimits : kInterEscapeLimits;
  const auto readCode = [&](int& value) {
    value = ReadCode(bits, vlc);
    if (value == VlcEntry::kInvalid || value == kTcoefEscape) return false;
    event.last = TcoefLast(value);
    event.run = TcoefRun(value);
    event.level = TcoefLevel(value);
    return true;
  };
  // The usual code and its sign from one window.
  const uint64_t window = bits.Window();
  const VlcEntry entry = vlc.Lookup(window);
  int value = entry.value;
  if (value != kTcoefEscape && value != VlcEntry::kInvalid) [[likely]] {
    const bool negative = window << entry.length >> 63;
    bits.Skip(entry.length + 1);
    event.last = TcoefLast(value);
    event.run = TcoefRun(value);
    event.level = negative ? -TcoefLevel(value) : TcoefLevel(value);
    return true;
  }
  value = ReadCode(bits, vlc);
  if (value == VlcEntry::kInvalid) return false;
  if (!bits.ReadFlag()) {  // the level beyond the largest of its run
    if (!readCode(value)) return false;
    event.level += limits.maxLevel[event.last][event.run];
  } else if (!bits.ReadFlag()) {  // the run beyond the longest of its level
    if (!readCode(value)) return false;
    event.run += limits.maxRun[event.last][event.level] + 1;
  } else {  // fixed length
    event.last = bits.ReadFlag();
    event.run = bits.Read(6);
    bits.Skip(1);
    event.level = static_cast<int32_t>(bits.Read(12) << 20) >> 20;
    bits.Skip(1);
    return true;
  }
  if (bits.ReadFlag()) event.level = -event.level;
  return true;
}

}  // namespace zorik::mpeg4
