// Drives the type-6 core through its own interface: streams of the test data call by call, and
// hand-made units.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/bit_writer.h"
#include "support/core_memory.h"
#include "support/stream_table.h"
#include "t6/decoder.h"

namespace zorik::test {

inline StreamTable LoadStream(const std::string& name) {
  return LoadStreamTable(std::string(ZORIK_T6_DATA) + "/" + name);
}

// The payload of the sequence parameter set that begins a call, as the front finds it.
inline bool FindSps(const std::vector<uint8_t>& call, size_t& begin, size_t& end) {
  for (size_t i = 0; i < 2 && i + 4 < call.size(); ++i) {
    if (call[i] || call[i + 1] || call[i + 2] != 1 || (call[i + 3] >> 2 & 15) != 7) continue;
    begin = i + 4;
    for (end = begin; end + 3 <= call.size(); ++end) {
      if (!call[end] && !call[end + 1] && call[end + 2] == 1) return true;
    }
    end = call.size();
    return true;
  }
  return false;
}

// A core re-created, as the front does, whenever a sequence parameter set changes the size or
// the layers.
class Player {
 public:
  struct Result {
    CodecResult code;
    std::string picture;  // "none" after a failure, else the size and CRC
    uint32_t fieldCoded;
  };

  Result Decode(const std::vector<uint8_t>& call, T6ExtensionInfo* extension = nullptr) {
    size_t begin, end;
    if (FindSps(call, begin, end)) {
      T6StreamInfoExt ext{};
      CodecStreamInfo info;
      info.ext = &ext;
      if (T6Dec_GetStreamInfo(call.data() + begin, static_cast<uint32_t>(end - begin), &info) ==
              1 &&
          (!memory_ || info.width != width_ || info.height != height_ ||
           ext.twoLayer != twoLayer_)) {
        width_ = info.width, height_ = info.height, twoLayer_ = ext.twoLayer;
        memory_ = std::make_unique<CoreMemory>(width_, height_, &twoLayer_);
        EXPECT_EQ(memory_->Create(T6Dec_GetMemSize, T6Dec_Create), CODEC_OK);
      }
    }
    if (!memory_) return {CODEC_E_UNSUPPORTED, "none", 0};
    CodecDecodeIo io = memory_->MakeIo(call);
    T6ExtensionInfo ignored{};
    const CodecResult code = T6Dec_Decode(memory_->handle, &io, extension ? extension : &ignored);
    if (code != CODEC_OK) return {code, "none", 0};
    return {code, PictureOf(io), io.results[kT6FieldCoded]};
  }

  // The size and CRC of the picture that a call wrote out, as the test data give them.
  static std::string PictureOf(const CodecDecodeIo& io) {
    const uint32_t luma = io.outWidth * io.outHeight, chroma = luma / 4;
    uint32_t crc = Crc32(io.planes[kPlaneY], luma);
    crc = Crc32(io.planes[kPlaneCr], chroma, crc);
    crc = Crc32(io.planes[kPlaneCb], chroma, crc);
    return PictureText(io.outWidth, io.outHeight, crc);
  }

 private:
  std::unique_ptr<CoreMemory> memory_;
  uint32_t width_ = 0, height_ = 0, twoLayer_ = 0;
};

// Hand-made units: a sequence and a picture parameter set, and slices of one kind of macroblock.
struct SpsFields {
  uint32_t id = 0, chromaFormat = 0, bitDepthLumaMinus8 = 0, widthInMbs = 2, heightInMbs = 2;
  bool frameOnly = true, roi = false, twoLayer = false;
};

inline Bytes Nal(uint32_t type, const BitWriter& payload, uint32_t flags = 0) {
  Bytes unit = payload.NalUnit();
  unit.insert(unit.begin() + 4, static_cast<uint8_t>(type << 2 | flags));
  return unit;
}

inline Bytes MakeSps(const SpsFields& f) {
  BitWriter w;
  w.Put(0x42, 8).Put(0, 8).Ue(f.id).Put(f.chromaFormat, 2).Ue(f.bitDepthLumaMinus8).Ue(0);
  w.Ue(f.widthInMbs - 1).Ue(f.heightInMbs - 1).Flag(f.frameOnly).Flag(f.roi).Flag(f.twoLayer);
  w.Flag(false).TrailingBits();
  return Nal(7, w);
}

// VLC coding, QP 26, no loop filter.
inline Bytes MakePps(uint32_t id = 0, uint32_t spsId = 0) {
  BitWriter w;
  w.Ue(id).Ue(spsId).Flag(false).Put(26, 6).Flag(true).Flag(false).Flag(true).TrailingBits();
  return Nal(8, w);
}

// A frame of 8x8 intra macroblocks that code no residual and take their predicted modes.
inline Bytes MakeIntraSlice(uint32_t mbs, uint32_t frameNumber = 0, bool idr = true,
                            uint32_t firstMb = 0, uint32_t sliceType = 2) {
  BitWriter w;
  w.Ue(0).Put(frameNumber, 8);
  if (idr) w.Ue(0);
  w.Ue(firstMb).Ue(sliceType);
  for (uint32_t i = firstMb; i < mbs; ++i) w.Ue(2).Put(15, 4);
  w.TrailingBits();
  return Nal(idr ? 2 : 1, w);
}

// A P frame of skipped macroblocks.
inline Bytes MakeSkippedSlice(uint32_t mbs, uint32_t frameNumber) {
  BitWriter w;
  w.Ue(0).Put(frameNumber, 8).Ue(0).Ue(0).Flag(true).Ue(mbs).TrailingBits();
  return Nal(1, w);
}

}  // namespace zorik::test
