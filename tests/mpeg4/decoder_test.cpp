/*
 * Tests the MPEG-4 core on stored clips and on small streams built bit by bit. The clips check the
 * last picture against reference samples and any hidden data against the table. The hand-made
 * streams use flat macroblocks, so that a single sample tells which reference or average it came
 * from. Layers and pictures that must be refused follow, along with recovery after them, argument
 * checks and the probe of a layer. State carries over between calls on one decoder, so tests that
 * must not affect one another create their own.
 */
#include "mpeg4/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "mpeg4/stream_writer.h"
#include "support/core_memory.h"
#include "support/stream_table.h"

namespace zorik::test {
namespace {

// NAME.es and NAME.txt; NAME.yuv holds the last picture of an exact inverse transform, which
// ours may differ from by the transform's rounding only.
StreamTable LoadClip(const std::string& name) {
  return LoadStreamTable(std::string(ZORIK_MPEG4_TEST_DATA) + "/" + name);
}

// The range is half open and unchecked: begin must not exceed end, nor end the size.
Bytes Slice(const Bytes& bytes, size_t begin, size_t end) {
  return Bytes(bytes.begin() + begin, bytes.begin() + end);
}

// One core and the last picture it delivered, Y then Cr then Cb as the clips store them.
class Decoder {
 public:
  Decoder(uint32_t width, uint32_t height)
      : memory_(width, height), width_(width), height_(height) {
    EXPECT_EQ(memory_.Create(Mpeg4Dec_GetMemSize, Mpeg4Dec_Create), CODEC_OK);
    // On for every test here, so hidden data can be read after any call without further setup.
    Mpeg4Dec_SetHiddenDataEnable(memory_.handle, 1);
  }

  CodecResult Decode(const Bytes& input) {
    CodecDecodeIo io = memory_.MakeIo(input);
    const CodecResult result = Mpeg4Dec_Decode(memory_.handle, &io);
    // The member picture changes on success alone. After a failed call it still holds the previous
    // picture, so check the result before comparing samples.
    if (result == CODEC_OK) {
      const uint32_t luma = width_ * height_, chroma = (width_ / 2) * (height_ / 2);
      picture.assign(io.planes[kPlaneY], io.planes[kPlaneY] + luma);
      picture.insert(picture.end(), io.planes[kPlaneCr], io.planes[kPlaneCr] + chroma);
      picture.insert(picture.end(), io.planes[kPlaneCb], io.planes[kPlaneCb] + chroma);
    }
    return result;
  }

  std::vector<uint8_t> Hidden() {
    const uint8_t* payload = nullptr;
    // Copied at once, so what a test holds does not depend on the core's buffer during later
    // calls. A length of 0 gives an empty vector.
    const uint32_t length = Mpeg4Dec_GetHiddenData(memory_.handle, &payload);
    return std::vector<uint8_t>(payload, payload + length);
  }

  void* handle() { return memory_.handle; }

  Bytes picture;

 private:
  CoreMemory memory_;
  uint32_t width_, height_;
};

std::string HexText(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  // An empty payload becomes "-", which lets a table ask for no hidden data explicitly; an empty
  // entry there means that nothing is checked.
  return text.empty() ? "-" : text;
}

// Small clips of the usual encoders and of the stream models.
struct Clip {
  // Names the clip's files and, with its dashes replaced, the test itself.
  const char* name;
  const char* reason;
};

const Clip kClips[] = {
    {"b-packets", "B-VOPs in video packets"},
    {"quarter-sample", "quarter-sample P and B"},
    {"interlaced-b", "field prediction and field direct mode"},
    {"interlaced-quarter-sample", "quarter-sample field prediction"},
    {"unaligned", "a size that is no whole number of macroblocks"},
    {"hidden", "hidden data, then an intra picture that refuses it"},
    {"hidden-kept", "hidden data returned again after a P-VOP"},
};

class ClipTest : public testing::TestWithParam<Clip> {};

// All calls go through one decoder, as later pictures predict from earlier ones. Just the final
// picture is compared, but an error in an earlier reference tends to carry through to it.
TEST_P(ClipTest, DecodesWithinTheTransformsRounding) {
  const Clip& clip = GetParam();
  const StreamTable table = LoadClip(clip.name);
  const Bytes expected = ReadFile(std::string(ZORIK_MPEG4_TEST_DATA) + "/" + clip.name + ".yuv");
  ASSERT_FALSE(table.calls.empty()) << clip.reason;
  Decoder decoder(table.width, table.height);
  for (size_t call = 0; call < table.calls.size(); ++call) {
    ASSERT_EQ(decoder.Decode(table.CallBytes(call)), CODEC_OK) << "call " << call;
    const std::string& hidden = table.calls[call].hidden;
    // An empty entry or "?" skips the check for this call, while "-" demands that no payload be
    // returned.
    if (!hidden.empty() && hidden != "?") {
      EXPECT_EQ(HexText(decoder.Hidden()), hidden) << call;
    }
  }
  // Add reads as many samples as the file holds, so the sizes must agree first.
  ASSERT_EQ(decoder.picture.size(), expected.size());
  SampleDifference difference;
  difference.Add(decoder.picture.data(), expected.data(), expected.size());
  EXPECT_LE(difference.Largest(), table.maxDifference);
  EXPECT_GE(difference.Psnr(), table.minPsnr);
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipTest, testing::ValuesIn(kClips), [](const auto& info) {
  std::string name = info.param.name;
  // Test names may contain only letters, digits and underscores: "b-packets" becomes "b_packets".
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// Flat pictures of 48x16 samples, three macroblocks, from hand-made streams.
constexpr int kFlatWidth = 48;
// Macroblock numbers 0 to 2 take two bits. Packet headers must use this width, so it has to change
// along with kFlatWidth.
constexpr int kMacroblockNumberBits = 2;

// Writes exactly the three macroblocks of a 48x16 picture, without a layer header; the first call
// on a decoder has to put writer.Vol() in front.
Bytes FlatIntraVop(Mpeg4Writer& writer, int luma) {
  writer.Vop({.type = Vop::kI});
  for (int mb = 0; mb < 3; ++mb) writer.FlatIntra(luma, 128, 128);
  return writer.End();
}

// The picture begins with luma, so the index is a column of the top line. Columns 0, 16 and 32
// start the three macroblocks.
uint8_t Sample(const Decoder& decoder, int x) { return decoder.picture[x]; }

TEST(Mpeg4Decoder, FlatPicturesRoundTrip) {
  Mpeg4Writer writer({});
  Decoder decoder(kFlatWidth, 16);
  ASSERT_EQ(decoder.Decode(writer.Vol() + FlatIntraVop(writer, 60)), CODEC_OK);
  EXPECT_EQ(Sample(decoder, 0), 60);
  // Column 47 is the last one, so the third macroblock must have arrived as well.
  EXPECT_EQ(Sample(decoder, 47), 60);
}

// Vectors are not limited: one that leaves the picture far behind predicts from its edge.
TEST(Mpeg4Decoder, PredictsFromBeyondTheBorder) {
  Mpeg4Writer writer({});
  Decoder decoder(kFlatWidth, 16);
  writer.Vop({.type = Vop::kI});
  writer.FlatIntra(60, 128, 128);
  writer.FlatIntra(200, 128, 128);
  writer.FlatIntra(100, 128, 128);
  ASSERT_EQ(decoder.Decode(writer.Vol() + writer.End()), CODEC_OK);
  // An f_code of 1 reaches from -32 to 31 half samples; a vector of 200 by -250 needs a larger
  // range.
  writer.Vop({.type = Vop::kP, .fcodeForward = 7, .timeIncrement = 1});
  writer.Inter(200, -250);  // 100 samples right of column 0, 125 above
  writer.NotCoded();
  writer.NotCoded();
  ASSERT_EQ(decoder.Decode(writer.End()), CODEC_OK);
  // Columns 100 to 115 lie beyond the last one, 47, so the prediction repeats the edge of the
  // third macroblock, whose level is 100.
  EXPECT_EQ(Sample(decoder, 0), 100);
  EXPECT_EQ(Sample(decoder, 15), 100);
  // A macroblock that is not coded copies the one in the same place, here 200.
  EXPECT_EQ(Sample(decoder, 16), 200);
}

// A packet that ends in macroblocks that read no bits: the next marker comes where the first
// of them would start, and they must still be predicted.
TEST(Mpeg4Decoder, PredictsSkippedMacroblocksThatAPacketJumpsOver) {
  Mpeg4Writer writer({});
  Decoder decoder(kFlatWidth, 16);
  ASSERT_EQ(decoder.Decode(writer.Vol() + FlatIntraVop(writer, 60)), CODEC_OK);
  // Later in time than the B-VOP that follows it in the stream, so it serves as that picture's
  // backward reference. Its last two macroblocks are not coded, and macroblocks of a B-VOP in the
  // same places then take no bits.
  writer.Vop({.type = Vop::kP, .fcodeForward = 2, .timeIncrement = 2});
  writer.FlatIntra(200, 128, 128);
  writer.NotCoded();
  writer.NotCoded();
  ASSERT_EQ(decoder.Decode(writer.End()), CODEC_OK);
  writer.Vop({.type = Vop::kB, .fcodeForward = 2, .fcodeBackward = 2, .timeIncrement = 1});
  writer.DirectNoDelta();
  // The packet starts at macroblock 2, so number 1 never appears in the stream. Number 2 reads no
  // bits either, which is why nothing follows the header.
  writer.PacketHeader(17, 2, kMacroblockNumberBits);
  ASSERT_EQ(decoder.Decode(writer.End()), CODEC_OK);
  EXPECT_EQ(Sample(decoder, 0), 130);  // the average of both references
  EXPECT_EQ(Sample(decoder, 16), 60);  // jumped over: the older reference
  EXPECT_EQ(Sample(decoder, 32), 60);
}

// With both f_codes 1 a B-VOP's marker may have 16 zeros or the 17 that the standard asks.
TEST(Mpeg4Decoder, FindsBothMarkerLengthsOfBVopsWithSmallRanges) {
  for (const int zeros : {16, 17}) {
    Mpeg4Writer writer({});
    Decoder decoder(kFlatWidth, 16);
    ASSERT_EQ(decoder.Decode(writer.Vol() + FlatIntraVop(writer, 60)), CODEC_OK);
    writer.Vop({.type = Vop::kP, .timeIncrement = 2});
    // All three are coded, so no macroblock of the B-VOP can be skipped without bits, and the
    // marker falls between two that have some.
    for (int mb = 0; mb < 3; ++mb) writer.FlatIntra(200, 128, 128);
    ASSERT_EQ(decoder.Decode(writer.End()), CODEC_OK);
    writer.Vop({.type = Vop::kB, .timeIncrement = 1});
    writer.DirectNoDelta();
    writer.PacketHeader(zeros, 1, kMacroblockNumberBits);
    writer.DirectNoDelta();
    writer.DirectNoDelta();
    ASSERT_EQ(decoder.Decode(writer.End()), CODEC_OK) << zeros;
    EXPECT_EQ(Sample(decoder, 0), 130);
    // (60 + 200) / 2 = 130. Column 47 lies behind the marker, so this fails if the marker of this
    // length was missed.
    EXPECT_EQ(Sample(decoder, 47), 130);
  }
}

struct Damage {
  const char* reason;
  VolFields vol;
  CodecResult volResult;  // of a call with the layer and a flat I-VOP
};

const Damage kRefusedLayers[] = {
    {"data partitioning", {.dataPartitioned = true}, CODEC_E_UNSUPPORTED},
    {"12-bit samples", {.notEightBit = true, .bitsPerPixel = 12}, CODEC_E_UNSUPPORTED},
    {"a quantiser of no bits", {.notEightBit = true, .quantPrecision = 0}, CODEC_E_DAMAGED},
    {"another size", {.width = 64}, CODEC_E_UNSUPPORTED},
};

// Three calls on one decoder: the refused layer with a picture, a good picture alone, then a good
// layer with a picture. The second must fail, because a refused layer may not be kept for later
// pictures; the third shows that the refusal does no lasting harm.
TEST(Mpeg4Decoder, RefusedLayersLeaveNoLayerToDecodeWith) {
  for (const Damage& damage : kRefusedLayers) {
    Mpeg4Writer writer(damage.vol);
    Mpeg4Writer good({});
    Decoder decoder(kFlatWidth, 16);
    EXPECT_EQ(decoder.Decode(writer.Vol() + FlatIntraVop(writer, 60)), damage.volResult)
        << damage.reason;
    EXPECT_EQ(decoder.Decode(FlatIntraVop(good, 60)), CODEC_E_DAMAGED) << damage.reason;
    EXPECT_EQ(decoder.Decode(good.Vol() + FlatIntraVop(good, 60)), CODEC_OK) << damage.reason;
  }
}

TEST(Mpeg4Decoder, RefusesDamagedPictures) {
  Mpeg4Writer writer({});
  const Bytes vol = writer.Vol();
  const Bytes intra = FlatIntraVop(writer, 60);
  // The forward range is invalid, so the header alone should be enough for a refusal; one
  // macroblock is written and the other two are left out.
  writer.Vop({.type = Vop::kP, .fcodeForward = 0});
  writer.NotCoded();
  const Bytes noRange = writer.End();
  writer.Vop({.type = Vop::kP});  // at the time of the I-VOP
  for (int mb = 0; mb < 3; ++mb) writer.FlatIntra(200, 128, 128);
  const Bytes sameTime = writer.End();
  // Direct mode scales vectors by a ratio of time distances, whose divisor is the distance between
  // the two references. Both are at the same time here, so that divisor would be 0.
  writer.Vop({.type = Vop::kB});
  for (int mb = 0; mb < 3; ++mb) writer.DirectNoDelta();
  const Bytes direct = writer.End();
  const struct {
    const char* reason;
    Bytes input;
  } kDamaged[] = {
      {"direct mode between references of one time", vol + intra + sameTime + direct},
      {"a picture before any layer", intra},
      {"a picture cut in its last macroblock", vol + Slice(intra, 0, intra.size() - 2)},
      {"a P-VOP with f_code 0", vol + intra + noRange},
      {"headers only", vol},
  };
  // A new decoder per case, with everything in one call. One bad picture makes the whole call
  // fail, even behind good ones.
  for (const auto& damaged : kDamaged) {
    Decoder decoder(kFlatWidth, 16);
    EXPECT_EQ(decoder.Decode(damaged.input), CODEC_E_DAMAGED) << damaged.reason;
  }
}

// A picture that breaks off keeps no coefficients and hands out no half-collected block.
TEST(Mpeg4Decoder, RecoversFromAPictureThatBreaksOff) {
  const StreamTable clip = LoadClip("hidden-kept");
  const Bytes first = clip.CallBytes(0);
  Decoder decoder(clip.width, clip.height);
  // Half of the first call breaks off inside the stream, where coefficients and hidden data may be
  // partly collected.
  EXPECT_EQ(decoder.Decode(Slice(first, 0, first.size() / 2)), CODEC_E_DAMAGED);
  EXPECT_TRUE(decoder.Hidden().empty());
  ASSERT_EQ(decoder.Decode(first), CODEC_OK);
  const Bytes picture = decoder.picture;
  Decoder clean(clip.width, clip.height);
  ASSERT_EQ(clean.Decode(first), CODEC_OK);
  // The same bytes on a decoder that saw no damage give the yardstick; coefficients left over from
  // the broken picture would make the two differ.
  EXPECT_EQ(picture, clean.picture);
  EXPECT_EQ(HexText(decoder.Hidden()), clip.calls[0].hidden);
}

TEST(Mpeg4Decoder, ChecksItsArguments) {
  CodecCreateParams tooWide{.width = 8192, .height = 16};
  EXPECT_EQ(Mpeg4Dec_GetMemSize(&tooWide), CODEC_E_PARAM);
  // The MPEG-2 core answers a null pointer here with CODEC_E_MEMORY, so the two cores cannot share
  // this expectation.
  EXPECT_EQ(Mpeg4Dec_GetMemSize(nullptr), CODEC_E_NULL_POINTER);

  CodecCreateParams params{.width = 1, .height = 1};
  ASSERT_EQ(Mpeg4Dec_GetMemSize(&params), CODEC_OK);
  std::vector<uint8_t> block(params.blockSize + 64);
  params.block = block.data();
  const uint32_t required = params.blockSize;
  // The storage itself is large enough, so the refusal rests on the stated size. Create then
  // writes the required size back.
  params.blockSize = required - 1;
  void* handle = nullptr;
  EXPECT_EQ(Mpeg4Dec_Create(&params, &handle), CODEC_E_MEMORY);
  EXPECT_EQ(params.blockSize, required);

  Decoder decoder(16, 16);
  CodecDecodeIo io;
  EXPECT_EQ(Mpeg4Dec_Decode(decoder.handle(), &io), CODEC_E_MEMORY);
  // Too short for a start code and its type byte. The MPEG-2 core reports the same three bytes as
  // CODEC_E_DAMAGED.
  EXPECT_EQ(decoder.Decode({0, 0, 1}), CODEC_E_PARAM);
}

TEST(Mpeg4Decoder, ProbesTheLayer) {
  Mpeg4Writer writer({.width = 350, .height = 200, .interlaced = true});
  const Bytes vol = writer.Vol();
  uint32_t interlaced = 0;
  // The probe writes the interlaced flag through ext, so the variable has to outlive the call.
  CodecStreamInfo info{.ext = &interlaced};
  ASSERT_EQ(Mpeg4Dec_GetStreamInfo(vol.data(), static_cast<uint32_t>(vol.size()), &info), CODEC_OK);
  // The size is reported as coded in the layer, 350 by 200, and not rounded up to the macroblocks'
  // 352 by 208.
  EXPECT_EQ(info.width, 350u);
  EXPECT_EQ(info.height, 200u);
  EXPECT_EQ(interlaced, 1u);
  // A picture start code with one byte behind it: well formed as a start code, but there is no
  // layer to report.
  const Bytes noLayer = {0, 0, 1, 0xB6, 0};
  EXPECT_EQ(Mpeg4Dec_GetStreamInfo(noLayer.data(), 5, &info), CODEC_E_UNSUPPORTED);
}

}  // namespace
}  // namespace zorik::test
