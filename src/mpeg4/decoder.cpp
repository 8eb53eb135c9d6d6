// The MPEG-4 core's interface, memory plan and chunk loop.
#include "mpeg4/decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/arena.h"
#include "common/byte_stream.h"
#include "common/hidden_data.h"
#include "common/plane.h"
#include "mpeg4/context.h"
#include "mpeg4/tables.h"

namespace zorik {

using namespace mpeg4;

namespace {

// Larger sides would need 14-bit headers.
constexpr uint32_t kMaxSide = 8191;

// The values are the low nine bits of a four-byte start code, as Mpeg4Dec_DecodeVops masks them:
// the bytes 00 00 01 B6 give 0x1B6.
enum StartCode : uint32_t {
  kVideoObjectLayerFirst = 0x120,
  kVideoObjectLayerLast = 0x12F,
  kVisualObjectSequence = 0x1B0,
  kGroupOfVop = 0x1B3,
  kVisualObject = 0x1B5,
  kVop = 0x1B6,
};

// Derives each size from the created width and height. For 100x50 the coded size is 112x64, which
// is 7x4 or 28 macroblocks, and the luma stride is 144.
Geometry MakeGeometry(uint32_t width, uint32_t height) {
  Geometry size{};
  size.width = static_cast<int>(width);
  size.height = static_cast<int>(height);
  size.codedWidth = AlignUp(size.width, 16);
  size.codedHeight = AlignUp(size.height, 16);
  size.mbWidth = size.codedWidth / 16;
  size.mbHeight = size.codedHeight / 16;
  size.mbCount = size.mbWidth * size.mbHeight;
  // Enough bits for the highest macroblock index: 28 macroblocks have 27 as the highest, so 5
  // bits. A single macroblock gives 0.
  size.macroblockNumberBits = std::bit_width(static_cast<uint32_t>(size.mbCount - 1));
  // Both side borders are part of the stride. Half of it is exactly the chroma width plus two
  // chroma borders, which LayOutFrame relies on.
  size.lumaStride = size.codedWidth + 2 * kLumaBorder;
  return size;
}

void LayOutFrame(Arena& arena, const Geometry& size, Frame& frame) {
  const ptrdiff_t stride = size.lumaStride, chromaStride = stride / 2;
  auto* luma = arena.Take<uint8_t>(stride * (size.codedHeight + 2 * kLumaBorder));
  // The pointer skips the top border rows and the left border, so negative offsets of up to a
  // border reach valid memory. A null from the arena stays null.
  frame.plane[kPlaneY] = luma ? luma + kLumaBorder * stride + kLumaBorder : nullptr;
  for (int c = kPlaneCb; c <= kPlaneCr; ++c) {
    auto* chroma = arena.Take<uint8_t>(chromaStride * (size.codedHeight / 2 + 2 * kChromaBorder));
    frame.plane[c] = chroma ? chroma + kChromaBorder * chromaStride + kChromaBorder : nullptr;
  }
}

// Measures (counting arena) or carves the whole core.
Mpeg4DecContext* LayOut(Arena& arena, const Geometry& size) {
  // Stands in for the context when the arena returns no memory, so measuring and carving make the
  // same requests in the same order. A buffer added below is thereby counted too.
  Mpeg4DecContext counted{};
  auto* place = arena.Create<Mpeg4DecContext>();
  Mpeg4DecContext& ctx = place ? *place : counted;
  ctx.size = size;
  LayOutFrame(arena, size, ctx.current);
  LayOutFrame(arena, size, ctx.refNewest);
  LayOutFrame(arena, size, ctx.refOlder);
  ctx.edge = arena.Take<uint8_t>(18 * size.lumaStride);
  ctx.scratch = arena.Take<uint8_t>(18 * size.lumaStride);
  ctx.mbInfoCurrent = arena.Take<Mpeg4MbInfo>(size.mbCount);
  ctx.mbInfoReference = arena.Take<Mpeg4MbInfo>(size.mbCount);
  ctx.mvCurrent = arena.Take<MbVectors>(size.mbCount);
  ctx.mvReference = arena.Take<MbVectors>(size.mbCount);
  ctx.fieldPrediction = arena.Take<uint8_t>(size.mbCount);
  // Two rows of records suffice because the rows are used by the parity of the macroblock row.
  for (auto& row : ctx.dcAc) row = arena.Take<DcAcRecord[6]>(size.mbWidth);
  ctx.coef = arena.Take<int16_t>(6 * 64);
  // One byte for every four macroblocks: 396 of them give 99. The buffer itself is never smaller
  // than the block head, since Mpeg4Dec_GetHiddenData points just past that head.
  ctx.hidden.capacity = static_cast<uint32_t>(size.mbCount) / 4;
  ctx.hidden.buffer =
      arena.Take<uint8_t>(std::max(ctx.hidden.capacity, HiddenDataBlock::kHeadSize));
  return place;
}

// A zero side is refused here, so mbCount is at least 1 and mbCount - 1 in MakeGeometry cannot go
// negative.
bool SizeIsValid(const CodecCreateParams& params) {
  return params.width > 0 && params.height > 0 && params.width <= kMaxSide &&
         params.height <= kMaxSide;
}

// Sets values that hold until a layer header replaces them. The matrices matter beyond that: a
// layer without MPEG quantisation leaves them as they are.
void Mpeg4Dec_InitContext(Mpeg4DecContext& ctx) {
  ctx.vol.timeResolution = 1;
  ctx.vol.timeIncrementBits = 1;
  ctx.vol.quantPrecision = 5;
  std::copy_n(kDefaultIntraMatrix, 64, ctx.vol.intraMatrix);
  std::copy_n(kDefaultInterMatrix, 64, ctx.vol.interMatrix);
}

// Writes the created size, not the coded one, into planes whose stride equals their width. Odd
// sides round down for chroma, so 175 gives 87. It must run before RotateReferences, which moves
// the picture out of ctx.current.
void Mpeg4Dec_OutputPicture(const Mpeg4DecContext& ctx, const CodecDecodeIo& io) {
  const Geometry& size = ctx.size;
  const ptrdiff_t stride = size.lumaStride;
  CopyPlane(ctx.current.plane[kPlaneY], stride, io.planes[kPlaneY], size.width, size.width,
            size.height);
  for (int c = kPlaneCb; c <= kPlaneCr; ++c) {
    CopyPlane(ctx.current.plane[c], stride / 2, io.planes[c], size.width / 2, size.width / 2,
              size.height / 2);
  }
}

// After an I- or P-VOP: the new picture becomes the newest reference.
void RotateReferences(Mpeg4DecContext& ctx) {
  // The borders are filled before the picture serves as a reference. With current A, newest B and
  // older C, the rotation ends with newest A, older B and current C, so C's memory takes the next
  // picture. Only pointers move.
  Mpeg4Dec_PadReference(ctx, ctx.current);
  const Frame older = ctx.refOlder;
  ctx.refOlder = ctx.refNewest;
  ctx.refNewest = ctx.current;
  ctx.current = older;
  // The vectors and records follow their picture: B-VOPs look up the co-located macroblock of the
  // newest reference through the Reference pointers.
  std::swap(ctx.mvCurrent, ctx.mvReference);
  std::swap(ctx.mbInfoCurrent, ctx.mbInfoReference);
}

CodecResult DecodeVop(Mpeg4DecContext& ctx) {
  // Without an accepted layer the time resolution, quantiser precision and interlacing that
  // Mpeg4Dec_ParseVop depends on are not established.
  if (!ctx.vol.accepted) return CODEC_E_DAMAGED;
  if (const CodecResult result = Mpeg4Dec_ParseVop(ctx); result != CODEC_OK) return result;
  CodecResult result = CODEC_E_DAMAGED;
  switch (ctx.vop.type) {
    case VopType::kI:
      result = Mpeg4Dec_DecodeIVop(ctx);
      break;
    case VopType::kP:
      result = Mpeg4Dec_DecodePVop(ctx);
      break;
    case VopType::kB:
      result = Mpeg4Dec_DecodeBVop(ctx);
      break;
    case VopType::kS:
      break;
  }
  // A failure can leave a macroblock half read with coefficients still in place. Clearing all six
  // blocks restores the rule that they are zero between macroblocks.
  if (result != CODEC_OK) std::fill_n(ctx.coef, 6 * 64, int16_t{0});
  return result;
}

// The start-code units of one chunk: headers, and VOPs, each copied out once decoded.
CodecResult Mpeg4Dec_DecodeVops(Mpeg4DecContext& ctx, CodecDecodeIo& io) {
  io.outWidth = ctx.size.width;
  io.outHeight = ctx.size.height;
  const uint8_t* data = io.input;
  const size_t length = io.inputLength;
  bool decoded = false;
  // A start code counts when its four bytes are there.
  const auto nextUnit = [&](size_t from) {
    // In 10 bytes, a prefix found at 7 would need byte 10 as its code, so the result is the
    // length, which ends the loop.
    const size_t p = FindStartCode(data, length, from);
    return p + 4 <= length ? p : length;
  };
  for (size_t unit = nextUnit(0); unit < length;) {
    // The search starts one byte on so that it does not find the same start code again. The reader
    // then ends where the next unit begins, which lets the parsers detect a header or picture that
    // runs over.
    const size_t end = nextUnit(unit + 1);
    ctx.bits = BitReader(data + unit, end - unit);
    // Reading all 32 bits also moves the reader past the start code, where the parsers expect it.
    const uint32_t code = ctx.bits.Read(32) & 0x1FF;
    unit = end;
    CodecResult result = CODEC_OK;
    if (code >= kVideoObjectLayerFirst && code <= kVideoObjectLayerLast) {
      result = Mpeg4Dec_ParseVol(ctx);
    } else if (code == kVisualObject) {
      result = Mpeg4Dec_ParseVisualObject(ctx);
    } else if (code == kVop) {
      result = DecodeVop(ctx);
      if (result != CODEC_OK) return result;
      // Each picture overwrites the one before in the caller's planes, so the last one remains. If
      // a later unit fails, the call returns that failure although earlier pictures were copied
      // out and rotated.
      Mpeg4Dec_OutputPicture(ctx, io);
      decoded = true;
      // A B-VOP is not a reference: its buffer stays current and the next picture overwrites it.
      if (ctx.vop.type != VopType::kB) RotateReferences(ctx);
    }
    if (result != CODEC_OK) return result;
  }
  // A chunk that holds only headers updates the context but still counts as damaged, since it
  // delivers no picture.
  return decoded ? CODEC_OK : CODEC_E_DAMAGED;
}

}  // namespace

// The border of a reference: the edges of the macroblock-aligned picture, repeated.
void mpeg4::Mpeg4Dec_PadReference(const Mpeg4DecContext& ctx, const Frame& frame) {
  const Geometry& size = ctx.size;
  for (int c = 0; c < kPlanesPerPicture; ++c) {
    const bool luma = c == kPlaneY;
    const ptrdiff_t stride = luma ? size.lumaStride : size.lumaStride / 2;
    const int width = luma ? size.codedWidth : size.codedWidth / 2;
    const int height = luma ? size.codedHeight : size.codedHeight / 2;
    const int border = luma ? kLumaBorder : kChromaBorder;
    uint8_t* origin = frame.plane[c];
    // The sides come first. The row copies below then include them, which fills the corners with
    // the corner samples.
    if (luma) {
      ExtendSides<kLumaBorder>(origin, stride, width, height);
    } else {
      ExtendSides<kChromaBorder>(origin, stride, width, height);
    }
    // Starts at the left border of the first row and goes upwards by the negative stride; the next
    // call goes down from the last row.
    RepeatRow(origin - border, -stride, width + 2 * border, border);
    RepeatRow(origin + (height - 1) * stride - border, stride, width + 2 * border, border);
  }
}

CodecResult Mpeg4Dec_GetMemSize(CodecCreateParams* params) {
  if (!params) return CODEC_E_NULL_POINTER;
  if (!SizeIsValid(*params)) return CODEC_E_PARAM;
  Arena counter;
  // The arena without a block only counts, so the returned null is ignored.
  LayOut(counter, MakeGeometry(params->width, params->height));
  const auto size = counter.BlockSize();
  if (!size) return CODEC_E_PARAM;
  params->blockSize = *size;
  return CODEC_OK;
}

CodecResult Mpeg4Dec_Create(CodecCreateParams* params, void** handle) {
  if (!params || !handle) return CODEC_E_NULL_POINTER;
  if (!params->block) return CODEC_E_MEMORY;
  if (!SizeIsValid(*params)) return CODEC_E_PARAM;
  const Geometry size = MakeGeometry(params->width, params->height);
  Arena counter;
  LayOut(counter, size);
  const auto required = counter.BlockSize();
  if (!required) return CODEC_E_PARAM;
  // Tells the caller the size needed, so that the call can be repeated with a larger block.
  if (params->blockSize < *required) {
    params->blockSize = *required;
    return CODEC_E_MEMORY;
  }
  // The context and all its buffers lie inside the caller's block, which must therefore outlive
  // the handle. The handle is written only at the end, so a failed call leaves it unchanged.
  Arena arena(params->block, params->blockSize);
  Mpeg4DecContext* ctx = LayOut(arena, size);
  if (!ctx || !arena.Fits()) return CODEC_E_MEMORY;
  ctx->kernels = Mpeg4Dec_InitKernels(GetCpuFeatures());
  Mpeg4Dec_InitContext(*ctx);
  *handle = ctx;
  return CODEC_OK;
}

CodecResult Mpeg4Dec_SetHiddenDataEnable(void* handle, uint32_t enable) {
  if (!handle) return CODEC_E_NULL_POINTER;
  auto& ctx = *static_cast<Mpeg4DecContext*>(handle);
  ctx.hidden.enable = enable != 0;
  // Switching off also drops what was collected; switching on leaves the counters alone.
  if (!ctx.hidden.enable) ctx.hidden.total = 0;
  return CODEC_OK;
}

CodecResult Mpeg4Dec_Decode(void* handle, CodecDecodeIo* io) {
  if (!handle || !io) return CODEC_E_NULL_POINTER;
  if (!io->input) return CODEC_E_MEMORY;
  // Anything shorter than one start code cannot hold a unit.
  if (io->inputLength < 4) return CODEC_E_PARAM;
  return Mpeg4Dec_DecodeVops(*static_cast<Mpeg4DecContext*>(handle), *io);
}

uint32_t Mpeg4Dec_GetHiddenData(void* handle, const uint8_t** payload) {
  if (!handle || !payload) return CODEC_E_NULL_POINTER;
  auto& ctx = *static_cast<Mpeg4DecContext*>(handle);
  HiddenData& hidden = ctx.hidden;
  *payload = hidden.buffer + HiddenDataBlock::kHeadSize;
  // The order counts: the tag is looked at only once the sizes agree and all bytes have arrived. A
  // total above the head size also keeps the returned length at 1 or more.
  const bool complete = hidden.enable && hidden.total > HiddenDataBlock::kHeadSize &&
                        hidden.total <= hidden.capacity && hidden.collected == hidden.total &&
                        HiddenDataBlock(hidden.buffer).HasPrimaryTag();
  // Clearing the total stops the collection, so later calls return 0 as well until a new total is
  // set. The payload pointer has been written even then.
  if (!complete) {
    hidden.total = 0;
    return 0;
  }
  return hidden.total - HiddenDataBlock::kHeadSize;
}

}  // namespace zorik
