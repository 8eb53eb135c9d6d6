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

// Where the unit behind the start code at `at` begins: its header byte.
size_t UnitAt(const Bytes& s, size_t at) { return at + (s[at + 2] == 1 ? 3 : 4); }

// Reads the first bits of a unit, most significant first, without its emulation-prevention
// bytes (00 00 03); zeros past the unit.
class Bits {
 public:
  Bits(const Bytes& s, size_t begin) {
    for (size_t i = begin, zeros = 0; i < s.size() && bytes_.size() < kMostBytes; ++i) {
      if (zeros >= 2 && s[i] == 3) {
        zeros = 0;
        continue;
      }
      if (zeros >= 2 && s[i] <= 2) break;  // the next start code
      zeros = s[i] == 0 ? zeros + 1 : 0;
      bytes_.push_back(s[i]);
    }
  }
  uint32_t Read(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++position_) {
      const size_t byte = position_ / 8;
      const int bit = byte < bytes_.size() ? bytes_[byte] >> (7 - position_ % 8) & 1 : 0;
      value = value << 1 | bit;
    }
    return value;
  }
  uint32_t ReadUe() {  // Exp-Golomb, H.264 9.1
    int zeros = 0;
    while (Read(1) == 0 && zeros < 32) ++zeros;
    return zeros >= 32 ? 0 : (1u << zeros) - 1 + Read(zeros);
  }
  int32_t ReadSe() {
    const uint32_t k = ReadUe();
    return k & 1 ? static_cast<int32_t>(k / 2 + 1) : -static_cast<int32_t>(k / 2);
  }

 private:
  static constexpr size_t kMostBytes = 1024;  // enough for any header the cut reads
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

// What a unit does for the cut.
enum class Role {
  kStartsPicture,     // the first slice of a picture
  kContinuesPicture,  // a later slice of the same picture (or its second field)
  kLeadsPicture,      // a header that goes with the next picture, unless a slice follows it
  kOther,
};

Role SliceRole(bool first) { return first ? Role::kStartsPicture : Role::kContinuesPicture; }

struct UnitKind {
  Role role;
  bool key;  // makes its call a key frame
};

// Cuts the stream into calls: one picture each, field pairs whole, with the headers before it.
template <typename Classify>
std::vector<Unit> CutAtStartCodes(const Bytes& s, Classify classify) {
  std::vector<Unit> units;
  const std::vector<size_t> starts = StartCodes(s);
  size_t begin = starts.empty() ? 0 : starts[0];
  constexpr size_t kNoHeaders = SIZE_MAX;
  size_t headers = kNoHeaders;  // where the headers behind the last slice begin
  bool seenPicture = false, key = false, headersKey = false;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t start = starts[i];
    const UnitKind kind = classify(s, start, i + 1 < starts.size() ? starts[i + 1] : s.size());
    if (kind.role == Role::kStartsPicture && seenPicture) {
      const size_t cut = headers == kNoHeaders ? start : headers;
      units.push_back({begin, cut, key});
      begin = cut;
      key = false;
    }
    if (kind.role == Role::kStartsPicture || kind.role == Role::kContinuesPicture) {
      seenPicture = seenPicture || kind.role == Role::kStartsPicture;
      key = key || headersKey || kind.key;
      headers = kNoHeaders;
      headersKey = false;
      continue;
    }
    if (kind.role == Role::kLeadsPicture && headers == kNoHeaders) headers = start;
    (headers == kNoHeaders ? key : headersKey) |= kind.key;
  }
  if (seenPicture) units.push_back({begin, s.size(), key || headersKey});
  return units;
}

// Field parities, for pairing a second field with its first.
enum class Structure { kTop = 1, kBottom = 2, kFrame = 3 };

// Pairs fields: a field of the other parity than an unpaired first field is its second field.
class FieldPairs {
 public:
  bool IsSecondField(Structure structure, uint32_t frameNumber) {
    const bool second = pending_ && structure != Structure::kFrame && structure != first_ &&
                        frameNumber == frameNumber_;
    pending_ = structure != Structure::kFrame && !second;
    first_ = structure;
    frameNumber_ = frameNumber;
    return second;
  }

 private:
  bool pending_ = false;
  Structure first_ = Structure::kFrame;
  uint32_t frameNumber_ = 0;
};

// H.264: a picture starts at a slice with first_mb_in_slice 0 (7.4.1.2.4), unless it is the
// second field of a pair, which goes into the same call.
class H264Units {
 public:
  UnitKind operator()(const Bytes& s, size_t at, size_t) {
    const size_t header = UnitAt(s, at);
    const int type = header < s.size() ? s[header] & 0x1F : 0;
    Bits bits(s, header + 1);
    if (type == kSps) ReadSps(bits);
    if (type == kPps) {
      const uint32_t pps = bits.ReadUe();
      if (pps < 256) ppsToSps_[pps] = bits.ReadUe() & 31;
    }
    const bool key = type == kIdrSlice || type == kSps;
    if (type == kSlice || type == kIdrSlice) return {SliceRole(FirstSliceOfPicture(bits)), key};
    const bool leads = type == kSei || type == kSps || type == kPps || type == kDelimiter;
    return {leads ? Role::kLeadsPicture : Role::kOther, key};
  }

 private:
  static constexpr int kSlice = 1, kIdrSlice = 5, kSei = 6, kSps = 7, kPps = 8, kDelimiter = 9;
  struct Sps {
    int log2MaxFrameNum = 4;
    bool frameMbsOnly = true;
    bool separateColourPlanes = false;
  };

  void ReadSps(Bits& bits) {
    const uint32_t profile = bits.Read(8);
    bits.Read(16);  // constraint flags, level_idc
    Sps& sps = sps_[bits.ReadUe() & 31];
    sps = {};
    constexpr uint32_t kHighProfiles[] = {100, 110, 122, 244, 44,  83, 86,
                                          118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) !=
        std::end(kHighProfiles)) {
      const uint32_t chromaFormat = bits.ReadUe();
      if (chromaFormat == 3) sps.separateColourPlanes = bits.Read(1);
      bits.ReadUe();  // bit depths
      bits.ReadUe();
      bits.Read(1);
      if (bits.Read(1)) {  // seq_scaling_matrix_present_flag: skip the lists (7.3.2.1.1.1)
        for (int list = 0; list < (chromaFormat == 3 ? 12 : 8); ++list) {
          if (!bits.Read(1)) continue;
          for (int j = 0, last = 8, next = 8; j < (list < 6 ? 16 : 64) && next != 0; ++j) {
            next = (last + bits.ReadSe() + 256) % 256;
            last = next == 0 ? last : next;
          }
        }
      }
    }
    sps.log2MaxFrameNum = static_cast<int>(std::min(bits.ReadUe(), 12u)) + 4;
    const uint32_t orderType = bits.ReadUe();
    if (orderType == 0) bits.ReadUe();
    if (orderType == 1) {
      bits.Read(1);
      bits.ReadSe();
      bits.ReadSe();
      for (uint32_t i = 0, n = std::min(bits.ReadUe(), 255u); i < n; ++i) bits.ReadSe();
    }
    bits.ReadUe();  // max_num_ref_frames
    bits.Read(1);
    bits.ReadUe();  // picture size
    bits.ReadUe();
    sps.frameMbsOnly = bits.Read(1);
  }

  bool FirstSliceOfPicture(Bits& bits) {
    if (bits.ReadUe() != 0) return false;  // first_mb_in_slice
    bits.ReadUe();                         // slice_type
    const uint32_t pps = bits.ReadUe();
    const Sps& sps = sps_[ppsToSps_[pps < 256 ? pps : 0]];
    if (sps.separateColourPlanes) bits.Read(2);
    const uint32_t frameNum = bits.Read(sps.log2MaxFrameNum);
    Structure structure = Structure::kFrame;
    if (!sps.frameMbsOnly && bits.Read(1)) {
      structure = bits.Read(1) ? Structure::kBottom : Structure::kTop;
    }
    return !fields_.IsSecondField(structure, frameNum);
  }

  Sps sps_[32];
  uint8_t ppsToSps_[256] = {};
  FieldPairs fields_;
};

UnitKind HevcUnit(const Bytes& s, size_t at, size_t) {
  const size_t header = UnitAt(s, at);
  const int type = header < s.size() ? (s[header] >> 1) & 0x3F : 0;
  const bool slice = type < 32;
  // first_slice_segment_in_pic_flag, behind the two header bytes.
  const bool first = header + 2 < s.size() && (s[header + 2] & 0x80);
  const bool key = (type >= 16 && type <= 23) || type == 33;
  if (slice) return {SliceRole(first), key};
  const bool leads = (type >= 32 && type <= 35) || type == 39;
  return {leads ? Role::kLeadsPicture : Role::kOther, key};
}

// Type 6: the slices of a picture, both layers and both fields, share its frame number. Where
// pictures repeat a frame number, a picture starts where a structure (frame or field) starts again
// at macroblock 0 that the picture already has.
class Type6Units {
 public:
  UnitKind operator()(const Bytes& s, size_t at, size_t end) {
    const size_t header = UnitAt(s, at);
    const uint8_t byte = header < s.size() ? s[header] : 0;
    const int type = (byte >> 2) & 0x0F;
    if (byte & kSkipBit) return {Role::kOther, false};
    if (byte & kTrailerBit) {  // the decoder skips a trailer unit that does not end in 0x80
      while (end > header && s[end - 1] == 0) --end;
      if (end <= header + 2 || s[end - 1] != 0x80) return {Role::kOther, false};
    }
    Bits bits(s, header + 1 + (byte & kTrailerBit));  // a trailer's length byte comes first
    switch (type) {
      case kSps: {
        bits.Read(16);
        Sps& sps = sps_[bits.ReadUe() % 16];
        bits.Read(2);  // chroma format
        for (int i = 0; i < 4; ++i) bits.ReadUe();
        sps.frameOnly = bits.Read(1);
        return {Role::kLeadsPicture, true};
      }
      case kPps: {
        const uint32_t pps = bits.ReadUe();
        ppsToSps_[pps % 16] = bits.ReadUe() % 16;
        return {Role::kLeadsPicture, false};
      }
      case kBaseSlice:
      case kBaseIdrSlice:
        return {SliceRole(FirstSliceOfPicture(bits, type == kBaseIdrSlice)), false};
      case kEnhancementSlice:
      case kEnhancementIdrSlice:
        return {Role::kContinuesPicture, false};
      default:
        return {Role::kOther, false};
    }
  }

 private:
  static constexpr int kBaseSlice = 1, kBaseIdrSlice = 2, kEnhancementSlice = 3,
                       kEnhancementIdrSlice = 4, kSps = 7, kPps = 8;
  static constexpr uint8_t kSkipBit = 2, kTrailerBit = 1;
  struct Sps {
    bool frameOnly = true;
  };

  bool FirstSliceOfPicture(Bits& bits, bool idr) {
    const Sps& sps = sps_[ppsToSps_[bits.ReadUe() % 16]];
    const uint32_t frameNumber = bits.Read(8);
    if (idr) bits.ReadUe();
    const bool field = !sps.frameOnly && bits.Read(1);
    if (field) bits.Read(1);  // a top-flagged field after a whole top field is a bottom field
    const bool startsStructure = bits.ReadUe() == 0;
    const bool starts = !inPicture_ || frameNumber != frameNumber_ ||
                        (startsStructure && (field ? fieldStarts_ == 2 : frameStarted_));
    if (starts) fieldStarts_ = 0, frameStarted_ = false;
    if (startsStructure) field ? ++fieldStarts_ : frameStarted_ = true;
    inPicture_ = true;
    frameNumber_ = frameNumber;
    return starts;
  }

  Sps sps_[16];
  uint8_t ppsToSps_[16] = {};
  bool inPicture_ = false, frameStarted_ = false;
  int fieldStarts_ = 0;
  uint32_t frameNumber_ = 0;
};

// MPEG-2: a picture header starts a picture, unless it is the second field of a pair; the
// structure is in the picture coding extension behind it (13818-2 6.2.3.1).
class Mpeg2Units {
 public:
  UnitKind operator()(const Bytes& s, size_t at, size_t) {
    const size_t header = UnitAt(s, at);
    const uint8_t code = header < s.size() ? s[header] : 0xFF;
    const uint8_t after = header + 2 < s.size() ? s[header + 2] : 0;
    if (code == kSequence || code == kGroup) fields_ = {};
    if (code == kPicture) {
      const bool starts = !fields_.IsSecondField(StructureAfter(s, header), 0);
      // Behind a picture start code: temporal_reference (10 bits), picture_coding_type (3 bits).
      const bool intra = ((after >> 3) & 7) == 1;
      return {SliceRole(starts), starts && intra};
    }
    if (code >= kFirstSlice && code <= kLastSlice) return {Role::kContinuesPicture, false};
    const bool leads = code == kSequence || code == kGroup;
    return {leads ? Role::kLeadsPicture : Role::kOther, code == kSequence};
  }

 private:
  static constexpr uint8_t kPicture = 0x00, kFirstSlice = 0x01, kLastSlice = 0xAF, kSequence = 0xB3,
                           kExtension = 0xB5, kGroup = 0xB8;
  static constexpr int kPictureCodingExtension = 8;

  static Structure StructureAfter(const Bytes& s, size_t header) {
    for (size_t i = header + 1; i + 6 < s.size(); ++i) {
      if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
      if (s[i + 3] != kExtension) break;  // a slice: no extension, an MPEG-1 frame
      if (s[i + 4] >> 4 == kPictureCodingExtension) {
        const int structure = s[i + 6] & 3;
        return structure == 0 ? Structure::kFrame : static_cast<Structure>(structure);
      }
    }
    return Structure::kFrame;
  }

  FieldPairs fields_;
};

UnitKind Mpeg4Unit(const Bytes& s, size_t at, size_t) {
  const size_t header = UnitAt(s, at);
  const uint8_t code = header < s.size() ? s[header] : 0xFF;
  // vop_coding_type, the first two bits behind the start code: 0 for an intra picture.
  const bool vop = code == 0xB6;
  const bool intra = vop && header + 1 < s.size() && (s[header + 1] >> 6) == 0;
  if (vop) return {Role::kStartsPicture, intra};
  const bool leads = code == 0xB0 || code == 0xB3 || code <= 0x2F;
  return {leads ? Role::kLeadsPicture : Role::kOther, false};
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
      return CutAtStartCodes(s, H264Units());
    case ZORIK_CODEC_HEVC:
      return CutAtStartCodes(s, HevcUnit);
    case ZORIK_CODEC_TYPE6:
      return CutAtStartCodes(s, Type6Units());
    case ZORIK_CODEC_MPEG2:
      return CutAtStartCodes(s, Mpeg2Units());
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
  // Read at its size: a growing buffer would hold up to twice the stream.
  file.seekg(0, std::ios::end);
  Bytes stream(static_cast<size_t>(std::max<std::streamoff>(file.tellg(), 0)));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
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
