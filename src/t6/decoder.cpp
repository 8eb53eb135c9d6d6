// The core's interface: its memory, its creation and the stream probe.
#include "t6/decoder.h"

#include <cstring>

#include "common/arena.h"
#include "common/cpu.h"
#include "t6/context.h"

namespace zorik::t6 {
namespace {

// T6Dec_GetMemSize refuses a block of this size or more, so the largest size it reports is 2^30 -
// 1 bytes.
constexpr uint64_t kMaxBlockSize = uint64_t{1} << 30;

// CPUID leaf 1, EDX bit 26 chooses the SSE2 kernels.
inline constexpr CpuFeatures (*T6Dec_GetCpuFeatures)() = GetCpuFeatures;

// GeometryOf rounds both dimensions up to multiples of 16, so the divisions here are exact:
// 1920x1080 becomes 1920x1088, which is 120 macroblocks across and 8160 in all.
struct Geometry {
  int32_t width, height;  // coded, of the largest layer
  bool twoLayer;

  int32_t MbWidth() const { return width / 16; }
  int32_t Mbs() const { return (width / 16) * (height / 16); }
};

Geometry GeometryOf(const CodecCreateParams& params) {
  // Null streamParams means a single layer.
  const uint32_t twoLayer =
      params.streamParams ? *static_cast<const uint32_t*>(params.streamParams) : 0;
  return {static_cast<int32_t>(AlignUp<uint64_t>(params.width, 16)),
          static_cast<int32_t>(AlignUp<uint64_t>(params.height, 16)), twoLayer != 0};
}

// Both pointers are the start of the allocation, border included, not the first picture sample.
// Chroma holds interleaved Cb/Cr, so it keeps the luma stride and halves only the rows.
T6Planes TakePlanes(Arena& arena, int64_t width, int64_t height) {
  const int64_t stride = width + 2 * kT6LumaBorder;
  T6Planes planes;
  planes.luma = arena.Take<uint8_t>(stride * (height + 2 * kT6FrameRowsAbove));
  planes.chroma = arena.Take<uint8_t>(stride * (height / 2 + kT6FrameRowsAbove));
  return planes;
}

// Measures (counting arena) or carves (real one) the context and everything it points to.
T6DecContext* T6Dec_CarveBuffers(Arena& arena, const Geometry& geometry) {
  // A counting arena yields no context, so the pointers land in scratch and are dropped. Both
  // passes run the same sequence of takes; one made in only one of them would make the measured
  // size disagree with the carved one.
  auto* ctx = arena.Create<T6DecContext>();
  T6DecContext scratch{};
  T6DecContext& c = ctx ? *ctx : scratch;
  const int64_t mbWidth = geometry.MbWidth(), mbs = geometry.Mbs();
  c.topQpRow = arena.Take<uint8_t>(mbWidth);
  c.topMotionRow = arena.Take<T6MotionRecord>(2 * mbWidth + 1);
  c.intraModeRows = arena.Take<int16_t>(8 * mbWidth);
  c.lumaTopLine = arena.Take<uint8_t>(16 * mbWidth + 16);
  c.chromaTopLine = arena.Take<uint8_t>(20 * mbWidth + 20);
  c.coeffBuffer = arena.Take<int32_t>(64);
  c.chromaResidual = arena.Take<int16_t>(128);
  c.aecContexts = arena.Take<T6AecContext>(kT6AecContexts);
  c.aecMbInfo = arena.Take<T6AecMbInfo>(mbs);
  // The product is formed before the division: 8160 macroblocks give 15 * 8160 / 8 + 1 = 15301
  // entries.
  c.roiMap = arena.Take<int32_t>(15 * mbs / 8 + 1);
  const int64_t baseWidth = geometry.twoLayer ? geometry.width / 2 : geometry.width;
  const int64_t baseHeight = geometry.twoLayer ? geometry.height / 2 : geometry.height;
  for (T6PictureRecord& picture : c.pictures) {
    picture.layer[0] = TakePlanes(arena, baseWidth, baseHeight);
    if (geometry.twoLayer) picture.layer[1] = TakePlanes(arena, geometry.width, geometry.height);
  }
  return ctx;
}

}  // namespace
}  // namespace zorik::t6

namespace zorik {
namespace {

using t6::Geometry;
using t6::GeometryOf;
using t6::kMaxBlockSize;
using t6::kT6LumaBorder;
using t6::MakeT6DspTable;
using t6::T6BitReader;
using t6::T6Dec_CarveBuffers;
using t6::T6Dec_GetCpuFeatures;
using t6::T6DecContext;
using t6::T6Reference;
using t6::T6Structure;

}  // namespace

CodecResult T6Dec_GetMemSize(CodecCreateParams* params) {
  if (!params) return CODEC_E_NULL_POINTER;
  // Widening the first factor keeps the product from wrapping; 65536 x 65536 would be 0 in 32 bits
  // and pass.
  if (uint64_t{params->width} * params->height > kMaxLumaSamples) return CODEC_E_PARAM;
  Arena counting;
  T6Dec_CarveBuffers(counting, GeometryOf(*params));
  const std::optional<uint32_t> size = counting.BlockSize();
  if (!size || *size >= kMaxBlockSize) return CODEC_E_MEMORY;
  params->blockSize = *size;
  return CODEC_OK;
}

// The context lives inside the caller's block, so the block must outlast the handle. The geometry
// is derived again from params, so the dimensions and the layer flag must be those the block was
// measured for.
CodecResult T6Dec_Create(CodecCreateParams* params, void** handle) {
  if (!params || !handle) return CODEC_E_NULL_POINTER;
  *handle = nullptr;
  if (!params->block) return CODEC_E_NULL_POINTER;
  const Geometry geometry = GeometryOf(*params);
  Arena arena(params->block, params->blockSize);
  T6DecContext* ctx = T6Dec_CarveBuffers(arena, geometry);
  // The fit is tested once, after the whole carve, and the handle stays null on failure.
  if (!ctx || !arena.Fits()) {
    arena = Arena(params->block, params->blockSize);  // zeroed again, and no gap left poisoned
    return CODEC_E_MEMORY;
  }
  // The output size stays as requested, such as 1080 rows, while the coded size is the aligned
  // 1088.
  ctx->outWidth = params->width;
  ctx->outHeight = params->height;
  ctx->codedWidth = geometry.width;
  ctx->codedHeight = geometry.height;
  ctx->createdTwoLayer = geometry.twoLayer;
  // Every accepted SPS has the created structure, so a call that decodes no slice header still
  // writes its picture out by the right layer's size.
  ctx->twoLayer = geometry.twoLayer;
  ctx->baseWidth = geometry.twoLayer ? geometry.width >> 1 : geometry.width;
  ctx->baseHeight = geometry.twoLayer ? geometry.height >> 1 : geometry.height;
  ctx->mbWidth = geometry.width / 16;
  ctx->mbHeight = geometry.height / 16;
  // This must equal the stride TakePlanes used for the largest layer.
  ctx->lumaStride = geometry.width + 2 * kT6LumaBorder;
  ctx->refIdxBits = 1;
  ctx->curPicture = &ctx->pictures[0];
  // Until pictures are decoded, every reference points at the base planes of picture 1, so none is
  // null or shares memory with the current picture 0.
  for (T6Reference& ref : ctx->refs) ref = {ctx->pictures[1].layer[0], T6Structure::kUnknown};
  ctx->dsp = MakeT6DspTable(T6Dec_GetCpuFeatures());
  *handle = ctx;
  return CODEC_OK;
}

// Returns 1 when all is filled in. A return of 0 after the dimensions are stored leaves them
// written but frameRate untouched.
CodecResult T6Dec_GetStreamInfo(const uint8_t* payload, uint32_t length, CodecStreamInfo* info) {
  if (!payload) return CODEC_E_MEMORY;
  if (!info || !info->ext) return CODEC_E_NULL_POINTER;
  auto& ext = *static_cast<T6StreamInfoExt*>(info->ext);
  T6BitReader bits;
  T6Bits_Init(bits, payload, length, length);
  // These values are discarded, but each read moves the position on to the dimensions.
  T6Bits_ReadBits(bits, 16);
  T6Bits_ReadUe(bits);
  T6Bits_ReadBits(bits, 2);
  T6Bits_ReadUe(bits);
  T6Bits_ReadUe(bits);
  // Declarators are evaluated left to right, so the width code is read first.
  const uint32_t widthCode = T6Bits_ReadUe(bits), heightCode = T6Bits_ReadUe(bits);
  if (widthCode == T6BitReader::kOverlong || heightCode == T6BitReader::kOverlong) return 0;
  // The codes count macroblocks less one: 119 gives 1920. The sum is 64-bit, so the largest code
  // cannot wrap.
  const uint64_t width = (uint64_t{widthCode} + 1) * 16;
  const uint64_t height = (uint64_t{heightCode} + 1) * 16;
  ext.frameOnly = T6Bits_ReadBits(bits, 1);
  T6Bits_ReadBits(bits, 1);
  ext.twoLayer = T6Bits_ReadBits(bits, 1);
  const bool vui = T6Bits_ReadFlag(bits);
  // The coded dimensions are those of the base layer; with two layers 960x544 is reported as
  // 1920x1088.
  const int shift = ext.twoLayer ? 1 : 0;
  info->width = static_cast<uint32_t>(width << shift);
  info->height = static_cast<uint32_t>(height << shift);
  int64_t frameRate = 0;
  if (vui) {
    if (T6Bits_ReadFlag(bits)) {
      const auto tick = static_cast<int32_t>(T6Bits_ReadBits(bits, 32));
      const auto scale = static_cast<int32_t>(T6Bits_ReadBits(bits, 32));
      T6Bits_ReadBits(bits, 1);
      // The division truncates: scale 60000 over tick 1001 gives 59. A tick of 0 leaves the rate
      // 0, and the 64-bit dividend keeps -2^31 / -1 from overflowing.
      if (tick != 0) frameRate = int64_t{scale} / tick;
    }
    if (T6Bits_ReadFlag(bits)) return 0;
    T6Bits_ReadUe(bits);
  }
  // The probe stops at the last field it needs, which must lie inside the unit.
  if (bits.bitPos > int64_t{8} * length) return 0;
  ext.frameRate = static_cast<uint32_t>(frameRate);
  return 1;
}

}  // namespace zorik
