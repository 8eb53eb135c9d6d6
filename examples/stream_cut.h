// Cuts an elementary stream of any of the library's codecs into the calls that it takes: one
// picture a call, with the headers before it, the two fields of a frame together. Only the
// library's header is needed; zorik-decode uses it, and so do its tests.
#pragma once

#include <zorik/zorik.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace stream_cut {

using Bytes = std::vector<uint8_t>;

struct Unit {
  size_t begin;
  size_t end;
  bool key;
};

inline bool StartCodeAt(const Bytes& s, size_t i) {
  return i + 3 <= s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1;
}

// The offsets of the units behind 00 00 01, each with the zero byte before its start code.
inline std::vector<size_t> StartCodes(const Bytes& s) {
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
inline size_t UnitAt(const Bytes& s, size_t at) { return at + (s[at + 2] == 1 ? 3 : 4); }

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

inline Role SliceRole(bool first) { return first ? Role::kStartsPicture : Role::kContinuesPicture; }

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

inline UnitKind HevcUnit(const Bytes& s, size_t at, size_t) {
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
    if (byte & kSkipBit)
      return {Role::kLeadsPicture, false};  // read by nobody; goes with what follows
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

inline UnitKind Mpeg4Unit(const Bytes& s, size_t at, size_t) {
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
inline std::vector<Unit> CutJpeg(const Bytes& s) {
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
inline std::vector<Unit> CutType1(const Bytes& s) {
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

// The calls of a stream of codec `type`, by their offsets in it.
inline std::vector<Unit> Cut(int32_t type, const Bytes& s) {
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

}  // namespace stream_cut
