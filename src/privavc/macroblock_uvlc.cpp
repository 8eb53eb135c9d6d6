// The run-level syntax: every element an Exp-Golomb codeword, the residual as (level, run) pairs
// and the intra modes two at a time through the neighbours' modes.
#include <bit>

#include "privavc/context.h"
#include "privavc/tables.h"

namespace zorik::privavc {
namespace {

constexpr int kMaxPrefixZeros = 31;
constexpr int kDoubleScanQp = 24;  // intra blocks below it use the double scan
constexpr uint32_t kIntraModeCodes = 36;

// One codeword: z zeros, a one and z info bits; its number is 2^z - 1 + info.
struct GolombCode {
  int zeros;
  uint32_t info;
};

bool PrivAvcDec_ReadGolombInfo(BitReader& bits, GolombCode& code) {
  const int zeros = std::countl_zero(bits.Peek(32));
  if (zeros > kMaxPrefixZeros) return false;
  bits.Skip(zeros + 1);
  code = {zeros, zeros > 0 ? bits.Read(zeros) : 0};
  return true;
}

struct Pair {
  int level;
  int run;
};

// The 16-position, 8-position and chroma DC codes: short codes by table, long ones by formula.
enum class RunLevelCode { k16, k8, kDc };

bool ReadPair(BitReader& bits, RunLevelCode kind, Pair& pair) {
  GolombCode code;
  if (!PrivAvcDec_ReadGolombInfo(bits, code)) return false;
  static constexpr int kBase16[16] = {4, 2, 2, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
  static constexpr int kBase8[8] = {9, 3, 1, 1, 1, 0, 0, 0};
  static constexpr int kBaseDc[4] = {2, 1, 0, 0};
  const uint32_t info = code.info;
  const bool negative = info & 1;
  int64_t magnitude;
  switch (kind) {
    case RunLevelCode::k16:
      if (code.zeros < 5) {
        const LevelRun& entry = PrivAvcLevelRunTables.code16[(1u << code.zeros) - 1 + info];
        pair = {entry.level, entry.run};
        return true;
      }
      pair.run = static_cast<int>(info >> 1 & 15);
      magnitude = (info >> 5) + (int64_t{1} << (code.zeros - 5)) + kBase16[pair.run];
      break;
    case RunLevelCode::k8:
      if (code.zeros < 5) {
        const LevelRun& entry = PrivAvcLevelRunTables.code8[(1u << code.zeros) - 1 + info];
        pair = {entry.level, entry.run};
        return true;
      }
      pair.run = static_cast<int>(info >> 1 & 7);
      magnitude = (info >> 4) + (int64_t{1} << (code.zeros - 4)) + kBase8[pair.run] - 1;
      break;
    default:
      if (code.zeros < 3) {
        const LevelRun& entry = PrivAvcLevelRunTables.codeDc[(1u << code.zeros) - 1 + info];
        pair = {entry.level, entry.run};
        return true;
      }
      pair.run = static_cast<int>(info >> 1 & 3);
      magnitude = (info >> 3) + (int64_t{1} << (code.zeros - 3)) + kBaseDc[pair.run];
      break;
  }
  // Below 2^28; coefficients keep the low 16 bits.
  pair.level = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

// One run-level loop: at most `limit` coefficients, positions p = (p + run + 1) & mask. The pair
// read after the last allowed coefficient is dropped. Returns the count, or -1.
int ReadRunLevelLoop(BitReader& bits, RunLevelCode kind, int16_t* coefficients, const uint8_t* scan,
                     int start, int mask, int limit) {
  Pair pair;
  if (!ReadPair(bits, kind, pair)) return -1;
  int position = start, count = 0;
  while (pair.level != 0) {
    position = (pair.run + position + 1) & mask;
    coefficients[scan[position]] = static_cast<int16_t>(pair.level);
    ++count;
    if (!ReadPair(bits, kind, pair)) return -1;
    if (count == limit) break;
  }
  return count;
}

bool PrivAvcDec_ReadLumaResidualUvlc(PrivAvcDecContext& c) {
  PrivAvcMbRecord& record = *c.curMbRecord;
  const bool doubleScan = record.kind == kMbIntraNxN && c.qp < kDoubleScanQp;
  for (int q = 0; q < 4; ++q) {
    if (!(c.cbp >> q & 1)) continue;
    for (int i = 0; i < 4; ++i) {
      const int k = (q / 2) * 8 + (q % 2) * 2 + (i / 2) * 4 + i % 2;
      int16_t* block = c.coefficients + 16 * k;
      int count;
      if (doubleScan) {
        const int first =
            ReadRunLevelLoop(c.bits, RunLevelCode::k8, block, kDoubleScan4x4, -1, 15, 8);
        const int second =
            first < 0 ? -1
                      : ReadRunLevelLoop(c.bits, RunLevelCode::k8, block, kDoubleScan4x4, 7, 15, 8);
        count = second < 0 ? -1 : first + second;
      } else {
        count = ReadRunLevelLoop(c.bits, RunLevelCode::k16, block, kZigZag4x4, -1, 15, 16);
      }
      if (count < 0) return false;
      if (count > 0) record.codedBlocks |= 1 << k;
    }
  }
  return true;
}

bool PrivAvcDec_ReadResidual8x8Uvlc(PrivAvcDecContext& c) {
  PrivAvcMbRecord& record = *c.curMbRecord;
  const bool doubleScan = record.kind == kMbIntraNxN && c.qp < kDoubleScanQp;
  // Run j of an 8x8 block holds its zig-zag positions 4p + j.
  static constexpr auto kRuns = [] {
    std::array<std::array<uint8_t, 16>, 4> runs{};
    for (int j = 0; j < 4; ++j) {
      for (int p = 0; p < 16; ++p) runs[j][p] = kZigZag8x8[4 * p + j];
    }
    return runs;
  }();
  for (int q = 0; q < 4; ++q) {
    if (!(c.cbp >> q & 1)) continue;
    int16_t* block = c.coefficients + 64 * q;
    for (int j = 0; j < 4; ++j) {
      if (doubleScan) {
        if (ReadRunLevelLoop(c.bits, RunLevelCode::k8, block, kDoubleScan8x8[j], -1, 7, 8) < 0 ||
            ReadRunLevelLoop(c.bits, RunLevelCode::k8, block, kDoubleScan8x8[j], 7, 15, 8) < 0) {
          return false;
        }
      } else if (ReadRunLevelLoop(c.bits, RunLevelCode::k16, block, kRuns[j].data(), -1, 15, 16) <
                 0) {
        return false;
      }
    }
    if (!doubleScan) record.codedBlocks |= 0x33 << ((q / 2) * 8 + (q % 2) * 2);
  }
  if (doubleScan) record.codedBlocks = 0;
  return true;
}

bool PrivAvcDec_ReadResidualUvlc(PrivAvcDecContext& c) {
  if (c.cbp & 15) {
    const bool ok = c.frameFlags & kFlagTransform8x8 ? PrivAvcDec_ReadResidual8x8Uvlc(c)
                                                     : PrivAvcDec_ReadLumaResidualUvlc(c);
    if (!ok) return false;
  }
  if (c.cbp < 16) return true;
  static constexpr uint8_t kDcPositions[4] = {0, 16, 32, 48};
  for (int plane = 0; plane < 2; ++plane) {
    if (ReadRunLevelLoop(c.bits, RunLevelCode::kDc, c.coefficients + 256 + 64 * plane, kDcPositions,
                         -1, 3, 4) < 0) {
      return false;
    }
  }
  if (c.cbp < 32) return true;
  for (int i = 0; i < 8; ++i) {
    if (ReadRunLevelLoop(c.bits, RunLevelCode::k16, c.coefficients + 256 + 16 * i, kZigZag4x4, 0,
                         15, 15) < 0) {
      return false;
    }
  }
  if (c.hiddenEnable && c.picType != kPicB) PrivAvcDec_ExtractHiddenBits(c, c.coefficients + 256);
  return true;
}

// A mode of the neighbours' context, each -1..5.
bool ModeFromContext(int top, int left, int rank, int8_t& mode) {
  if (top < -1 || top > 5 || left < -1 || left > 5) return false;
  mode = PrivAvcIntraModeContext[top + 1][left + 1][rank];
  return true;
}

// Modes on a grid of `stride` entries a row, for a macroblock of `size` x `size` blocks; codeword
// i gives the pair of blocks at kPairs[i].
bool PrivAvcDec_ReadIntraModes(PrivAvcDecContext& c, int size) {
  const int stride = c.codedWidth * size / 16;
  const int x0 = c.mbCol * size, y0 = c.mbRow * size;
  int8_t* modes = c.intraModes;
  struct PairPosition {
    int row, column;
  };
  static constexpr PairPosition k4x4Pairs[8] = {{0, 0}, {1, 0}, {0, 2}, {1, 2},
                                                {2, 0}, {3, 0}, {2, 2}, {3, 2}};
  static constexpr PairPosition k8x8Pairs[2] = {{0, 0}, {1, 0}};
  const int pairs = size == 4 ? 8 : 2;
  uint32_t codes[8];
  for (int i = 0; i < pairs; ++i) {
    if (!c.bits.ReadUe(codes[i], kIntraModeCodes - 1)) return false;
  }
  const auto at = [&](int row, int column) -> int {
    const int x = x0 + column, y = y0 + row;
    if (x < 0 || y < 0) return -1;
    return modes[y * stride + x];
  };
  for (int i = 0; i < pairs; ++i) {
    const PairPosition p = size == 4 ? k4x4Pairs[i] : k8x8Pairs[i];
    const RankPair ranks = PrivAvcIntraModePairTable[codes[i]];
    int8_t first, second;
    if (!ModeFromContext(at(p.row - 1, p.column), at(p.row, p.column - 1), ranks.first, first)) {
      return false;
    }
    modes[(y0 + p.row) * stride + x0 + p.column] = first;
    if (!ModeFromContext(at(p.row - 1, p.column + 1), first, ranks.second, second)) return false;
    modes[(y0 + p.row) * stride + x0 + p.column + 1] = second;
  }
  return true;
}

}  // namespace

MbParse PrivAvcDec_ParseMacroblockUvlc(PrivAvcDecContext& c) {
  PrivAvcMbRecord& record = *c.curMbRecord;
  c.cbp = 0;
  record = {};
  uint32_t raw;
  if (!PrivAvcDec_ReadSkipRun(c, raw) || !PrivAvcDec_MapMbType(c, raw)) return MbParse::kError;
  const uint16_t kind = record.kind;
  // Intra 16x16 has no residual form in this syntax.
  if (kind == kMbIntra16x16) return MbParse::kError;
  if (kind == kMbIntraNxN) {
    if (!PrivAvcDec_ReadIntraModes(c, c.frameFlags & kFlagTransform8x8 ? 2 : 4))
      return MbParse::kError;
  } else if (kind != kMbSkipOrDirect) {
    if (!PrivAvcDec_ReadMvd(c)) return MbParse::kError;
  } else if (c.picType == kPicP) {
    c.curPictureSet->mvMarks[c.MbIndex()] = kHasVector;
  } else {
    if (c.directTd == 0) return MbParse::kError;
    PrivAvcDec_DirectVectorsUvlc(c);
  }
  if (kind == kMbSkipOrDirect) {
    if (c.picType == kPicP) return MbParse::kPSkip;
    if (c.skipRun >= 0) return MbParse::kBSkip;
  }
  c.cbp = PrivAvcDec_ReadCbp(c.bits, kind == kMbIntraNxN);
  if (c.cbp < 0) return MbParse::kError;
  if (c.cbp == 0) return MbParse::kCoded;
  int32_t qpDelta;  // mb_qp_delta: the whole picture has one quantiser
  if (!c.bits.ReadSe(qpDelta, BitReader::kMinSe, BitReader::kMaxSe)) return MbParse::kError;
  return PrivAvcDec_ReadResidualUvlc(c) ? MbParse::kCoded : MbParse::kError;
}

}  // namespace zorik::privavc
