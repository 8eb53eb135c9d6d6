// The streams of tests/data and their description files (tests/data/README.md): the record a
// stream is played with, and its calls, back to back in NAME.es, with what each must give.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zorik::test {

// The whole file, or nothing where it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// How far decoded samples lie from expected ones, plane by plane over one picture or more.
class SampleDifference {
 public:
  void Add(const uint8_t* actual, const uint8_t* expected, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const int difference = std::abs(actual[i] - expected[i]);
      largest_ = std::max(largest_, difference);
      squares_ += difference * difference;
    }
    samples_ += size;
  }

  int Largest() const { return largest_; }
  // 99 dB where every sample is the same.
  double Psnr() const {
    return squares_ ? 10 * std::log10(255.0 * 255 * static_cast<double>(samples_) / squares_) : 99;
  }

 private:
  int largest_ = 0;
  double squares_ = 0;
  size_t samples_ = 0;
};

// CRC-32 (ISO 3309, reflected), continued from `crc` where a picture comes in several parts.
inline uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static const auto kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return table;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 255] ^ crc >> 8;
  return ~crc;
}

// A picture as the description files name it: "WxH crc", the CRC over Y, then Cr, then Cb.
inline std::string PictureText(uint32_t width, uint32_t height, uint32_t crc) {
  char text[40];
  std::snprintf(text, sizeof text, "%ux%u %08x", width, height, crc);
  return text;
}

struct StreamCall {
  size_t offset = 0;  // of its bytes in the stream
  uint32_t length = 0;
  uint32_t frameType = 0;
  std::string size;                // "WxH", "none" (an error and no picture) or "any"
  uint32_t width = 0, height = 0;  // of the picture, 0 without one
  uint32_t crc = 0;
  std::string hidden;  // hexadecimal payload, "-" for none, "?" for not compared

  bool HasPicture() const { return width != 0; }
  // "none", "any", or the picture's PictureText.
  std::string Picture() const {
    return HasPicture() ? PictureText(width, height, crc) : size == "any" ? "any" : "none";
  }
};

struct StreamTable {
  uint32_t codec = 0, width = 0, height = 0, crop = 0, interlaced = 0;
  std::vector<uint32_t> threads;
  int maxDifference = 0;  // the tolerance, where a picture need not be exact
  double minPsnr = 0;
  std::vector<uint8_t> bytes;
  std::vector<StreamCall> calls;  // those whose bytes are all in the stream

  std::vector<uint8_t> CallBytes(size_t index) const {
    const StreamCall& call = calls[index];
    return {bytes.begin() + call.offset, bytes.begin() + call.offset + call.length};
  }
};

// Reads BASE.txt and BASE.es; no calls when either is missing.
inline StreamTable LoadStreamTable(const std::string& base) {
  StreamTable table;
  table.bytes = ReadFile(base + ".es");
  std::ifstream text(base + ".txt");
  size_t offset = 0;
  for (std::string line; std::getline(text, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "codec") words >> table.codec;
    if (key == "size") words >> table.width >> table.height;
    if (key == "crop") words >> table.crop;
    if (key == "interlaced") words >> table.interlaced;
    if (key == "tolerance") words >> table.maxDifference >> table.minPsnr;
    if (key == "threads") {
      for (uint32_t count; words >> count;) table.threads.push_back(count);
    }
    if (key != "call") continue;
    StreamCall call;
    words >> call.length >> call.frameType >> call.size >> std::hex >> call.crc >> std::dec >>
        call.hidden;
    if (offset + call.length > table.bytes.size()) break;
    call.offset = offset;
    offset += call.length;
    if (std::sscanf(call.size.c_str(), "%ux%u", &call.width, &call.height) != 2) {
      call.width = call.height = 0;
    }
    table.calls.push_back(call);
  }
  return table;
}

}  // namespace zorik::test
