// One access unit: NAL units (H.265 7.3.1), parameter sets, slices, the finished picture and its
// copy into the caller's planes.
#include "hevc/access_unit.h"

#include <cstring>
#include <span>

#include "common/byte_stream.h"
#include "hevc/row_pool.h"
#include "hevc/slice_decoder.h"
#include "hevc/stages.h"

namespace zorik::hevc {
namespace {

// Emulation prevention comes out of each unit in place, with the positions of what was removed.
constexpr auto HevcDec_RemoveEpbCounted = RemoveEmulationPrevention;

bool IsSliceType(int type) { return type <= 9 || (type >= 16 && type <= 21); }

// Sub-layer non-reference pictures, RADL and RASL pictures do not update prevTid0Pic.
bool UpdatesPrevTid0(int type) {
  return type >= 16 || (type % 2 == 1 && !(type >= 6 && type <= 9));
}

// The block map needs no clearing: each coding unit writes all of its blocks, and a block is read
// only once its CTB is decoded, which the CTB records tell.
void ClearPictureMaps(HevcInstance& in) {
  in.motionRowsStored = 0;
  in.rowsCopied = 0;
  in.rowsDeblocked = 0;
  for (int i = 0; i < in.sps.sizeInCtbs; ++i) {
    in.ctbs[i] = {};
    in.ctbs[i].sliceAddrRs = -1;
  }
}

// Forgets a picture that failed, so that its buffer serves again.
void DropCurrentPicture(HevcInstance& in) {
  if (in.currentPicture) {
    in.currentPicture->flags.fetch_and(~uint32_t{kShortTermRef | kLongTermRef | kBeingDecoded});
  }
  in.currentPicture = nullptr;
}

int ParseParameterSet(HevcInstance& in, HevcBitReader& bits, int type) {
  ParameterSetStore& store = *in.store;
  if (type == 32) {
    HevcVps vps;
    std::memset(&vps, 0, sizeof(vps));
    if (HevcDec_ParseVps(bits, vps) != kOk) return kSyntaxError;
    store.vps[vps.id] = vps;
    store.vpsStored[vps.id] = true;
    return kOk;
  }
  if (type == 33) {
    HevcSps& sps = store.spsScratch;
    std::memset(&sps, 0, sizeof(HevcSps));
    const int maxBitDepth = in.geometry.highBitDepth ? 10 : 8;
    const int result = HevcDec_ParseSps(bits, sps, store.vps, store.vpsStored, in.geometry.width,
                                        in.geometry.height, in.geometry.log2CtbSize, maxBitDepth);
    if (result != kOk) return result;
    // Both records start zeroed, padding included, so equal sets compare equal byte for byte.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    if (!store.spsStored[sps.id] || std::memcmp(&store.sps[sps.id], &sps, sizeof(HevcSps)) != 0) {
      std::memcpy(&store.sps[sps.id], &sps, sizeof(HevcSps));
      ++store.spsGeneration[sps.id];
    }
    store.spsStored[sps.id] = true;
    return kOk;
  }
  HevcPps& pps = store.ppsScratch;
  std::memset(&pps, 0, sizeof(HevcPps));
  if (HevcDec_ParsePps(bits, pps, store.spsStored) != kOk) return kSyntaxError;
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): zeroed as the SPS above
  if (!store.ppsStored[pps.id] || std::memcmp(&store.pps[pps.id], &pps, sizeof(HevcPps)) != 0) {
    std::memcpy(&store.pps[pps.id], &pps, sizeof(HevcPps));
    ++store.ppsGeneration[pps.id];
  }
  store.ppsStored[pps.id] = true;
  return kOk;
}

}  // namespace

namespace {

// Calls the caller's notice once, when the headers are read or the reading failed.
class HeadersNotice {
 public:
  HeadersNotice(void (*notice)(void*), void* context) : notice_(notice), context_(context) {}
  ~HeadersNotice() { HevcDec_SignalPictureReady(); }
  void HevcDec_SignalPictureReady() {
    if (notice_) notice_(context_);
    notice_ = nullptr;
  }

 private:
  void (*notice_)(void*);
  void* context_;
};

// The rows of a wavefront segment that starts a CTB row go to the row workers, every other
// segment to the single loop. Finds where each row lies in the unit from the entry points,
// which count the removed emulation-prevention bytes. Returns the number of rows, 0 for the
// single loop, or an error.
int PlanRows(HevcInstance& in, size_t unitSize, int& firstRow) {
  const HevcSliceHeader& sh = in.sliceHeader;
  const int entryPoints = sh.numEntryPoints;
  if (!in.rows || !in.pps.entropyCodingSync || in.pps.tilesEnabled || entryPoints == 0) return 0;
  const int width = in.sps.widthInCtbs;
  if (sh.segmentAddress % width != 0 || in.epbCount > kMaxRecordedEpbs) return 0;
  const int rows = entryPoints + 1;
  if (sh.segmentAddress / width + rows > in.sps.heightInCtbs || rows > in.rows->maxRows() ||
      rows > in.maxSubstreams - in.substreamCount) {
    return 0;
  }
  Substream* substreams = in.substreams + in.substreamCount;
  uint64_t start = sh.dataOffset;
  size_t epb = 0;
  for (int row = 0; row < entryPoints; ++row) {
    uint64_t end = start + uint64_t{in.entryPoints[row]} + 1;
    for (; epb < in.epbCount && in.epbPositions[epb] < end; ++epb) {
      if (in.epbPositions[epb] >= start) --end;
    }
    if (end > unitSize) return kSyntaxError;
    substreams[row] = {static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)};
    start = end;
  }
  substreams[entryPoints] = {static_cast<uint32_t>(start), static_cast<uint32_t>(unitSize - start)};
  firstRow = in.substreamCount;
  in.substreamCount += rows;
  return rows;
}

struct RowJobs {
  HevcInstance* in;
  const uint8_t* unit;
  const Substream* rows;
  int count;
};

int DecodeRowJob(void* context, int row) {
  const auto& jobs = *static_cast<const RowJobs*>(context);
  HevcInstance& in = *jobs.in;
  HevcSliceCtx slice(in, *in.currentPicture);
  const Substream& substream = jobs.rows[row];
  return slice.HevcDec_DecodeCtuRow(row, row == jobs.count - 1, jobs.unit + substream.start,
                                    substream.size, *in.rows);
}

// Decodes one segment whose header is in force; the picture is done when every CTB is.
int HevcDec_SliceData(HevcInstance& in, const uint8_t* data, size_t size, bool& pictureDone,
                      const uint8_t* unit = nullptr, int firstRow = 0, int rowCount = 0) {
  if (pictureDone) return kSyntaxError;
  int reached;
  if (rowCount > 0) {
    if (in.tiles.ctbAddrRsToTs[in.sliceHeader.segmentAddress] != in.nextSegmentAddress) {
      return kSyntaxError;
    }
    RowJobs jobs{&in, unit, in.substreams + firstRow, rowCount};
    in.rows->HevcDec_RunRowJobs(rowCount, DecodeRowJob, &jobs);
    for (int row = 0; row < rowCount; ++row) {
      if (in.rows->Result(row) < 0) return kSyntaxError;
    }
    reached = in.rows->Result(rowCount - 1);
  } else {
    HevcSliceCtx slice(in, *in.currentPicture);
    reached = slice.Decode(data, size);
  }
  if (reached < 0) return reached;
  if (reached >= in.sps.sizeInCtbs) {
    HevcDec_FilterSliceEnd(in);
    pictureDone = true;
  }
  return kOk;
}

// One NAL unit of the input with its emulation prevention removed.
struct NalUnit {
  const uint8_t* data;
  size_t size;
  int type;
};

// Finds the next unit from `start` on and strips it in place; `start` moves past it. Returns
// false once the input holds no further unit.
bool HevcDec_NextNal(HevcInstance& in, uint8_t* data, size_t length, size_t& start, NalUnit& unit) {
  while (start < length) {
    const size_t payload = start + kStartCodeSize;
    size_t end = FindStartCode(data, length, payload);
    start = end;
    // The zero byte of a four-byte start code belongs to no unit.
    while (end > payload && data[end - 1] == 0) --end;
    if (end - payload < 2) continue;
    const size_t removed =
        HevcDec_RemoveEpbCounted(data + payload, end - payload, std::span(in.epbPositions));
    in.epbCount = removed;
    unit = {data + payload, end - payload - removed, 0};
    return true;
  }
  return false;
}

// H.265 7.3.1.2.
bool ReadNalUnitHeader(HevcInstance& in, NalUnit& unit) {
  const uint8_t* header = unit.data;
  if (header[0] & 0x80) return false;
  unit.type = header[0] >> 1 & 63;
  in.nuhLayerId = (header[0] & 1) << 5 | header[1] >> 3;
  in.temporalId = (header[1] & 7) - 1;
  if (in.temporalId < 0) return false;
  in.nalUnitType = unit.type;
  return true;
}

// What the call has seen of its one picture so far.
struct PictureProgress {
  int32_t firstPoc = -1;
  bool started = false;
  bool done = false;
  bool skippedRasl = false;
};

enum class SliceStep { kDecode, kSkip, kFail, kNoPicture };

// Random access: RASL pictures of the first CRA cannot be decoded.
bool SkipsRasl(HevcInstance& in, int type) {
  const int32_t poc = in.picOrderCnt;
  if (in.seq->irapPoc == kNoIrap) {
    if (type == 21 || (type >= 16 && type <= 18)) in.seq->irapPoc = poc;
    if (type == 19 || type == 20) in.seq->irapPoc = kAfterIdr;
  }
  return (type == 8 || type == 9) && in.seq->irapPoc != kAfterIdr && poc <= in.seq->irapPoc;
}

// The first segment of a picture sets the picture and its references up.
SliceStep StartPicture(HevcInstance& in, int type, bool readAhead, PictureProgress& progress) {
  if (progress.started) return SliceStep::kFail;
  progress.started = true;
  progress.firstPoc = in.picOrderCnt;
  // Frame threads clear beside the next unit's headers.
  if (!readAhead) ClearPictureMaps(in);
  in.picNalUnitType = type;
  in.nextSegmentAddress = 0;
  // Row workers leave the filters to the end of the picture, which they run in raster order.
  in.rowsFiltered = !in.pps.tilesEnabled && !in.rows;
  in.tileRowsFiltered = in.pps.tilesEnabled && !in.rows;
  if (HevcDec_NewPicture(in) != kOk) return SliceStep::kNoPicture;
  if (HevcDec_ApplyRps(in) != kOk) return SliceStep::kFail;
  if (in.temporalId == 0 && UpdatesPrevTid0(type)) in.seq->prevTid0Poc = in.picOrderCnt;
  return SliceStep::kDecode;
}

// A slice segment's header, the picture it starts and its reference lists.
SliceStep ReadSliceSegmentHeader(HevcInstance& in, HevcBitReader& bits, const NalUnit& unit,
                                 bool readAhead, PictureProgress& progress) {
  const bool first = bits.Peek(1) != 0;
  if (!first && !in.currentPicture) return SliceStep::kFail;
  if (HevcDec_ParseSliceHeader(in, bits) != kOk) return SliceStep::kFail;
  const HevcSliceHeader& sh = in.sliceHeader;
  if (progress.firstPoc >= 0 && in.picOrderCnt != progress.firstPoc) return SliceStep::kFail;
  if (SkipsRasl(in, unit.type)) {
    progress.skippedRasl = true;
    return SliceStep::kSkip;
  }
  if (sh.firstSliceSegmentInPic) {
    const SliceStep step = StartPicture(in, unit.type, readAhead, progress);
    if (step != SliceStep::kDecode) return step;
  }
  if (unit.type != in.picNalUnitType) return SliceStep::kFail;
  if (!sh.dependentSliceSegment) {
    ++in.sliceIndex;
    if (sh.sliceType != 2) {
      if (HevcDec_BuildRefLists(in) != kOk) return SliceStep::kFail;
    } else {
      in.currentSliceRefs = &in.currentPicture->sliceRefs[kMaxSlicesPerPicture];
    }
  }
  if (sh.dataOffset >= unit.size) return SliceStep::kFail;
  return SliceStep::kDecode;
}

// Read ahead: keeps the segment, and its header when it has its own, for after the notice.
bool QueueSegment(HevcInstance& in, const NalUnit& unit, int firstRow, int rowCount) {
  const HevcSliceHeader& sh = in.sliceHeader;
  if (!sh.dependentSliceSegment) {
    if (in.headerCount >= in.maxHeaders) return false;
    in.headers[in.headerCount++] = sh;
  }
  if (in.segmentCount >= in.maxSegments || in.headerCount == 0) return false;
  in.segments[in.segmentCount++] = {unit.data + sh.dataOffset,
                                    unit.size - sh.dataOffset,
                                    in.headerCount - 1,
                                    sh.segmentAddress,
                                    sh.dependentSliceSegment,
                                    in.currentSliceRefs,
                                    unit.data,
                                    firstRow,
                                    rowCount};
  return true;
}

bool DecodeQueuedSegments(HevcInstance& in, bool& pictureDone) {
  for (int i = 0; i < in.segmentCount; ++i) {
    const Segment& segment = in.segments[i];
    in.sliceHeader = in.headers[segment.header];
    in.sliceHeader.segmentAddress = segment.address;
    in.sliceHeader.dependentSliceSegment = segment.dependent;
    in.currentSliceRefs = segment.refs;
    if (HevcDec_SliceData(in, segment.data, segment.size, pictureDone, segment.unit,
                          segment.firstRow, segment.rowCount) != kOk) {
      return false;
    }
  }
  return true;
}

}  // namespace

CodecResult HevcDec_DecodeAccessUnit(HevcInstance& in, CodecDecodeIo& io, bool readAhead,
                                     void (*headersRead)(void*), void* context) {
  HeadersNotice notice(headersRead, context);
  in.currentPicture = nullptr;
  in.io = &io;
  in.headerCount = in.segmentCount = in.substreamCount = 0;
  PictureProgress progress;
  bool headersDone = false;
  auto fail = [&]() {
    if (in.currentPicture) in.sync->HevcDec_ReportRows(*in.currentPicture, kAllRows);
    // Once the next unit may refer to the picture, it keeps its buffer.
    if (!readAhead || !headersDone) DropCurrentPicture(in);
    return CODEC_E_STREAM;
  };

  size_t start = FindStartCode(io.input, io.inputLength);
  NalUnit unit;
  while (HevcDec_NextNal(in, io.input, io.inputLength, start, unit)) {
    if (!ReadNalUnitHeader(in, unit)) return fail();
    HevcBitReader bits = HevcDec_BitReaderInitNal(unit.data, unit.size);
    if (unit.type >= 32 && unit.type <= 34) {
      if (ParseParameterSet(in, bits, unit.type) != kOk) return fail();
      continue;
    }
    if (unit.type == 36 || unit.type == 37) {
      in.seq->BeginSequence();
      continue;
    }
    if (!IsSliceType(unit.type)) continue;
    const SliceStep step = ReadSliceSegmentHeader(in, bits, unit, readAhead, progress);
    if (step == SliceStep::kSkip) continue;
    if (step == SliceStep::kNoPicture) return CODEC_E_STREAM;
    if (step == SliceStep::kFail) return fail();
    int firstRow = 0;
    const int rowCount = PlanRows(in, unit.size, firstRow);
    if (rowCount < 0) return fail();
    if (readAhead) {
      if (!QueueSegment(in, unit, firstRow, rowCount)) return fail();
      continue;
    }
    const size_t dataOffset = in.sliceHeader.dataOffset;
    if (HevcDec_SliceData(in, unit.data + dataOffset, unit.size - dataOffset, progress.done,
                          unit.data, firstRow, rowCount) != kOk) {
      return fail();
    }
  }
  headersDone = true;
  notice.HevcDec_SignalPictureReady();
  if (progress.started) ClearPictureMaps(in);
  // Read ahead: the picture and the references are set up, the rest runs beside the next unit.
  if (!DecodeQueuedSegments(in, progress.done)) return fail();
  if (!progress.done) {
    if (progress.skippedRasl && !progress.started) {
      io.outWidth = 0;
      return CODEC_E_DAMAGED;
    }
    return fail();
  }
  // The rows went out as they became final.
  const int bytes = in.sps.bitDepth > 8 ? 2 : 1;
  io.outWidth = static_cast<uint32_t>(in.geometry.width * bytes);
  io.outHeight = static_cast<uint32_t>(in.geometry.height);
  io.packed = PacksOutput(in, io) ? 1 : 0;
  return CODEC_OK;
}

}  // namespace zorik::hevc
