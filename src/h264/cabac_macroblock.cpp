// The CABAC macroblock layer: macroblock_layer() of H.264 7.3.5 with the binarisations of 9.3.2
// and the context selection of 9.3.3.1. Levels are placed unscaled; reconstruction scales them.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/arithmetic.h"
#include "h264/cabac.h"
#include "h264/hidden_data.h"
#include "h264/macroblock.h"
#include "h264/mb_types.h"
#include "h264/scan_tables.h"

namespace zorik::h264 {

namespace {

// ctxIdxOffset of each syntax element (Table 9-34).
enum CabacOffset : int {
  kMbTypeI = 3,
  kSkipP = 11,
  kMbTypeP = 14,
  kMbTypePIntra = 17,
  kSubTypeP = 21,
  kSkipB = 24,
  kMbTypeB = 27,
  kMbTypeBIntra = 32,
  kSubTypeB = 36,
  kMvdX = 40,
  kMvdY = 47,
  kRefIdx = 54,
  kQpDelta = 60,
  kChromaMode = 64,
  kPrevIntraMode = 68,
  kRemIntraMode = 69,
  kCbpLuma = 73,
  kCbpChroma = 77,
  kCodedBlockFlag = 85,
  kSignificant = 105,
  kLast = 166,
  kAbsLevel = 227,
  kSignificantField = 277,
  kLastField = 338,
  kTransform8x8 = 399,
  kSignificantOf8x8 = 402,
  kLastOf8x8 = 417,
  kAbsLevelOf8x8 = 426,
  kSignificantOf8x8Field = 436,
  kLastOf8x8Field = 451,
};

enum BlockCategory { kLumaDc, kLumaAc, kLuma4x4, kChromaDc, kChromaAc, kLuma8x8 };
constexpr int kCodedFlagOffset[5] = {0, 4, 8, 12, 16};
constexpr int kSignificantOffset[5] = {0, 15, 29, 44, 47};
constexpr int kAbsLevelOffset[5] = {0, 10, 20, 30, 39};

// The order beyond which an Exp-Golomb suffix is damage: no level or mvd of 16 bits needs more.
constexpr int kMaxSuffixOrder = 15;

// The engine is a copy for the macroblock, so that it can stay in registers.
struct CabacState {
  H264ThreadCtx& ctx;
  Macroblock& mb;
  const Neighbours& n;
  CabacEngine engine;
  CabacContext* contexts;
};

// A bin of the macroblock layer, with the engine in a local of the caller: `s.engine` holds it only
// across the calls that decode with it themselves.
ZORIK_ALWAYS_INLINE int Bin(CabacEngine& engine, const CabacState& s, int ctxIdx) {
  return engine.Decision(s.contexts[ctxIdx]);
}

// k-th order Exp-Golomb in bypass bins; false when the order runs away.
ZORIK_ALWAYS_INLINE bool ReadExpGolombBypass(CabacEngine& engine, int k, int& value) {
  int result = 0;
  while (engine.Bypass()) {
    result += 1 << k;
    if (++k > kMaxSuffixOrder) return false;
  }
  while (k-- > 0) result += engine.Bypass() << k;
  value = result;
  return true;
}

// The coded_block_flag bits of a neighbouring macroblock, or those of the rule for a missing one:
// all set for an intra macroblock, none for an inter one.
ZORIK_ALWAYS_INLINE uint32_t NeighbourCodedFlags(const H264MbInfo* record, bool intra) {
  if (!record) return intra ? ~0u : 0u;
  return record->codedFlags;
}

constexpr int kMaxCoefficients[6] = {16, 15, 16, 4, 15, 64};

// The contexts of coeff_abs_level_minus1 (9.3.3.1.3) as a state machine: states 0-3 count the
// levels of 1 while none is greater (3 for three or more), states 4-7 the levels greater than 1
// (7 for four or more). Chroma DC, with at most four levels, never reaches the increment 9 that
// its own rule would cap at 8.
struct LevelState {
  uint8_t firstInc, nextInc, afterOne, afterGreater;
};
constexpr LevelState kLevelStates[8] = {{1, 5, 1, 4}, {2, 5, 2, 4}, {3, 5, 3, 4}, {4, 5, 3, 4},
                                        {0, 6, 4, 5}, {0, 7, 5, 6}, {0, 8, 6, 7}, {0, 9, 7, 7}};

// The contexts of one block category in frame or field coding, as offsets from the first
// context, so that a block's loops address them all from one register.
template <BlockCategory kCategory, bool kField>
struct BlockContexts {
  static constexpr bool k8x8 = kCategory == kLuma8x8;
  static constexpr int kSignificantBase =
      k8x8 ? (kField ? kSignificantOf8x8Field : kSignificantOf8x8)
           : (kField ? kSignificantField : kSignificant) + kSignificantOffset[k8x8 ? 0 : kCategory];
  static constexpr int kLastBase =
      k8x8 ? (kField ? kLastOf8x8Field : kLastOf8x8)
           : (kField ? kLastField : kLast) + kSignificantOffset[k8x8 ? 0 : kCategory];
  static constexpr int kAbsLevelBase =
      k8x8 ? kAbsLevelOf8x8 : kAbsLevel + kAbsLevelOffset[k8x8 ? 0 : kCategory];
};

// The scans of a frame or a field.
template <bool kField>
inline constexpr const uint8_t* kScan4x4 = kField ? kFieldScan4x4 : kZigzag4x4;
template <bool kField>
inline constexpr const uint8_t* kScan8x8 = kField ? kFieldScan8x8 : kZigzag8x8;

// A scan position of a block: the significant_coeff_flag and last_significant_coeff_flag
// increments (Table 9-43 for 8x8 blocks, the position itself for the others) and the place that
// its level takes in the block's array, side by side so that the map's loop reads them from one
// address.
struct MapEntry {
  uint8_t significant, last, place;
};
template <BlockCategory kCategory, bool kField>
constexpr std::array<MapEntry, kMaxCoefficients[kCategory]> MakeMap() {
  std::array<MapEntry, kMaxCoefficients[kCategory]> map{};
  for (int i = 0; i < kMaxCoefficients[kCategory]; ++i) {
    MapEntry& entry = map[i];
    entry.significant = entry.last = static_cast<uint8_t>(i);
    if constexpr (kCategory == kLuma8x8) {
      entry.significant = i < 63 ? (kField ? kSignificant8x8Field[i] : kSignificant8x8Frame[i]) : 0;
      entry.last = i < 63 ? kLast8x8[i] : 0;
      entry.place = kScan8x8<kField>[i];
    } else if constexpr (kCategory == kChromaDc) {
      entry.place = static_cast<uint8_t>(16 * i);  // each block's DC level stands in its entry 0
    } else {
      entry.place = kScan4x4<kField>[i + (kCategory == kLumaAc || kCategory == kChromaAc)];
    }
  }
  return map;
}
template <BlockCategory kCategory, bool kField>
inline constexpr std::array<MapEntry, kMaxCoefficients[kCategory]> kMap =
    MakeMap<kCategory, kField>();

// residual_block_cabac() of 7.3.5.3.3: the significance map, then the levels in reverse scan
// order, each handed to `place(position, level)` with its place in the block's array. Returns the
// number of coefficients, or -1.
template <BlockCategory kCategory, bool kField, typename Place>
ZORIK_ALWAYS_INLINE int ReadBlock(CabacEngine& engine, CabacContext* contexts, Place&& place) {
  using C = BlockContexts<kCategory, kField>;
  constexpr int kMax = kMaxCoefficients[kCategory];
  constexpr const MapEntry* kEntries = kMap<kCategory, kField>.data();
  uint8_t places[64];
  uint8_t* next = places;
  int i = 0;
  for (; i < kMax - 1; ++i) {
    const MapEntry& entry = kEntries[i];
    const int sigInc = kCategory == kLuma8x8 ? entry.significant : i;
    const int lastInc = kCategory == kLuma8x8 ? entry.last : i;
    if (!engine.Decision(contexts[C::kSignificantBase + sigInc])) continue;
    *next++ = entry.place;
    if (engine.Decision(contexts[C::kLastBase + lastInc])) break;
  }
  if (i == kMax - 1) *next++ = kEntries[kMax - 1].place;
  const int count = static_cast<int>(next - places);
  int state = 0;
  do {
    const LevelState& from = kLevelStates[state];
    int level = 1;
    state = from.afterOne;
    if (engine.Decision(contexts[C::kAbsLevelBase + from.firstInc])) {
      CabacContext& context = contexts[C::kAbsLevelBase + from.nextInc];
      level = 2;
      while (level < 15 && engine.Decision(context)) ++level;
      if (level == 15) {
        int suffix = 0;
        if (!ReadExpGolombBypass(engine, 0, suffix)) return -1;
        level += suffix;
      }
      state = from.afterGreater;
    }
    place(*--next, engine.BypassSign(level));
  } while (next != places);
  return count;
}

// The coded_block_flag contexts of the luma 4x4 blocks: a grid of 5 x 5 bits, bit 5 * (y + 1) +
// x + 1 for block (x, y), whose first row and column hold the neighbouring macroblocks' bits.
struct CodedGrid {
  uint32_t bits;

  static constexpr int Bit(int bx, int by) { return 5 * (by + 1) + bx + 1; }

  // The increment condTermFlagA + 2 * condTermFlagB of the block at `bit`: with the block above
  // it at bit 0 of `near` and the block left of it at bit 4, by a table of those two bits.
  ZORIK_ALWAYS_INLINE int Increment(int bit) const {
    static constexpr uint8_t kIncrements[18] = {0, 2, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, 0, 0, 0, 1, 3};
    const uint32_t near = bits >> (bit - 5);
    return kIncrements[near & 0x11];
  }
  ZORIK_ALWAYS_INLINE void Set(int bit) { bits |= 1u << bit; }
};

// The grid for `mb` from the luma coded_block_flag bits of its neighbours, or the rule for a
// missing one.
CodedGrid LumaGrid(const Neighbours& n, bool intra) {
  const uint32_t left = NeighbourCodedFlags(n.left, intra);
  const uint32_t top = NeighbourCodedFlags(n.top, intra);
  uint32_t bits = (top >> 12 & 15) << CodedGrid::Bit(0, -1);
  for (int y = 0; y < 4; ++y) bits |= (left >> (4 * y + 3) & 1) << CodedGrid::Bit(-1, y);
  return {bits};
}

template <BlockCategory kCategory, bool kField>
ZORIK_ALWAYS_INLINE bool ReadLuma4x4Blocks(CabacState& s, CabacEngine& engine) {
  Macroblock& mb = s.mb;
  CabacContext* codedFlag = s.contexts + kCodedBlockFlag + kCodedFlagOffset[kCategory];
  CodedGrid grid = LumaGrid(s.n, IsIntraKind(mb.kind));
  for (unsigned quadrants = mb.cbp & 15u; quadrants != 0; quadrants &= quadrants - 1) {
    const int q = std::countr_zero(quadrants);
    for (int k = 0; k < 4; ++k) {
      const LumaBlock& where = kLumaBlocks[4 * q + k];
      if (!engine.Decision(codedFlag[grid.Increment(where.gridEntry)])) continue;
      grid.Set(where.gridEntry);
      int16_t* block = mb.luma + 16 * where.raster;
      const int count = ReadBlock<kCategory, kField>(
          engine, s.contexts,
          [&](int position, int level) { block[position] = static_cast<int16_t>(level); });
      if (count < 0) return false;
      mb.totalCoeff[where.raster] = static_cast<uint8_t>(count);
    }
  }
  // Back from the grid into raster order.
  for (int by = 0; by < 4; ++by)
    mb.codedFlags |= (grid.bits >> CodedGrid::Bit(0, by) & 15) << 4 * by;
  return true;
}

// The raster index of the first 4x4 block of each quadrant, and the raster bits of the 4x4 blocks
// of the quadrants set in a luma coded_block_pattern.
constexpr uint8_t kQuadrantOrigin[4] = {0, 2, 8, 10};
constexpr std::array<uint16_t, 16> MakeQuadrantBlocks() {
  std::array<uint16_t, 16> blocks{};
  for (int pattern = 0; pattern < 16; ++pattern) {
    for (int q = 0; q < 4; ++q) {
      if (pattern >> q & 1) blocks[pattern] |= static_cast<uint16_t>(0x33 << kQuadrantOrigin[q]);
    }
  }
  return blocks;
}
constexpr std::array<uint16_t, 16> kQuadrantBlocks = MakeQuadrantBlocks();

template <bool kField>
ZORIK_ALWAYS_INLINE bool ReadLumaResidual(CabacState& s, CabacEngine& engine) {
  Macroblock& mb = s.mb;
  bool read = true;
  if (mb.kind == kMbI16x16) {
    const int a = NeighbourCodedFlags(s.n.left, true) >> 24 & 1;
    const int b = NeighbourCodedFlags(s.n.top, true) >> 24 & 1;
    if (engine.Decision(s.contexts[kCodedBlockFlag + kCodedFlagOffset[kLumaDc] + a + 2 * b])) {
      mb.codedFlags |= 1u << 24;
      read = ReadBlock<kLumaDc, kField>(engine, s.contexts, [&](int position, int level) {
               mb.lumaDc[position] = static_cast<int16_t>(level);
             }) >= 0;
    }
    read = read && ReadLuma4x4Blocks<kLumaAc, kField>(s, engine);
  } else if (!mb.transform8x8) {
    read = ReadLuma4x4Blocks<kLuma4x4, kField>(s, engine);
  } else {
    // Each 8x8 block counts for the four 4x4 blocks of its quadrant.
    for (unsigned quadrants = mb.cbp & 15u; quadrants != 0; quadrants &= quadrants - 1) {
      const int q = std::countr_zero(quadrants);
      int16_t* block = mb.luma + 64 * q;
      const int count = ReadBlock<kLuma8x8, kField>(
          engine, s.contexts,
          [&](int position, int level) { block[position] = static_cast<int16_t>(level); });
      if (count < 0) return false;
      const auto pair = static_cast<uint16_t>(count * 0x0101);
      uint8_t* first = mb.totalCoeff + kQuadrantOrigin[q];
      std::memcpy(first, &pair, sizeof(pair));
      std::memcpy(first + 4, &pair, sizeof(pair));
    }
    mb.codedFlags |= kQuadrantBlocks[mb.cbp & 15];
  }
  return read;
}

template <bool kField>
ZORIK_ALWAYS_INLINE bool ReadChromaResidual(CabacState& s, CabacEngine& engine) {
  Macroblock& mb = s.mb;
  const int chromaCbp = mb.cbp >> 4;
  if (chromaCbp == 0) return true;
  const bool intra = mb.kind != kMbInter;
  const uint32_t left = NeighbourCodedFlags(s.n.left, intra);
  const uint32_t top = NeighbourCodedFlags(s.n.top, intra);
  bool read = true;
  for (int c = 0; c < 2 && read; ++c) {
    const int a = left >> (25 + c) & 1, b = top >> (25 + c) & 1;
    if (!engine.Decision(s.contexts[kCodedBlockFlag + kCodedFlagOffset[kChromaDc] + a + 2 * b]))
      continue;
    mb.codedFlags |= 1u << (25 + c);
    int16_t* blocks = mb.chroma[c];
    read = ReadBlock<kChromaDc, kField>(engine, s.contexts, [&](int position, int level) {
             blocks[position] = static_cast<int16_t>(level);
           }) >= 0;
  }
  if (chromaCbp == 2) {
    CabacContext* codedFlag = s.contexts + kCodedBlockFlag + kCodedFlagOffset[kChromaAc];
    for (int c = 0; c < 2 && read; ++c) {
      const int base = 16 + 4 * c;
      for (int k = 0; k < 4; ++k) {
        const int bx = k & 1, by = k >> 1;
        const int a = (bx > 0 ? mb.codedFlags >> (base + k - 1) : left >> (base + 2 * by + 1)) & 1;
        const int b = (by > 0 ? mb.codedFlags >> (base + k - 2) : top >> (base + 2 + bx)) & 1;
        if (!engine.Decision(codedFlag[a + 2 * b])) continue;
        mb.codedFlags |= 1u << (base + k);
        int16_t* block = mb.chroma[c] + 16 * k;
        uint8_t syndrome = 0;
        const int count =
            ReadBlock<kChromaAc, kField>(engine, s.contexts, [&](int position, int level) {
              block[position] = static_cast<int16_t>(level);
              if (level & 1) syndrome ^= SyndromeTerm(position);
            });
        if (count < 0) {
          read = false;
          break;
        }
        mb.totalCoeff[base + k] = static_cast<uint8_t>(count);
        mb.syndromes[4 * c + k] = syndrome;
      }
    }
  }
  return read;
}

// The residual of a frame's or a field's macroblock, in one call with the engine in a local: the
// two read their scans and contexts as constants.
template <bool kField>
bool ReadResidualOf(CabacState& s) {
  CabacEngine engine = s.engine;
  const bool read = ReadLumaResidual<kField>(s, engine) && ReadChromaResidual<kField>(s, engine);
  s.engine = engine;
  return read;
}

bool ReadResidual(CabacState& s) {
  return s.ctx.Field() ? ReadResidualOf<true>(s) : ReadResidualOf<false>(s);
}

// The intra mb_type (Table 9-36): a bin for I_NxN, the terminating bin for I_PCM, then the luma
// pattern, the chroma pattern in one or two bins and two bins of the mode. In P and B slices it
// is the suffix after the intra prefix, with contexts of its own.
ZORIK_ALWAYS_INLINE int H264Cabac_DecodeMbTypeI(CabacState& s, CabacEngine& engine) {
  // By slice type: the first bin's context, then those of the five bins that follow it.
  static constexpr uint8_t kContexts[3][6] = {{kMbTypePIntra, 18, 19, 19, 20, 20},  // P
                                              {kMbTypeBIntra, 33, 34, 34, 35, 35},  // B
                                              {kMbTypeI, 6, 7, 8, 9, 10}};          // I
  const SliceType type = s.ctx.header.type;
  const uint8_t* contexts = kContexts[static_cast<int>(type)];
  int first = contexts[0];
  if (type == SliceType::kI) {
    const auto term = [](const H264MbInfo* r) {
      return r && r->kind != kMbI4x4 && r->kind != kMbI8x8 ? 1 : 0;
    };
    first += term(s.n.left) + term(s.n.top);
  }
  if (!Bin(engine, s, first)) return 0;
  if (engine.Terminate()) return 25;
  const int luma = Bin(engine, s, contexts[1]);
  int chroma = Bin(engine, s, contexts[2]);
  if (chroma) chroma += Bin(engine, s, contexts[3]);
  int mode = Bin(engine, s, contexts[4]) << 1;
  mode |= Bin(engine, s, contexts[5]);
  return 1 + mode + 4 * chroma + 12 * luma;
}

// mb_type of a P slice (Table 9-37): the entry of kPTypes, or -1 for the prefix of an intra type.
ZORIK_ALWAYS_INLINE int DecodeMbTypeP(CabacState& s, CabacEngine& engine) {
  if (Bin(engine, s, kMbTypeP)) return -1;
  if (!Bin(engine, s, kMbTypeP + 1)) return Bin(engine, s, kMbTypeP + 2) ? 3 : 0;
  return Bin(engine, s, kMbTypeP + 3) ? 1 : 2;
}

// mb_type of a B slice (Table 9-37): 0 to 22, or -1 for the prefix of an intra type.
ZORIK_ALWAYS_INLINE int H264Cabac_DecodeMbTypeB(CabacState& s, CabacEngine& engine) {
  const auto directTerm = [](const H264MbInfo* r) { return r && !r->directMb ? 1 : 0; };
  if (!Bin(engine, s, kMbTypeB + directTerm(s.n.left) + directTerm(s.n.top))) return 0;
  if (!Bin(engine, s, kMbTypeB + 3)) return 1 + Bin(engine, s, kMbTypeB + 5);
  int bits = Bin(engine, s, kMbTypeB + 4) << 3;
  bits |= Bin(engine, s, kMbTypeB + 5) << 2;
  bits |= Bin(engine, s, kMbTypeB + 5) << 1;
  bits |= Bin(engine, s, kMbTypeB + 5);
  if (bits < 8) return bits + 3;
  if (bits == 13) return -1;
  if (bits == 14) return 11;
  if (bits == 15) return 22;
  return ((bits << 1) | Bin(engine, s, kMbTypeB + 5)) - 4;
}

struct CabacMotionReader {
  CabacState& s;
  const MbMotion& own;  // the macroblock's motion so far

  bool SubType(bool isB, uint8_t& type) {
    CabacEngine engine = s.engine;
    const auto bin = [&](int ctxIdx) { return Bin(engine, s, ctxIdx); };
    if (!isB) {
      if (bin(kSubTypeP)) {
        type = 0;
      } else if (!bin(kSubTypeP + 1)) {
        type = 1;
      } else {
        type = bin(kSubTypeP + 2) ? 2 : 3;
      }
      s.engine = engine;
      return true;
    }
    if (!bin(kSubTypeB)) {
      type = 0;
    } else if (!bin(kSubTypeB + 1)) {
      type = static_cast<uint8_t>(1 + bin(kSubTypeB + 3));
    } else if (bin(kSubTypeB + 2)) {
      if (bin(kSubTypeB + 3)) {
        type = static_cast<uint8_t>(11 + bin(kSubTypeB + 3));
      } else {
        int bits = bin(kSubTypeB + 3) << 1;
        bits |= bin(kSubTypeB + 3);
        type = static_cast<uint8_t>(7 + bits);
      }
    } else {
      int bits = bin(kSubTypeB + 3) << 1;
      bits |= bin(kSubTypeB + 3);
      type = static_cast<uint8_t>(3 + bits);
    }
    s.engine = engine;
    return true;
  }

  // Whether the neighbouring block's ref_idx counts for the context (9.3.3.1.1.6).
  ZORIK_ALWAYS_INLINE int RefTerm(int list, int bx, int by) const {
    const H264MbInfo* record = nullptr;
    const MbMotion* motion = nullptr;
    int x = bx, y = by;
    if (bx < 0) {
      record = s.n.left;
      motion = s.n.leftMotion;
      x = 3;
    } else if (by < 0) {
      record = s.n.top;
      motion = s.n.topMotion;
      y = 3;
    } else {
      const int q = 2 * (y >> 1) + (x >> 1);
      if (s.mb.directQuadrants >> q & 1) return 0;
      return own.refIdx[list][q] > 0 ? 1 : 0;
    }
    if (!record || record->kind == kMbSkip || IsIntraKind(record->kind)) return 0;
    const int q = 2 * (y >> 1) + (x >> 1);
    if (record->directQuadrants >> q & 1) return 0;
    return motion->refIdx[list][q] > 0 ? 1 : 0;
  }

  ZORIK_ALWAYS_INLINE bool RefIdx(int list, int bx, int by, int8_t& refIdx) {
    const auto size = static_cast<int>(s.ctx.header.numRefIdxActive[list]);
    if (size <= 1) {
      refIdx = 0;
      return true;
    }
    CabacEngine engine = s.engine;
    int value = 0;
    int ctxIdx = kRefIdx + RefTerm(list, bx - 1, by) + 2 * RefTerm(list, bx, by - 1);
    while (Bin(engine, s, ctxIdx)) {
      if (++value >= size) return false;
      ctxIdx = kRefIdx + (value == 1 ? 4 : 5);
    }
    s.engine = engine;
    refIdx = static_cast<int8_t>(value);
    return true;
  }

  // The absolute mvd pair of the block left of (bx, by) and of the one above it, zeros for none.
  ZORIK_ALWAYS_INLINE const uint8_t* LeftMvd(int list, int bx, int by) const {
    static constexpr uint8_t kNone[2] = {0, 0};
    if (bx > 0) return s.mb.mvd[list][4 * by + bx - 1];
    return s.n.left ? s.n.left->mvd[list][4 * by + 3] : kNone;
  }
  ZORIK_ALWAYS_INLINE const uint8_t* TopMvd(int list, int bx, int by) const {
    static constexpr uint8_t kNone[2] = {0, 0};
    if (by > 0) return s.mb.mvd[list][4 * (by - 1) + bx];
    return s.n.top ? s.n.top->mvd[list][12 + bx] : kNone;
  }

  ZORIK_ALWAYS_INLINE bool Mvd(int list, int bx, int by, int width, int height, int16_t (&mvd)[2]) {
    CabacEngine engine = s.engine;
    uint8_t absolute[2];
    const uint8_t* left = LeftMvd(list, bx, by);
    const uint8_t* top = TopMvd(list, bx, by);
    for (int component = 0; component < 2; ++component) {
      CabacContext* contexts = s.contexts + (component == 0 ? kMvdX : kMvdY);
      const int sum = left[component] + top[component];
      int value = 0;
      if (engine.Decision(contexts[sum < 3 ? 0 : sum > 32 ? 2 : 1])) {
        // Prefix bins 1 to 8 take the increments 3, 4, 5 and then 6.
        value = 1;
        if (engine.Decision(contexts[3])) {
          value = 2;
          if (engine.Decision(contexts[4])) {
            value = 3;
            if (engine.Decision(contexts[5])) {
              value = 4;
              while (value < 9 && engine.Decision(contexts[6])) ++value;
            }
          }
        }
        if (value == 9) {
          int suffix = 0;
          if (!ReadExpGolombBypass(engine, 3, suffix)) return false;
          value += suffix;
        }
      }
      absolute[component] = static_cast<uint8_t>(std::min(value, 127));
      if (value != 0) value = engine.BypassSign(value);
      mvd[component] = static_cast<int16_t>(value);
    }
    s.engine = engine;
    FillBlocks<sizeof(absolute)>(s.mb.mvd[list], bx, by, width, height, absolute);
    return true;
  }
};

ZORIK_ALWAYS_INLINE bool ReadTransform8x8Flag(CabacState& s, CabacEngine& engine) {
  const auto term = [](const H264MbInfo* r) { return r && r->transform8x8 ? 1 : 0; };
  return Bin(engine, s, kTransform8x8 + term(s.n.left) + term(s.n.top));
}

// The prediction of an I_NxN or Intra 16x16 macroblock of intra mb_type `mbType`:
// transform_size_8x8_flag and the modes of I_NxN, then intra_chroma_pred_mode.
ZORIK_ALWAYS_INLINE void H264Cabac_DecodeIntraModes(CabacState& s, CabacEngine& engine,
                                                    int mbType) {
  Macroblock& mb = s.mb;
  SetIntraMbType(mb, mbType);
  if (mb.kind == kMbI4x4) {
    if (s.ctx.active.pps->transform8x8Mode && ReadTransform8x8Flag(s, engine)) {
      mb.kind = kMbI8x8;
      mb.transform8x8 = true;
    }
    ReadIntraPredModes(s.ctx, s.n, mb, [&](int predicted) {
      if (Bin(engine, s, kPrevIntraMode)) return predicted;
      int remaining = Bin(engine, s, kRemIntraMode);
      remaining |= Bin(engine, s, kRemIntraMode) << 1;
      remaining |= Bin(engine, s, kRemIntraMode) << 2;
      return remaining < predicted ? remaining : remaining + 1;
    });
  }
  const auto chromaTerm = [](const H264MbInfo* r) {
    return r && IsIntraKind(r->kind) && r->kind != kMbPcm && r->chromaPredMode != 0 ? 1 : 0;
  };
  int chromaMode = 0;
  if (Bin(engine, s, kChromaMode + chromaTerm(s.n.left) + chromaTerm(s.n.top))) {
    chromaMode = 1;
    while (chromaMode < 3 && Bin(engine, s, kChromaMode + 3)) ++chromaMode;
  }
  mb.chromaMode = static_cast<uint8_t>(chromaMode);
}

// pcm_sample_luma and pcm_sample_chroma. After a terminating bin of 1 the engine has read the
// encoder's last bit: the samples start at the next byte, and the engine starts again behind
// them. False when they run past the data.
ZORIK_ALWAYS_INLINE bool H264Cabac_DecodePcm(CabacState& s, CabacEngine& engine) {
  H264ThreadCtx& ctx = s.ctx;
  Macroblock& mb = s.mb;
  mb.kind = kMbPcm;
  ctx.bits.Seek(AlignUp(engine.Position(), 8));
  for (uint8_t& sample : mb.pcm) sample = static_cast<uint8_t>(ctx.bits.Read(8));
  std::fill(std::begin(mb.totalCoeff), std::end(mb.totalCoeff), 16);
  mb.codedFlags = 0x7FFFFFF;
  mb.cbp = 0x2F;
  ctx.prevQpDeltaNonZero = false;
  // The engine's look-ahead may pass the data's end; the samples may not.
  const bool complete = !ctx.bits.Overrun();
  engine.Restart(ctx.bits.Position() / 8);
  return complete;
}

// mb_pred() or sub_mb_pred() of an inter macroblock that is not direct as a whole.
ZORIK_ALWAYS_INLINE bool DecodeMbPred(CabacState& s, CabacEngine& engine, MbMotion& motion,
                                      const InterType& type) {
  s.mb.kind = kMbInter;
  s.mb.partition = type.partition;
  std::memset(s.mb.mvd, 0, sizeof(s.mb.mvd));
  CabacMotionReader reader{s, motion};
  s.engine = engine;
  const bool read = ReadInterMotion(s.ctx, s.mb, s.n, motion, type, false, reader);
  engine = s.engine;
  return read;
}

// coded_block_pattern: four luma bins, then one or two chroma bins (9.3.3.1.1.4).
ZORIK_ALWAYS_INLINE void ReadCodedBlockPattern(CabacState& s, CabacEngine& engine) {
  Macroblock& mb = s.mb;
  // condTermFlag of a luma bin is 1 where the neighbouring 8x8 block has no coefficients; a missing
  // neighbour counts as coded, a skipped one (pattern 0) as not (9.3.3.1.1.4).
  const int left = s.n.left ? s.n.left->cbp : 15, top = s.n.top ? s.n.top->cbp : 15;
  const auto empty = [](int pattern, int b8) { return ~pattern >> b8 & 1; };
  int luma = Bin(engine, s, kCbpLuma + empty(left, 1) + 2 * empty(top, 2));
  luma |= Bin(engine, s, kCbpLuma + empty(luma, 0) + 2 * empty(top, 3)) << 1;
  luma |= Bin(engine, s, kCbpLuma + empty(left, 3) + 2 * empty(luma, 0)) << 2;
  luma |= Bin(engine, s, kCbpLuma + empty(luma, 2) + 2 * empty(luma, 1)) << 3;
  const auto chromaTerm = [](const H264MbInfo* record, int least) {
    return record && (record->cbp >> 4) >= least ? 1 : 0;
  };
  int chroma = 0;
  if (Bin(engine, s, kCbpChroma + chromaTerm(s.n.left, 1) + 2 * chromaTerm(s.n.top, 1))) {
    chroma =
        1 + Bin(engine, s, kCbpChroma + 4 + chromaTerm(s.n.left, 2) + 2 * chromaTerm(s.n.top, 2));
  }
  mb.cbp = static_cast<uint8_t>(luma | chroma << 4);
}

// mb_qp_delta: unary, with the signs alternating from +1 on (Table 9-3).
ZORIK_ALWAYS_INLINE int DecodeQpDelta(CabacState& s, CabacEngine& engine) {
  int bins = 0;
  if (Bin(engine, s, kQpDelta + (s.ctx.prevQpDeltaNonZero ? 1 : 0))) {
    bins = 1;
    if (Bin(engine, s, kQpDelta + 2)) {
      bins = 2;
      while (bins < 103 && Bin(engine, s, kQpDelta + 3)) ++bins;
    }
  }
  const int delta = bins & 1 ? (bins + 1) / 2 : -(bins / 2);
  s.ctx.prevQpDeltaNonZero = delta != 0;
  return delta;
}

// macroblock_layer() of 7.3.5 after mb_skip_flag.
ZORIK_ALWAYS_INLINE bool H264Cabac_DecodeMacroblockLayer(CabacState& s, CabacEngine& engine,
                                                         MbMotion& motion) {
  H264ThreadCtx& ctx = s.ctx;
  Macroblock& mb = s.mb;
  const SliceType sliceType = ctx.header.type;
  bool intra = sliceType == SliceType::kI;
  if (sliceType == SliceType::kP) {
    const int type = DecodeMbTypeP(s, engine);
    if (type >= 0 && !DecodeMbPred(s, engine, motion, kPTypes[type])) return false;
    intra = type < 0;
  } else if (sliceType == SliceType::kB) {
    const int type = H264Cabac_DecodeMbTypeB(s, engine);
    if (type == 0) {
      mb.kind = kMbInter;
      PredictWholeDirect(ctx, mb, s.n, motion);
    } else if (type > 0 && !DecodeMbPred(s, engine, motion, kBTypes[type])) {
      return false;
    }
    intra = type < 0;
  }
  if (intra) {
    const int mbType = H264Cabac_DecodeMbTypeI(s, engine);
    motion.intra = 1;
    if (mbType == 25) return H264Cabac_DecodePcm(s, engine);
    H264Cabac_DecodeIntraModes(s, engine, mbType);
  }
  if (mb.kind != kMbI16x16) {
    ReadCodedBlockPattern(s, engine);
    if (MayUse8x8Transform(ctx, mb)) mb.transform8x8 = ReadTransform8x8Flag(s, engine);
  }
  if (mb.cbp == 0 && mb.kind != kMbI16x16) {
    ctx.prevQpDeltaNonZero = false;
    return true;
  }
  AddQpDelta(mb, DecodeQpDelta(s, engine));
  s.engine = engine;
  const bool read = ReadResidual(s);
  engine = s.engine;
  return read;
}

// mb_skip_flag: its context counts the neighbours that are not skipped.
ZORIK_ALWAYS_INLINE bool DecodeSkipFlag(H264ThreadCtx& ctx, const Neighbours& n,
                                        CabacEngine& engine) {
  const auto term = [](const H264MbInfo* r) { return r && r->kind != kMbSkip ? 1 : 0; };
  const int base = ctx.header.type == SliceType::kB ? kSkipB : kSkipP;
  return engine.Decision(ctx.contexts[base + term(n.left) + term(n.top)]);
}

}  // namespace

bool H264Dec_DecodeMbCabac(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n,
                           MbMotion& motion) {
  CabacEngine engine = ctx.cabac.engine;
  BeginMacroblock(mb, motion);
  bool parsed = true;
  if (ctx.header.type != SliceType::kI && DecodeSkipFlag(ctx, n, engine)) {
    ctx.prevQpDeltaNonZero = false;
    PredictSkippedMotion(ctx, mb, n, motion);
  } else {
    // The state's engine is set wherever a call decodes with it.
    CabacState s{ctx, mb, n, {}, ctx.contexts};
    parsed = H264Cabac_DecodeMacroblockLayer(s, engine, motion);
  }
  ctx.cabac.engine = engine;
  return parsed;
}

}  // namespace zorik::h264
