#include "h264/access_unit.h"

#include "common/byte_stream.h"
#include "common/plane.h"
#include "h264/hidden_data.h"
#include "h264/slice_data.h"

namespace zorik::h264 {

namespace {

enum NalType : uint8_t { kNalSlice = 1, kNalIdrSlice = 5, kNalSps = 7, kNalPps = 8 };

constexpr uint8_t kParityOf[2] = {kTopField, kBottomField};

// The frame, or the two fields stacked, top field in the upper half of each plane.
void OutputPicture(const Context& ctx, CodecDecodeIo& io) {
  const Sps& sps = *ctx.active.sps;
  const auto width = static_cast<int>(ctx.width - (sps.frameCropping ? 2 * sps.cropRight : 0));
  const auto height = static_cast<int>(ctx.height);
  const bool fields = ctx.Field();
  io.outWidth = static_cast<uint32_t>(width);
  io.outHeight = static_cast<uint32_t>(height);
  io.outputPoc = ctx.stream.stores[ctx.current].FramePoc();
  io.results[kH264FieldCoded] = fields ? 1 : 0;
  const int parts = fields ? 2 : 1;
  const int rows = height / parts;
  const auto stride = static_cast<ptrdiff_t>(ctx.stride) * parts;
  for (int part = 0; part < parts; ++part) {
    const uint8_t structure = fields ? kParityOf[part] : static_cast<uint8_t>(kFrame);
    CopyPlane(ctx.LumaOrigin(ctx.current, structure), stride,
              io.planes[kPlaneY] + part * rows * width, width, width, rows);
    const uint8_t* chroma = ctx.ChromaOrigin(ctx.current, structure);
    if (io.interleaveChroma) {
      CopyPlane(chroma, stride, io.planes[kPlaneCb] + part * (rows / 2) * width, width, width,
                rows / 2);
    } else {
      const int offset = part * (rows / 2) * (width / 2);
      Dsp_SplitCbCr_C(chroma, io.planes[kPlaneCb] + offset, io.planes[kPlaneCr] + offset, width / 2,
                      rows / 2, static_cast<int>(stride));
    }
  }
}

// Drops a picture that cannot be finished: it holds its store no longer and refers to nothing.
void AbandonPicture(Context& ctx) {
  if (ctx.current < 0) return;
  StoreState& state = ctx.stream.stores[ctx.current];
  state.held = false;
  state.shortTerm = state.longTerm = 0;
  ctx.current = -1;
}

}  // namespace

bool SetsPrecedeSlices(const uint8_t* data, size_t size) {
  bool slices = false;
  for (size_t start = FindStartCode(data, size); start < size;) {
    const size_t begin = start + kStartCodeSize;
    start = FindStartCode(data, size, begin);
    if (start <= begin) continue;
    const auto type = static_cast<uint8_t>(data[begin] & 31);
    if (type == kNalSlice || type == kNalIdrSlice) {
      slices = true;
    } else if ((type == kNalSps || type == kNalPps) && slices) {
      return false;
    }
  }
  return true;
}

CodecResult DecodeAccessUnit(Context& ctx, CodecDecodeIo& io) {
  ctx.current = -1;
  ctx.damaged = false;
  ctx.decodedMbs = 0;
  ResetHiddenData(ctx.hidden);
  io.results[kH264FieldCoded] = 0;
  io.results[kH264MissingField] = 0;
  uint8_t* data = io.input;
  const size_t size = io.inputLength;
  CodecResult status = CODEC_OK;
  for (size_t start = FindStartCode(data, size); start < size;) {
    const size_t begin = start + kStartCodeSize;
    const size_t next = FindStartCode(data, size, begin);
    start = next;
    if (next <= begin) continue;
    const uint8_t header = data[begin];
    const auto type = static_cast<uint8_t>(header & 31);
    if (type != kNalSlice && type != kNalIdrSlice && type != kNalSps && type != kNalPps) continue;
    uint8_t* payload = data + begin + 1;
    const size_t length = next - begin - 1;
    const size_t unescaped = length - RemoveEmulationPrevention(payload, length);
    ctx.bits = BitReader::ForRbsp(payload, unescaped);
    if (type == kNalSps) {
      Sps sps;
      if (!ParseSps(ctx.bits, ctx.limits, sps)) {
        status = CODEC_E_STREAM;
        break;
      }
      ctx.stream.sets.sps.Store(sps);
      continue;
    }
    if (type == kNalPps) {
      Pps pps;
      if (!ParsePps(ctx.bits, ctx.stream.sets, pps)) {
        status = CODEC_E_STREAM;
        break;
      }
      ctx.stream.sets.pps.Store(pps);
      // A changed set must not leave tables built for its old contents.
      ctx.dequant.pps = nullptr;
      continue;
    }
    ctx.nalRefIdc = (header >> 5) & 3;
    ctx.idr = type == kNalIdrSlice;
    const CodecResult result = DecodeSlice(ctx);
    if (result == CODEC_E_DAMAGED) {
      ctx.damaged = true;
    } else if (result != CODEC_OK) {
      status = result;
      break;
    }
  }
  if (status != CODEC_OK) {
    AbandonPicture(ctx);
    return status;
  }
  if (ctx.current < 0) return 0;
  const CodecResult finished = FinishField(ctx);
  OutputPicture(ctx, io);
  const uint8_t decoded = ctx.stream.stores[ctx.current].decoded;
  ctx.stream.stores[ctx.current].held = false;
  ctx.current = -1;
  if (finished != CODEC_OK) return finished;
  // A field pair must end with its bottom field.
  if (decoded == kTopField) {
    io.results[kH264MissingField] = 2;
    return CODEC_E_STREAM;
  }
  if (ctx.decodedMbs == 0 && !ctx.damaged) return 0;  // only redundant slices, say
  if (ctx.damaged || ctx.decodedMbs != ctx.widthInMbs * ctx.heightInMbs) return CODEC_E_DAMAGED;
  return CODEC_OK;
}

}  // namespace zorik::h264
