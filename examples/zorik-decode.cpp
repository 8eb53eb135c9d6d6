// zorik-decode: decodes an elementary stream to a Y4M file, using only the library's header.
//
//   zorik-decode -c h264 -s 1920x1080 [-t THREADS] [-i] input.264 output.y4m
//
// It cuts the stream into the calls that the library takes, one picture each, and prints how many
// pictures came out, how many calls failed and how many pictures a second it decoded. It exits
// with 0 when every call succeeded, 2 when some failed, 1 when no picture came out or the
// arguments or files were bad. It is an example, not a player: no containers, no reordering,
// pictures in decoding order.
#include <zorik/zorik.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stream_cut.h"

namespace {

using stream_cut::Bytes;
using stream_cut::Unit;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zorik-decode: %s\n", message.c_str());
  std::exit(1);
}

struct Codec {
  const char* name;
  int32_t type;
};

constexpr Codec kCodecs[] = {{"h264", ZORIK_CODEC_H264},   {"hevc", ZORIK_CODEC_HEVC},
                             {"jpeg", ZORIK_CODEC_JPEG},   {"mpeg2", ZORIK_CODEC_MPEG2},
                             {"mpeg4", ZORIK_CODEC_MPEG4}, {"type1", ZORIK_CODEC_TYPE1},
                             {"type6", ZORIK_CODEC_TYPE6}};

// Writes pictures as Y4M: Y, then Cb, then Cr, which the library delivers the other way round.
class Y4mWriter : public Tenvo::IZRDecodeSink {
 public:
  explicit Y4mWriter(const char* path) : file_(path, std::ios::binary) {
    if (!file_) Fail(std::string("cannot write ") + path);
  }

  void Write(const ZorikPicture& picture) {
    const std::lock_guard lock(mutex_);
    if (pictures_ == 0) {
      width_ = picture.width;
      height_ = picture.height;
      file_ << "YUV4MPEG2 W" << width_ << " H" << height_ << " F25:1 Ip A1:1 C420jpeg\n";
    } else if (picture.width != width_ || picture.height != height_) {
      ++skipped_;  // a Y4M file has one size
      return;
    }
    const size_t luma = size_t{width_} * height_, chroma = luma / 4;
    const char* y = reinterpret_cast<const char*>(picture.data);
    file_ << "FRAME\n";
    file_.write(y, luma).write(y + luma + chroma, chroma).write(y + luma, chroma);
    ++pictures_;
  }

  void OnStatus(uint32_t) override {}
  void OnIdle() override {}
  void OnPicture(const ZorikOutputFrame* output, const ZorikInputFrame*) override {
    for (uint32_t i = 0; i < output->pictureCount; ++i) Write(output->pictures[i]);
  }

  size_t Pictures() {
    const std::lock_guard lock(mutex_);
    return pictures_;
  }
  size_t Skipped() {
    const std::lock_guard lock(mutex_);
    return skipped_;
  }
  bool Good() { return bool(file_.flush()); }

 private:
  std::ofstream file_;
  std::mutex mutex_;
  uint32_t width_ = 0, height_ = 0;
  size_t pictures_ = 0, skipped_ = 0;
};

struct Options {
  int32_t codec = 0;
  uint32_t width = 0, height = 0, threads = 1;
  bool interlaced = false;
  const char* input = nullptr;
  const char* output = nullptr;
};

Options Parse(int argc, char** argv) {
  const char* usage =
      "usage: zorik-decode -c CODEC [-s WxH] [-t THREADS] [-i] INPUT OUTPUT.y4m; CODEC is h264, "
      "hevc, jpeg, mpeg2, mpeg4, type1 or type6";
  Options options;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(word + " needs a value; " + usage);
      return argv[++i];
    };
    if (word == "-c") {
      const std::string name = value();
      for (const Codec& codec : kCodecs) {
        if (name == codec.name) options.codec = codec.type;
      }
      if (options.codec == 0) Fail("unknown codec " + name + "; " + usage);
    } else if (word == "-s") {
      const std::string size = value();
      unsigned width = 0, height = 0;
      char end = 0;
      if (std::sscanf(size.c_str(), "%ux%u%c", &width, &height, &end) != 2 || width > 65535 ||
          height > 65535) {
        Fail("bad size " + size + ", expected WIDTHxHEIGHT");
      }
      options.width = width;
      options.height = height;
    } else if (word == "-t") {
      const std::string threads = value();
      char* end = nullptr;
      options.threads = static_cast<uint32_t>(std::strtoul(threads.c_str(), &end, 10));
      if (*end != 0 || options.threads < 1 || options.threads > 8) {
        Fail("bad thread count " + threads + ", expected 1 to 8");
      }
    } else if (word == "-i") {
      options.interlaced = true;
    } else if (word == "-h" || word == "--help") {
      std::printf("%s\n", usage);
      std::exit(0);
    } else if (!word.empty() && word[0] == '-') {
      Fail("unknown option " + word + "; " + usage);
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) Fail(usage);
  if (options.codec == 0) Fail(std::string("no codec given; ") + usage);
  if (options.codec != ZORIK_CODEC_JPEG && options.width == 0) {
    Fail("the picture size (-s WxH) is needed for this codec");
  }
  options.input = files[0];
  options.output = files[1];
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::ifstream file(options.input, std::ios::binary);
  if (!file) Fail(std::string("cannot read ") + options.input);
  // Read at its size: a growing buffer would hold up to twice the stream.
  file.seekg(0, std::ios::end);
  Bytes stream(static_cast<size_t>(std::max<std::streamoff>(file.tellg(), 0)));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  const std::vector<Unit> units = stream_cut::Cut(options.codec, stream);
  if (units.empty()) Fail(std::string("no pictures found in ") + options.input);

  Y4mWriter writer(options.output);
  void* handle = Zorik_New();
  if (!handle) Fail("out of memory");
  const ZorikConfig config{.threads = options.threads, .cropFlag = 1, .sink = &writer};
  if (Zorik_SetConfig(handle, &config) != ZORIK_OK) Fail("the library refused the configuration");

  size_t errors = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Unit& unit : units) {
    ZorikInputFrame input{};
    input.data = stream.data() + unit.begin;
    input.length = static_cast<uint32_t>(unit.end - unit.begin);
    input.codecType = options.codec;
    input.frameType = unit.key ? ZORIK_FRAME_KEY : ZORIK_FRAME_OTHER;
    input.interlaced = options.interlaced;
    input.width = static_cast<uint16_t>(options.width);
    input.height = static_cast<uint16_t>(options.height);
    ZorikOutputFrame output{};
    int32_t result;
    // With threads, a full ring empties as pictures come out.
    while ((result = Zorik_DecodeFrame(handle, &input, &output)) == ZORIK_E_BUSY &&
           options.threads > 1) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (result == ZORIK_E_UNSUPPORTED && writer.Pictures() == 0 && errors == 0) {
      Fail("this library does not decode that stream");
    }
    if (result != ZORIK_OK) ++errors;
    for (uint32_t i = 0; i < output.pictureCount; ++i) writer.Write(output.pictures[i]);
  }
  Zorik_ResetModule(handle);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Zorik_Delete(handle);
  if (!writer.Good()) Fail(std::string("cannot write ") + options.output);

  const size_t pictures = writer.Pictures();
  std::printf("%zu pictures, %zu errors, %.1f pictures a second\n", pictures, errors,
              seconds > 0 ? pictures / seconds : 0.0);
  if (writer.Skipped() != 0)
    std::printf("%zu pictures of another size left out\n", writer.Skipped());
  return pictures == 0 ? 1 : errors != 0 ? 2 : 0;
}
