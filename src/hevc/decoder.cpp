// The core's interface: memory plan, create, decode, probes.
#include "hevc/decoder.h"

#include <algorithm>
#include <cstring>

#include "common/arena.h"
#include "common/byte_stream.h"
#include "hevc/access_unit.h"
#include "hevc/context.h"
#include "hevc/stages.h"

namespace zorik {
namespace {

using hevc::Geometry;
using hevc::Instance;
using hevc::Picture;

// The handle.
struct HevcDecoder {
  Instance* instance;
  uint32_t threads;
  std::atomic<uint32_t> stopping;
};

constexpr int kPictureBlocksFrom = 1;

CodecResult CheckParams(const CodecCreateParams& params, Geometry& geometry) {
  const auto* stream = static_cast<const HevcStreamParams*>(params.streamParams);
  if (params.threads < 1 || params.threads > kMaxCodecThreads) return CODEC_E_PARAM;
  if (params.threadingMode > 1) return CODEC_E_PARAM;
  if (static_cast<int32_t>(stream->maxDpb) > hevc::kMaxDpbPictures ||
      static_cast<int32_t>(stream->maxDpb) < 0) {
    return CODEC_E_PARAM;
  }
  if (stream->log2CtbSize < 3 || stream->log2CtbSize > 6) return CODEC_E_PARAM;
  if (params.width == 0 || params.height == 0 ||
      uint64_t{params.width} * params.height > kMaxLumaSamples || params.width > 16888 ||
      params.height > 16888) {
    return CODEC_E_PARAM;
  }
  geometry.width = static_cast<int>(params.width);
  geometry.height = static_cast<int>(params.height);
  geometry.alignedWidth = AlignUp(geometry.width, 8);
  geometry.alignedHeight = AlignUp(geometry.height, 8);
  geometry.log2CtbSize = static_cast<int>(stream->log2CtbSize);
  geometry.highBitDepth = stream->highBitDepth ? 1 : 0;
  geometry.maxDpb = static_cast<int>(stream->maxDpb);
  geometry.pictures = geometry.maxDpb + 2;
  return CODEC_OK;
}

// Block 0: the handle, the instance and its maps. The same code measures and carves.
HevcDecoder* LayOutInstance(Arena& arena, const Geometry& g) {
  auto* decoder = arena.Create<HevcDecoder>();
  auto* in = arena.Create<Instance>();
  const int w4 = g.widthIn4(), h4 = g.heightIn4();
  const int ctbs = g.ctbs();
  const int w64 = AlignUp(g.alignedWidth, 64) / 4, h64 = AlignUp(g.alignedHeight, 64) / 4;
  auto* blocks = arena.Take<hevc::BlockInfo>(uint64_t(w4) * h4);
  auto* ctbInfo = arena.Take<hevc::CtbInfo>(ctbs);
  auto* sao = arena.Take<hevc::SaoParams>(ctbs);
  auto* bsVert = arena.Take<uint8_t>(uint64_t(w4) * h4);
  auto* bsHorz = arena.Take<uint8_t>(uint64_t(w4) * h4);
  auto* rsToTs = arena.Take<int32_t>(ctbs + 1);
  auto* tsToRs = arena.Take<int32_t>(ctbs + 1);
  auto* tileId = arena.Take<int32_t>(ctbs + 1);
  auto* zs = arena.Take<int32_t>(uint64_t(w64) * h64);
  auto* factors = arena.Take<uint8_t>(4 * 6 * 32 * 32);
  uint8_t* lines[3];
  int lineStride[3];
  for (int c = 0; c < 3; ++c) {
    const int width = c ? g.alignedWidth / 2 : g.alignedWidth;
    lineStride[c] = AlignUp(width + 32, 32) << g.highBitDepth;
    const int rows = (c ? 32 : 64) + 2;
    lines[c] = arena.Take<uint8_t>(uint64_t(lineStride[c]) * rows + 64);
  }
  auto* dpb = arena.Take<Picture*>(g.pictures);
  if (!in) return decoder;
  in->geometry = g;
  in->blocks = blocks;
  in->ctbs = ctbInfo;
  in->sao = sao;
  in->bsVert = bsVert;
  in->bsHorz = bsHorz;
  in->tiles.ctbAddrRsToTs = rsToTs;
  in->tiles.ctbAddrTsToRs = tsToRs;
  in->tiles.tileId = tileId;
  in->tiles.minTbAddrZs = zs;
  in->scalingFactor = reinterpret_cast<uint8_t(*)[6][32 * 32]>(factors);
  for (int c = 0; c < 3; ++c) {
    // A margin in front of each row for the left neighbours.
    in->saoLines[c] = lines[c] ? lines[c] + 32 : nullptr;
    in->saoLineStride[c] = lineStride[c];
  }
  in->dpb = dpb;
  in->dpbSize = g.pictures;
  if (decoder) decoder->instance = in;
  return decoder;
}

Picture* LayOutPicture(Arena& arena, const Geometry& g) {
  auto* picture = arena.Create<Picture>();
  const int w4 = g.widthIn4(), h4 = g.heightIn4();
  auto* motion = arena.Take<hevc::MvField>(uint64_t(w4) * h4);
  auto* sliceRefs = arena.Take<hevc::SliceRefs>(hevc::kMaxSlicesPerPicture + 1);
  auto* ctbRefs = arena.Take<hevc::SliceRefs*>(g.ctbs());
  uint8_t* planes[3];
  int strides[3];
  for (int c = 0; c < 3; ++c) {
    const int width = c ? g.alignedWidth / 2 : g.alignedWidth;
    const int height = c ? g.alignedHeight / 2 : g.alignedHeight;
    strides[c] = AlignUp(width + 32, 32) << g.highBitDepth;
    planes[c] = arena.Take<uint8_t>(uint64_t(strides[c]) * (height + 32));
  }
  if (!picture) return nullptr;
  picture->motion = motion;
  picture->sliceRefs = sliceRefs;
  picture->ctbSliceRefs = ctbRefs;
  for (int c = 0; c < 3; ++c) {
    picture->planes[c] = planes[c];
    picture->strides[c] = strides[c];
  }
  return picture;
}

bool Measure(const Geometry& g, uint32_t* sizes) {
  std::fill_n(sizes, kMaxCodecBlocks, 0u);
  {
    Arena arena;
    LayOutInstance(arena, g);
    const auto size = arena.BlockSize();
    if (!size) return false;
    sizes[0] = *size;
  }
  for (int i = 0; i < g.pictures; ++i) {
    Arena arena;
    LayOutPicture(arena, g);
    const auto size = arena.BlockSize();
    if (!size) return false;
    sizes[kPictureBlocksFrom + i] = *size;
  }
  return true;
}

CodecResult CheckIo(const CodecDecodeIo* io) {
  if (!io || !io->results) return CODEC_E_NULL_POINTER;
  if (!io->input || !HasAlignedPlanes(*io)) return CODEC_E_MEMORY;
  return CODEC_OK;
}

// The probes read a copy, so that the caller's bytes stay as they are.
template <typename Probe>
CodecResult ProbeCopy(const uint8_t* nal, uint32_t length, CodecStreamInfo* info, Probe probe) {
  if (!info || !info->ext) return CODEC_E_NULL_POINTER;
  if (!nal) return CODEC_E_MEMORY;
  uint8_t copy[8192];
  const size_t size = std::min<size_t>(length, sizeof(copy));
  if (size < 2) return 0;
  std::memcpy(copy, nal, size);
  const size_t removed = RemoveEmulationPrevention(copy, size);
  BitReader bits = BitReader::ForRbsp(copy, size - removed);
  bits.Skip(16);
  return static_cast<CodecResult>(probe(bits, *info));
}

}  // namespace

CodecResult HevcDec_GetMemSize(CodecCreateParams* params) {
  if (!params || !params->streamParams || !params->blockSizeTable) return CODEC_E_NULL_POINTER;
  Geometry geometry;
  if (const CodecResult result = CheckParams(*params, geometry); result != CODEC_OK) {
    return result;
  }
  return Measure(geometry, params->blockSizeTable) ? CODEC_OK : CODEC_E_MEMORY;
}

CodecResult HevcDec_Create(CodecCreateParams* params, void** handle) {
  if (!params || !params->blockTable || !params->blockSizeTable || !handle) {
    return CODEC_E_NULL_POINTER;
  }
  *handle = nullptr;
  if (!params->streamParams) return CODEC_E_NULL_POINTER;
  Geometry geometry;
  if (const CodecResult result = CheckParams(*params, geometry); result != CODEC_OK) {
    return result;
  }
  uint32_t sizes[kMaxCodecBlocks];
  if (!Measure(geometry, sizes)) return CODEC_E_MEMORY;
  for (int i = 0; i < kPictureBlocksFrom + geometry.pictures; ++i) {
    if (!params->blockTable[i] || params->blockSizeTable[i] < sizes[i]) return CODEC_E_MEMORY;
  }
  Arena arena(params->blockTable[0], params->blockSizeTable[0]);
  HevcDecoder* decoder = LayOutInstance(arena, geometry);
  if (!decoder || !decoder->instance) return CODEC_E_MEMORY;
  *handle = decoder;
  decoder->threads = params->threads;
  Instance& in = *decoder->instance;
  in.handle = decoder;
  in.cpu = GetCpuFeatures();
  in.irapPoc = 0x7fffffff;
  for (int i = 0; i < geometry.pictures; ++i) {
    Arena pictureArena(params->blockTable[kPictureBlocksFrom + i],
                       params->blockSizeTable[kPictureBlocksFrom + i]);
    in.dpb[i] = LayOutPicture(pictureArena, geometry);
    if (!in.dpb[i]) return CODEC_E_MEMORY;
  }
  return CODEC_OK;
}

CodecResult HevcDec_SetOutputCallback(void* handle, CodecOutputCallback callback, void* user) {
  if (!handle) return CODEC_E_NULL_POINTER;
  Instance& in = *static_cast<HevcDecoder*>(handle)->instance;
  in.callback = callback;
  in.user = user;
  return CODEC_OK;
}

CodecResult HevcDec_Decode(void* handle, CodecDecodeIo* io) {
  if (!handle) return CODEC_E_NULL_POINTER;
  if (const CodecResult result = CheckIo(io); result != CODEC_OK) return result;
  auto* decoder = static_cast<HevcDecoder*>(handle);
  if (decoder->stopping.load()) return CODEC_BUSY;
  Instance& in = *decoder->instance;
  const CodecResult status = hevc::DecodeAccessUnit(in, *io);
  if (in.callback) in.callback(status, io, decoder, 0, in.user);
  if (status == CODEC_OK) hevc::DpbRelease(in);
  // One thread reports a stream error as a refused unit; frame threads only through the callback.
  if (status == CODEC_E_STREAM && decoder->threads == 1) return CODEC_BUSY;
  return CODEC_OK;
}

CodecResult HevcDec_Flush(void* handle) { return handle ? CODEC_OK : CODEC_E_NULL_POINTER; }

CodecResult HevcDec_Destroy(void* handle) {
  if (!handle) return CODEC_OK;
  static_cast<HevcDecoder*>(handle)->stopping.store(1);
  return CODEC_OK;
}

CodecResult HevcDec_ParseSpsInfo(const uint8_t* nal, uint32_t length, CodecStreamInfo* info) {
  if (info) info->width = info->height = 0;
  return ProbeCopy(nal, length, info, hevc::ProbeSps);
}

CodecResult HevcDec_ParsePpsInfo(const uint8_t* nal, uint32_t length, CodecStreamInfo* info) {
  return ProbeCopy(nal, length, info, hevc::ProbePps);
}

}  // namespace zorik
