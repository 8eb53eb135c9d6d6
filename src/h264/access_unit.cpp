#include "h264/access_unit.h"

#include <algorithm>

#include "common/byte_stream.h"
#include "common/plane.h"
#include "h264/frame_threads.h"
#include "h264/hidden_data.h"
#include "h264/slice_data.h"

namespace zorik::h264 {

namespace {

enum NalType : uint8_t { kNalSlice = 1, kNalIdrSlice = 5, kNalSps = 7, kNalPps = 8 };

// Whether the picture of `structure` goes out packed and cut (CodecDecodeIo::packedRows).
bool Packs(const H264ThreadCtx& ctx, const CodecDecodeIo& io, uint8_t structure) {
  return io.packedRows != 0 && structure == kFrame && !io.interleaveChroma &&
         io.packedHeight == ctx.height && io.packedRows <= ctx.height && io.packedRows % 2 == 0;
}

// Rows [first, end) of one frame or field of the current picture. The two fields of a pair go
// stacked, the top field in the upper half of each plane. A packed picture leaves out the rows
// below its cut.
void CopyRows(const H264ThreadCtx& ctx, uint8_t structure, uint32_t first, uint32_t end) {
  CodecDecodeIo& io = *ctx.output;
  const auto width = static_cast<int>(ctx.outputWidth);
  const bool bottom = structure == kBottomField;
  const int fieldRows = structure == kFrame ? 0 : static_cast<int>(ctx.height) / 2;
  const auto stride = static_cast<ptrdiff_t>(ctx.stride) * (structure == kFrame ? 1 : 2);
  const auto firstRow = static_cast<int>(16 * first);
  int rows = static_cast<int>(16 * (end - first));
  uint8_t* planes[kPlanesPerPicture] = {io.planes[kPlaneY], io.planes[kPlaneCb],
                                        io.planes[kPlaneCr]};
  if (Packs(ctx, io, structure)) {
    const auto kept = static_cast<int>(io.packedRows);
    rows = std::min(rows, kept - firstRow);
    if (rows <= 0) return;
    const ptrdiff_t chromaBytes = ptrdiff_t{width / 2} * (kept / 2);
    planes[kPlaneCr] = planes[kPlaneY] + ptrdiff_t{width} * kept;
    planes[kPlaneCb] = planes[kPlaneCr] + chromaBytes;
  }
  const int lumaRow = (bottom ? fieldRows : 0) + firstRow;
  CopyPlane(ctx.LumaOrigin(ctx.current, structure) + firstRow * stride, stride,
            planes[kPlaneY] + lumaRow * width, width, width, rows);
  const uint8_t* chroma = ctx.ChromaOrigin(ctx.current, structure) + firstRow / 2 * stride;
  const int chromaRow = lumaRow / 2;
  if (io.interleaveChroma) {
    CopyPlane(chroma, stride, planes[kPlaneCb] + chromaRow * width, width, width, rows / 2);
  } else {
    const int offset = chromaRow * (width / 2);
    ctx.dsp.splitCbCr(chroma, planes[kPlaneCb] + offset, planes[kPlaneCr] + offset, width / 2,
                      rows / 2, static_cast<int>(stride));
  }
}

// What the rows copied while decoding leave to do: a field pair that lacks its bottom field
// delivers the store's samples there.
void H264Dec_OutputPicture(const H264ThreadCtx& ctx, CodecDecodeIo& io) {
  io.outWidth = ctx.outputWidth;
  io.outHeight = ctx.height;
  io.outputPoc = ctx.stream.stores[ctx.current].FramePoc();
  io.packed = Packs(ctx, io, ctx.structure) ? 1 : 0;
  io.results[kH264FieldCoded] = ctx.Field() ? 1 : 0;
  if (ctx.Field() && !(ctx.stream.stores[ctx.current].decoded & kBottomField)) {
    CopyRows(ctx, kBottomField, 0, ctx.heightInMbs / 2);
  }
}

// A unit starts where its start code does, a zero byte before a 3-byte code included. Fewer than
// five bytes from there hold no unit (a start code and a header byte with nothing behind).
bool HoldsUnit(const uint8_t* data, size_t size, size_t start) {
  const size_t first = start > 0 && data[start - 1] == 0 ? start - 1 : start;
  return size - first >= 5;
}

}  // namespace

void OutputRows(const H264ThreadCtx& ctx, uint32_t first, uint32_t end) {
  CopyRows(ctx, ctx.structure, first, end);
}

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

CodecResult H264Dec_DecodeAccessUnit(H264ThreadCtx& ctx, CodecDecodeIo& io) {
  ctx.current = -1;
  ctx.damaged = false;
  ctx.decodedMbs = 0;
  ctx.output = &io;
  ResetHiddenData(ctx.hidden);
  io.results[kH264FieldCoded] = 0;
  io.results[kH264MissingField] = 0;
  uint8_t* data = io.input;
  const size_t size = io.inputLength;
  CodecResult status = CODEC_OK;
  for (size_t start = FindStartCode(data, size); start < size;) {
    if (!HoldsUnit(data, size, start)) break;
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
      H264Sps sps;
      if (!H264Dec_ParseSps(ctx.bits, ctx.limits, sps)) {
        status = CODEC_E_STREAM;
        break;
      }
      ctx.stream.sets.sps.Store(sps);
      ++ctx.stream.setsVersion;
      continue;
    }
    if (type == kNalPps) {
      H264Pps pps;
      if (!H264Dec_ParsePps(ctx.bits, ctx.stream.sets, pps)) {
        status = CODEC_E_STREAM;
        break;
      }
      ctx.stream.sets.pps.Store(pps);
      ++ctx.stream.setsVersion;
      // A changed set must not leave tables built for its old contents.
      ctx.dequant.pps = nullptr;
      continue;
    }
    ctx.nalRefIdc = (header >> 5) & 3;
    ctx.idr = type == kNalIdrSlice;
    const CodecResult result = H264Dec_DecodeSlice(ctx);
    if (result == CODEC_E_DAMAGED) {
      ctx.damaged = true;
    } else if (result != CODEC_OK) {
      status = result;
      break;
    }
  }
  if (ctx.current < 0) {
    if (status != CODEC_OK) return status;
    return ctx.damaged ? CODEC_E_STREAM : 0;  // slices, but none that could start a picture
  }
  // A refused picture still takes its place in the stream, as decoded as it is, so that the
  // pictures after it find their frame_num, order count and references in step; it is not
  // delivered.
  const CodecResult finished = FinishField(ctx);
  if (status != CODEC_OK) {
    ctx.stream.stores[ctx.current].held = false;
    ctx.current = -1;
    return status;
  }
  H264Dec_OutputPicture(ctx, io);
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
