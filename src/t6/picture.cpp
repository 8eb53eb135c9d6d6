// Replicated borders of decoded pictures and the copy of the current picture to the caller.
#include <cstring>

#include "common/plane.h"
#include "t6/context.h"

namespace zorik::t6 {
namespace {

// Picture size in samples without borders; stride is the width plus the border on both sides, and
// serves luma and chroma alike.
struct Layer {
  int32_t width, height, stride;
};

// Enhancement layers are twice the base size.
Layer LayerOf(const T6DecContext& ctx, bool enhancement) {
  const int shift = enhancement ? 1 : 0;
  const int32_t width = ctx.baseWidth << shift;
  return {width, ctx.baseHeight << shift, width + 2 * kT6LumaBorder};
}

// The first sample of a frame's or a field's luma and chroma within their planes.
uint8_t* LumaOrigin(uint8_t* plane, const Layer& layer, bool field, bool bottom) {
  if (!field) return plane + kT6FrameRowsAbove * layer.stride + kT6LumaBorder;
  // The two fields lie one after the other in the plane, not interleaved. The bottom one comes
  // after the top field's height / 2 rows and the kT6FieldRowsAbove rows kept both above and below
  // them.
  const int32_t rows = kT6FieldRowsAbove + (bottom ? layer.height / 2 + 2 * kT6FieldRowsAbove : 0);
  return plane + rows * layer.stride + kT6LumaBorder;
}

// Chroma has half the rows of luma, so the row counts are halved, but a row holds Cb and Cr
// interleaved and is as wide as a luma row. The stride and the side border therefore stay the
// same.
uint8_t* ChromaOrigin(uint8_t* plane, const Layer& layer, bool field, bool bottom) {
  if (!field) return plane + kT6FrameRowsAbove / 2 * layer.stride + kT6LumaBorder;
  const int32_t rows = kT6FieldRowsAbove / 2 + (bottom ? layer.height / 4 + kT6FieldRowsAbove : 0);
  return plane + rows * layer.stride + kT6LumaBorder;
}

// This has to come before PadTopBottom, which repeats whole rows of stride bytes: the corners get
// their samples from the side borders filled here.
void PadSides(const T6Planes& planes, const Layer& layer, bool field, bool bottom) {
  const int rows = layer.height >> field;
  ExtendSides<kT6LumaBorder>(LumaOrigin(planes.luma, layer, field, bottom), layer.stride,
                             layer.width, rows);
  ExtendSides<kT6LumaBorder, 2>(ChromaOrigin(planes.chroma, layer, field, bottom), layer.stride,
                                layer.width, rows / 2);
}

// Repeats the first and last rows of a frame or field, borders included, above and below it.
void PadTopBottom(const T6Planes& planes, const Layer& layer, bool field, bool bottom) {
  const int32_t s = layer.stride;
  const int lumaRows = layer.height >> field;
  // This is the start of the field's region, not its first sample. The two functions called below
  // add the rows above the picture themselves, so passing LumaOrigin here would count those rows
  // twice.
  const int32_t lumaRegion = bottom ? layer.height / 2 + 2 * kT6FieldRowsAbove : 0;
  const int32_t chromaRegion = bottom ? layer.height / 4 + kT6FieldRowsAbove : 0;
  T6Dec_PadLumaTopBottom(planes.luma + lumaRegion * s, lumaRows, s, field);
  T6Dec_PadChromaTopBottom(planes.chroma + chromaRegion * s, lumaRows / 2, s, field);
}

}  // namespace

void T6Dec_PadLumaTopBottom(uint8_t* plane, int rows, int32_t stride, bool field) {
  // The pointer stays at column 0, left of the first sample, so that the repeated row includes
  // both side borders. A frame starts lower than a field, yet the number of rows repeated is the
  // same for both.
  uint8_t* first = plane + (field ? kT6FieldRowsAbove : kT6FrameRowsAbove) * stride;
  RepeatRow(first, -stride, stride, kT6FieldRowsAbove);
  RepeatRow(first + (rows - 1) * stride, stride, stride, kT6FieldRowsAbove);
}

void T6Dec_PadChromaTopBottom(uint8_t* plane, int rows, int32_t stride, bool field) {
  uint8_t* first = plane + (field ? kT6FieldRowsAbove : kT6FrameRowsAbove) / 2 * stride;
  RepeatRow(first, -stride, stride, kT6FieldRowsAbove / 2);
  RepeatRow(first + (rows - 1) * stride, stride, stride, kT6FieldRowsAbove / 2);
}

// Extends just the sides, for the layer and field now decoded. The rows above and below wait for
// T6Dec_PadReferencePictures, which fills them when a list uses the picture.
void T6Dec_PadDecodedPicture(T6DecContext& ctx) {
  const Layer layer = LayerOf(ctx, ctx.enhancementSlice);
  PadSides(ctx.curPicture->layer[ctx.enhancementSlice], layer, ctx.fieldPicture, ctx.bottomField);
}

// T6Dec_PadReferencePictures passes over base slices of a two-layer stream, so this covers the
// base layer's rows above and below. It does not touch padState.
void PadBaseLayer(T6DecContext& ctx) {
  PadTopBottom(ctx.curPicture->layer[0], LayerOf(ctx, false), ctx.fieldPicture, ctx.bottomField);
}

// Each picture is extended in its own structure, once for each frame or field that a list uses.
void T6Dec_PadReferencePictures(T6DecContext& ctx) {
  if (ctx.sliceKind != kT6SliceP && !ctx.bottomField) return;
  if (ctx.twoLayer && !ctx.enhancementSlice) return;
  const int layerIndex = ctx.enhancementSlice;
  const Layer layer = LayerOf(ctx, layerIndex);
  for (T6PictureRecord& picture : ctx.pictures) {
    const T6Planes& planes = picture.layer[layerIndex];
    // padState is 4 for a picture padded as a frame; as fields, bit 0 stands for the top and bit 1
    // for the bottom. It keeps a picture that stays in the lists from being padded again.
    if (picture.structure[layerIndex] == T6Structure::kFrame) {
      if (picture.fieldState == 3 && picture.padState != 4) {
        PadTopBottom(planes, layer, false, false);
        picture.padState = 4;
      }
    } else if (picture.structure[layerIndex] == T6Structure::kField) {
      for (int field = 0; field < 2; ++field) {
        // While the bottom field of a P picture is decoded, pictures[0] has fieldState 1, so its
        // finished top field is padded and the field in progress is left alone.
        if ((picture.fieldState >> field & 1) && !(picture.padState >> field & 1)) {
          PadTopBottom(planes, layer, true, field);
          picture.padState |= 1u << field;
        }
      }
      // Drops a frame mark of 4 left from before: 4 with both field bits added is 7, which becomes
      // 3.
      picture.padState &= 3;
    }
  }
}

void T6Dec_OutputPicture(T6DecContext& ctx, CodecDecodeIo& io) {
  const bool enhancement = ctx.enhancementSlice;
  const Layer layer = LayerOf(ctx, enhancement);
  // The base layer of a two-layer stream goes out at half the output width and height.
  const bool base = ctx.twoLayer && !enhancement;
  const int w = static_cast<int>(ctx.outWidth) >> base, h = static_cast<int>(ctx.outHeight) >> base;
  if (io.results) io.results[kT6FieldCoded] = ctx.fieldPicture;
  io.outWidth = w;
  io.outHeight = h;
  const T6Planes& planes = ctx.curPicture->layer[enhancement];
  // Fields are written one below the other, not woven together. With h = 1080, the top field fills
  // luma rows 0 to 539 and the bottom field rows 540 to 1079, with 270 chroma rows for each field.
  const int fields = ctx.fieldPicture ? 2 : 1;
  const int lumaRows = h / fields;
  const int cw = w >> 1, chromaRows = ctx.fieldPicture ? h >> 2 : h >> 1;
  for (int field = 0; field < fields; ++field) {
    const bool bottom = field == 1;
    CopyPlane(LumaOrigin(planes.luma, layer, ctx.fieldPicture, bottom), layer.stride,
              io.planes[kPlaneY] + field * lumaRows * w, w, w, lumaRows);
    const uint8_t* chroma = ChromaOrigin(planes.chroma, layer, ctx.fieldPicture, bottom);
    // Counted in samples of one chroma plane. For 1920x1080 the bottom field starts at 960 * 270 =
    // 259200; the interleaved plane holds two bytes per position, hence 2 * offset there.
    const size_t offset = size_t(field) * cw * chromaRows;
    // A stream without chroma gets 128, the neutral value of 8-bit chroma, so the picture shows as
    // grey.
    if (ctx.activeSps->chromaFormat == 0) {
      std::memset(io.planes[kPlaneCb] + offset, 128, size_t(cw) * chromaRows);
      std::memset(io.planes[kPlaneCr] + offset, 128, size_t(cw) * chromaRows);
    } else if (!io.interleaveChroma) {
      ctx.dsp.splitCbCr(chroma, io.planes[kPlaneCb] + offset, io.planes[kPlaneCr] + offset, cw,
                        chromaRows, layer.stride);
    } else {
      CopyPlane(chroma, layer.stride, io.planes[kPlaneCb] + 2 * offset, 2 * cw, 2 * cw, chromaRows);
    }
  }
}

}  // namespace zorik::t6
