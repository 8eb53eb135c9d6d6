// The core's interface: its memory, its creation, and the copy of each picture to the caller.
#include "jpeg/decoder.h"

#include <algorithm>
#include <iterator>

#include "common/arena.h"
#include "common/arithmetic.h"
#include "common/hidden_data.h"
#include "common/plane.h"
#include "jpeg/context.h"
#include "jpeg/tables.h"

namespace zorik {
namespace {

using namespace jpeg;

// The largest side that the core is created for, after rounding up to whole blocks.
constexpr uint32_t kMaxSide = 16000;

// What the created size and layout fix.
struct Geometry {
  const Layout* layout;
  // Sides rounded up to whole MCUs; planes and stores are sized from these, not from the picture's
  // own sides.
  uint32_t alignedWidth, alignedHeight;
  // Set when decoding goes to planes inside the core's block and the picture is copied out
  // afterwards.
  bool internalFrame;
  bool progressive;
  int componentCount;  // that have planes and stores
};

// A planeAlignment of 0 forces the internal frame. Otherwise it is needed as soon as one side is
// not a multiple: with an alignment of 16, a width of 1000 leaves a remainder of 8, so the
// caller's planes are not decoded into directly.
Geometry MakeGeometry(const Layout* layout, uint32_t width, uint32_t height,
                      const JpegStreamParams& params) {
  const int alignment = layout->planeAlignment;
  return {
      .layout = layout,
      .alignedWidth = AlignUp(width, layout->mcuWidth),
      .alignedHeight = AlignUp(height, layout->mcuHeight),
      .internalFrame = alignment == 0 || width % alignment != 0 || height % alignment != 0,
      .progressive = params.progressive != 0,
      .componentCount = layout->code == kCodeGrey ? 1 : kMaxDecodedComponents,
  };
}

// What LayOut took from the arena. Pointers stay null for parts that the geometry does not need,
// such as the planes without an internal frame or the stores of a sequential picture.
struct Carving {
  JpegDecContext* context = nullptr;
  uint8_t* planes[kMaxDecodedComponents] = {};
  CoefficientStore stores[kMaxDecodedComponents] = {};
  uint8_t* hidden = nullptr;
};

// The context, the internal frame, the coefficient stores and the hidden-data buffer.
Carving LayOut(Arena& arena, const Geometry& geometry) {
  // Runs twice for a core: over an arena without a block to measure, and over the caller's block
  // to place the parts. Both runs must take the same parts in the same order, so whatever is added
  // to the core's memory belongs here and not in JpegDec_Create.
  Carving carving;
  carving.context = arena.Take<JpegDecContext>(1);
  // Held in 64 bits so that the products below cannot wrap.
  const uint64_t width = geometry.alignedWidth, height = geometry.alignedHeight;
  if (geometry.internalFrame) {
    carving.planes[0] = arena.Take<uint8_t>(width * height);
    for (int k = 1; k < geometry.componentCount; ++k) {
      // Chroma planes are 4:2:0 whatever the stream's sampling, since the kernels halve the
      // components as they store them.
      carving.planes[k] = arena.Take<uint8_t>(width / 2 * (height / 2));
    }
  }
  if (geometry.progressive) {
    const uint32_t code = geometry.layout->code;
    const uint32_t mcusPerRow = geometry.alignedWidth / geometry.layout->mcuWidth;
    const uint32_t mcuRows = geometry.alignedHeight / geometry.layout->mcuHeight;
    const auto blocks = [](const CoefficientStore& store) {
      return uint64_t{static_cast<uint32_t>(store.blocksPerRow)} *
             static_cast<uint32_t>(store.blockRows);
    };
    for (int k = 0; k < geometry.componentCount; ++k) {
      CoefficientStore& store = carving.stores[k];
      // The store keeps the stream's own sampling, not 4:2:0: a component with a horizontal factor
      // of 2 in a picture 100 MCUs wide has 200 blocks in a row. Halving happens only when the
      // coefficients are transformed.
      store.blocksPerRow = static_cast<int>(CodeFactor(code, k, false) * mcusPerRow);
      store.blockRows = static_cast<int>(CodeFactor(code, k, true) * mcuRows);
      store.blocks = arena.Take<int16_t>(64 * blocks(store));
    }
    for (int k = 0; k < geometry.componentCount; ++k) {
      carving.stores[k].ends = arena.Take<uint8_t>(blocks(carving.stores[k]));
    }
  }
  carving.hidden = arena.Take<uint8_t>(kHiddenDataCapacity + 1024);
  return carving;
}

const Layout* LayoutOf(const CodecCreateParams& params) {
  return FindLayout(static_cast<uint32_t>(
      static_cast<const JpegStreamParams*>(params.streamParams)->samplingCode));
}

}  // namespace

// Writes blockSize on success only. The same size and stream parameters must be given to
// JpegDec_Create, because the layout depends on all of them.
CodecResult JpegDec_GetMemSize(CodecCreateParams* params) {
  if (!params || !params->streamParams) return CODEC_E_NULL_POINTER;
  const Layout* layout = LayoutOf(*params);
  if (!layout) return CODEC_E_PARAM;
  const uint32_t alignment = layout->code == kCodeGrey ? 8 : 16;
  // Widened first, as rounding up a width near the 32-bit limit would wrap to a small number and
  // pass. With an alignment of 16, a side of 16000 is accepted, while 16001 rounds to 16016 and is
  // refused.
  if (AlignUp(uint64_t{params->width}, alignment) > kMaxSide ||
      AlignUp(uint64_t{params->height}, alignment) > kMaxSide) {
    return CODEC_E_UNSUPPORTED;
  }
  Arena arena;
  // The returned pointers are of no use here; only the size that the arena has added up counts.
  LayOut(arena, MakeGeometry(layout, params->width, params->height,
                             *static_cast<const JpegStreamParams*>(params->streamParams)));
  const std::optional<uint32_t> size = arena.BlockSize();
  if (!size) return CODEC_E_UNSUPPORTED;
  params->blockSize = *size;
  return CODEC_OK;
}

// Once the pointer checks have passed, the handle is null until everything has succeeded, so a
// failed call leaves no half-built core behind it. The handle points into the caller's block,
// which must therefore outlive it.
CodecResult JpegDec_Create(CodecCreateParams* params, void** handle) {
  if (!params || !params->streamParams || !handle) return CODEC_E_NULL_POINTER;
  *handle = nullptr;
  if (!params->block) return CODEC_E_MEMORY;
  const Layout* layout = LayoutOf(*params);
  if (!layout) return CODEC_E_UNSUPPORTED;
  const JpegStreamParams& streamParams =
      *static_cast<const JpegStreamParams*>(params->streamParams);
  const Geometry geometry = MakeGeometry(layout, params->width, params->height, streamParams);
  // Keeps the conversions of the aligned sides to int below lossless.
  if (geometry.alignedWidth > INT32_MAX / 2 || geometry.alignedHeight > INT32_MAX / 2) {
    return CODEC_E_MEMORY;
  }
  Arena arena(params->block, params->blockSize);
  const Carving carving = LayOut(arena, geometry);
  // Must come before the context is filled in, since a block that is too small cannot hold it.
  if (!arena.Fits() || !carving.context) return CODEC_E_MEMORY;

  JpegDecContext& context = *carving.context;
  context.width = static_cast<int>(params->width);
  context.height = static_cast<int>(params->height);
  context.alignedWidth = static_cast<int>(geometry.alignedWidth);
  context.alignedHeight = static_cast<int>(geometry.alignedHeight);
  context.created = streamParams;
  context.layout = layout;
  context.internalFrame = geometry.internalFrame;
  std::copy(std::begin(carving.planes), std::end(carving.planes), context.internalPlanes);
  std::copy(std::begin(carving.stores), std::end(carving.stores), context.stores);
  context.hasStores = geometry.progressive;
  context.hidden.buffer = carving.hidden;
  // Defaults in slots 0 and 1 for pictures that bring no DHT segment. A DHT replaces them for
  // good: JpegDec_DecodeImage does not restore them for the next picture.
  JpegDec_BuildHuffmanTables(kLuminanceDc.counts, kLuminanceDc.symbols, true, context.dcTables[0]);
  JpegDec_BuildHuffmanTables(kChrominanceDc.counts, kChrominanceDc.symbols, true,
                             context.dcTables[1]);
  JpegDec_BuildHuffmanTables(kLuminanceAc.counts, kLuminanceAc.symbols, false, context.acTables[0]);
  JpegDec_BuildHuffmanTables(kChrominanceAc.counts, kChrominanceAc.symbols, false,
                             context.acTables[1]);
  context.kernels = MakeJpegKernelTable(GetCpuFeatures());
  *handle = &context;
  return CODEC_OK;
}

CodecResult JpegDec_SetHiddenDataEnable(void* handle, uint32_t enable) {
  if (!handle) return CODEC_E_NULL_POINTER;
  static_cast<JpegDecContext*>(handle)->hidden.enabled = enable != 0;
  return CODEC_OK;
}

// All three planes are required, even for a grey picture. A failure found while decoding does not
// stop the copy at the end: the caller still gets the output size and whatever was decoded, along
// with the error.
CodecResult JpegDec_Decode(void* handle, CodecDecodeIo* io) {
  if (!handle || !io) return CODEC_E_NULL_POINTER;
  if (!io->input) return CODEC_E_MEMORY;
  if (io->inputLength < 1) return CODEC_E_NULL_POINTER;
  if (!io->planes[kPlaneY] || !io->planes[kPlaneCb] || !io->planes[kPlaneCr]) {
    return CODEC_E_MEMORY;
  }
  JpegDecContext& context = *static_cast<JpegDecContext*>(handle);
  const bool grey = context.layout->code == kCodeGrey;
  const int width = context.alignedWidth, height = context.alignedHeight;
  uint8_t* const callerPlanes[] = {io->planes[kPlaneY], io->planes[kPlaneCb], io->planes[kPlaneCr]};
  for (int k = 0; k < kMaxDecodedComponents; ++k) {
    DecodingPlane& plane = context.planes[k];
    // Set anew for each picture, because the caller may pass other planes every time.
    plane.data = context.internalFrame ? context.internalPlanes[k] : callerPlanes[k];
    plane.stride = k == 0 ? width : width / 2;
    // Grey chroma has no samples to decode, so its size is 0. Its pointer is still set, as the
    // frame header's handler fills the caller's chroma with 128 when there is no internal frame.
    plane.width = k == 0 ? width : grey ? 0 : width / 2;
    plane.height = k == 0 ? height : grey ? 0 : height / 2;
  }

  const CodecResult result = JpegDec_DecodeImage(context, io->input, io->inputLength);

  // Chroma has half the samples in each direction, so an odd last column or row is dropped: 101
  // becomes 100, with 50 chroma samples. Repeating this for later pictures changes nothing.
  context.width &= ~1;
  context.height &= ~1;
  io->outWidth = static_cast<uint32_t>(context.width);
  io->outHeight = static_cast<uint32_t>(context.height);
  if (context.internalFrame) {
    CopyPlane(context.planes[0].data, width, io->planes[kPlaneY], context.width, context.width,
              context.height);
    if (!grey) {
      for (int k = 1; k < kMaxDecodedComponents; ++k) {
        CopyPlane(context.planes[k].data, width / 2, callerPlanes[k], context.width / 2,
                  context.width / 2, context.height / 2);
      }
    }
  }
  return result;
}

// The block is not copied: the pointer leads into the core's own memory, and the next decode
// starts collecting afresh. Failure codes and lengths share the return value.
uint32_t JpegDec_GetHiddenData(void* handle, const uint8_t** block) {
  if (!handle || !block) return CODEC_E_NULL_POINTER;
  const JpegDecContext& context = *static_cast<const JpegDecContext*>(handle);
  const HiddenData& hidden = context.hidden;
  if (!hidden.enabled || hidden.overflow || hidden.count == 0) return 0;
  *block = hidden.buffer;
  const uint32_t length = HiddenDataBlock(hidden.buffer).TotalLength();
  const uint32_t limit = static_cast<uint32_t>(context.alignedHeight / 16) *
                         static_cast<uint32_t>(context.alignedHeight / 16);
  // The length is read from the hidden data itself, so it is checked against what was really
  // collected.
  if (length > hidden.count || length > limit) return 0;
  return length;
}

}  // namespace zorik
