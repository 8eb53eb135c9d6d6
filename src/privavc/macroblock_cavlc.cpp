// The macroblock layer of the CAVLC syntax (H.264 7.3.5 for one slice, one reference and 16x16
// vectors), and the parts of it that the run-level syntax shares.
#include <algorithm>

#include "common/cavlc_tables.h"
#include "privavc/context.h"
#include "privavc/tables.h"

namespace zorik::privavc {
namespace {

constexpr uint32_t kMaxIntraMbType = 24;  // 25 is I_PCM
constexpr uint32_t kFirstIntraMbTypeP = 6;
constexpr uint32_t kFirstIntraMbTypeB = 23;
constexpr uint32_t kLastBMbType16x16 = 3;
constexpr int kDcPredMode = 2;

// Intra 16x16 prediction mode (mb_type - 1) % 4 of H.264 Table 7-11 as internal mode: H.264
// vertical, horizontal, DC and plane become 2, 1, 0 and 3.
constexpr int kIntra16x16Modes[4] = {2, 1, 0, 3};
constexpr int kIntra16x16Cbp[6] = {0, 16, 32, 15, 31, 47};

bool PrivAvcDec_MapIntraMbType(PrivAvcDecContext& c, uint32_t value) {
  if (value > kMaxIntraMbType) return false;
  c.predDir = -1;
  if (value == 0) {
    c.curMbRecord->kind = kMbIntraNxN;
    return true;
  }
  c.curMbRecord->kind = kMbIntra16x16;
  c.intra16x16Mode = kIntra16x16Modes[(value - 1) % 4];
  c.cbp = kIntra16x16Cbp[(value - 1) / 4];
  return true;
}

// H.264 8.3.1.1, with the neighbours' modes in the picture's mode array.
bool PrivAvcDec_ReadIntra4x4Modes(PrivAvcDecContext& c) {
  const int stride = c.codedWidth / 4;
  int8_t* modes = c.intraModes + (c.mbY / 4) * stride + c.mbX / 4;
  int8_t grid[5][5];  // row 0 above, column 0 left; -1 outside the picture
  for (int i = 0; i < 4; ++i) {
    grid[0][i + 1] = c.mbRow > 0 ? modes[-stride + i] : -1;
    grid[i + 1][0] = c.mbCol > 0 ? modes[i * stride - 1] : -1;
  }
  for (int n = 0; n < 16; ++n) {
    // The H.264 block scan: the four 8x8 quadrants, each in raster order.
    const int x = (n >> 2 & 1) * 2 + (n & 1), y = (n >> 3) * 2 + (n >> 1 & 1);
    const int left = grid[y + 1][x], top = grid[y][x + 1];
    const int predicted = left < 0 || top < 0 ? kDcPredMode : std::min(left, top);
    int mode = predicted;
    if (!c.bits.ReadFlag()) {
      const int rem = static_cast<int>(c.bits.Read(3));
      mode = rem < predicted ? rem : rem + 1;
    }
    grid[y + 1][x + 1] = static_cast<int8_t>(mode);
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) modes[y * stride + x] = grid[y + 1][x + 1];
  }
  return true;
}

void SetDcModes(PrivAvcDecContext& c) {
  const int stride = c.codedWidth / 4;
  int8_t* modes = c.intraModes + (c.mbY / 4) * stride + c.mbX / 4;
  for (int y = 0; y < 4; ++y) std::fill_n(modes + y * stride, 4, kDcPredMode);
}

}  // namespace

// Codes of more than 31 leading zeros have no value and fail.
int PrivAvcDec_ReadCbp(BitReader& bits, bool intra) {
  uint32_t code;
  if (!bits.ReadUe(code, /*max=*/47)) return -1;
  return kCodedBlockPatternFromCode[code][intra ? 0 : 1];
}

bool PrivAvcDec_ReadSkipRun(PrivAvcDecContext& c, uint32_t& raw) {
  if (c.picType == kPicI) return c.bits.ReadUe(raw, BitReader::kMaxUe);
  if (c.skipRun == -1) {
    uint32_t run;
    if (!c.bits.ReadUe(run, BitReader::kMaxUe)) return false;
    // A run read past the end of the data is no run.
    if (c.bits.Position() / 8 > c.bits.Size()) return false;
    c.skipRun = run;
  }
  raw = 0;
  if (c.skipRun == 0) {
    if (!c.bits.ReadUe(raw, BitReader::kMaxUe)) return false;
    if (c.picType == kPicP) ++raw;
  }
  --c.skipRun;
  return true;
}

bool PrivAvcDec_MapMbType(PrivAvcDecContext& c, uint32_t raw) {
  PrivAvcMbRecord& record = *c.curMbRecord;
  switch (c.picType) {
    case kPicI:
      return PrivAvcDec_MapIntraMbType(c, raw);
    case kPicP:
      if (raw >= kFirstIntraMbTypeP) return PrivAvcDec_MapIntraMbType(c, raw - kFirstIntraMbTypeP);
      record.kind = static_cast<uint16_t>(raw);
      c.predDir = 0;
      return true;
    default:
      if (raw >= kFirstIntraMbTypeB) return PrivAvcDec_MapIntraMbType(c, raw - kFirstIntraMbTypeB);
      if (raw > kLastBMbType16x16) return false;  // 16x8, 8x16 and 8x8 partitions
      record.kind = raw == 0 ? kMbSkipOrDirect : kMbInter;
      c.predDir = raw == 0 ? 2 : static_cast<int>(raw) - 1;
      return true;
  }
}

MbParse PrivAvcDec_ParseMacroblockCavlc(PrivAvcDecContext& c) {
  PrivAvcMbRecord& record = *c.curMbRecord;
  c.cbp = 0;
  record = {};
  uint32_t raw;
  if (!PrivAvcDec_ReadSkipRun(c, raw)) return MbParse::kError;
  // This syntax has no 8x8 transform.
  if (!PrivAvcDec_MapMbType(c, raw) || (c.frameFlags & kFlagTransform8x8)) return MbParse::kError;
  const uint16_t kind = record.kind;
  if (!IsIntra(kind) && !PrivAvcDec_DeriveMotion(c)) return MbParse::kError;
  if (kind == kMbIntraNxN) {
    if (!PrivAvcDec_ReadIntra4x4Modes(c)) return MbParse::kError;
  } else {
    SetDcModes(c);
  }
  if (IsIntra(kind)) {
    uint32_t chromaMode;
    if (!c.bits.ReadUe(chromaMode, /*max=*/3)) return MbParse::kError;
    c.chromaPredMode = static_cast<int>(chromaMode);
  }
  if (kind == kMbSkipOrDirect) {
    if (c.picType == kPicP) return MbParse::kPSkip;
    if (c.skipRun >= 0) return MbParse::kBSkip;
  }
  if (kind != kMbIntra16x16) {
    c.cbp = PrivAvcDec_ReadCbp(c.bits, kind == kMbIntraNxN);
    if (c.cbp < 0) return MbParse::kError;
    if (c.cbp == 0) return MbParse::kCoded;
  }
  int32_t qpDelta;  // mb_qp_delta: the whole picture has one quantiser
  if (!c.bits.ReadSe(qpDelta, BitReader::kMinSe, BitReader::kMaxSe)) return MbParse::kError;
  return PrivAvcDec_ReadResidualCavlc(c) ? MbParse::kCoded : MbParse::kError;
}

}  // namespace zorik::privavc
