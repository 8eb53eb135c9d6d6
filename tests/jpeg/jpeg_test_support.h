// Drives the JPEG core through its interface, on the pictures of tests/data/jpeg.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jpeg/decoder.h"
#include "support/bit_writer.h"
#include "support/core_memory.h"

namespace zorik::jpeg::test {

using zorik::test::Bytes;
using zorik::test::operator+;

// A picture of tests/data/jpeg by its name without ".jpg".
const Bytes& Fixture(const std::string& name);

struct Picture {
  CodecResult result = 0;
  uint32_t width = 0, height = 0;
  Bytes y, cb, cr;

  bool operator==(const Picture&) const = default;
};

// A core created from the probe of `keyFrame`, with hidden data switched on.
class Core {
 public:
  explicit Core(const Bytes& keyFrame) {
    CodecStreamInfo info;
    info.ext = &params_;
    probe_ = JpegDec_GetStreamInfo(keyFrame.data(), static_cast<uint32_t>(keyFrame.size()), &info);
    memory_.emplace(info.width, info.height, &params_);
    created_ = memory_->Create(JpegDec_GetMemSize, JpegDec_Create);
    if (created_ == CODEC_OK) JpegDec_SetHiddenDataEnable(memory_->handle, 1);
  }

  bool Ready() const { return probe_ == CODEC_OK && created_ == CODEC_OK; }
  void* Handle() const { return memory_->handle; }
  const JpegStreamParams& Params() const { return params_; }

  // Decodes `input` twice from one buffer, which must stay as it was, and checks that both
  // decodes agree.
  Picture Decode(const Bytes& input) {
    CodecDecodeIo io = memory_->MakeIo(input);
    const Picture first = DecodeOnce(io);
    const Picture second = DecodeOnce(io);
    EXPECT_EQ(first, second) << "the second decode of one buffer differs";
    EXPECT_TRUE(std::equal(input.begin(), input.end(), io.input)) << "the input was written";
    return second;
  }

  // Decodes a fresh copy of `input` once, into planes that start zeroed.
  Picture DecodeOnce(const Bytes& input) {
    CodecDecodeIo io = memory_->MakeIo(input);
    return DecodeOnce(io);
  }

 private:
  Picture DecodeOnce(CodecDecodeIo& io) {
    Picture picture;
    picture.result = JpegDec_Decode(memory_->handle, &io);
    picture.width = io.outWidth;
    picture.height = io.outHeight;
    const size_t luma = size_t{io.outWidth} * io.outHeight, chroma = luma / 4;
    picture.y.assign(io.planes[kPlaneY], io.planes[kPlaneY] + luma);
    picture.cb.assign(io.planes[kPlaneCb], io.planes[kPlaneCb] + chroma);
    picture.cr.assign(io.planes[kPlaneCr], io.planes[kPlaneCr] + chroma);
    return picture;
  }

  JpegStreamParams params_{};
  CodecResult probe_ = 0, created_ = 0;
  std::optional<zorik::test::CoreMemory> memory_;
};

}  // namespace zorik::jpeg::test
