// Whole streams through the core, and frames that must fail without harming the next ones.
#include <gtest/gtest.h>

#include <cstring>

#include "stream_player.h"

namespace zorik::test {
namespace {

struct StreamCase {
  const char* name;
  const char* reason;
};

// Each name is the base of a NAME.txt and NAME.es pair and also becomes the test's name, so two
// names may not differ in punctuation alone: both would turn into the same identifier, which
// GoogleTest rejects.
const StreamCase kStreams[] = {
    {"rewrapped-ip-qp51", "an H.264 encoder's I and P pictures at the highest quantiser"},
    {"mode90-slice-type-decides", "the slice type overrides the frame's type"},
    {"mode90-p-six-tap", "six-tap quarter positions"},
    {"mode90-p-skip", "P-skip vector prediction"},
    {"mode90-b-coded", "B pictures with coded vectors of both lists"},
    {"mode90-b-skip-direct", "temporal direct scaling and skip runs in B pictures"},
    {"mode90-legacy-quantiser-luma", "legacy quantiser rows in the CAVLC syntax"},
    {"mode90-deblock-legacy", "the legacy tables under H.264 edge arithmetic"},
    {"mode20-intra-single-scan", "run-level intra modes and the zig-zag"},
    {"mode20-intra-double-scan", "the double scan below quantiser 24"},
    {"mode20-p-skip", "run-level P skips copy the reference"},
    {"mode20-b-coded", "run-level B vectors"},
    {"mode20-b-skip-direct", "run-level direct vectors"},
    {"mode20-ignored-values", "values that the run-level syntax reads and drops"},
    {"intra-8x8-single-scan", "8x8 transform and intra 8x8 modes"},
    {"intra-8x8-double-scan", "8x8 double scan"},
    {"inter-8x8", "8x8 residual of inter macroblocks"},
    {"four-tap", "the four-tap filter's two passes and rounding"},
    {"bilinear", "bilinear half-sample positions"},
    {"bilinear-direct", "direct vectors made even for the bilinear filter"},
    {"bilinear-odd-vectors", "odd components read as the half below"},
    {"vector-clamp", "decoded vectors clamped to the padded border"},
    {"vectors-beyond-the-border", "predictions fetched with clamped coordinates"},
    {"height-not-multiple-of-16", "the internal frame and its copy"},
    {"leading-p-frame", "a stream that starts with a P frame"},
    {"reference-keep", "the reference-keep rule"},
    {"transform-wraps-at-16-bits", "16-bit arithmetic of the transforms"},
    {"deblock-index-clamp", "legacy deblocking at quantisers beyond its table"},
    {"codes-over-25-bits", "long Exp-Golomb codes, and codes too long to be read"},
    {"hidden-data", "hidden data in chroma parity"},
    {"hidden-data-cut-short", "a hidden-data length beyond what the frame collected"},
    {"fields-reference-keep", "each field's references through the reference-keep rule"},
    {"single-field", "a second field made up by line averaging"},
    {"single-field-lasts-without-flag", "frames after a single-field I frame make up theirs too"},
    {"fields-leftover-lines", "field lines below the last macroblock row repeat the last one"},
    {"mode90-fields-second-slice", "the second slice header names its field"},
    {"hidden-data-fields", "hidden data collected over both fields"},
    {"fields-height-not-multiple-of-16", "each field gives half of the display lines"},
    {"mode20-intra-modes-1-3-5", "run-level modes without a predictor take DC"},
    {"legacy-quantiser-chroma-every-qp", "the legacy chroma rows at every quantiser"},
};

class Streams : public testing::TestWithParam<StreamCase> {};

// One decoder takes the calls in stream order, because P and B pictures predict from what earlier
// calls left in it. The checks are non-fatal, so after a mismatch the later calls still run and
// report.
TEST_P(Streams, DecodeToTheirPictures) {
  const StreamTable stream = LoadStream(GetParam().name);
  // A missing file loads as a table without calls, and the loop below would then pass without
  // checking anything.
  ASSERT_FALSE(stream.calls.empty());
  Player player(stream);
  for (size_t i = 0; i < stream.calls.size(); ++i) {
    std::string hidden;
    EXPECT_EQ(player.Decode(stream.CallBytes(i), &hidden), stream.calls[i].Picture())
        << "call " << i;
    // A recorded "-" is still compared and asserts that the call yields no hidden data; only "?"
    // skips the check.
    if (stream.calls[i].hidden != "?") {
      EXPECT_EQ(hidden, stream.calls[i].hidden) << "call " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Privavc, Streams, testing::ValuesIn(kStreams), [](const auto& info) {
  std::string name = info.param.name;
  // GoogleTest takes only letters, digits and underscores in a parameter name: "mode90-p-skip"
  // becomes mode90_p_skip.
  for (char& c : name) c = std::isalnum(c) ? c : '_';
  return name;
});

// Changes to the first frame of a stream, each of which must fail that frame.
struct Damage {
  const char* reason;
  void (*apply)(std::vector<uint8_t>& frame);
};

// Overwrites four bytes in the host's byte order, at any alignment. The caller must make sure that
// offset + 4 lies within the frame.
void PutWord(std::vector<uint8_t>& frame, size_t offset, uint32_t value) {
  std::memcpy(frame.data() + offset, &value, 4);
}

uint32_t Word(const std::vector<uint8_t>& frame, size_t offset) {
  uint32_t value;
  std::memcpy(&value, frame.data() + offset, 4);
  return value;
}

// The entries rely on a 20-byte header whose word at offset 16 holds the length of the data behind
// it. A frame of 19 bytes is one short of a header, and adding 1 to the word claims a byte that
// the input does not have.
const Damage kDamage[] = {
    {"shorter than the header", [](auto& f) { f.resize(19); }},
    {"an unknown type code", [](auto& f) { f[0] = 0x06; }},
    {"an I-frame word above 7", [](auto& f) { f[2] = 8; }},
    {"deblocking mode 8", [](auto& f) { f[13] = 8; }},
    {"the interlace flag on a progressive stream", [](auto& f) { f[8] |= 0x20; }},
    {"a data length beyond the input", [](auto& f) { PutWord(f, 16, Word(f, 16) + 1); }},
    {"data cut to half",
     [](auto& f) {
       // The length word is halved first and the frame then resized to match it, so header and
       // input agree and the decoder has to notice that the data itself runs out: 1000 bytes of
       // data become 500, in a frame of 520.
       PutWord(f, 16, Word(f, 16) / 2);
       f.resize(20 + Word(f, 16));
     }},
    {"no data at all",
     [](auto& f) {
       PutWord(f, 16, 0);
       f.resize(20);
     }},
    {"data of zeros", [](auto& f) { std::fill(f.begin() + 20, f.end(), 0); }},
    {"the 8x8 transform without the H.264 quantiser",
     [](auto& f) { f[8] = (f[8] | 0x08) & ~0x04; }},
};

class DamagedFrames : public testing::TestWithParam<std::tuple<const char*, Damage>> {};

TEST_P(DamagedFrames, FailAndLeaveTheDecoderWhole) {
  const auto& [name, damage] = GetParam();
  const StreamTable stream = LoadStream(name);
  Player player(stream);
  std::vector<uint8_t> frame = stream.CallBytes(0);
  damage.apply(frame);
  EXPECT_EQ(player.Decode(frame), "none") << damage.reason;
  // A P frame then predicts from what the failed picture left, so only the key frame that
  // follows is compared.
  EXPECT_EQ(player.Decode(stream.CallBytes(0)), stream.calls[0].Picture()) << damage.reason;
}

INSTANTIATE_TEST_SUITE_P(Privavc, DamagedFrames,
                         testing::Combine(testing::Values("rewrapped-ip-qp51",
                                                          "mode20-intra-single-scan"),
                                          testing::ValuesIn(kDamage)));

// Every prefix of a P frame fails; none of them may read beyond its bytes.
TEST(DamagedFrames, EveryCutOfAPictureFails) {
  const StreamTable stream = LoadStream("mode90-p-skip");
  Player player(stream);
  ASSERT_EQ(player.Decode(stream.CallBytes(0)), stream.calls[0].Picture());
  const std::vector<uint8_t> frame = stream.CallBytes(1);
  const uint32_t length = Word(frame, 16);
  // Lengths from 0 to length - 2 are tried: for 100 bytes of data, 0 to 98. Adding 1 to the cut,
  // instead of subtracting it from the unsigned length, keeps a length of 0 from wrapping round.
  for (uint32_t cut = 0; cut + 1 < length; ++cut) {
    std::vector<uint8_t> shorter(frame.begin(), frame.begin() + 20 + cut);
    // With the word matching the cut, the failure has to come from decoding, not from a length
    // beyond the input. MakeIo copies the input into a buffer of its exact size, which lets
    // AddressSanitizer catch a read past the end.
    PutWord(shorter, 16, cut);
    EXPECT_EQ(player.Decode(shorter), "none") << "cut to " << cut << " bytes";
  }
}

// A B frame that fails partway leaves the co-located vectors of the last P picture alone, so the
// B frames after it decode exactly from them.
TEST(DamagedFrames, AFailedBFrameKeepsTheDirectVectorsOfTheNext) {
  struct Case {
    const char* name;
    size_t failed;      // the first B frame after a P frame
    size_t exactUntil;  // the frames after it that must be exact, up to this one
  };
  // Calls 0 and 1 must decode exactly, call 2 is the one cut, and calls 3 and 4 are compared
  // afterwards.
  const Case kCases[] = {{"mode20-b-skip-direct", 2, 4}, {"mode90-b-skip-direct", 2, 4}};
  for (const Case& c : kCases) {
    const StreamTable stream = LoadStream(c.name);
    Player player(stream);
    for (size_t i = 0; i < c.failed; ++i) {
      ASSERT_EQ(player.Decode(stream.CallBytes(i)), stream.calls[i].Picture()) << c.name << i;
    }
    std::vector<uint8_t> cut = stream.CallBytes(c.failed);
    // Multiplying before dividing keeps two thirds in integer arithmetic: 100 bytes become 66. The
    // resize below reads the word already reduced, which gives a frame of 86 bytes.
    PutWord(cut, 16, Word(cut, 16) * 2 / 3);
    cut.resize(20 + Word(cut, 16));
    EXPECT_EQ(player.Decode(cut), "none") << c.name << ": the end of a B frame cut";
    for (size_t i = c.failed + 1; i <= c.exactUntil; ++i) {
      EXPECT_EQ(player.Decode(stream.CallBytes(i)), stream.calls[i].Picture())
          << c.name << ", call " << i;
    }
  }
}

// The lines of a field below its last macroblock row repeat its last line as filtered.
TEST(Fields, LeftoverLinesRepeatTheFilteredLastLine) {
  StreamTable stream = LoadStream("fields-leftover-lines");
  // A height of 48 gives fields of 24 lines, of which 16 are decoded and 8 left over. With a
  // multiple of 32 the loops below would compare nothing. A stream that failed to load has height
  // 0 and stops here too.
  ASSERT_EQ(stream.height % 32, 16) << "fields of a whole number of macroblock rows and a half";
  const int width = static_cast<int>(stream.width), field = static_cast<int>(stream.height) / 2;
  const int decoded = field / 16 * 16;
  uint32_t params = stream.interlaced;
  // Drives the core directly, because Player returns only a text with the CRC and this test needs
  // the planes. The creation record keeps a pointer to params, not a copy.
  CoreMemory memory(stream.width, stream.height, &params);
  ASSERT_EQ(memory.Create(PrivAvcDec_GetMemSize, PrivAvcDec_Create), CODEC_OK);
  for (size_t i = 0; i < stream.calls.size(); ++i) {
    std::vector<uint8_t> frame = stream.CallBytes(i);
    frame[13] = 2;  // deblocking on, so that the last decoded line changes
    CodecDecodeIo io = memory.MakeIo(frame);
    ASSERT_EQ(PrivAvcDec_Decode(memory.handle, &io), CODEC_OK) << "call " << i;
    for (int f = 0; f < 2; ++f) {
      // The output holds the two fields one after the other, not interleaved: with 24 lines a
      // field, the second starts at row 24.
      const uint8_t* luma = io.planes[kPlaneY] + f * field * width;
      for (int y = decoded; y < field; ++y) {
        ASSERT_EQ(std::memcmp(luma + y * width, luma + (decoded - 1) * width, width), 0)
            << "call " << i << ", field " << f << ", line " << y;
      }
      const uint8_t* cb = io.planes[kPlaneCb] + f * field / 2 * (width / 2);
      for (int y = decoded / 2; y < field / 2; ++y) {
        ASSERT_EQ(
            std::memcmp(cb + y * (width / 2), cb + (decoded / 2 - 1) * (width / 2), width / 2), 0)
            << "call " << i << ", field " << f << ", chroma line " << y;
      }
    }
  }
}

}  // namespace
}  // namespace zorik::test
