// Hostile and damaged headers and scans: each must fail with its result and never hang or overrun.
#include <functional>

#include "jpeg/decoder.h"
#include "jpeg_test_support.h"

namespace zorik::jpeg::test {
namespace {

constexpr uint8_t kSof0 = 0xC0, kSof2 = 0xC2, kDht = 0xC4, kSos = 0xDA, kDqt = 0xDB;

// The offset of the marker of the n-th segment `marker` of `stream`, or its size.
size_t FindSegment(const Bytes& stream, uint8_t marker, int n = 0) {
  // Marker segments start behind the two bytes of SOI, and the walk goes from length field to
  // length field, so a marker's byte value inside a segment's body cannot match.
  size_t at = 2;  // behind SOI
  // Four readable bytes are needed for a marker and its length field. Data that runs out, or a
  // byte other than 0xFF where a marker should be, ends the search with the stream's size.
  while (at + 4 <= stream.size() && stream[at] == 0xFF) {
    const uint8_t found = stream[at + 1];
    // The count goes down on a matching marker alone, because && skips n-- for the others; n = 0
    // is the first match.
    if (found == marker && n-- == 0) return at;
    // EOI has no length field, so the walk must end before the next line reads one. The match test
    // comes first, so EOI itself can still be searched for.
    if (found == 0xD9) break;
    // The length counts its own two bytes but not the marker's two: a length of 17 moves on by 19.
    at += 2 + (stream[at + 2] << 8 | stream[at + 3]);
    if (found == kSos) {  // pass the entropy-coded data
      // A stuffed FF 00 and the restart markers FF D0 to FF D7 belong to the data. The mask drops
      // the restart number: 0xD3 & 0xF8 is 0xD0, so the scan goes on, while 0xDA gives 0xD8 and
      // stops it.
      while (at + 1 < stream.size() &&
             !(stream[at] == 0xFF && stream[at + 1] != 0 && (stream[at + 1] & 0xF8) != 0xD0)) {
        ++at;
      }
    }
  }
  return stream.size();
}

// Rewrites the n-th segment `marker` behind its length field, and the length with it.
Bytes Edit(Bytes stream, uint8_t marker, const std::function<void(Bytes&)>& edit, int n = 0) {
  // The segment must exist: for a missing one the offset is the stream's size, and the reads below
  // would pass the end.
  const size_t at = FindSegment(stream, marker, n);
  // A frame header of three components has length 17, which leaves a body of 15 bytes from at + 4
  // to at + 19.
  const size_t length = stream[at + 2] << 8 | stream[at + 3];
  Bytes body(stream.begin() + at + 4, stream.begin() + at + 2 + length);
  edit(body);
  stream.erase(stream.begin() + at + 4, stream.begin() + at + 2 + length);
  stream.insert(stream.begin() + at + 4, body.begin(), body.end());
  // The edit may have grown or shrunk the body, so the length is taken anew: 18 bytes give 20,
  // stored as 00 14.
  stream[at + 2] = static_cast<uint8_t>((body.size() + 2) >> 8);
  stream[at + 3] = static_cast<uint8_t>(body.size() + 2);
  return stream;
}

Bytes Segment(uint8_t marker, const Bytes& body) {
  return Bytes{0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
               static_cast<uint8_t>(body.size() + 2)} +
         body;
}

Bytes InsertBefore(Bytes stream, uint8_t marker, const Bytes& bytes) {
  // Without such a marker the bytes go to the end of the stream.
  stream.insert(stream.begin() + FindSegment(stream, marker), bytes.begin(), bytes.end());
  return stream;
}

Bytes RemoveAll(Bytes stream, uint8_t marker) {
  // Erasing shifts everything behind the segment, so the search starts again from the front until
  // it returns the stream's size.
  for (size_t at; (at = FindSegment(stream, marker)) < stream.size();) {
    stream.erase(stream.begin() + at,
                 stream.begin() + at + 2 + (stream[at + 2] << 8 | stream[at + 3]));
  }
  return stream;
}

// The stream up to `marker`, with EOI.
Bytes CutBefore(const Bytes& stream, uint8_t marker, int n = 0) {
  // With n = 1 and SOS, the first scan stays with all its data and everything from the second scan
  // header on goes.
  return Bytes(stream.begin(), stream.begin() + FindSegment(stream, marker, n)) + Bytes{0xFF, 0xD9};
}

// Unlike CutBefore this adds no EOI, so the stream just stops. The size must not exceed the
// stream's.
Bytes Cut(const Bytes& stream, size_t size) { return Bytes(stream.begin(), stream.begin() + size); }

// The first scan's entropy-coded data replaced by `data`.
Bytes WithScanData(const Bytes& stream, const Bytes& data) {
  const size_t at = FindSegment(stream, kSos);
  // The data begins behind the scan header. What followed it, later scans included, is dropped and
  // a new EOI closes the stream.
  const size_t begin = at + 2 + (stream[at + 2] << 8 | stream[at + 3]);
  return Bytes(stream.begin(), stream.begin() + begin) + data + Bytes{0xFF, 0xD9};
}

// Tables in which the code 0 stands for DC size 0 and for ZRL.
const Bytes kZeroRunTables =
    Segment(kDht, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0x00,
                   0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0xF0,
                   0x01, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x11,
                   1,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0});

struct Hostile {
  const char* name;
  Bytes stream;
  CodecResult result;
};

void ExpectResults(const Bytes& keyFrame, const std::vector<Hostile>& cases) {
  for (const Hostile& test : cases) {
    SCOPED_TRACE(test.name);
    // The core takes its size and layout from the clean picture, not from the case's stream, which
    // is why a valid but different frame can give CODEC_E_PARAM. A new core for each case keeps
    // one failure from touching the next.
    Core core(keyFrame);
    ASSERT_TRUE(core.Ready());
    EXPECT_EQ(core.Decode(test.stream).result, test.result);
    // The core is still sound: the clean picture decodes.
    EXPECT_EQ(core.Decode(keyFrame).result, CODEC_OK);
  }
}

TEST(JpegHeaders, SequentialRefusals) {
  const Bytes& clean = Fixture("420");
  // In the frame header's body b[0] is the sample precision, b[1..2] the height, b[3..4] the width
  // and b[5] the component count. Three bytes a component follow from b[6], so b[7], b[10] and
  // b[13] are the sampling factors.
  const auto sof = [&](const std::function<void(Bytes&)>& edit) {
    return Edit(clean, kSof0, edit);
  };
  // In the body of a three-component scan header b[0] is the count, and pairs of component id and
  // table numbers follow, the first in b[1] and b[2].
  const auto sos = [&](const std::function<void(Bytes&)>& edit) { return Edit(clean, kSos, edit); };
  // In a Huffman table's body b[1] counts the codes of length 1, of which two at most can exist,
  // and b[17] is the first symbol. In the zero-run case a block spends one zero bit on its DC and
  // then reads ZRL after ZRL, 16 coefficients at a time: from 1 to 17, 33, 49 and 65, past the
  // last index 63.
  ExpectResults(
      clean,
      {
          {"width 0", sof([](Bytes& b) { b[3] = b[4] = 0; }), CODEC_E_DAMAGED},
          {"height 0", sof([](Bytes& b) { b[1] = b[2] = 0; }), CODEC_E_DAMAGED},
          {"chroma factors 0x0", sof([](Bytes& b) { b[10] = b[13] = 0; }), CODEC_E_DAMAGED},
          {"12-bit samples", sof([](Bytes& b) { b[0] = 12; }), CODEC_E_UNSUPPORTED},
          {"four components", sof([](Bytes& b) {
             // The fourth component gets its three bytes as well, so that the header's length
             // agrees with the count and the count alone is at issue.
             b[5] = 4;
             b.insert(b.end(), {4, 0x11, 0});
           }),
           CODEC_E_UNSUPPORTED},
          {"16-bit quantisation table", Edit(clean, kDqt, [](Bytes& b) { b[0] |= 0x10; }),
           CODEC_E_DAMAGED},
          {"Adobe transform 0",
           InsertBefore(clean, kDqt,
                        Segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0})),
           CODEC_E_UNSUPPORTED},
          {"another layout", sof([](Bytes& b) { b[7] = 0x21; }), CODEC_E_PARAM},
          {"grey frame on a colour core", sof([](Bytes& b) {
             b[5] = 1;
             // Six fixed bytes and three for the one component that is left.
             b.resize(9);
           }),
           CODEC_E_PARAM},
          {"another size", sof([](Bytes& b) { b[4] = 64; }), CODEC_E_PARAM},
          {"progressive frame on a sequential core",
           [&] {
             Bytes s = clean;
             // Edit hands out a segment's body without its marker, so the frame type is patched in
             // a copy.
             s[FindSegment(s, kSof0) + 1] = kSof2;
             return s;
           }(),
           CODEC_E_PARAM},
          {"frame without a scan", CutBefore(clean, kSos), CODEC_E_DAMAGED},
          {"cut frame header", Cut(clean, FindSegment(clean, kSof0) + 9), CODEC_E_DAMAGED},
          {"cut scan header", Cut(clean, FindSegment(clean, kSos) + 7), CODEC_E_DAMAGED},
          {"cut scan data", Cut(clean, clean.size() / 2) + Bytes{0xFF, 0xD9}, CODEC_E_DAMAGED},
          {"scan of an unknown component", sos([](Bytes& b) { b[1] = 9; }), CODEC_E_DAMAGED},
          {"scan with an undefined table", sos([](Bytes& b) { b[2] = 0x22; }), CODEC_E_DAMAGED},
          {"three codes of length 1", Edit(clean, kDht, [](Bytes& b) { b[1] = 3; }),
           CODEC_E_DAMAGED},
          {"DC symbol 16", Edit(clean, kDht, [](Bytes& b) { b[17] = 16; }), CODEC_E_DAMAGED},
          {"zero data under a zero-run code",
           WithScanData(InsertBefore(RemoveAll(clean, kDht), kSos, kZeroRunTables), Bytes(64, 0)),
           CODEC_E_DAMAGED},
          {"no marker at all", Bytes(100, 0x5A), CODEC_E_DAMAGED},
      });
}

TEST(JpegHeaders, OtherFrameTypesAreRefused) {
  const Bytes& clean = Fixture("420");
  for (const uint8_t type : {0xC3, 0xC5, 0xC9, 0xCB, 0xCF}) {
    // The plus promotes the byte to int, so that the trace shows a number and not a character.
    SCOPED_TRACE(+type);
    Bytes stream = clean;
    stream[FindSegment(stream, kSof0) + 1] = type;
    // Created from the clean picture, since the probe itself refuses such types, as the lossless
    // case of JpegProbe shows.
    Core core(clean);
    EXPECT_EQ(core.Decode(stream).result, CODEC_E_UNSUPPORTED);
  }
}

TEST(JpegHeaders, ProgressiveRefusals) {
  const Bytes& clean = Fixture("progressive");
  // Scan 0 is the interleaved DC scan, scan 1 an AC scan of one component.
  const auto ac = [&](const std::function<void(Bytes&)>& edit) {
    // With one component the body is shorter: Ss is b[3], Se is b[4], and b[5] holds Ah and Al in
    // its two halves, so 0x0E is Al 14.
    return Edit(clean, kSos, edit, 1);
  };
  // The last case edits scan 0 instead, whose three components put Ss at b[7] and Se at b[8]. A
  // band of 1 to 5 makes it an AC scan, which may carry one component only.
  ExpectResults(clean,
                {
                    {"Ss above Se", ac([](Bytes& b) { b[3] = 10, b[4] = 5; }), CODEC_E_DAMAGED},
                    {"Se above 63", ac([](Bytes& b) { b[4] = 64; }), CODEC_E_DAMAGED},
                    {"Al above 13", ac([](Bytes& b) { b[5] = 0x0E; }), CODEC_E_DAMAGED},
                    {"AC scan of three components",
                     Edit(clean, kSos, [](Bytes& b) { b[7] = 1, b[8] = 5; }), CODEC_E_DAMAGED},
                });
}

// A bad table fails its picture only, and the table it would have replaced stays.
TEST(JpegHeaders, BadTableKeepsTheEarlierOne) {
  const Bytes& clean = Fixture("420");  // with tables of its own, not the usual ones
  Core core(clean);
  ASSERT_TRUE(core.Ready());
  const Picture expected = core.Decode(clean);
  ASSERT_EQ(expected.result, CODEC_OK);
  // Index 2 is the third DHT segment, so the two before it are still well formed when the damaged
  // one is reached.
  const Bytes bad = Edit(
      clean, kDht, [](Bytes& b) { b[1] = 3; }, 2);
  EXPECT_EQ(core.Decode(bad).result, CODEC_E_DAMAGED);
  // This stream brings no Huffman tables, so it can match only if the core still holds those of
  // the first decode.
  EXPECT_EQ(core.Decode(RemoveAll(clean, kDht)), expected);
}

// Without its AC scans a progressive picture still comes out: the stores are transformed once all
// scans are in, so each block is its DC level.
TEST(JpegHeaders, DcOnlyProgressivePictureIsWritten) {
  const Bytes& clean = Fixture("progressive");
  Core core(clean);
  ASSERT_TRUE(core.Ready());
  const Picture full = core.Decode(clean);
  const Picture dcOnly = core.Decode(CutBefore(clean, kSos, 1));
  ASSERT_EQ(dcOnly.result, CODEC_OK);
  for (uint32_t by = 0; by < dcOnly.height / 8; ++by) {
    for (uint32_t bx = 0; bx < dcOnly.width / 8; ++bx) {
      int sum = 0;
      // The DC level of a block is the mean of its samples, so the full picture's 64 samples are
      // summed to compare with it.
      for (int i = 0; i < 64; ++i) sum += full.y[(8 * by + i / 8) * full.width + 8 * bx + i % 8];
      // A block with nothing but DC is flat, so its top left sample stands for all 64.
      const uint8_t level = dcOnly.y[8 * by * dcOnly.width + 8 * bx];
      EXPECT_NEAR(level, sum / 64, 4) << bx << ", " << by;
    }
  }
}

}  // namespace
}  // namespace zorik::jpeg::test

namespace zorik::jpeg::test {
namespace {

TEST(JpegProbe, ReportsTheFirstFrame) {
  const Bytes& clean = Fixture("420");
  const auto sof = [&](const std::function<void(Bytes&)>& edit) {
    return Edit(clean, kSof0, edit);
  };
  const auto typed = [&](uint8_t type) {
    Bytes stream = clean;
    stream[FindSegment(stream, kSof0) + 1] = type;
    return stream;
  };
  // The probe and the decoder judge some frames differently. Four components pass here but are
  // refused by Decode, and 12-bit samples are CODEC_E_DAMAGED here but CODEC_E_UNSUPPORTED there.
  const struct {
    const char* name;
    Bytes stream;
    CodecResult result;
    JpegStreamParams params;
  } kCases[] = {
      {"baseline", clean, CODEC_OK, {JpegSamplingCode{0x22111100}, 3, 0}},
      {"extended", typed(0xC1), CODEC_OK, {JpegSamplingCode{0x22111100}, 3, 0}},
      {"progressive", typed(kSof2), CODEC_OK, {JpegSamplingCode{0x22111100}, 3, 1}},
      {"four components, fourth not in the code",
       sof([](Bytes& b) {
         b[5] = 4;
         // Factors of 1x1 throughout give 0x11111100. The fourth component's 0x22 differs from
         // them, so it would show if it entered the code.
         b[7] = b[10] = b[13] = 0x11;
         b.insert(b.end(), {4, 0x22, 0});
       }),
       CODEC_OK,
       {JpegSamplingCode{0x11111100}, 4, 0}},
      {"one component of 2x2 is grey",
       sof([](Bytes& b) {
         b[5] = 1;
         // The remaining component keeps its factors 2x2, yet the code must be kGrey and not one
         // built from them.
         b.resize(9);
       }),
       CODEC_OK,
       {JpegSamplingCode::kGrey, 1, 0}},
      {"factor 3", sof([](Bytes& b) { b[7] = 0x31; }), CODEC_E_DAMAGED, {}},
      {"12-bit samples", sof([](Bytes& b) { b[0] = 12; }), CODEC_E_DAMAGED, {}},
      {"lossless", typed(0xC3), CODEC_E_UNSUPPORTED, {}},
      {"no frame", CutBefore(clean, kSof0), CODEC_E_DAMAGED, {}},
      {"cut frame", Cut(clean, FindSegment(clean, kSof0) + 12), CODEC_E_DAMAGED, {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    JpegStreamParams params{};
    CodecStreamInfo info;
    info.ext = &params;
    ASSERT_EQ(
        JpegDec_GetStreamInfo(test.stream.data(), static_cast<uint32_t>(test.stream.size()), &info),
        test.result);
    // After a refusal neither the parameters nor the size are checked.
    if (test.result != CODEC_OK) continue;
    EXPECT_EQ(params, test.params);
    // No case that succeeds edits the size, so the fixture's 48x32 holds for all of them.
    EXPECT_EQ(info.width, 48u);
    EXPECT_EQ(info.height, 32u);
  }
}

TEST(JpegInterface, Refusals) {
  const Bytes& stream = Fixture("420");
  CodecStreamInfo info;
  EXPECT_EQ(JpegDec_GetStreamInfo(stream.data(), static_cast<uint32_t>(stream.size()), &info),
            CODEC_E_NULL_POINTER);  // no word array

  JpegStreamParams params{JpegSamplingCode{0x22111100}, 3, 0};
  CodecCreateParams create{.width = 16016, .height = 32, .streamParams = &params};
  EXPECT_EQ(JpegDec_GetMemSize(&create), CODEC_E_UNSUPPORTED);
  create.width = 48;
  JpegStreamParams unknown{JpegSamplingCode{0x31111100}, 3, 0};
  // The same layout gives CODEC_E_PARAM from GetMemSize but CODEC_E_UNSUPPORTED from Create below.
  create.streamParams = &unknown;
  EXPECT_EQ(JpegDec_GetMemSize(&create), CODEC_E_PARAM);
  void* handle = nullptr;
  uint8_t block[64];
  create.block = block;
  create.blockSize = sizeof(block);
  // The block is too small here as well, so this result also shows that the layout is judged
  // before the block's size.
  EXPECT_EQ(JpegDec_Create(&create, &handle), CODEC_E_UNSUPPORTED);
  create.streamParams = &params;
  EXPECT_EQ(JpegDec_Create(&create, &handle), CODEC_E_MEMORY);  // the block is too small
  EXPECT_EQ(handle, nullptr);

  Core core(stream);
  ASSERT_TRUE(core.Ready());
  // This memory lends its input and planes only; the handle in the calls below is the core's.
  zorik::test::CoreMemory memory(48, 32);
  CodecDecodeIo io = memory.MakeIo(stream);
  // Each refusal alters one field of a copy, so io stays whole for the last call.
  CodecDecodeIo noInput = io;
  noInput.input = nullptr;
  // A null input counts as CODEC_E_MEMORY, whereas a length of 0 gives CODEC_E_NULL_POINTER.
  EXPECT_EQ(JpegDec_Decode(core.Handle(), &noInput), CODEC_E_MEMORY);
  CodecDecodeIo empty = io;
  empty.inputLength = 0;
  EXPECT_EQ(JpegDec_Decode(core.Handle(), &empty), CODEC_E_NULL_POINTER);
  CodecDecodeIo noPlane = io;
  noPlane.planes[kPlaneCr] = nullptr;
  EXPECT_EQ(JpegDec_Decode(core.Handle(), &noPlane), CODEC_E_MEMORY);
  EXPECT_EQ(JpegDec_Decode(nullptr, &io), CODEC_E_NULL_POINTER);
  // The unaltered request decodes, so the refusals came from the altered fields and left the core
  // usable.
  EXPECT_EQ(JpegDec_Decode(core.Handle(), &io), CODEC_OK);
}

}  // namespace
}  // namespace zorik::jpeg::test
