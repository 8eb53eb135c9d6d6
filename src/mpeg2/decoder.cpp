// The interface of the MPEG-2 core, its memory, the start-code loop of a chunk and the output.
#include "mpeg2/decoder.h"

#include <algorithm>

#include "common/arena.h"
#include "common/arithmetic.h"
#include "common/plane.h"
#include "common/scan_tables.h"
#include "mpeg2/context.h"

namespace zorik::mpeg2 {
namespace {

inline constexpr uint32_t kMaxWidth = 4096;
inline constexpr uint32_t kMaxHeight = 2048;

// Hosts plan for three frames and this much; the block is never smaller, even when the layout
// needs less.
inline constexpr uint64_t kContextAllowance = 5528;

struct Size {
  uint32_t width, height;

  uint32_t AlignedWidth() const { return AlignUp(width, 16); }
  uint32_t AlignedHeight() const { return AlignUp(height, 16); }
  // An interlaced sequence codes its frames in pairs of macroblock rows.
  uint32_t FrameHeight() const { return AlignUp(height, 32); }
  uint64_t LumaBytes() const { return uint64_t{AlignedWidth()} * FrameHeight(); }
};

// A counting arena measures the block, a real one carves it. Each frame keeps slack behind its
// planes: a half-sample prediction that passes the bounds test may still read one row and one
// sample beyond the block that it tested.
Mpeg2DecContext* LayOut(Arena& arena, Size size) {
  auto* ctx = arena.Create<Mpeg2DecContext>();
  const uint64_t luma = size.LumaBytes();
  const uint64_t frameBytes = luma + luma / 2 + size.AlignedWidth() + 64;
  uint8_t* frames[3];
  for (uint8_t*& frame : frames) frame = arena.Take<uint8_t>(frameBytes);
  auto* coeffs = arena.Take<int16_t>(6 * 64);
  if (!ctx || !arena.Fits()) return nullptr;
  Mpeg2FramePlanes* planes[3] = {&ctx->bFrame, &ctx->olderRef, &ctx->newerRef};
  for (int i = 0; i < 3; ++i) {
    planes[i]->plane[kLuma] = frames[i];
    planes[i]->plane[kCb] = frames[i] + luma;
    planes[i]->plane[kCr] = frames[i] + luma + luma / 4;
  }
  ctx->coeffs = reinterpret_cast<int16_t(*)[64]>(coeffs);
  return ctx;
}

// Zero when the size does not fit 32 bits.
uint32_t RequiredBlockSize(Size size) {
  Arena counting;
  LayOut(counting, size);
  const std::optional<uint32_t> measured = counting.BlockSize();
  const uint64_t allowance = 3 * (size.LumaBytes() * 3 / 2) + kContextAllowance;
  if (!measured || allowance > UINT32_MAX) return 0;
  return static_cast<uint32_t>(std::max<uint64_t>(*measured, allowance));
}

void Mpeg2Dec_OutputFrame(const Mpeg2DecContext& ctx, CodecDecodeIo& io) {
  const Mpeg2FramePlanes& frame = ctx.picture.type == PictureType::kB ? ctx.bFrame : ctx.newerRef;
  const int width = static_cast<int>(ctx.width), height = static_cast<int>(ctx.height);
  const ptrdiff_t stride = ctx.alignedWidth;
  CopyPlane(frame.plane[kLuma], stride, io.planes[kPlaneY], width, width, height);
  CopyPlane(frame.plane[kCb], stride / 2, io.planes[kPlaneCb], width >> 1, width >> 1, height >> 1);
  CopyPlane(frame.plane[kCr], stride / 2, io.planes[kPlaneCr], width >> 1, width >> 1, height >> 1);
}

// Decodes the pending picture and copies it out when it completes a frame. Returns whether it did.
bool DecodeAndOutput(Mpeg2DecContext& ctx, CodecDecodeIo& io) {
  const uint32_t structure = ctx.picture.structure;
  const bool frame = structure == kFramePicture;
  // A field of the waiting field's parity cannot be its partner: it starts a new pair.
  if (frame || (ctx.secondField && structure == ctx.pendingParity)) ctx.secondField = 0;
  bool output = frame || ctx.secondField;
  if (Mpeg2Dec_DecodePicture(ctx) != CODEC_OK) output = false;
  if (!frame) {
    if (!ctx.secondField) ctx.pendingParity = structure;
    ctx.secondField ^= 1;
  }
  if (output) Mpeg2Dec_OutputFrame(ctx, io);
  return output;
}

// Carves the block, which must hold RequiredBlockSize(size), and sets the context up.
CodecResult Mpeg2Dec_InitContext(const CodecCreateParams& params, Size size, void** handle) {
  Arena arena(params.block, params.blockSize);
  Mpeg2DecContext* ctx = LayOut(arena, size);
  if (!ctx) return CODEC_E_MEMORY;
  ctx->width = size.width;
  ctx->height = size.height;
  ctx->alignedWidth = size.AlignedWidth();
  ctx->alignedHeight = size.AlignedHeight();
  ctx->frameHeight = size.FrameHeight();
  ctx->mbWidth = ctx->alignedWidth / 16;
  ctx->picture.scan = kZigzagScan8x8;
  ctx->kernels = &Mpeg2Dec_InitKernelTable(GetCpuFeatures());
  *handle = ctx;
  return CODEC_OK;
}

}  // namespace
}  // namespace zorik::mpeg2

namespace zorik {

using namespace mpeg2;

CodecResult Mpeg2Dec_GetMemSize(CodecCreateParams* params) {
  if (!params) return CODEC_E_MEMORY;
  // Create refuses these sizes; planning a block for them would only allocate gigabytes first.
  if (params->width > kMaxWidth || params->height > kMaxHeight) return CODEC_E_PARAM;
  const uint32_t required = RequiredBlockSize({params->width, params->height});
  if (required == 0) return CODEC_E_PARAM;
  params->blockSize = required;
  return CODEC_OK;
}

CodecResult Mpeg2Dec_Create(CodecCreateParams* params, void** handle) {
  if (!params || !params->block || !handle) return CODEC_E_MEMORY;
  const Size size{params->width, params->height};
  const uint32_t required = RequiredBlockSize(size);
  if (required == 0) return CODEC_E_PARAM;
  if (params->blockSize < required) {
    params->blockSize = required;
    return CODEC_E_MEMORY;
  }
  if (size.width > kMaxWidth || size.height > kMaxHeight) {
    params->blockSize = required;
    return CODEC_E_PARAM;
  }
  return Mpeg2Dec_InitContext(*params, size, handle);
}

CodecResult Mpeg2Dec_Decode(void* handle, CodecDecodeIo* io) {
  if (!handle || !io) return CODEC_E_NULL_POINTER;
  Mpeg2DecContext& ctx = *static_cast<Mpeg2DecContext*>(handle);
  if (!io->input || !io->planes[kPlaneY] || !io->planes[kPlaneCb] || !io->planes[kPlaneCr]) {
    return CODEC_E_MEMORY;
  }
  if (static_cast<int32_t>(io->inputLength) < 4) return CODEC_E_DAMAGED;
  io->outWidth = ctx.width;
  io->outHeight = ctx.height;
  ctx.reader = BitReader(io->input, io->inputLength);
  bool output = false;
  for (;;) {
    const uint32_t code = Mpeg2Dec_NextStartCode(ctx.reader);
    if (code == 0) return output ? CODEC_OK : CODEC_E_DAMAGED;
    if (IsSliceCode(code)) {
      // Only the first slice after a picture header starts a picture; leftovers are passed over.
      if (!ctx.picture.pending) {
        ctx.reader.Skip(32);
        continue;
      }
      ctx.picture.pending = false;
      if (!Mpeg2Dec_PictureIsDecodable(ctx)) {
        output = false;  // and its slices are passed over
        ctx.reader.Skip(32);
        continue;
      }
      output = DecodeAndOutput(ctx, *io);
      continue;
    }
    ctx.reader.Skip(32);
    CodecResult result = CODEC_OK;
    switch (code) {
      case kUserDataCode:
      case kSequenceEndCode:
        break;
      case kSequenceHeaderCode:
        result = Mpeg2Dec_ParseSequenceHeader(ctx);
        break;
      case kExtensionCode:
        result = Mpeg2Dec_ParseExtension(ctx);
        break;
      case kGroupCode:
        Mpeg2Dec_ParseGopHeader(ctx);
        break;
      case kPictureStartCode:
        result = Mpeg2Dec_ParsePictureHeader(ctx);
        break;
      default:
        result = CODEC_E_DAMAGED;
    }
    if (result != CODEC_OK) return result;
  }
}

}  // namespace zorik
