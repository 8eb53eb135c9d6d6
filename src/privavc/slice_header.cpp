// The slice header of the CAVLC syntax. Without parameter sets its fields have fixed widths.
#include <cstdlib>

#include "privavc/context.h"

namespace zorik::privavc {
namespace {

constexpr int kFrameNumBits = 11;
constexpr int kPicOrderCntLsbBits = 14;
constexpr int kDeblockH264 = 2;

}  // namespace

bool PrivAvcDec_ParseSliceHeader(PrivAvcDecContext& c) {
  BitReader& bits = c.bits;
  const int typeAtEntry = c.picType;
  bits.Skip(1);  // first_mb_in_slice: a slice is always the whole picture
  uint32_t sliceType;
  if (!bits.ReadUe(sliceType, /*max=*/9)) return false;
  if (sliceType > 4) sliceType -= 5;
  if (sliceType > kPicI) return false;
  c.picType = static_cast<int>(sliceType);
  bits.Skip(1);  // pic_parameter_set_id
  const bool idr = bits.Read(kFrameNumBits) == 0 && c.picType == kPicI;
  c.fieldIndex = 0;
  if (c.interlaced && bits.ReadFlag()) c.fieldIndex = bits.Read(1);  // bottom_field_flag
  if (idr) {
    uint32_t idrPicId;
    if (!bits.ReadUe(idrPicId, BitReader::kMaxUe)) return false;
  }
  c.picOrder = static_cast<int>(bits.Read(kPicOrderCntLsbBits) >> 1);
  if (c.fieldIndex == 0 && c.picType != kPicB) {
    if (c.picType == kPicP && c.picOrder < c.refPicOrder) return false;
    c.directTd = c.picOrder - c.refPicOrder;
    c.refPicOrder = c.picOrder;
  }
  if (c.picType == kPicI) {
    c.directTd = 1;
    c.frameFlags |= kFlag6Tap | kFlagH264Quantiser;
    c.deblockMode = kDeblockH264;
  }
  c.chromaFieldOffset = c.interlaced && typeAtEntry == kPicI && c.picType == kPicP ? 2 : 0;
  if (c.picType == kPicB) {
    bits.Skip(1);  // direct_spatial_mv_pred_flag: direct prediction is always temporal
    // H.264 8.4.1.2.3, without clipping tb and td.
    const int td = c.directTd;
    if (td == 0) return false;
    const int tx = (16384 + std::abs(td / 2)) / td;
    const int tb = c.picOrder - c.refPicOrder + td;
    c.directScale = Clip3(-1024, 1023, (tb * tx + 32) >> 6);
  }
  if (c.picType != kPicI) bits.Skip(c.picType == kPicB ? 3 : 2);  // override and reordering
  if (c.picType != kPicB) bits.Skip(idr ? 2 : 1);                 // dec_ref_pic_marking
  int32_t qpDelta;
  if (!bits.ReadSe(qpDelta, BitReader::kMinSe, BitReader::kMaxSe)) return false;
  // Checked against the quantiser's range at picture set-up.
  c.qp = static_cast<int>(Clip3(-1000, 1000, qpDelta)) + 26;
  return true;
}

}  // namespace zorik::privavc
