// One access unit: NAL units (H.265 7.3.1), parameter sets, slices, the finished picture and its
// copy into the caller's planes.
#include "hevc/access_unit.h"

#include <cstring>

#include "common/byte_stream.h"
#include "hevc/slice_decoder.h"
#include "hevc/stages.h"

namespace zorik::hevc {
namespace {

constexpr int32_t kNoIrap = 0x7fffffff;
constexpr int32_t kAfterIdr = INT32_MIN;

bool IsSliceType(int type) { return type <= 9 || (type >= 16 && type <= 21); }

// Sub-layer non-reference pictures, RADL and RASL pictures do not update prevTid0Pic.
bool UpdatesPrevTid0(int type) {
  return type >= 16 || (type % 2 == 1 && !(type >= 6 && type <= 9));
}

void CopyOut(const Instance& in, const Picture& picture, CodecDecodeIo& io) {
  const int bytes = in.sps.bitDepth > 8 ? 2 : 1;
  const int w = in.geometry.width, h = in.geometry.height;
  io.outWidth = static_cast<uint32_t>(w * bytes);
  io.outHeight = static_cast<uint32_t>(h);
  const int rowBytes = w * bytes;
  for (int y = 0; y < h; ++y) {
    std::memcpy(io.planes[kPlaneY] + static_cast<ptrdiff_t>(y) * rowBytes,
                picture.planes[0] + static_cast<ptrdiff_t>(y) * picture.strides[0], rowBytes);
  }
  const int chromaBytes = rowBytes / 2;
  for (int y = 0; y < h / 2; ++y) {
    const uint8_t* cb = picture.planes[1] + static_cast<ptrdiff_t>(y) * picture.strides[1];
    const uint8_t* cr = picture.planes[2] + static_cast<ptrdiff_t>(y) * picture.strides[2];
    if (io.interleaveChroma) {
      uint8_t* row = io.planes[kPlaneCb] + static_cast<ptrdiff_t>(y) * rowBytes;
      for (int x = 0; x < w / 2; ++x) {
        std::memcpy(row + 2 * x * bytes, cb + x * bytes, bytes);
        std::memcpy(row + (2 * x + 1) * bytes, cr + x * bytes, bytes);
      }
    } else {
      std::memcpy(io.planes[kPlaneCb] + static_cast<ptrdiff_t>(y) * chromaBytes, cb, chromaBytes);
      std::memcpy(io.planes[kPlaneCr] + static_cast<ptrdiff_t>(y) * chromaBytes, cr, chromaBytes);
    }
  }
}

void ClearPictureMaps(Instance& in) {
  const int widthIn4 = in.geometry.widthIn4();
  for (int y = 0; y < in.sps.heightIn4; ++y) {
    std::memset(in.blocks + y * widthIn4, 0, sizeof(BlockInfo) * in.sps.widthIn4);
  }
  for (int i = 0; i < in.sps.sizeInCtbs; ++i) {
    in.ctbs[i] = {};
    in.ctbs[i].sliceAddrRs = -1;
  }
}

// Forgets a picture that failed, so that its buffer serves again.
void DropCurrentPicture(Instance& in) {
  if (in.currentPicture) in.currentPicture->flags.store(0);
  in.currentPicture = nullptr;
}

int ParseParameterSet(Instance& in, BitReader& bits, int type) {
  ParameterSetStore& store = in.store;
  if (type == 32) {
    Vps vps;
    std::memset(&vps, 0, sizeof(vps));
    if (ParseVps(bits, vps) != kOk) return kSyntaxError;
    store.vps[vps.id] = vps;
    store.vpsStored[vps.id] = true;
    return kOk;
  }
  if (type == 33) {
    Sps& sps = store.spsScratch;
    std::memset(&sps, 0, sizeof(Sps));
    const int maxBitDepth = in.geometry.highBitDepth ? 10 : 8;
    const int result = ParseSps(bits, sps, store.vps, store.vpsStored, in.geometry.width,
                                in.geometry.height, in.geometry.log2CtbSize, maxBitDepth);
    if (result != kOk) return result;
    if (!store.spsStored[sps.id] || std::memcmp(&store.sps[sps.id], &sps, sizeof(Sps)) != 0) {
      std::memcpy(&store.sps[sps.id], &sps, sizeof(Sps));
      ++store.spsGeneration[sps.id];
    }
    store.spsStored[sps.id] = true;
    return kOk;
  }
  Pps& pps = store.ppsScratch;
  std::memset(&pps, 0, sizeof(Pps));
  if (ParsePps(bits, pps, store.spsStored) != kOk) return kSyntaxError;
  if (!store.ppsStored[pps.id] || std::memcmp(&store.pps[pps.id], &pps, sizeof(Pps)) != 0) {
    std::memcpy(&store.pps[pps.id], &pps, sizeof(Pps));
    ++store.ppsGeneration[pps.id];
  }
  store.ppsStored[pps.id] = true;
  return kOk;
}

}  // namespace

CodecResult DecodeAccessUnit(Instance& in, CodecDecodeIo& io) {
  in.currentPicture = nullptr;
  uint8_t* data = io.input;
  const size_t length = io.inputLength;
  int32_t firstPoc = -1;
  bool pictureStarted = false, pictureDone = false, skippedRasl = false;
  auto fail = [&]() {
    DropCurrentPicture(in);
    return CODEC_E_STREAM;
  };

  size_t start = FindStartCode(data, length);
  while (start < length) {
    const size_t payload = start + kStartCodeSize;
    size_t end = FindStartCode(data, length, payload);
    const size_t next = end;
    // The zero byte of a four-byte start code belongs to no unit.
    while (end > payload && data[end - 1] == 0) --end;
    start = next;
    if (end - payload < 2) continue;
    const size_t removed = RemoveEmulationPrevention(data + payload, end - payload);
    const size_t size = end - payload - removed;
    const uint8_t* unit = data + payload;
    if (unit[0] & 0x80) return fail();
    const int type = unit[0] >> 1 & 63;
    in.nuhLayerId = (unit[0] & 1) << 5 | unit[1] >> 3;
    in.temporalId = (unit[1] & 7) - 1;
    if (in.temporalId < 0) return fail();
    in.nalUnitType = type;
    BitReader bits = BitReader::ForRbsp(unit, size);
    bits.Skip(16);

    if (type >= 32 && type <= 34) {
      if (ParseParameterSet(in, bits, type) != kOk) return fail();
      continue;
    }
    if (type == 36 || type == 37) {
      in.pocSequence = static_cast<uint16_t>((in.pocSequence + 1) & 255);
      in.irapPoc = kNoIrap;
      continue;
    }
    if (!IsSliceType(type)) continue;
    if (pictureDone) return fail();
    const bool first = bits.Peek(1) != 0;
    if (!first && !in.currentPicture) return fail();
    if (ParseSliceHeader(in, bits) != kOk) return fail();
    const SliceHeader& sh = in.sliceHeader;
    if (firstPoc >= 0 && in.picOrderCnt != firstPoc) return fail();

    // Random access: RASL pictures of the first CRA cannot be decoded.
    const int32_t poc = in.picOrderCnt;
    if (in.irapPoc == kNoIrap) {
      if (type == 21 || (type >= 16 && type <= 18)) in.irapPoc = poc;
      if (type == 19 || type == 20) in.irapPoc = kAfterIdr;
    }
    if (type == 8 || type == 9) {
      if (in.irapPoc != kAfterIdr && poc <= in.irapPoc) {
        skippedRasl = true;
        continue;
      }
    }
    if (sh.firstSliceSegmentInPic) {
      if (pictureStarted) return fail();
      pictureStarted = true;
      firstPoc = poc;
      ClearPictureMaps(in);
      in.picNalUnitType = type;
      in.nextSegmentAddress = 0;
      in.rowsFiltered = !in.pps.tilesEnabled;
      // IDR and BLA pictures begin a new sequence of picture order counts.
      if (type >= 16 && type <= 20)
        in.pocSequence = static_cast<uint16_t>((in.pocSequence + 1) & 255);
      if (NewPicture(in) != kOk) return CODEC_E_STREAM;
      if (ApplyRps(in) != kOk) return fail();
      if (in.temporalId == 0 && UpdatesPrevTid0(type)) in.prevTid0Poc = poc;
    }
    if (type != in.picNalUnitType) return fail();
    if (!sh.dependentSliceSegment) {
      ++in.sliceIndex;
      if (sh.sliceType != 2) {
        if (BuildRefLists(in) != kOk) return fail();
      } else {
        in.currentSliceRefs = &in.currentPicture->sliceRefs[kMaxSlicesPerPicture];
      }
    }
    if (sh.dataOffset >= size) return fail();
    SliceDecoder slice(in, *in.currentPicture);
    const int reached = slice.Decode(unit + sh.dataOffset, size - sh.dataOffset);
    if (reached < 0) return fail();
    if (reached >= in.sps.sizeInCtbs) {
      FinishFiltering(in);
      pictureDone = true;
    }
  }
  if (!pictureDone) {
    if (skippedRasl && !pictureStarted) {
      io.outWidth = 0;
      return CODEC_E_DAMAGED;
    }
    return fail();
  }
  CopyOut(in, *in.currentPicture, io);
  return CODEC_OK;
}

}  // namespace zorik::hevc
