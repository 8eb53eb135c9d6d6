// The reference lists of P slices and of the bottom field of an I picture: frames or fields of the
// three picture records, their picture orders, distances and vector scales.
#include "t6/context.h"

namespace zorik::t6 {
namespace {

// Moves to the start of the bottom field's region but leaves out the rows above the picture and
// the side border. Users add these through mbLumaOffset and mbChromaOffset, as
// T6Dec_RebuildUncodedMb does.
T6Planes PlanesOf(const T6DecContext& ctx, const T6PictureRecord& picture, bool bottom) {
  T6Planes planes = picture.layer[ctx.enhancementSlice];
  if (bottom) {
    planes.luma += (ctx.codedHeight / 2 + 2 * kT6FieldRowsAbove) * ctx.lumaStride;
    planes.chroma += (ctx.codedHeight / 4 + kT6FieldRowsAbove) * ctx.lumaStride;
  }
  return planes;
}

struct RefSpec {
  const T6PictureRecord* picture;
  bool bottom;
};

// Lists run from the nearest reference to the farthest. For the top field of frame 10, order 20,
// they are orders 19, 18, 17 and 16; for its bottom field, order 21, they are 20, 19, 18 and 17.
// In fieldState bit 0 marks a used top field and bit 1 a bottom one.
void T6Dec_SetupRefsP(T6DecContext& ctx) {
  T6PictureRecord& p0 = ctx.pictures[0];
  T6PictureRecord& p1 = ctx.pictures[1];
  T6PictureRecord& p2 = ctx.pictures[2];
  RefSpec specs[4];
  int count;
  if (!ctx.fieldPicture) {
    specs[0] = {&p1, false}, specs[1] = {&p2, false};
    count = 2;
    p0.fieldState = 0, p1.fieldState = 3, p2.fieldState = 3;
  } else if (!ctx.bottomField) {
    specs[0] = {&p1, true}, specs[1] = {&p1, false}, specs[2] = {&p2, true},
    specs[3] = {&p2, false};
    count = 4;
    p0.fieldState = 0, p1.fieldState = 3, p2.fieldState = 3;
  } else {
    specs[0] = {&p0, false}, specs[1] = {&p1, true}, specs[2] = {&p1, false},
    specs[3] = {&p2, true};
    count = 4;
    p0.fieldState = 1, p1.fieldState = 3, p2.fieldState = 2;
  }
  for (int k = 0; k < count; ++k) {
    const T6PictureRecord& picture = *specs[k].picture;
    ctx.refs[k] = {PlanesOf(ctx, picture, specs[k].bottom),
                   picture.structure[ctx.enhancementSlice]};
    ctx.refOrder[k] = picture.pictureOrder + specs[k].bottom;
    // Orders are twice an 8-bit frame number and wrap at 512: from order 510 to order 2 the
    // distance is (2 - 510 + 512) % 512 = 4.
    const auto distance = static_cast<int32_t>((ctx.curOrder - ctx.refOrder[k] + 512) % 512);
    ctx.refDistance[k] = distance;
    ctx.refScale[k] = distance ? 512 / distance : 0;
  }
  ctx.refCount = count;
}

}  // namespace

void SetupReferenceList(T6DecContext& ctx, int layer) {
  ctx.pictures[1].fieldState = ctx.pictures[2].fieldState = 0;
  if (ctx.sliceKind == kT6SliceP) {
    T6Dec_SetupRefsP(ctx);
  } else if (ctx.bottomField) {
    ctx.curPicture->fieldState = 1;
    ctx.refs[0] = {PlanesOf(ctx, *ctx.curPicture, false), T6Structure::kField};
    ctx.refOrder[0] = ctx.curPicture->pictureOrder;
    ctx.refDistance[0] = 1;
    ctx.refScale[0] = 512;
    ctx.refCount = 1;
  } else {
    ctx.curPicture->fieldState = 0;
    ctx.refCount = 0;
  }
  for (int r = 0; r < 4; ++r) {
    uint32_t mask = 0xF0;
    // Bit k is set when the product is exactly 512. With distances 1, 2, 3, 4 the scales are 512,
    // 256, 170, 128, so entry 1 gets 0xF2, while entry 2 stays 0xF0 because 3 * 170 is 510.
    for (int k = 0; k < 4; ++k) mask |= (ctx.refDistance[r] * ctx.refScale[k] == 512) << k;
    ctx.unscaledRefs[r] = static_cast<uint8_t>(mask);
  }
  // PrepareReferences compares these three with later slices of the picture, which reuse this
  // list.
  ctx.refListLayer = layer;
  ctx.refListField = ctx.fieldPicture;
  ctx.refListBottom = ctx.bottomField;
}

}  // namespace zorik::t6
