// The core's interface and the layout of its memory in the caller's block.
#include "privavc/decoder.h"

#include <cstring>

#include "common/arena.h"
#include "privavc/context.h"

namespace zorik {
namespace {

using privavc::PrivAvcDecContext;

// Fields of an interlaced stream must hold at least this many lines.
constexpr int32_t kMinInterlacedHeight = 350;

// Fails without touching `interlaced` when the caller gave no stream parameters; otherwise the
// first 32-bit word decides, and 1 and 2 count as interlaced alike.
bool ReadStreamParams(const CodecCreateParams& params, bool& interlaced) {
  if (!params.streamParams) return false;
  interlaced = *static_cast<const uint32_t*>(params.streamParams) != 0;
  return true;
}

// Sizes beyond this cannot fit any block; they are refused before the layout's arithmetic.
constexpr uint32_t kMaxDimension = 1 << 16;
// The largest block the size query plans; a layout beyond it is refused, not allocated.
constexpr uint32_t kMaxBlockSize = 0x40000000;

// What create refuses, the size query refuses too, before the front allocates a block for it.
CodecResult CheckSize(const CodecCreateParams& params, bool interlaced) {
  if (params.width == 0 || params.height == 0) return CODEC_E_PARAM;
  // The signed cast makes a height of 2^31 or more negative, so an interlaced stream of that size
  // fails here with CODEC_E_PARAM and doesn't reach the CODEC_E_MEMORY test below.
  if (interlaced && static_cast<int32_t>(params.height) < kMinInterlacedHeight) {
    return CODEC_E_PARAM;
  }
  if (params.width > kMaxDimension || params.height > kMaxDimension) return CODEC_E_MEMORY;
  return CODEC_OK;
}

// Lays out everything the decoder owns; a counting arena measures, a real one carves.
PrivAvcDecContext* PrivAvcDec_LayoutMemory(Arena& arena, const CodecCreateParams& params,
                                           bool interlaced) {
  // The size query and create both run this function, so the order and sizes of the Take calls
  // agree between them. Anything the decoder is to own must be taken here, without a condition
  // that could differ between the two passes.
  auto* c = arena.Create<PrivAvcDecContext>();
  PrivAvcDecContext counted;  // what a counting arena lays out
  PrivAvcDecContext& d = c ? *c : counted;
  d.displayWidth = static_cast<int>(params.width);
  d.displayHeight = static_cast<int>(params.height);
  d.codedWidth = AlignUp(d.displayWidth, 16);
  d.codedHeight = AlignUp(d.displayHeight, 16);
  d.interlaced = interlaced;
  // From here on an interlaced stream counts in fields. 1920x1080 is coded as 1920x1088, so each
  // field has 544 lines: 120 columns, 34 rows and 4080 macroblocks.
  if (interlaced) d.codedHeight /= 2;
  d.mbColumns = d.codedWidth / 16;
  d.mbRows = d.codedHeight / 16;
  d.mbCount = d.mbColumns * d.mbRows;

  // Widened to 64 bits because the products below can pass 32 bits at the largest dimensions. The
  // row count in `n` is rounded up while mbRows is rounded down: fields of 184 lines give mbRows
  // 11, but arrays with room for 12 rows.
  const uint64_t w = d.codedWidth, h = d.codedHeight, n = w / 16 * DivideRoundingUp(h, 16);
  const uint64_t frameHeight = interlaced ? 2 * h : h;
  const uint64_t rowCtx = (w / 16 + 1) * privavc::kRowCtxBytes;
  auto* above = arena.Take<int8_t>(rowCtx);
  auto* current = arena.Take<int8_t>(rowCtx);
  // The pointers skip one entry, so index -1 is valid and stands for the left neighbour of column
  // 0. A counting arena yields null, which must stay null and not be offset.
  d.rowCtxAbove = above ? above + privavc::kRowCtxBytes : nullptr;
  d.rowCtxCur = current ? current + privavc::kRowCtxBytes : nullptr;
  d.mbRecords = arena.Take<privavc::PrivAvcMbRecord>(n);
  d.intraModes = arena.Take<int8_t>(16 * n);
  d.mvL0Marks = arena.Take<uint8_t>(n);
  d.mvL1Marks = arena.Take<uint8_t>(n);
  d.directMvL0 = arena.Take<privavc::MotionVector>(n);
  d.directMvL1 = arena.Take<privavc::MotionVector>(n);
  d.mvL0 = arena.Take<privavc::MotionVector>(n);
  d.mvL1 = arena.Take<privavc::MotionVector>(n);
  const uint64_t lumaRef = (w + 2 * privavc::kLumaBorder) * (h + 2 * privavc::kLumaBorder);
  const uint64_t chromaRef =
      (w / 2 + 2 * privavc::kChromaBorder) * (h / 2 + 2 * privavc::kChromaBorder);
  for (int s = 0; s < (interlaced ? 2 : 1); ++s) {
    privavc::PrivAvcPictureSet& set = d.pictureSets[s];
    set.mv = arena.Take<privavc::MotionVector>(n);
    set.mvMarks = arena.Take<uint8_t>(n);
    set.refOld.y = arena.Take<uint8_t>(lumaRef);
    set.refNew.y = arena.Take<uint8_t>(lumaRef);
    set.refOld.cb = arena.Take<uint8_t>(chromaRef);
    set.refOld.cr = arena.Take<uint8_t>(chromaRef);
    set.refNew.cb = arena.Take<uint8_t>(chromaRef);
    set.refNew.cr = arena.Take<uint8_t>(chromaRef);
  }
  // A progressive stream has one set of buffers; both entries refer to it, so either index can be
  // used.
  if (!interlaced) d.pictureSets[1] = d.pictureSets[0];
  // Four bytes for each macroblock of the whole frame, both fields included: 1920x1088 gives 8160
  // macroblocks and 32640 bytes.
  d.hiddenSize = static_cast<uint32_t>(w * frameHeight / 256 * 4);
  d.hiddenBuffer = arena.Take<uint8_t>(d.hiddenSize);
  // Internal planes cost memory only when the coded frame is larger than the displayed one, as
  // with 1080 lines coded as 1088.
  if (w != static_cast<uint64_t>(d.displayWidth) ||
      frameHeight != static_cast<uint64_t>(d.displayHeight)) {
    d.internal.y = arena.Take<uint8_t>(w * frameHeight);
    d.internal.cb = arena.Take<uint8_t>(w * frameHeight / 4);
    d.internal.cr = arena.Take<uint8_t>(w * frameHeight / 4);
  }
  return c;
}

// One input frame, its picture or both its fields, into the caller's planes.
CodecResult PrivAvcDec_DecodeFrames(PrivAvcDecContext& c, CodecDecodeIo& io) {
  if (!HasAlignedPlanes(io)) return CODEC_E_MEMORY;
  io.results[kPrivAvcFramesDecoded] = 1;
  io.results[kPrivAvcInterlaced] = c.interlaced;
  io.outWidth = static_cast<uint32_t>(c.displayWidth);
  io.outHeight = static_cast<uint32_t>(c.displayHeight);
  // Hidden data belongs to one frame, so its index returns to the start before decoding. Only the
  // first byte is cleared; later bytes may still be those of an earlier frame.
  c.hiddenIndex = 0;
  if (c.hiddenSize > 0) c.hiddenBuffer[0] = 0;
  if (!privavc::PrivAvcDec_DecodeFrame(c, io.input, io.inputLength, io)) return CODEC_E_DAMAGED;
  // Reached only after a successful decode: a damaged frame returns above and does not become the
  // last picture type here.
  c.lastPicType = c.picType;
  c.directTd = 1;
  return CODEC_OK;
}

}  // namespace

// Measures by running the layout on an arena without a block. The early refusals leave blockSize
// as it was; a layout that is too large sets it to 0.
CodecResult PrivAvcDec_GetMemSize(CodecCreateParams* params) {
  bool interlaced = false;
  if (!params || !ReadStreamParams(*params, interlaced)) return CODEC_E_NULL_POINTER;
  if (params->width % 16 != 0) return CODEC_E_PARAM;
  if (const CodecResult size = CheckSize(*params, interlaced); size != CODEC_OK) return size;
  Arena counting;
  PrivAvcDec_LayoutMemory(counting, *params, interlaced);
  std::optional<uint32_t> size = counting.BlockSize();
  // An empty optional compares less than any value, so a size the arena could not give skips this
  // test and still ends as 0 and CODEC_E_MEMORY.
  if (size > kMaxBlockSize) size.reset();
  params->blockSize = size.value_or(0);
  return size ? CODEC_OK : CODEC_E_MEMORY;
}

// Repeats the layout over the caller's block. The handle points to the context inside that block,
// so the block must outlive it, and `*handle` is written only on success.
CodecResult PrivAvcDec_Create(CodecCreateParams* params, void** handle) {
  bool interlaced = false;
  if (!params || !handle || !ReadStreamParams(*params, interlaced)) return CODEC_E_NULL_POINTER;
  if (!params->block) return CODEC_E_MEMORY;
  if (const CodecResult size = CheckSize(*params, interlaced); size != CODEC_OK) return size;
  Arena arena(params->block, params->blockSize);
  PrivAvcDecContext* c = PrivAvcDec_LayoutMemory(arena, *params, interlaced);
  // Must come before the row contexts are written: in a block that is too small their pointers
  // can't be used.
  if (!c || !arena.Fits()) return CODEC_E_MEMORY;
  c->kernels = privavc::PrivAvcDec_InitKernelTable(privavc::PrivAvcDec_GetCpuFeatures());
  // Marks the entry at index -1 of both rows as unavailable, so that column 0 finds no left
  // neighbour. The pointers are stepped back to the start of what the arena gave.
  std::memset(c->rowCtxAbove - privavc::kRowCtxBytes, privavc::kUnavailableCount,
              privavc::kRowCtxBytes);
  std::memset(c->rowCtxCur - privavc::kRowCtxBytes, privavc::kUnavailableCount,
              privavc::kRowCtxBytes);
  *handle = c;
  return CODEC_OK;
}

CodecResult PrivAvcDec_SetDecodeMode(void* handle, int32_t mode) {
  if (!handle) return CODEC_E_NULL_POINTER;
  // Negative modes are stored as 0.
  static_cast<PrivAvcDecContext*>(handle)->decodeMode = std::max(mode, 0);
  return CODEC_OK;
}

CodecResult PrivAvcDec_SetHiddenDataEnable(void* handle, uint32_t enable) {
  if (!handle) return CODEC_E_NULL_POINTER;
  static_cast<PrivAvcDecContext*>(handle)->hiddenEnable = enable != 0;
  return CODEC_OK;
}

CodecResult PrivAvcDec_Decode(void* handle, CodecDecodeIo* io) {
  if (!handle || !io || !io->results) return CODEC_E_NULL_POINTER;
  // A missing input buffer is reported as CODEC_E_MEMORY, unlike the other null arguments.
  if (!io->input) return CODEC_E_MEMORY;
  return PrivAvcDec_DecodeFrames(*static_cast<PrivAvcDecContext*>(handle), *io);
}

uint32_t PrivAvcDec_GetHiddenData(void* handle, const uint8_t** payload) {
  // The error code travels in the same uint32_t that otherwise carries the payload's length.
  if (!handle || !payload) return CODEC_E_NULL_POINTER;
  return privavc::HiddenPayload(*static_cast<const PrivAvcDecContext*>(handle), payload);
}

}  // namespace zorik
