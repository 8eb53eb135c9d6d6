// Hand-made streams: what the core refuses, and what damage and odd streams must not change.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mpeg2/decoder.h"
#include "stream_writer.h"
#include "support/core_memory.h"

namespace zorik {
namespace {

using namespace test;

// What one call gave back, copied out so that results of several calls can be compared after the
// core has moved on.
struct Output {
  CodecResult result = 0;
  uint32_t outWidth = 0;
  std::vector<uint8_t> luma, chroma;  // Cb then Cr
};

// A decoder core of a fixed size that keeps its references and headers from one Decode to the
// next. Tests of damaged input rely on that: they feed a bad chunk and then look at what a later
// one yields.
class Core {
 public:
  Core(uint32_t width, uint32_t height) : width_(width), height_(height), memory_(width, height) {
    // EXPECT, because an ASSERT returns from its function and cannot be used in a constructor.
    EXPECT_EQ(memory_.Create(Mpeg2Dec_GetMemSize, Mpeg2Dec_Create), CODEC_OK);
  }

  Output Decode(const Bytes& chunk) {
    CodecDecodeIo io = memory_.MakeIo(chunk);
    Output out;
    out.result = Mpeg2Dec_Decode(memory_.handle, &io);
    out.outWidth = io.outWidth;
    // The planes are copied whatever the result was, so the samples mean something just for calls
    // that returned CODEC_OK.
    out.luma.assign(io.planes[kPlaneY], io.planes[kPlaneY] + width_ * height_);
    const size_t chroma = (width_ / 2) * (height_ / 2);
    out.chroma.assign(io.planes[kPlaneCb], io.planes[kPlaneCb] + chroma);
    out.chroma.insert(out.chroma.end(), io.planes[kPlaneCr], io.planes[kPlaneCr] + chroma);
    return out;
  }

  uint8_t Luma(const Output& out, int x, int y) const { return out.luma[y * width_ + x]; }

 private:
  uint32_t width_, height_;
  CoreMemory memory_;
};

// Four macroblocks, 32 x 32 samples, all at 128 + 20 = 148. There is no sequence header in it, so
// a core must have been given one first.
const Bytes kIntra = Picture(Type::kI) + IntraSlices(2, 2, 20, 0);

// Two rows of two macroblocks that copy their reference.
Bytes CopySlices() {
  Bytes slices;
  for (int row = 0; row < 2; ++row) {
    BitWriter body;
    CopyMacroblock(CopyMacroblock(body));
    slices = slices + Slice(row, body);
  }
  return slices;
}

// Needs a picture decoded before it on the same core, since its macroblocks carry no samples of
// their own.
Bytes CopyPicture() { return Picture(Type::kP) + CopySlices(); }

// Every case starts with a new core of 32 x 32 and sends its calls in order. The entries in
// results match those in calls one to one. Cases with a second call check what the first left
// behind: after a refused sequence header even a good picture fails, while a first field that was
// reported as damaged can still be completed by the second one.
TEST(Mpeg2Streams, Refusals) {
  const SequenceOptions k422{.chromaFormat = 2};
  const SequenceOptions kWider{.width = 48};
  // Both sizes come to 2 x 2 macroblocks, the same as 32 x 32, so this header is accepted.
  const SequenceOptions kRoundsUp{.width = 30, .height = 27};
  BitWriter scalable;
  scalable.Put(5, 4).Put(0, 8);
  BitWriter skipsPastTheEnd;  // the last row's first macroblock, then an increment of 3
  // The slice starts at macroblock 2, the first of row 1. An increment of 3 leads to 5, while the
  // picture ends at macroblock 3.
  CopyMacroblock(CopyMacroblock(skipsPastTheEnd), "010");
  const Bytes whole = Sequence() + kIntra;
  // The two missing bytes belong to the slice of the last row, and the table expects such a chunk
  // to pass.
  const Bytes cut(whole.begin(), whole.end() - 2);
  const struct {
    const char* reason;
    std::vector<Bytes> calls;
    std::vector<CodecResult> results;
  } kCases[] = {
      {"a clean intra picture", {Sequence() + kIntra}, {CODEC_OK}},
      {"a sequence header that rounds up to the size", {Sequence(kRoundsUp) + kIntra}, {CODEC_OK}},
      {"three bytes", {{0, 0, 1}}, {CODEC_E_DAMAGED}},
      {"headers alone", {Sequence() + GroupHeader()}, {CODEC_E_DAMAGED}},
      {"no sequence header yet", {kIntra}, {CODEC_E_DAMAGED}},
      {"a sequence header without its extension", {SequenceHeader({}) + kIntra}, {CODEC_E_DAMAGED}},
      {"another size, then pictures",
       {SequenceHeader(kWider), kIntra},
       {CODEC_E_DAMAGED, CODEC_E_DAMAGED}},
      {"4:2:2, then pictures", {Sequence(k422), kIntra}, {CODEC_E_UNSUPPORTED, CODEC_E_DAMAGED}},
      {"a picture without its coding extension",
       {Sequence() + PictureHeader(Type::kI) + IntraSlices(2, 2, 20, 0)},
       {CODEC_E_DAMAGED}},
      {"picture_structure 0",
       {Sequence() + Picture(Type::kI, {.structure = 0}) + IntraSlices(2, 2, 20, 0)},
       {CODEC_E_DAMAGED}},
      {"f_code 0 for the forward vectors of a P picture",
       {Sequence() + kIntra,
        PictureHeader(Type::kP) + CodingExtension({.fCode = 0}) + CopySlices()},
       {CODEC_OK, CODEC_E_DAMAGED}},
      {"a D picture", {Sequence() + PictureHeader(Type::kD) + kIntra}, {CODEC_E_DAMAGED}},
      {"slices without a picture header",
       {Sequence() + kIntra, IntraSlices(2, 2, 20, 0)},
       {CODEC_OK, CODEC_E_DAMAGED}},
      {"a first field alone",
       {Sequence() + Picture(Type::kI, {.structure = 1}) + IntraSlices(1, 2, 20, 0)},
       {CODEC_E_DAMAGED}},
      {"a scalable extension",
       {Sequence() + StartCode(0xB5, scalable) + kIntra},
       {CODEC_E_UNSUPPORTED}},
      {"a reserved start code",
       {Sequence() + Bytes{0, 0, 1, 0xB0, 0, 0, 0, 0} + kIntra},
       {CODEC_E_DAMAGED}},
      {"the two fields of a frame in two calls",
       {Sequence() + Picture(Type::kI, {.structure = 1}) + IntraSlices(1, 2, 20, 0),
        Picture(Type::kI, {.structure = 2}) + IntraSlices(1, 2, 20, 0)},
       {CODEC_E_DAMAGED, CODEC_OK}},
      {"skipped macroblocks past the end of the picture",
       {Sequence() + kIntra, Picture(Type::kP) + Slice(1, skipsPastTheEnd)},
       {CODEC_OK, CODEC_E_DAMAGED}},
      {"a chunk cut inside its last slice", {cut}, {CODEC_OK}},
  };
  for (const auto& c : kCases) {
    Core core(32, 32);
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const Output out = core.Decode(c.calls[i]);
      EXPECT_EQ(out.result, c.results[i]) << c.reason << ", call " << i;
      // The size is reported once the chunk is long enough to be looked at.
      EXPECT_EQ(out.outWidth, c.calls[i].size() < 4 ? 0u : 32u) << c.reason;
    }
  }
}

TEST(Mpeg2Streams, LeftoverSlicesChangeNothing) {
  Core clean(32, 32), dirty(32, 32);
  // Levels 98 and 108 against the 148 of the real picture, so a stray slice that reached the
  // output would show at once.
  const Bytes stray = IntraSlices(2, 2, -30, 10);
  const Output first = clean.Decode(Sequence() + kIntra);
  const Output second = clean.Decode(CopyPicture());
  const Output dirtyFirst = dirty.Decode(Sequence() + kIntra + stray);
  // This second call also tests the reference: had the stray slices of the first call been written
  // into the stored frame, the copy would differ here even if the first output looked right.
  const Output dirtySecond = dirty.Decode(CopyPicture() + stray);
  EXPECT_EQ(dirtyFirst.result, CODEC_OK);
  EXPECT_EQ(dirtySecond.result, CODEC_OK);
  EXPECT_EQ(dirtyFirst.luma, first.luma);
  EXPECT_EQ(dirtySecond.luma, second.luma);
  EXPECT_EQ(second.luma, first.luma) << "a P picture of zero vectors copies its reference";
}

TEST(Mpeg2Streams, ALoneFieldLeavesLaterFramesPaired) {
  Core core(32, 32);
  const SequenceOptions interlaced{.progressive = false};
  EXPECT_EQ(core.Decode(Sequence(interlaced) + kIntra).result, CODEC_OK);
  // One field without its partner, at level 88. It is refused, and the core must not go on waiting
  // for the other half when a whole frame follows.
  const Bytes loneField = Picture(Type::kI, {.structure = 1}) + IntraSlices(1, 2, -40, 0);
  EXPECT_EQ(core.Decode(loneField).result, CODEC_E_DAMAGED);
  // Rows at 178 and 158, unlike the 148 and 88 sent before, so the copy below tells which frame
  // served as its reference.
  const Output intra = core.Decode(Picture(Type::kI) + IntraSlices(2, 2, 50, -20));
  EXPECT_EQ(intra.result, CODEC_OK);
  const Output copy = core.Decode(CopyPicture());
  EXPECT_EQ(copy.result, CODEC_OK);
  EXPECT_EQ(copy.luma, intra.luma) << "the P picture predicts from the frame just before it";
}

TEST(Mpeg2Streams, AShortLastSliceIsDecoded) {
  Core core(16, 16);
  const Output intra = core.Decode(Sequence({.width = 16, .height = 16}) + Picture(Type::kI) +
                                   IntraSlices(1, 1, 30, 0));
  ASSERT_EQ(intra.result, CODEC_OK);
  // The slice header takes 6 bits and the body one byte, so 14 bits padded to 16. A decoder that
  // wants more bytes before it looks at a slice would drop it.
  BitWriter body;
  CopyMacroblock(body);
  const Bytes slice = Slice(0, body);
  ASSERT_EQ(slice.size(), 4u + 2u) << "two bytes behind the start code";
  const Output copy = core.Decode(Picture(Type::kP) + slice);
  EXPECT_EQ(copy.result, CODEC_OK);
  EXPECT_EQ(copy.luma, intra.luma);
}

// Field pictures of 16 lines, one row of two macroblocks: the upper halves look 4 lines down.
TEST(Mpeg2Streams, SixteenByEightVectorsKeepTheirHalf) {
  Core core(32, 32);
  const Output intra = core.Decode(Sequence({.progressive = false}) + Picture(Type::kI) +
                                   IntraSlices(2, 2, 40, -80));
  ASSERT_EQ(intra.result, CODEC_OK);
  // With equal rows any vector would give the right samples and the test would prove nothing.
  ASSERT_NE(core.Luma(intra, 0, 0), core.Luma(intra, 0, 16));

  BitWriter top;
  // Vectors are coded as differences from the previous macroblock, so the second one repeats +8
  // with a zero difference. Each half keeps its own predictor, which is why a zero difference in
  // the lower half means (0, 0) and not +8.
  for (int mb = 0; mb < 2; ++mb) {
    top.Code("1").Code("001").Code("10");  // increment, forward not coded, 16x8
    // Field select top; vector (0, +8 half lines) for the upper half, then stays.
    top.Code("0").Code("1").Code(mb == 0 ? "0000 0101 10" : "1");
    top.Code("0").Code("1").Code("1");  // the lower half: (0, 0)
  }
  // Plain field prediction from the bottom field with zero vectors. That field still comes from
  // the intra frame, as the top field just decoded is the one of the other parity, so odd lines
  // must stay unchanged.
  BitWriter bottom;
  for (int mb = 0; mb < 2; ++mb)
    bottom.Code("1").Code("001").Code("01").Code("1").Code("1").Code("1");
  const CodingOptions topField{.structure = 1, .framePredFrameDct = false};
  const CodingOptions bottomField{.structure = 2, .framePredFrameDct = false};
  const Output fields = core.Decode(Picture(Type::kP, topField) + Slice(0, top) +
                                    Picture(Type::kP, bottomField) + Slice(0, bottom));
  ASSERT_EQ(fields.result, CODEC_OK);
  for (int y = 0; y < 32; ++y) {
    const int source = y % 2 == 0 && y < 16 ? y + 8 : y;
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(core.Luma(fields, x, y), core.Luma(intra, x, source)) << x << "," << y;
    }
  }
}

// 48 lines of an interlaced sequence are two fields of two macroblock rows each.
TEST(Mpeg2Streams, FieldsOfAnOddNumberOfRowsStayInTheirFrame) {
  // Each field has 24 lines but codes 32, so the frame needs room for 64 lines. A frame of 48
  // would be overrun by the second macroblock row of each field.
  Core core(32, 48);
  const Output frame = core.Decode(Sequence({.height = 48, .progressive = false}) +
                                   Picture(Type::kI, {.structure = 1}) + IntraSlices(2, 2, 40, 0) +
                                   Picture(Type::kI, {.structure = 2}) + IntraSlices(2, 2, -40, 0));
  ASSERT_EQ(frame.result, CODEC_OK);
  // Even lines are at 168 and odd lines at 88; this makes sure the fields were interleaved before
  // the loop compares by parity.
  EXPECT_NE(core.Luma(frame, 0, 0), core.Luma(frame, 0, 1));
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Every sample is held against the first 8 samples of the first line of its own field, so a
      // misplaced row or a value from the other field fails at its exact position.
      ASSERT_EQ(core.Luma(frame, x, y), core.Luma(frame, x % 8, y % 2)) << x << "," << y;
    }
  }
  // The chroma blocks carry a zero DC difference, which leaves the reset value of 128.
  EXPECT_EQ(frame.chroma, std::vector<uint8_t>(frame.chroma.size(), 128));
}

// One intra macroblock of 16 x 16, its first block as the bits of `firstBlock` describe it.
Output DecodeIntraMacroblock(const std::function<void(BitWriter&)>& firstBlock) {
  BitWriter body;
  body.Code("1").Code("1");  // increment, intra
  // The callback must write the whole block, its end of block code included, because the next bits
  // already belong to the second block. Blocks 1 to 3 have zero differences and so take over the
  // DC level it sets.
  firstBlock(body);
  for (int block = 1; block < 4; ++block) body.Code("100").Code("10");
  for (int block = 4; block < 6; ++block) body.Code("00").Code("10");
  Core core(16, 16);
  return core.Decode(Sequence({.width = 16, .height = 16}) + Picture(Type::kI) + Slice(0, body));
}

TEST(Mpeg2Streams, ExtremeLevelsSaturate) {
  // DC differentials of size 11 carry every block of the macroblock to the ends of the range.
  const Output black = DecodeIntraMacroblock([](BitWriter& bits) {
    // 128 - 2047 must clamp to 0, and 128 + 2047 below to 255. Cutting 2175 down to eight bits
    // instead would give 127.
    bits.Code("1111 1111 1").Put(0, 11).Code("10");  // -2047
  });
  const Output white = DecodeIntraMacroblock(
      [](BitWriter& bits) { bits.Code("1111 1111 1").Put(2047, 11).Code("10"); });
  ASSERT_EQ(black.result, CODEC_OK);
  ASSERT_EQ(white.result, CODEC_OK);
  EXPECT_EQ(black.luma, std::vector<uint8_t>(256, 0));
  EXPECT_EQ(white.luma, std::vector<uint8_t>(256, 255));

  // An escaped level of 0x800 is -2048, and dequantises to the limit of -2047 as -2047 does.
  const auto escaped = [](BitWriter& bits, int level) {
    // A DC difference of size 0, the escape code, a run of 0, the level in 12 bits of two's
    // complement, then the end of the block.
    bits.Code("100").Code("0000 01").Put(0, 6).Put(level, 12).Code("10");
  };
  const Output lowest = DecodeIntraMacroblock([&](BitWriter& bits) { escaped(bits, 0x800); });
  const Output limit = DecodeIntraMacroblock([&](BitWriter& bits) { escaped(bits, 0x801); });
  const Output highest = DecodeIntraMacroblock([&](BitWriter& bits) { escaped(bits, 0x7FF); });
  EXPECT_EQ(lowest.result, CODEC_OK);
  EXPECT_EQ(lowest.luma, limit.luma);
  // Shows that the coefficient had an effect and kept its sign; a decoder that ignored it would
  // pass the comparison before this one.
  EXPECT_NE(lowest.luma, highest.luma);
}

TEST(Mpeg2Streams, PlanesNeedNoAlignment) {
  CoreMemory memory(24, 24);
  ASSERT_EQ(memory.Create(Mpeg2Dec_GetMemSize, Mpeg2Dec_Create), CODEC_OK);
  // 24 samples round up to two macroblocks, so the 2 x 2 slices of kIntra fit. The planes set up
  // here are replaced below.
  CodecDecodeIo io = memory.MakeIo(Sequence({.width = 24, .height = 24}) + kIntra);
  // Cb directly behind 24 x 24 luma samples, as a caller with one buffer puts it: 576 + 1 is odd.
  std::vector<uint8_t> planes(1 + 24 * 24 * 3 / 2);
  io.planes[kPlaneY] = planes.data() + 1;
  io.planes[kPlaneCb] = io.planes[kPlaneY] + 24 * 24;
  io.planes[kPlaneCr] = io.planes[kPlaneCb] + 12 * 12;
  EXPECT_EQ(Mpeg2Dec_Decode(memory.handle, &io), CODEC_OK);
  // The buffer starts out as zeros, so 128 in the last 288 bytes proves that both chroma planes
  // were written up to the end of the buffer.
  EXPECT_EQ(std::vector<uint8_t>(planes.end() - 2 * 12 * 12, planes.end()),
            std::vector<uint8_t>(2 * 12 * 12, 128));
}

}  // namespace
}  // namespace zorik
