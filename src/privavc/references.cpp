// The reference pictures: the store after each I or P picture, with replicated borders.
#include <cstring>

#include "common/plane.h"
#include "privavc/context.h"

namespace zorik::privavc {
namespace {

template <int kBorder>
void CopyPad(const uint8_t* src, uint8_t* padded, int width, int height) {
  const ptrdiff_t stride = width + 2 * kBorder;
  uint8_t* picture = padded + kBorder * stride + kBorder;
  CopyPlane(src, width, picture, stride, width, height);
  ExtendSides<kBorder>(picture, stride, width, height);
  RepeatRow(picture - kBorder, -stride, static_cast<int>(stride), kBorder);
  RepeatRow(picture - kBorder + (height - 1) * stride, stride, static_cast<int>(stride), kBorder);
}

using PaddedCopy = void (*)(const uint8_t* src, uint8_t* padded, int width, int height);
inline constexpr PaddedCopy PrivAvcDec_CopyPadLuma = CopyPad<kLumaBorder>;
inline constexpr PaddedCopy PrivAvcDec_CopyPadChroma = CopyPad<kChromaBorder>;

}  // namespace

void PrivAvcDec_SwapReferenceSets(PrivAvcPictureSet& set) { std::swap(set.refOld, set.refNew); }

void PrivAvcDec_StoreReference(PrivAvcDecContext& c) {
  PrivAvcPictureSet& set = *c.curPictureSet;
  if (!(c.refKeepActive && c.refKeepState != 2)) PrivAvcDec_SwapReferenceSets(set);
  const int w = c.codedWidth, h = c.codedHeight;
  PrivAvcDec_CopyPadLuma(c.planeY, set.refNew.y, w, h);
  PrivAvcDec_CopyPadChroma(c.planeCb, set.refNew.cb, w / 2, h / 2);
  PrivAvcDec_CopyPadChroma(c.planeCr, set.refNew.cr, w / 2, h / 2);
  // A progressive stream's second set is the same set.
  if (!c.interlaced) c.pictureSets[1] = c.pictureSets[0];
}

}  // namespace zorik::privavc
