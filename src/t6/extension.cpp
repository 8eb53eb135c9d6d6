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

constexpr uint32_t kFirstCallerSubType = 32, kCallerSubTypes = 3;

}  // namespace

bool ParseExtension(T6DecContext& ctx, T6ExtensionInfo& extension) {
  T6BitReader& bits = ctx.bits;
  for (uint32_t type = bits.Read(8); type != kEndOfList; type = bits.Read(8)) {
    const int64_t left = bits.BitsLeft();
    switch (type) {
      case kEntryList: {
        if (left < 40) return false;
        bits.Read(32);
        const uint32_t count = bits.Read(4);
        bits.Read(4);
        extension.entryCount = count;
        for (uint32_t i = 0; i < count; ++i) {
          extension.entryField0[i] = bits.Read(8);
          extension.entryField1[i] = bits.Read(8);
          extension.entryField2[i] = bits.Read(8);
          extension.entryField3[i] = bits.Read(8);
        }
        break;
      }
      case kNestedList: {
        if (left < 40) return false;
        bits.Read(32);
        const uint32_t count = bits.Read(4) + 1;
        bits.Read(4);
        for (uint32_t i = 0; i < count; ++i) bits.bitPos += 8 * int64_t{bits.Read(8)};
        break;
      }
      case kPairs: {
        if (left < 40) return false;
        bits.Read(32);
        const uint32_t count = bits.Read(6);
        bits.Read(2);
        bits.bitPos += 24 * int64_t{count};
        break;
      }
      case kTime:
        if (left < 72) return false;
        bits.Read(32);
        extension.timeHour = bits.Read(5);
        extension.timeMinute = bits.Read(6);
        extension.timeSecond = bits.Read(6);
        extension.timeFraction = bits.Read(14);
        if (bits.ReadFlag()) {
          extension.dateYear = bits.Read(7);
          extension.dateMonth = bits.Read(4);
          extension.dateDay = bits.Read(5);
        }
        bits.Read(8);
        break;
      case kCallerRecord: {
        if (left < 112) return false;
        const uint32_t length = bits.Read(8);
        const int64_t next = bits.bitPos + 8 * int64_t{length};
        const uint32_t subType = bits.Read(8);
        if (subType - kFirstCallerSubType >= kCallerSubTypes) return false;
        T6ExtRecord* record = extension.records[subType - kFirstCallerSubType];
        T6ExtRecord scratch;
        T6ExtRecord& out = record ? *record : scratch;
        out.present = 1;
        out.subType = subType;
        for (uint32_t& byte : out.bytes4) byte = bits.Read(8);
        out.word0 = bits.Read(8);
        out.word0 |= bits.Read(8) << 8;
        out.word1 = bits.Read(8);
        out.word1 |= bits.Read(8) << 8;
        out.payloadCount = bits.Read(8);
        bits.Read(24);
        for (uint32_t i = 0; i < out.payloadCount; ++i)
          out.payload[i] = static_cast<uint8_t>(bits.Read(8));
        bits.bitPos = next;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

}  // namespace zorik::t6
