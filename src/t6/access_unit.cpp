// One access unit a call: NAL units are found, framed and dispatched; complete pictures are
// extended and copied out, and the picture records rotate.
#include <cstring>

#include "common/byte_stream.h"
#include "t6/context.h"

namespace zorik::t6 {
namespace {

constexpr uint32_t kAuClean = 0, kAuDamaged = 1, kAuListEnded = 2;
constexpr int kStartCodeBytes = 3;
constexpr int kHeaderBytes = 4;  // start code and header byte

void MarkDamaged(T6DecContext& ctx) { ctx.auStatus = kAuDamaged; }

struct Unit {
  size_t start;   // of its start code
  size_t length;  // to the next start code
  uint32_t header;
};

// The first 00 00 01 with at least a header byte behind it, and the length up to the next one.
bool T6Bits_NextStartCode(const uint8_t* data, size_t size, size_t from, Unit& unit) {
  const size_t p = FindStartCode(data, size, from);
  if (p + kHeaderBytes > size) return false;
  size_t q = FindStartCode(data, size, p + kStartCodeBytes);
  if (q + kHeaderBytes >= size) q = size;  // the last few bytes start no unit
  unit = {p, q - p, data[p + kStartCodeBytes]};
  return true;
}

T6NalType TypeOf(uint32_t header) { return static_cast<T6NalType>(header >> 2 & 15); }

// The layer's base picture or field that an enhancement slice is predicted from.
bool HasBase(const T6DecContext& ctx) {
  return !ctx.enhancementSlice || ctx.baseDone & (ctx.fieldPicture ? 1u << ctx.bottomField : 4u);
}

// Frames a unit: drops an authentication trailer, removes the emulation-prevention bytes of
// slices and extension units and opens the reader on the payload. False for a unit that is not
// read; one too short for its framing also marks the access unit damaged. A trailer's zero bytes
// shorten `unit`, so the next unit is looked for from its new end.
bool OpenUnit(T6DecContext& ctx, uint8_t* data, size_t size, Unit& unit) {
  if (unit.header & 2) return false;  // a unit to skip
  size_t headerBytes = kHeaderBytes, trailerBytes = 0;
  if (unit.header & 1) {
    // An authentication trailer: its length byte follows the header; zero bytes behind the
    // unit's last byte, 0x80, are not part of it.
    headerBytes = kHeaderBytes + 1;
    if (unit.length < headerBytes) {
      MarkDamaged(ctx);
      return false;
    }
    const int64_t trailing = T6Bits_CountTrailingBits(data + unit.start + headerBytes,
                                                      8 * int64_t(unit.length - headerBytes));
    if (trailing > 0) unit.length -= static_cast<size_t>((trailing - 1) / 8);
    if (data[unit.start + unit.length - 1] != 0x80) return false;
    trailerBytes = data[unit.start + kHeaderBytes] + 2;
  }
  if (unit.length < headerBytes + trailerBytes) {
    MarkDamaged(ctx);
    return false;
  }
  const T6NalType type = TypeOf(unit.header);
  const bool isSlice = type >= T6_NAL_SLICE && type <= T6_NAL_ENH_IDR_SLICE;
  size_t removed = 0;
  if (isSlice || type == T6_NAL_EXTENSION) {
    removed = RemoveEmulationPrevention(data + unit.start, unit.length);
  }
  const size_t payload = unit.start + headerBytes;
  const size_t payloadBytes = unit.length - trailerBytes - headerBytes;
  if (payloadBytes < removed) {
    MarkDamaged(ctx);
    return false;
  }
  T6Bits_Init(ctx.bits, data + payload, payloadBytes - removed, size - payload);
  return true;
}

// What a call starts from: the picture record to decode into and a clean status.
void StartAccessUnit(T6DecContext& ctx) {
  ctx.curPicture = &ctx.pictures[0];
  ctx.curPicture->fieldState = 0;
  ctx.curPicture->padState = 0;
  ctx.curPicture->structure[0] = ctx.curPicture->structure[1] = T6Structure::kUnknown;
  ctx.layerProgress[0] = ctx.layerProgress[1] = 0;
  ctx.roiIndex = 0;
  ctx.activeSps = nullptr;
  ctx.auStatus = kAuClean;
  ctx.baseDone = 0;
  ctx.sliceSeen = false;
}

// Writes the picture out, tests its macroblock count and rotates the picture records.
CodecResult FinishAccessUnit(T6DecContext& ctx, CodecDecodeIo& io) {
  if (!ctx.activeSps) return CODEC_E_UNSUPPORTED;
  T6Dec_OutputPicture(ctx, io);
  const int32_t rows =
      ctx.fieldPicture && ctx.twoLayer ? ctx.codedHeight / 32 : ctx.codedHeight / 16;
  if (ctx.mbDecoded != static_cast<uint32_t>(rows * ctx.mbWidth)) MarkDamaged(ctx);
  if (ctx.sliceKind != kT6SliceRefused && ctx.sliceSeen) {
    const T6PictureRecord oldest = ctx.pictures[2];
    ctx.pictures[2] = ctx.pictures[1];
    ctx.pictures[1] = ctx.pictures[0];
    ctx.pictures[0] = oldest;
  }
  return ctx.auStatus == kAuDamaged ? CODEC_E_DAMAGED : CODEC_OK;
}

int DecodeSlice(T6DecContext& ctx) {
  ctx.sliceSeen = true;
  ResetSliceNeighbours(ctx);
  ctx.mbAvail = 0;
  int result = 0;
  if (T6Dec_ParseSliceHeader(ctx) && HasBase(ctx)) {
    if (ctx.aecEnabled) {
      T6Bits_ByteAlign(ctx.bits);
      T6Aec_InitContexts(ctx);
      T6Aec_ClearMbInfo(ctx);
      T6Aec_Init(ctx, static_cast<uint64_t>(ctx.bits.bitPos) / 8);
    }
    const bool pLoop = ctx.sliceKind == kT6SliceP || ctx.bottomField;
    result = pLoop ? T6Dec_DecodePSliceData(ctx) : T6Dec_DecodeISliceData(ctx);
  }
  if (result != 2) return result;
  T6Dec_PadDecodedPicture(ctx);
  const bool baseOfTwoLayers = !ctx.enhancementSlice && ctx.twoLayer;
  const bool enhancementTopField = ctx.enhancementSlice && ctx.fieldPicture && !ctx.bottomField;
  if (baseOfTwoLayers) {
    PadBaseLayer(ctx);
    ctx.baseDone |= ctx.fieldPicture ? 1u << ctx.bottomField : 4u;
  }
  if (baseOfTwoLayers || enhancementTopField) {
    const uint32_t expected = ctx.mbWidth * (ctx.mbHeight >> ctx.fieldPicture);
    if (ctx.mbDecoded != expected) MarkDamaged(ctx);
    ctx.mbDecoded = 0;
  }
  return result;
}

}  // namespace

CodecResult T6Dec_DecodeAccessUnit(T6DecContext& ctx, uint8_t* data, size_t size, CodecDecodeIo& io,
                                   T6ExtensionInfo& extension) {
  StartAccessUnit(ctx);
  int lastSliceResult = 1;  // whether the last slice failed, for the units that follow it

  Unit unit;
  for (size_t from = 0; T6Bits_NextStartCode(data, size, from, unit);
       from = unit.start + unit.length) {
    ctx.nalHeader = unit.header;
    if (!OpenUnit(ctx, data, size, unit)) continue;
    const T6NalType type = TypeOf(unit.header);
    switch (type) {
      case T6_NAL_IDR_SLICE:
      case T6_NAL_ENH_IDR_SLICE:
        ctx.idrSeen = 1;
        [[fallthrough]];
      case T6_NAL_SLICE:
      case T6_NAL_ENH_SLICE: {
        if (!ctx.idrSeen) return CODEC_E_DAMAGED;
        const bool enhancement = type == T6_NAL_ENH_SLICE || type == T6_NAL_ENH_IDR_SLICE;
        if (enhancement && (!ctx.twoLayer || !ctx.createdTwoLayer)) return CODEC_E_STREAM;
        ctx.enhancementSlice = enhancement;
        lastSliceResult = DecodeSlice(ctx);
        if (lastSliceResult == 0) MarkDamaged(ctx);
        break;
      }
      case T6_NAL_EXTENSION:
        if (!ParseExtension(ctx, extension) && ctx.auStatus != kAuDamaged) {
          ctx.auStatus = kAuListEnded;
        }
        if (lastSliceResult == 0) MarkDamaged(ctx);
        break;
      case T6_NAL_SPS:
        if (!ParseSps(ctx)) MarkDamaged(ctx);
        break;
      case T6_NAL_PPS:
        if (!ParsePps(ctx)) MarkDamaged(ctx);
        break;
      case T6_NAL_INFO:
        if (!ParseInfo(ctx)) MarkDamaged(ctx);
        break;
      default:
        if (lastSliceResult == 0) MarkDamaged(ctx);
        break;
    }
  }

  return FinishAccessUnit(ctx, io);
}

}  // namespace zorik::t6

namespace zorik {

CodecResult T6Dec_Decode(void* handle, CodecDecodeIo* io, T6ExtensionInfo* extension) {
  if (!handle || !io || !extension) return CODEC_E_NULL_POINTER;
  if (!io->input || !HasAlignedPlanes(*io)) return CODEC_E_MEMORY;
  auto& ctx = *static_cast<t6::T6DecContext*>(handle);
  ctx.mbDecoded = 0;
  for (T6ExtRecord* record : extension->records) {
    if (record) record->present = 0;
  }
  return t6::T6Dec_DecodeAccessUnit(ctx, io->input, io->inputLength, *io, *extension);
}

}  // namespace zorik
