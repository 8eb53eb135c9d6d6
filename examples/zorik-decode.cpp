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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Unit {
  size_t begin;
  size_t end;
  bool key;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zorik-decode: %s\n", message.c_str());
  std::exit(1);
}

bool StartCodeAt(const Bytes& s, size_t i) {
  return i + 3 <= s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1;
}

// The offsets of the units behind 00 00 01, each with the zero byte before its start code.
std::vector<size_t> StartCodes(const Bytes& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (StartCodeAt(s, i)) {
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  return starts;
}

// The byte behind the start code at `at`.
uint8_t HeaderAt(const Bytes& s, size_t at) {
  const size_t header = at + (s[at + 2] == 1 ? 3 : 4);
  return header < s.size() ? s[header] : 0;
}

uint8_t ByteAfterHeader(const Bytes& s, size_t at, size_t headerBytes) {
  const size_t byte = at + (s[at + 2] == 1 ? 3 : 4) + headerBytes;
  return byte < s.size() ? s[byte] : 0;
}

// What each unit is: whether it starts a new picture, whether it makes that one a key frame.
struct UnitKind {
  bool startsPicture;  // the first slice of a picture
  bool leadsPicture;   // a header that goes with the next picture
  bool key;
};

template <typename Classify>
std::vector<Unit> CutAtStartCodes(const Bytes& s, Classify classify) {
  std::vector<Unit> units;
  const std::vector<size_t> starts = StartCodes(s);
  size_t begin = starts.empty() ? 0 : starts[0];
  bool seenPicture = false, key = false, inHeaders = false;
  for (size_t i = 0; i < starts.size(); ++i) {
    const UnitKind kind = classify(s, starts[i]);
    if ((kind.startsPicture && seenPicture && !inHeaders) || (kind.leadsPicture && seenPicture)) {
      units.push_back({begin, starts[i], key});
      begin = starts[i];
      seenPicture = key = false;
    }
    if (kind.leadsPicture) inHeaders = true;
    if (kind.startsPicture) {
      seenPicture = true;
      inHeaders = false;
    }
    key = key || kind.key;
  }
  if (seenPicture) units.push_back({begin, s.size(), key});
  return units;
}

UnitKind H264Unit(const Bytes& s, size_t at) {
  const int type = HeaderAt(s, at) & 0x1F;
  const bool slice = type == 1 || type == 5;
  // first_mb_in_slice 0 is the single bit 1.
  return {slice && (ByteAfterHeader(s, at, 1) & 0x80),
          type == 6 || type == 7 || type == 8 || type == 9, type == 5 || type == 7};
}

UnitKind HevcUnit(const Bytes& s, size_t at) {
  const int type = (HeaderAt(s, at) >> 1) & 0x3F;
  const bool slice = type < 32;
  // first_slice_segment_in_pic_flag.
  return {slice && (ByteAfterHeader(s, at, 2) & 0x80), (type >= 32 && type <= 35) || type == 39,
          (type >= 16 && type <= 23) || type == 33};
}

UnitKind Type6Unit(const Bytes& s, size_t at) {
  const int type = (HeaderAt(s, at) >> 2) & 0x0F;
  const bool slice = type >= 1 && type <= 4;
  // A picture's first slice begins with its first macroblock row, 0 being the single bit 1.
  return {slice && (type == 1 || type == 2) && (ByteAfterHeader(s, at, 1) & 0x80),
          type == 5 || type == 7 || type == 8 || type == 9, type == 7};
}

UnitKind Mpeg2Unit(const Bytes& s, size_t at) {
  const uint8_t code = HeaderAt(s, at);
  // Behind a picture start code: temporal_reference (10 bits), picture_coding_type (3 bits).
  const bool intra = code == 0x00 && ((ByteAfterHeader(s, at, 1) >> 3) & 7) == 1;
  return {code == 0x00, code == 0xB3 || code == 0xB8, code == 0xB3 || intra};
}

UnitKind Mpeg4Unit(const Bytes& s, size_t at) {
  const uint8_t code = HeaderAt(s, at);
  // vop_coding_type, the first two bits behind the start code: 0 for an intra picture.
  const bool vop = code == 0xB6;
  return {vop, code == 0xB0 || code == 0xB3 || code <= 0x2F,
          vop && (ByteAfterHeader(s, at, 0) >> 6) == 0};
}

// Every picture from its SOI marker, FF D8 FF, on.
std::vector<Unit> CutJpeg(const Bytes& s) {
  std::vector<Unit> units;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0xFF && s[i + 1] == 0xD8 && s[i + 2] == 0xFF) {
      if (!units.empty()) units.back().end = i;
      units.push_back({i, s.size(), true});
    }
  }
  return units;
}

// Frames of a 20-byte header, whose last word is the length of the data behind it.
std::vector<Unit> CutType1(const Bytes& s) {
  std::vector<Unit> units;
  for (size_t at = 0; at + 20 <= s.size();) {
    const uint32_t length =
        s[at + 16] | s[at + 17] << 8 | s[at + 18] << 16 | uint32_t{s[at + 19]} << 24;
    const size_t end = std::min(s.size(), at + 20 + size_t{length});
    const bool intra = (s[at] | s[at + 1] << 8) == 0x1003;
    units.push_back({at, end, intra});
    at = end;
  }
  return units;
}

struct Codec {
  const char* name;
  int32_t type;
};

constexpr Codec kCodecs[] = {{"h264", ZORIK_CODEC_H264},   {"hevc", ZORIK_CODEC_HEVC},
                             {"jpeg", ZORIK_CODEC_JPEG},   {"mpeg2", ZORIK_CODEC_MPEG2},
                             {"mpeg4", ZORIK_CODEC_MPEG4}, {"type1", ZORIK_CODEC_TYPE1},
                             {"type6", ZORIK_CODEC_TYPE6}};

std::vector<Unit> Cut(int32_t type, const Bytes& s) {
  switch (type) {
    case ZORIK_CODEC_H264:
      return CutAtStartCodes(s, H264Unit);
    case ZORIK_CODEC_HEVC:
      return CutAtStartCodes(s, HevcUnit);
    case ZORIK_CODEC_TYPE6:
      return CutAtStartCodes(s, Type6Unit);
    case ZORIK_CODEC_MPEG2:
      return CutAtStartCodes(s, Mpeg2Unit);
    case ZORIK_CODEC_MPEG4:
      return CutAtStartCodes(s, Mpeg4Unit);
    case ZORIK_CODEC_JPEG:
      return CutJpeg(s);
    default:
      return CutType1(s);
  }
}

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
  const Bytes stream{std::istreambuf_iterator<char>(file), {}};
  const std::vector<Unit> units = Cut(options.codec, stream);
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
