// Sequence and picture parameter sets, kept in two tables of 16, and the information unit.
#include <cstring>

#include "t6/context.h"

namespace zorik::t6 {
namespace {

// Overwrites the first entry with the same id, or takes the next one in rotation.
template <typename Set>
Set& EntryFor(Set* table, uint32_t& count, uint32_t& next, uint32_t id, uint32_t Set::*idField) {
  // From an empty table, count and next advance together, so the search covers just the filled
  // entries. Once the table is full, next has wrapped to 0 and a new id replaces the entry added
  // longest ago. Storing a known id again does not move next.
  for (uint32_t i = 0; i < count; ++i) {
    if (table[i].*idField == id) return table[i];
  }
  Set& entry = table[next];
  count = std::min<uint32_t>(count + 1, kT6MaxParameterSets);
  next = (next + 1) % kT6MaxParameterSets;
  return entry;
}

// On false, value holds the kOverlong marker and must not be used as a number.
bool ReadUe(T6BitReader& bits, uint32_t& value) {
  value = T6Bits_ReadUe(bits);
  return value != T6BitReader::kOverlong;
}

}  // namespace

bool ParseSps(T6DecContext& ctx) {
  T6BitReader& bits = ctx.bits;
  T6Sps sps{};
  sps.byte0 = T6Bits_ReadBits(bits, 8);
  sps.byte1 = T6Bits_ReadBits(bits, 8);
  if (!ReadUe(bits, sps.spsId)) return false;
  sps.chromaFormat = T6Bits_ReadBits(bits, 2);
  if (!ReadUe(bits, sps.bitDepthLumaMinus8) || !ReadUe(bits, sps.bitDepthChromaMinus8))
    return false;
  if (!ReadUe(bits, sps.widthInMbs) || !ReadUe(bits, sps.heightInMbs)) return false;
  ++sps.widthInMbs;
  ++sps.heightInMbs;
  sps.frameOnly = T6Bits_ReadBits(bits, 1);
  sps.roiEnabled = T6Bits_ReadBits(bits, 1);
  sps.twoLayer = T6Bits_ReadBits(bits, 1);
  sps.vuiPresent = T6Bits_ReadBits(bits, 1);
  // These values are read just to move the bit position on. A set second flag refuses the whole
  // set.
  if (sps.vuiPresent) {
    if (T6Bits_ReadFlag(bits))
      T6Bits_ReadBits(bits, 32), T6Bits_ReadBits(bits, 32), T6Bits_ReadBits(bits, 1);
    if (T6Bits_ReadFlag(bits)) return false;
    T6Bits_ReadUe(bits);
  }
  // The instance is made for one coded size and layer structure.
  const auto width = AlignUp<uint64_t>(ctx.outWidth, 16);
  const auto height = AlignUp<uint64_t>(ctx.outHeight, 16);
  // The stored counts are for the base layer, so two layers double them: 34 macroblock rows give
  // 544 samples, then 1088, which matches an output height of 1080 aligned up to 16. The 64-bit
  // products keep large counts from wrapping into a match.
  if ((uint64_t{sps.widthInMbs} * 16 << sps.twoLayer) != width ||
      (uint64_t{sps.heightInMbs} * 16 << sps.twoLayer) != height ||
      (sps.twoLayer != 0) != ctx.createdTwoLayer) {
    return false;
  }
  T6Sps& entry = EntryFor(ctx.spsTable, ctx.spsCount, ctx.spsNext, sps.spsId, &T6Sps::spsId);
  entry = sps;
  // This points into the table, so a later set with the same id changes what it refers to.
  ctx.activeSps = &entry;
  return !bits.Overrun();
}

// The sequence set named here must already be stored, because its luma depth gives the width of
// the QP fields and its flags decide which region fields are present.
bool ParsePps(T6DecContext& ctx) {
  T6BitReader& bits = ctx.bits;
  T6Pps pps{};
  if (!ReadUe(bits, pps.ppsId) || !ReadUe(bits, pps.spsId)) return false;
  const T6Sps* sps = nullptr;
  for (uint32_t i = 0; i < ctx.spsCount && !sps; ++i) {
    if (ctx.spsTable[i].spsId == pps.spsId) sps = &ctx.spsTable[i];
  }
  if (!sps) return false;
  const int qpBits = sps->bitDepthLumaMinus8 ? 7 : 6;
  pps.aecEnabled = T6Bits_ReadBits(bits, 1);
  pps.picInitQp = T6Bits_ReadBits(bits, qpBits);
  if (sps->roiEnabled) {
    if (!ReadUe(bits, pps.roiCount) || pps.roiCount > kT6MaxRegions) return false;
  }
  if (pps.roiCount > 0) {
    pps.uncodedBgBase = T6Bits_ReadBits(bits, 1);
    // The enhancement bit is in the stream only when the base flag is 0 and there are two layers;
    // otherwise the base flag is copied and no bit is consumed.
    pps.uncodedBgEnh =
        !pps.uncodedBgBase && sps->twoLayer ? T6Bits_ReadBits(bits, 1) : pps.uncodedBgBase;
    pps.roiQp = T6Bits_ReadBits(bits, qpBits);
    for (uint32_t i = 0; i < pps.roiCount; ++i) {
      if (!ReadUe(bits, pps.roiFirstMb[i]) || !ReadUe(bits, pps.roiLastMb[i])) return false;
    }
  }
  if (bits.Overrun()) return false;
  pps.fixedPicQp = T6Bits_ReadBits(bits, 1);
  pps.weightedPred = T6Bits_ReadBits(bits, 1);
  pps.loopFilterOff = T6Bits_ReadBits(bits, 1);
  if (bits.Overrun()) return false;
  // The table is written after the last overrun test, so a unit that ends early leaves a stored
  // set of the same id intact.
  EntryFor(ctx.ppsTable, ctx.ppsCount, ctx.ppsNext, pps.ppsId, &T6Pps::ppsId) = pps;
  return true;
}

// Keeps none of the values; the result just tells whether the bits sufficed for the fields that
// the flags announce.
bool ParseInfo(T6DecContext& ctx) {
  T6BitReader& bits = ctx.bits;
  const bool first = T6Bits_ReadFlag(bits), second = T6Bits_ReadFlag(bits);
  if (first) T6Bits_ReadBits(bits, 4);
  if (second) {
    T6Bits_ReadBits(bits, 4);
    T6Bits_ReadBits(bits, 4);
    if (T6Bits_ReadBits(bits, 4) > 0) T6Bits_ReadBits(bits, 16);
  }
  return !bits.Overrun();
}

}  // namespace zorik::t6
