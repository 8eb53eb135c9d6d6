// Extension units: a list of typed records, of which the entry list, the time and date and the
// caller's records of sub-types 32 to 34 are handed over.
#include "t6/context.h"

namespace zorik::t6 {
namespace {

enum RecordType : uint32_t {
  kEntryList = 1,
  kNestedList = 2,
  kPairs = 3,
  kTime = 4,
  kCallerRecord = 130,
  kEndOfList = 0x80,
};

// Sub-types 32, 33 and 34 select records[0], records[1] and records[2].
constexpr uint32_t kFirstCallerSubType = 32, kCallerSubTypes = 3;

}  // namespace

// Succeeds only on reaching the end marker. On failure, fields filled by earlier records keep
// their new values.
bool ParseExtension(T6DecContext& ctx, T6ExtensionInfo& extension) {
  T6BitReader& bits = ctx.bits;
  for (uint32_t type = T6Bits_ReadBits(bits, 8); type != kEndOfList;
       type = T6Bits_ReadBits(bits, 8)) {
    const int64_t left = bits.BitsLeft();
    switch (type) {
      case kEntryList: {
        // The fixed part is 32 + 4 + 4 = 40 bits, counted after the type byte.
        if (left < 40) return false;
        T6Bits_ReadBits(bits, 32);
        const uint32_t count = T6Bits_ReadBits(bits, 4);
        T6Bits_ReadBits(bits, 4);
        extension.entryCount = count;
        for (uint32_t i = 0; i < count; ++i) {
          extension.entryField0[i] = T6Bits_ReadBits(bits, 8);
          extension.entryField1[i] = T6Bits_ReadBits(bits, 8);
          extension.entryField2[i] = T6Bits_ReadBits(bits, 8);
          extension.entryField3[i] = T6Bits_ReadBits(bits, 8);
        }
        break;
      }
      case kNestedList: {
        if (left < 40) return false;
        T6Bits_ReadBits(bits, 32);
        // Stored less one, unlike the entry list's count: 0 means one nested item.
        const uint32_t count = T6Bits_ReadBits(bits, 4) + 1;
        T6Bits_ReadBits(bits, 4);
        // The right side of += is evaluated first, so the skip starts after the size byte; a size
        // of 3 skips 24 bits.
        for (uint32_t i = 0; i < count; ++i) bits.bitPos += 8 * int64_t{T6Bits_ReadBits(bits, 8)};
        break;
      }
      case kPairs: {
        if (left < 40) return false;
        T6Bits_ReadBits(bits, 32);
        const uint32_t count = T6Bits_ReadBits(bits, 6);
        T6Bits_ReadBits(bits, 2);
        // Pairs take 24 bits each and are passed over unread.
        bits.bitPos += 24 * int64_t{count};
        break;
      }
      case kTime:
        // 32 + 5 + 6 + 6 + 14 + 1 + 8 = 72 bits without the date, which adds 16 more when its flag
        // is set. Without it the date fields stay as they were.
        if (left < 72) return false;
        T6Bits_ReadBits(bits, 32);
        extension.timeHour = T6Bits_ReadBits(bits, 5);
        extension.timeMinute = T6Bits_ReadBits(bits, 6);
        extension.timeSecond = T6Bits_ReadBits(bits, 6);
        extension.timeFraction = T6Bits_ReadBits(bits, 14);
        if (T6Bits_ReadFlag(bits)) {
          extension.dateYear = T6Bits_ReadBits(bits, 7);
          extension.dateMonth = T6Bits_ReadBits(bits, 4);
          extension.dateDay = T6Bits_ReadBits(bits, 5);
        }
        T6Bits_ReadBits(bits, 8);
        break;
      case kCallerRecord: {
        if (left < 112) return false;
        const uint32_t length = T6Bits_ReadBits(bits, 8);
        // The length counts from the sub-type byte on, so the end must be fixed before that byte
        // is read.
        const int64_t next = bits.bitPos + 8 * int64_t{length};
        const uint32_t subType = T6Bits_ReadBits(bits, 8);
        // One unsigned comparison checks both ends: 31 - 32 wraps to a huge value, and 35 - 32 = 3
        // is too large.
        if (subType - kFirstCallerSubType >= kCallerSubTypes) return false;
        T6ExtRecord* record = extension.records[subType - kFirstCallerSubType];
        T6ExtRecord scratch;
        // A null slot means that the caller takes no record of this sub-type; it is still parsed,
        // into the scratch one.
        T6ExtRecord& out = record ? *record : scratch;
        out.present = 1;
        out.subType = subType;
        for (uint32_t& byte : out.bytes4) byte = T6Bits_ReadBits(bits, 8);
        // Low byte first: 0x34 then 0x12 gives 0x1234. Separate statements fix the order of the
        // two reads.
        out.word0 = T6Bits_ReadBits(bits, 8);
        out.word0 |= T6Bits_ReadBits(bits, 8) << 8;
        out.word1 = T6Bits_ReadBits(bits, 8);
        out.word1 |= T6Bits_ReadBits(bits, 8) << 8;
        out.payloadCount = T6Bits_ReadBits(bits, 8);
        T6Bits_ReadBits(bits, 24);
        for (uint32_t i = 0; i < out.payloadCount; ++i)
          out.payload[i] = static_cast<uint8_t>(T6Bits_ReadBits(bits, 8));
        // The declared length, not the payload count, decides where the next record starts.
        bits.bitPos = next;
        break;
      }
      default:
        // Records share no common length field, so an unknown type cannot be skipped and ends the
        // parse.
        return false;
    }
  }
  return true;
}

}  // namespace zorik::t6
