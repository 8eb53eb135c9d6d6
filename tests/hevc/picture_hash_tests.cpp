// Streams checked against the MD5 of each picture that the encoder put into the stream (decoded
// picture hash SEI, H.265 D.3.19): 10-bit pictures, and random access at broken links and at
// clean random-access pictures that follow an IDR picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "hevc/decoder.h"
#include "support/core_memory.h"
#include "support/hevc_submit.h"

namespace zorik {
namespace {

using Digest = std::array<uint8_t, 16>;

// RFC 1321.
Digest Md5(const uint8_t* data, size_t size) {
  static constexpr uint32_t kShift[64] = {
      7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
      14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
      4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
  uint32_t k[64];
  for (int i = 0; i < 64; ++i) {
    k[i] = static_cast<uint32_t>(static_cast<uint64_t>(std::abs(std::sin(i + 1.0)) * 4294967296.0));
  }
  std::vector<uint8_t> message(data, data + size);
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  const uint64_t bits = uint64_t{size} * 8;
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t chunk = 0; chunk < message.size(); chunk += 64) {
    uint32_t m[16];
    std::memcpy(m, message.data() + chunk, 64);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d), g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d, g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d), g = (7 * i) % 16;
      }
      const uint32_t rotated = a + f + k[i] + m[g];
      a = d, d = c, c = b;
      b += rotated << kShift[i] | rotated >> (32 - kShift[i]);
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d;
  }
  Digest digest;
  std::memcpy(digest.data(), h, 16);
  return digest;
}

struct AccessUnit {
  std::vector<uint8_t> bytes;
  std::vector<Digest> planeDigests;  // Y, Cb, Cr, from the picture hash SEI
  int sliceType = -1;                // nal_unit_type of the picture's slices
  size_t sliceHeader = 0;            // where the first slice's NAL header lies in `bytes`
};

constexpr int kRaslN = 8, kRaslR = 9, kBlaWithLeading = 16, kCra = 21;

bool IsRasl(const AccessUnit& unit) { return unit.sliceType == kRaslN || unit.sliceType == kRaslR; }

// Splits a byte stream into access units: a unit ends before parameter sets, a prefix SEI or the
// first segment of another picture.
std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& stream) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i);
  }
  std::vector<AccessUnit> units;
  bool haveSlice = false;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t begin = starts[n] + 3;
    const size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
    const int type = stream[begin] >> 1 & 63;
    const bool slice = type < 32;
    const bool opens =
        (type >= 32 && type <= 35) || type == 39 || (slice && stream[begin + 2] & 0x80);
    if (units.empty() || (opens && haveSlice)) {
      units.emplace_back();
      haveSlice = false;
    }
    haveSlice |= slice;
    AccessUnit& unit = units.back();
    unit.bytes.insert(unit.bytes.end(), {0, 0, 0, 1});
    if (slice && unit.sliceType < 0) {
      unit.sliceType = type;
      unit.sliceHeader = unit.bytes.size();
    }
    unit.bytes.insert(unit.bytes.end(), stream.begin() + begin, stream.begin() + end);
    // A picture hash of MD5 type: payload type 132, size, hash_type 0, three digests.
    if ((type == 39 || type == 40) && stream[begin + 2] == 132 && stream[begin + 4] == 0) {
      for (int c = 0; c < 3; ++c) {
        Digest digest;
        std::copy_n(stream.begin() + begin + 5 + 16 * c, 16, digest.begin());
        unit.planeDigests.push_back(digest);
      }
    }
  }
  return units;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream file(std::string(ZORIK_HEVC_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

struct Pictures {
  std::vector<CodecResult> statuses;           // one a call
  std::vector<std::array<Digest, 3>> digests;  // one a call, empty without a picture
};

void Record(CodecResult status, CodecDecodeIo* io, void*, uint32_t, void* user) {
  auto& pictures = *static_cast<Pictures*>(user);
  pictures.statuses.push_back(status);
  std::array<Digest, 3>& digests = pictures.digests.emplace_back();
  if (status != CODEC_OK) return;
  const uint32_t rowBytes = io->outWidth, rows = io->outHeight;
  digests = {Md5(io->planes[kPlaneY], rowBytes * rows),
             Md5(io->planes[kPlaneCb], rowBytes * rows / 4),
             Md5(io->planes[kPlaneCr], rowBytes * rows / 4)};
}

Pictures Decode(const std::vector<AccessUnit>& units, uint32_t highBitDepth, uint32_t threads,
                uint32_t width = 128, uint32_t height = 96) {
  HevcStreamParams stream{.maxDpb = 6, .highBitDepth = highBitDepth, .log2CtbSize = 4};
  test::CoreMemory memory(width, height, &stream, threads);
  EXPECT_EQ(memory.Create(HevcDec_GetMemSize, HevcDec_Create), CODEC_OK);
  Pictures pictures;
  HevcDec_SetOutputCallback(memory.handle, Record, &pictures);
  std::deque<CodecDecodeIo> records;
  for (const AccessUnit& unit : units) {
    test::SubmitToHevc(memory.handle,
                       records.emplace_back(memory.MakeIo(unit.bytes, highBitDepth ? 2 : 1)),
                       memory.params);
  }
  HevcDec_Flush(memory.handle);
  HevcDec_Destroy(memory.handle);
  return pictures;
}

TEST(HevcHighBitDepth, TenBitPicturesMatchTheirHashes) {
  const auto units = SplitAccessUnits(ReadFile("ten-bit-md5.hevc"));
  ASSERT_EQ(units.size(), 6u);
  for (const uint32_t threads : {1u, 2u}) {
    const Pictures pictures = Decode(units, 1, threads);
    ASSERT_EQ(pictures.statuses.size(), units.size()) << threads << " threads";
    for (size_t i = 0; i < units.size(); ++i) {
      ASSERT_EQ(units[i].planeDigests.size(), 3u);
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(pictures.digests[i][c], units[i].planeDigests[c])
            << "picture " << i << ", plane " << c << ", " << threads << " threads";
      }
    }
  }
}

// Planes sized for 8-bit samples cannot take a 10-bit sequence.
TEST(HevcHighBitDepth, EightBitCoreRefusesTenBitStream) {
  const auto units = SplitAccessUnits(ReadFile("ten-bit-md5.hevc"));
  const Pictures pictures = Decode(units, 0, 1);
  ASSERT_FALSE(pictures.statuses.empty());
  for (const CodecResult status : pictures.statuses) EXPECT_EQ(status, CODEC_E_STREAM);
}

// What a call of a random-access case must give: its picture, or no picture and damage.
void ExpectPictures(const std::vector<AccessUnit>& units, const std::vector<bool>& skipped,
                    const char* name) {
  for (const uint32_t threads : {1u, 2u, 8u}) {
    const Pictures pictures = Decode(units, 0, threads, 64, 64);
    ASSERT_EQ(pictures.statuses.size(), units.size()) << name << ", " << threads << " threads";
    for (size_t i = 0; i < units.size(); ++i) {
      if (skipped[i]) {
        EXPECT_EQ(pictures.statuses[i], CODEC_E_DAMAGED) << name << ", call " << i;
        continue;
      }
      ASSERT_EQ(pictures.statuses[i], CODEC_OK) << name << ", call " << i << ", " << threads;
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(pictures.digests[i][c], units[i].planeDigests[c])
            << name << ", call " << i << ", plane " << c << ", " << threads << " threads";
      }
    }
  }
}

// An open-group stream at 64 x 64: an IDR picture, then two CRA pictures, each followed by
// leading pictures that predict from pictures before it.
std::vector<AccessUnit> OpenGroups() {
  auto units = SplitAccessUnits(ReadFile("open-gop-md5.hevc"));
  EXPECT_EQ(std::count_if(units.begin(), units.end(),
                          [](const AccessUnit& unit) { return unit.sliceType == kCra; }),
            2);
  return units;
}

// A broken link: the leading pictures of a BLA picture lack their references and are skipped,
// while the pictures that follow it decode exactly.
TEST(HevcRandomAccess, LeadingPicturesOfABrokenLinkAreSkipped) {
  std::vector<AccessUnit> units = OpenGroups();
  std::vector<bool> skipped(units.size());
  bool afterLink = false;
  for (size_t i = 0; i < units.size(); ++i) {
    AccessUnit& unit = units[i];
    if (unit.sliceType == kCra && !afterLink) {
      unit.bytes[unit.sliceHeader] = static_cast<uint8_t>(kBlaWithLeading << 1);
      afterLink = true;
      continue;
    }
    if (unit.sliceType == kCra) afterLink = false;
    skipped[i] = afterLink && IsRasl(unit);
  }
  ExpectPictures(units, skipped, "broken link");
}

// A stream joined at its second CRA picture, then the whole stream from its IDR picture: only the
// joined CRA picture's leading pictures are skipped; those of a CRA picture after the IDR picture
// are decodable and decoded.
TEST(HevcRandomAccess, LeadingPicturesAfterAnIdrPictureAreDecoded) {
  const std::vector<AccessUnit> stream = OpenGroups();
  const auto second = std::find_if(stream.rbegin(), stream.rend(),
                                   [](const AccessUnit& unit) { return unit.sliceType == kCra; })
                          .base() -
                      1;
  std::vector<AccessUnit> units(second, stream.end());
  std::vector<bool> skipped(units.size());
  for (size_t i = 0; i < units.size(); ++i) skipped[i] = IsRasl(units[i]);
  units.insert(units.end(), stream.begin(), stream.end());
  skipped.resize(units.size());
  ExpectPictures(units, skipped, "joined, then from an IDR picture");
}

}  // namespace
}  // namespace zorik
