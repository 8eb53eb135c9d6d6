/*
 * Builds a progressive frame from two fields, with all its state in memory that the caller owns.
 * The caller asks Deint_GetMemSize for the size, provides the memory, calls Deint_Init once and
 * then Deint_Process for each picture in order. Deint_Process saves the second field's luma in the
 * context, and the next call measures motion against it. The context points into the work memory,
 * so that memory must outlive it.
 */
#include "front/deinterlace/deinterlacer.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "common/arithmetic.h"

namespace zorik::front {
namespace {

constexpr uint32_t kContextSpace = 64;
// The saved field starts kContextSpace bytes after the context, so a larger context would be
// overwritten by it.
static_assert(sizeof(DeintContext) <= kContextSpace);

// The 1088 bytes cover the context's 64 and the up to 63 lost to alignment. For 720 x 576 this
// gives 720 * 2 * 288 + 1088 = 415808. The 64-bit product lets callers detect sizes beyond 32
// bits.
constexpr uint64_t MemorySize(uint32_t width, uint32_t height) {
  return uint64_t{width} * 2 * (height / 2) + 1088;
}

struct Plane {
  uint8_t* origin;
  ptrdiff_t pitch;
  uint8_t* Line(uint32_t line) const { return origin + line * pitch; }
};

struct Field {
  const uint8_t* origin;
  ptrdiff_t pitch;
  const uint8_t* Line(uint32_t line) const { return origin + line * pitch; }
};

void CopyLine(const uint8_t* src, uint8_t* dst, uint32_t width) { std::memcpy(dst, src, width); }

// Rows that the fields do not cover (the last of an odd count) repeat the row above.
void FillRowsBelow(const Plane& plane, uint32_t width, uint32_t filled, uint32_t rows) {
  // Each filled row is the source of the next one. With nothing filled there is no row above, and
  // `row > 0` ends the loop at once.
  for (uint32_t row = filled; row < rows && row > 0; ++row) {
    CopyLine(plane.Line(row - 1), plane.Line(row), width);
  }
}

// The first field's lines go unchanged to the even rows. The second field's first and last lines
// are copied too, because the filter needs a neighbour on both sides. With 240 field lines, rows 1
// and 479 are copies and rows 3 to 477 are filtered.
void MotionAdaptiveLuma(const DeintContext& context, Field a, Field b, const Plane& d,
                        uint32_t fieldLines) {
  const uint32_t width = context.width;
  const Field p{context.previous, static_cast<ptrdiff_t>(width)};
  CopyLine(a.Line(0), d.Line(0), width);
  CopyLine(b.Line(0), d.Line(1), width);
  for (uint32_t k = 1; k < fieldLines; ++k) CopyLine(a.Line(k), d.Line(2 * k), width);
  CopyLine(b.Line(fieldLines - 1), d.Line(2 * fieldLines - 1), width);
  const MotionAdaptiveLineFn filter =
      context.strength == 2 ? context.kernels.motionAdaptiveS2 : context.kernels.motionAdaptive;
  // Strengths 2 to 6 become shifts 0 to 4; Deint_Process has refused others before this runs.
  const int shift = static_cast<int>(context.strength) - 2;
  for (uint32_t j = 0; j + 2 < fieldLines; ++j) {
    // Row 2j + 3 belongs to line j + 1 of the second field and lies between lines j + 1 and j + 2
    // of the first.
    const MotionLines lines{a.Line(j + 1), a.Line(j + 2), b.Line(j),     b.Line(j + 1),
                            b.Line(j + 2), p.Line(j),     p.Line(j + 1), p.Line(j + 2)};
    filter(lines, d.Line(2 * j + 3), static_cast<int>(width), shift);
  }
}

}  // namespace

CodecResult Deint_GetMemSize(DeintParams* params) {
  if (!params) return CODEC_E_NULL_POINTER;
  const uint64_t size = MemorySize(params->width, params->height);
  if (size > UINT32_MAX) return CODEC_E_MEMORY;
  params->size = static_cast<uint32_t>(size);
  return CODEC_OK;
}

CodecResult Deint_Init(DeintParams* params, DeintContext** context) {
  if (!params || !context || !params->memory) return CODEC_E_NULL_POINTER;
  // The line kernels may work on 16 samples at a time without handling a remainder, hence the rule
  // for the width.
  if (params->height < kDeintMinHeight || params->width < kDeintMinWidth ||
      params->width % 16 != 0 || params->size < MemorySize(params->width, params->height)) {
    return CODEC_E_MEMORY;
  }
  const auto base = reinterpret_cast<uintptr_t>(params->memory);
  // Moves up to the next multiple of 64: an address 16 past one moves by 48. The saved field, 64
  // bytes further on, is then aligned as well.
  auto* place = static_cast<uint8_t*>(params->memory) + (AlignUp<uintptr_t>(base, 64) - base);
  *context = new (place) DeintContext{
      .mode = DeintMode::kMotionAdaptive,
      .strength = 0,
      .width = params->width,
      .height = params->height,
      .chromaWidth = params->width / 2,
      .firstFrame = 1,
      .previous = place + kContextSpace,
      .kernels = MakeDeintKernels(GetCpuFeatures()),
  };
  return CODEC_OK;
}

CodecResult Deint_Process(DeintContext* context, const DeintFrameDesc* desc) {
  if (!context || !desc) return CODEC_E_NULL_POINTER;
  for (int i = 0; i < kPlanesPerPicture; ++i) {
    if (!desc->first[i] || !desc->second[i] || !desc->destination[i]) return CODEC_E_NULL_POINTER;
  }
  // Twice the width is the pitch of fields whose lines alternate in one picture.
  if (desc->fieldLumaPitch > 2 * context->width) return CODEC_E_PARAM;
  context->mode = desc->mode;
  context->strength = desc->strength;
  if (desc->mode == DeintMode::kMotionAdaptive && (desc->strength < 2 || desc->strength > 6)) {
    return CODEC_E_PARAM;
  }
  if (desc->mode != DeintMode::kMotionAdaptive && desc->mode != DeintMode::kFieldInterpolation) {
    return CODEC_E_STREAM;
  }

  // An odd last line and the chroma rows below the fields' reach repeat the row above.
  const uint32_t height = context->height, fieldLines = height / 2;
  const Field a{desc->first[0], desc->fieldLumaPitch}, b{desc->second[0], desc->fieldLumaPitch};
  const Plane luma{desc->destination[0], desc->destinationLumaPitch};
  // The first picture has no saved field to compare with, so it is interpolated whatever the mode.
  if (desc->mode == DeintMode::kMotionAdaptive && !context->firstFrame) {
    MotionAdaptiveLuma(*context, a, b, luma, fieldLines);
  } else {
    context->kernels.interpolate(a.origin, b.origin, luma.origin, context->width, height, a.pitch,
                                 luma.pitch, DeintKeep::kFirstField);
  }
  FillRowsBelow(luma, context->width, 2 * fieldLines, height);
  // Must follow the filter, which still reads the previous picture's field here. It runs in both
  // modes, so a later switch to motion-adaptive finds the latest field.
  for (uint32_t line = 0; line < fieldLines; ++line) {
    CopyLine(b.Line(line), context->previous + line * context->width, context->width);
  }

  // Each field has half of the chroma rows: at height 486, 121 lines per field fill 242 of 243
  // rows, and the last is repeated.
  const uint32_t chromaLines = height / 4, chromaRows = height / 2;
  for (int i = 1; i < kPlanesPerPicture; ++i) {
    const Field first{desc->first[i], desc->fieldChromaPitch};
    const Field second{desc->second[i], desc->fieldChromaPitch};
    const Plane chroma{desc->destination[i], desc->destinationChromaPitch};
    // Without weaving, each line of the first field is written twice and the second field's chroma
    // is not used.
    const bool weave = desc->mode == DeintMode::kFieldInterpolation;
    for (uint32_t line = 0; line < chromaLines; ++line) {
      CopyLine(first.Line(line), chroma.Line(2 * line), context->chromaWidth);
      CopyLine((weave ? second : first).Line(line), chroma.Line(2 * line + 1),
               context->chromaWidth);
    }
    FillRowsBelow(chroma, context->chromaWidth, 2 * chromaLines, chromaRows);
  }
  context->firstFrame = 0;
  return CODEC_OK;
}

}  // namespace zorik::front
