// The core's interface checks, the stream probe and the refusals and damage that hand-made
// streams reach.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "h264/cabac_writer.h"
#include "h264/decoder.h"
#include "support/bit_writer.h"
#include "support/core_memory.h"

namespace zorik {
namespace {

using test::BitWriter;
using test::Bytes;
using test::operator+;

TEST(H264Core, SizeQueryRefusesWhatNoCoreTakes) {
  const struct {
    const char* why;
    uint32_t width, height, maxRefFrames, threads;
    CodecResult result;
  } kCases[] = {
      {"smallest picture", 64, 64, 0, 1, CODEC_OK},
      {"largest reference set on eight threads", 1920, 1088, 16, 8, CODEC_OK},
      {"too narrow", 48, 64, 1, 1, CODEC_E_PARAM},
      {"height not a multiple of 16", 64, 72, 1, 1, CODEC_E_PARAM},
      {"17 references", 64, 64, 17, 1, CODEC_E_PARAM},
      {"nine threads", 64, 64, 1, 9, CODEC_E_PARAM},
      {"no thread", 64, 64, 1, 0, CODEC_E_PARAM},
      {"beyond the largest level", 16384, 16384, 1, 1, CODEC_E_MEMORY},
  };
  for (const auto& c : kCases) {
    test::CoreMemory memory(c.width, c.height, &c.maxRefFrames, c.threads);
    EXPECT_EQ(H264Dec_GetMemSize(&memory.params), c.result) << c.why;
  }
  CodecCreateParams empty;
  EXPECT_EQ(H264Dec_GetMemSize(&empty), CODEC_E_NULL_POINTER);
}

TEST(H264Core, CreateRefusesMissingOrShortBlocks) {
  const struct {
    const char* why;
    bool missing;  // else one byte short
    CodecResult result;
  } kCases[] = {
      {"a frame block one byte short", false, CODEC_E_MEMORY},
      {"a frame block missing", true, CODEC_E_NULL_POINTER},
  };
  for (const auto& c : kCases) {
    const uint32_t maxRefFrames = 1;
    test::CoreMemory memory(64, 64, &maxRefFrames);
    ASSERT_EQ(H264Dec_GetMemSize(&memory.params), CODEC_OK);
    ASSERT_GT(memory.params.blockSizeTable[1], 0u);
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < kMaxCodecBlocks; ++i) {
      blocks.emplace_back(memory.params.blockSizeTable[i] + 64);
      memory.params.blockTable[i] = blocks.back().data();
    }
    if (c.missing) {
      memory.params.blockTable[1] = nullptr;
    } else {
      memory.params.blockSizeTable[1] -= 1;
    }
    void* handle = nullptr;
    EXPECT_EQ(H264Dec_Create(&memory.params, &handle), c.result) << c.why;
    EXPECT_EQ(handle, nullptr) << c.why;
  }
}

// A baseline sequence parameter set of 4x4 macroblocks, order count type 2.
struct SpsFields {
  uint32_t profile = 66;
  uint32_t constraintLow = 0;  // constraint_set4_flag, constraint_set5_flag, reserved bits
  uint32_t chromaFormat = 1;
  uint32_t pocType = 2;
  uint32_t pocCycle = 0;
  uint32_t maxRefFrames = 1;
  uint32_t cropRight = 0;
  bool direct8x8Inference = true;
  bool gapsAllowed = false;
  std::optional<int32_t> scalingDelta =
      std::nullopt;  // the first delta_scale of a High sequence's first list
};

Bytes SpsPayload(const SpsFields& f) {
  BitWriter w;
  w.Put(0x67, 8).Put(f.profile, 8).Put(0, 4).Put(f.constraintLow, 4).Put(30, 8).Ue(0);
  if (f.profile == 100) {
    w.Ue(f.chromaFormat).Ue(0).Ue(0).Flag(false).Flag(f.scalingDelta.has_value());
    if (f.scalingDelta) {
      w.Flag(true).Se(*f.scalingDelta);
      for (int j = 1; j < 16; ++j) w.Se(0);
      for (int list = 1; list < 8; ++list) w.Flag(false);
    }
  }
  w.Ue(0).Ue(f.pocType);        // log2_max_frame_num_minus4
  if (f.pocType == 0) w.Ue(0);  // log2_max_pic_order_cnt_lsb_minus4
  if (f.pocType == 1) {
    w.Flag(false).Se(0).Se(0).Ue(f.pocCycle);
    for (uint32_t i = 0; i < f.pocCycle; ++i) w.Se(2);
  }
  w.Ue(f.maxRefFrames).Flag(f.gapsAllowed).Ue(3).Ue(3).Flag(true).Flag(f.direct8x8Inference);
  w.Flag(f.cropRight != 0);
  if (f.cropRight != 0) w.Ue(0).Ue(f.cropRight).Ue(0).Ue(0);
  w.Flag(false).TrailingBits();
  return w.Data();
}

TEST(H264Core, ProbeReportsOrRefusesTheSequence) {
  const struct {
    const char* why;
    SpsFields fields;
    CodecResult result;
  } kCases[] = {
      {"baseline", {}, 1},
      {"an unknown profile", {.profile = 83}, CODEC_E_UNSUPPORTED},
      {"constraint_set4_flag", {.constraintLow = 8}, 0},
      {"4:2:2", {.profile = 100, .chromaFormat = 2}, 0},
      {"a cycle of 129 frames", {.pocType = 1, .pocCycle = 129}, CODEC_E_DAMAGED},
      {"17 reference frames", {.maxRefFrames = 17}, CODEC_E_UNSUPPORTED},
      {"a right crop that leaves nothing", {.cropRight = 32}, 0},
      {"a right crop that leaves samples", {.cropRight = 31}, 1},
      {"a scaling delta far out of range", {.profile = 100, .scalingDelta = INT32_MAX}, 1},
  };
  for (const auto& c : kCases) {
    Bytes sps = SpsPayload(c.fields);
    H264StreamInfoExt ext{};
    CodecStreamInfo info;
    info.ext = &ext;
    EXPECT_EQ(H264Dec_GetStreamInfo(sps.data(), static_cast<uint32_t>(sps.size()), &info), c.result)
        << c.why;
    if (c.result == 1) {
      EXPECT_EQ(info.width, 64u) << c.why;
      EXPECT_EQ(info.height, 64u) << c.why;
      EXPECT_EQ(ext.cropRight, 2 * c.fields.cropRight) << c.why;
    }
  }
}

struct SliceSpan {
  int first, count;
  bool longTermReference = false;
};

// The sequence and picture parameter sets of the hand-made pictures.
struct PpsFields {
  bool cabac = false;
  bool transform8x8 = false;  // with the High profiles' tail
};

Bytes ParameterSetUnits(const SpsFields& fields = {}, const PpsFields& p = {}) {
  BitWriter sps;
  for (uint8_t byte : SpsPayload(fields)) sps.Put(byte, 8);
  BitWriter pps;
  pps.Put(0x68, 8).Ue(0).Ue(0).Flag(p.cabac).Flag(false).Ue(0).Ue(0).Ue(0).Flag(false).Put(0, 2);
  pps.Se(0).Se(0).Se(0).Flag(true).Flag(false).Flag(false);
  if (p.transform8x8) pps.Flag(true).Flag(false).Se(0);
  pps.TrailingBits();
  return sps.NalUnit() + pps.NalUnit();
}

// One IDR picture of 4x4 Intra 16x16 DC macroblocks without residual, in the given slices,
// except where `residual` replaces the residual of macroblock 5, and where macroblock
// `special.first` has mb_type `special.second` (25: I_PCM of grey samples).
Bytes IntraPicture(const char* residual, std::vector<SliceSpan> slices = {{0, 16}},
                   bool withSets = true, std::pair<int, uint32_t> special = {-1, 3}) {
  Bytes unit = withSets ? ParameterSetUnits() : Bytes{};
  for (const SliceSpan& span : slices) {
    BitWriter slice;
    // first_mb_in_slice, I, pps, frame_num, idr_pic_id, marking, slice_qp_delta, no deblocking
    slice.Put(0x65, 8).Ue(span.first).Ue(7).Ue(0).Put(0, 4).Ue(0);
    slice.Flag(false).Flag(span.longTermReference).Se(0).Ue(1);
    for (int mb = span.first; mb < span.first + span.count; ++mb) {
      if (mb == special.first && special.second == 25) {
        slice.Ue(25).Align();
        for (int i = 0; i < 384; ++i) slice.Put(128, 8);
        continue;
      }
      // I_16x16_2_0_0 or the special type, chroma DC prediction, mb_qp_delta
      slice.Ue(mb == special.first ? special.second : 3).Ue(0).Se(0);
      slice.Code(mb == 5 ? residual : "1");
    }
    unit = unit + slice.TrailingBits().NalUnit();
  }
  return unit;
}

// The status of each access unit, decoded one a call by one core of `threads` threads; `luma`
// receives the last picture's luma plane.
std::vector<CodecResult> DecodeAll(const std::vector<Bytes>& units,
                                   std::vector<uint8_t>* luma = nullptr,
                                   std::vector<int32_t>* pocs = nullptr, uint32_t threads = 1) {
  const uint32_t maxRefFrames = 1;
  test::CoreMemory memory(64, 64, &maxRefFrames, threads);
  EXPECT_EQ(memory.Create(H264Dec_GetMemSize, H264Dec_Create), CODEC_OK);
  struct Delivered {
    CodecResult status = 0xFFFFFFFF;
    int32_t poc = 0;
  } delivered;
  H264Dec_SetOutputCallback(
      memory.handle,
      [](CodecResult s, CodecDecodeIo* io, void*, uint32_t, void* user) {
        *static_cast<Delivered*>(user) = {s, io->outputPoc};
      },
      &delivered);
  std::vector<CodecResult> statuses;
  for (const Bytes& unit : units) {
    CodecDecodeIo io = memory.MakeIo(unit);
    EXPECT_EQ(H264Dec_Decode(memory.handle, &io), CODEC_OK);
    // On threads the picture comes once the workers are idle.
    if (threads > 1) {
      EXPECT_EQ(H264Dec_Reset(memory.handle), CODEC_OK);
    }
    statuses.push_back(delivered.status);
    if (pocs) pocs->push_back(delivered.poc);
    if (luma) luma->assign(io.planes[kPlaneY], io.planes[kPlaneY] + 64 * 64);
  }
  H264Dec_Destroy(memory.handle);
  return statuses;
}

CodecResult DecodeOne(const Bytes& unit, std::vector<uint8_t>* luma = nullptr) {
  return DecodeAll({unit}, luma)[0];
}

// An IDR picture and P pictures of skipped macroblocks under order count type 0, with a lsb of
// four bits: {frame_num, pic_order_cnt_lsb} each.
std::vector<Bytes> Type0Pictures(const std::vector<std::pair<uint32_t, uint32_t>>& pictures) {
  std::vector<Bytes> units;
  for (const auto& [frameNum, lsb] : pictures) {
    BitWriter slice;
    if (units.empty()) {
      slice.Put(0x65, 8).Ue(0).Ue(7).Ue(0).Put(frameNum, 4).Ue(0).Put(lsb, 4);
      slice.Flag(false).Flag(false).Se(0).Ue(1);
      for (int mb = 0; mb < 16; ++mb) slice.Ue(3).Ue(0).Se(0).Code("1");
      units.push_back(ParameterSetUnits({.pocType = 0}) + slice.TrailingBits().NalUnit());
      continue;
    }
    // P, no override, no modification, sliding window, slice_qp_delta, no deblocking, all skipped
    slice.Put(0x41, 8).Ue(0).Ue(5).Ue(0).Put(frameNum, 4).Put(lsb, 4);
    slice.Flag(false).Flag(false).Flag(false).Se(0).Ue(1).Ue(16);
    units.push_back(slice.TrailingBits().NalUnit());
  }
  return units;
}

// A P picture of skipped macroblocks under order count type 2, with the given marking operations
// (none: the sliding window).
Bytes SkippedPicture(uint32_t frameNum,
                     const std::vector<std::pair<uint32_t, uint32_t>>& marking = {}) {
  BitWriter slice;
  // P, no override, no modification
  slice.Put(0x41, 8).Ue(0).Ue(5).Ue(0).Put(frameNum, 4).Flag(false).Flag(false);
  slice.Flag(!marking.empty());
  for (const auto& [op, argument] : marking) slice.Ue(op).Ue(argument);
  if (!marking.empty()) slice.Ue(0);
  // slice_qp_delta, no deblocking, all skipped
  slice.Se(0).Ue(1).Ue(16);
  return slice.TrailingBits().NalUnit();
}

// A P picture whose first macroblock predicts from reference index 1 of a list that only the IDR
// picture fills; the other macroblocks are skipped.
Bytes PictureFromMissingReference() {
  BitWriter slice;
  // first_mb_in_slice, P, pps, frame_num 1, two active references, no modification, sliding
  // window, slice_qp_delta, no deblocking
  slice.Put(0x41, 8).Ue(0).Ue(5).Ue(0).Put(1, 4).Flag(true).Ue(1).Flag(false).Flag(false);
  slice.Se(0).Ue(1);
  // mb_skip_run 0, P_L0_16x16, ref_idx 1, a zero mvd, coded_block_pattern 0, then 15 skipped
  slice.Ue(0).Ue(0).Flag(false).Se(0).Se(0).Ue(0).Ue(15);
  return slice.TrailingBits().NalUnit();
}

TEST(H264Core, HandMadeIntraPictureIsFlatGrey) {
  std::vector<uint8_t> luma;
  ASSERT_EQ(DecodeOne(IntraPicture("1"), &luma), CODEC_OK);
  for (const uint8_t sample : luma) ASSERT_EQ(sample, 128);
}

// CAVLC refuses the Intra 16x16 modes that need a row above in row 0, and horizontal
// prediction at the first macroblock; below row 0 it refuses none, whatever the slices.
TEST(H264Core, CavlcRefusesIntra16x16ModesWithoutNeighboursInRowZero) {
  const struct {
    const char* why;
    int mb;
    uint32_t mbType;  // I_16x16_<Intra16x16PredMode>_0_0: 1 vertical, 2 horizontal, 4 plane
    std::vector<SliceSpan> slices;
    CodecResult result;
  } kCases[] = {
      {"vertical in row 0", 1, 1, {{0, 16}}, CODEC_E_DAMAGED},
      {"plane in row 0", 2, 4, {{0, 16}}, CODEC_E_DAMAGED},
      {"horizontal at the first macroblock", 0, 2, {{0, 16}}, CODEC_E_DAMAGED},
      {"horizontal further along row 0", 1, 2, {{0, 16}}, CODEC_OK},
      {"vertical in row 1 at a slice start", 4, 1, {{0, 4}, {4, 12}}, CODEC_OK},
      {"plane inside the picture", 5, 4, {{0, 16}}, CODEC_OK},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecodeOne(IntraPicture("1", c.slices, true, {c.mb, c.mbType})), c.result) << c.why;
  }
}

TEST(H264Core, ResidualCodesThatNoEncoderWritesDamageThePicture) {
  const struct {
    const char* why;
    const char* residual;
    uint32_t mbType = 3;  // 13: I_16x16_0_0_1, with the AC blocks of every quadrant
  } kCases[] = {
      // TotalCoeff 2, both trailing ones, total_zeros 7, then a run_before of 14.
      {"a run longer than the zeros left", "001 00 0011 0000 0000 001"},
      // TotalCoeff 1 without trailing ones, then a level_prefix of 20.
      {"a level prefix beyond 19", "0001 01 0000 0000 0000 0000 0000 1"},
      {"a coeff_token that is no code", "0000 0000 0000 0000 1"},
      // TotalCoeff 1 without trailing ones, the level 2, then nine zeros.
      {"a total_zeros that is no code", "0001 01 1 0000 0000 0"},
      // An empty DC block, an AC block of one trailing one and total_zeros 15, 15 empty ones.
      {"an AC block whose zeros pass its 15 positions", "1 01 0 0000 0000 1 1111 1111 1111 111",
       13},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecodeOne(IntraPicture(c.residual, {{0, 16}}, true, {5, c.mbType})), CODEC_E_DAMAGED)
        << c.why;
  }
}

// With an I_PCM macroblock, which counts 16 coefficients in every block, left of macroblock 5
// and an empty block above it, macroblock 5's DC block has nC 8: a 6-bit coeff_token, whose
// values 2 and 7 would give more trailing ones than coefficients. Each code is followed by the
// rest of the block as that reading would take it. A second slice keeps the I_PCM macroblock
// from the row below.
TEST(H264Core, SixBitCoeffTokensWithMoreTrailingOnesThanCoefficientsDamageThePicture) {
  const struct {
    const char* why;
    const char* residual;
    CodecResult result;
  } kCases[] = {
      {"3: no coefficients", "0000 11", CODEC_OK},
      {"0: one coefficient, the level 2 at position 0", "0000 00 1 1", CODEC_OK},
      {"2: two trailing ones of one coefficient", "0000 10 00 1", CODEC_E_DAMAGED},
      {"7: three trailing ones of two coefficients", "0001 11 000 111", CODEC_E_DAMAGED},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecodeOne(IntraPicture(c.residual, {{0, 8}, {8, 8}}, true, {4, 25})), c.result)
        << c.why;
  }
}

// One IDR picture of 4x4 Intra 16x16 DC macroblocks in CABAC, each with a single luma DC level
// whose coeff_abs_level_minus1 has a suffix of `suffixOnes` leading one bins. With `pcmBytes`
// macroblock `pcmMb` is I_PCM instead, and the slice ends after that many of its samples when
// they are fewer than 384.
Bytes CabacIntraPicture(int suffixOnes, int pcmBytes = -1, int pcmMb = 15) {
  BitWriter slice;
  slice.Put(0x65, 8).Ue(0).Ue(7).Ue(0).Put(0, 4).Ue(0);
  slice.Flag(false).Flag(false).Se(0).Ue(1);
  test::CabacWriter cabac(slice, 0, 26);
  for (int mb = 0; mb < 16; ++mb) {
    // mb_type: not I_NxN, its context counting the neighbours that are not I_NxN
    cabac.Decision(3 + (mb % 4 > 0) + (mb / 4 > 0), 1);
    if (mb == pcmMb && pcmBytes >= 0) {
      cabac.Terminate(1);
      slice.Align();
      for (int i = 0; i < pcmBytes; ++i) slice.Put(128, 8);
      if (pcmBytes < 384)
        return ParameterSetUnits({.profile = 77}, {.cabac = true}) + slice.NalUnit();
      cabac.Restart();
      if (mb < 15) cabac.Terminate(0);
      continue;
    }
    cabac.Terminate(0);
    cabac.Decision(6, 0);  // no luma AC, no chroma, Intra16x16PredMode 2
    cabac.Decision(7, 0);
    cabac.Decision(9, 1);
    cabac.Decision(10, 0);
    cabac.Decision(64, 0);      // intra_chroma_pred_mode 0
    cabac.Decision(60, 0);      // mb_qp_delta 0
    cabac.Decision(85 + 3, 1);  // the luma DC block is coded, as are its neighbours' or missing
    cabac.Decision(105, 1);     // one coefficient, at scan position 0
    cabac.Decision(166, 1);
    cabac.Decision(228, 1);  // a prefix of 14 ones
    for (int i = 0; i < 13; ++i) cabac.Decision(232, 1);
    for (int i = 0; i < suffixOnes; ++i) cabac.Bypass(1);
    for (int i = 0; i <= suffixOnes; ++i) cabac.Bypass(0);
    cabac.Bypass(0);  // coeff_sign_flag
    if (mb < 15) cabac.Terminate(0);
  }
  cabac.Terminate(1);
  slice.Align();
  return ParameterSetUnits({.profile = 77}, {.cabac = true}) + slice.NalUnit();
}

TEST(H264Core, CabacLevelSuffixAndPcmSamplesAreBounded) {
  const struct {
    const char* why;
    int suffixOnes, pcmBytes, pcmMb;
    CodecResult result;
  } kCases[] = {
      {"a level of 15", 0, -1, 15, CODEC_OK},
      {"a suffix of order 15", 15, -1, 15, CODEC_OK},
      {"a suffix of order 16", 16, -1, 15, CODEC_E_DAMAGED},
      {"I_PCM samples whole", 0, 384, 15, CODEC_OK},
      {"I_PCM samples four bytes short", 0, 380, 15, CODEC_E_DAMAGED},
      {"I_PCM inside the slice, the engine again behind it", 0, 384, 5, CODEC_OK},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecodeOne(CabacIntraPicture(c.suffixOnes, c.pcmBytes, c.pcmMb)), c.result) << c.why;
  }
}

// A CABAC P picture after CabacIntraPicture whose macroblock 0 is P_L0_16x16 without residual;
// the others are skipped. With `refIdx` 0 or more the slice has two active references, of which
// only the IDR picture exists, and macroblock 0 has that ref_idx in unary. With `mvdSuffixOnes`
// 0 or more its horizontal mvd has a suffix of that many leading one bins; else it has no mvd.
Bytes CabacPPicture(int refIdx, int mvdSuffixOnes) {
  BitWriter slice;
  // P, frame_num 1, one or two active references, no modification, sliding window,
  // cabac_init_idc 0, slice_qp_delta 0, no deblocking
  slice.Put(0x41, 8).Ue(0).Ue(5).Ue(0).Put(1, 4).Flag(refIdx >= 0);
  if (refIdx >= 0) slice.Ue(1);
  slice.Flag(false).Flag(false).Ue(0).Se(0).Ue(1);
  test::CabacWriter cabac(slice, 1, 26);
  for (int mb = 0; mb < 16; ++mb) {
    // mb_skip_flag, its context counting the coded neighbours: macroblock 0 is left of 1, above 4
    cabac.Decision(11 + (mb == 1 || mb == 4), mb > 0);
    if (mb == 0) {
      cabac.Decision(14, 0);  // P_L0_16x16
      cabac.Decision(15, 0);
      cabac.Decision(16, 0);
      for (int bin = 0; bin <= refIdx; ++bin) {
        cabac.Decision(bin == 0 ? 54 : bin == 1 ? 58 : 59, bin < refIdx);
      }
      if (mvdSuffixOnes < 0) {
        cabac.Decision(40, 0);
      } else {
        for (const int ctxIdx : {40, 43, 44, 45, 46, 46, 46, 46, 46}) cabac.Decision(ctxIdx, 1);
        for (int i = 0; i < mvdSuffixOnes; ++i) cabac.Bypass(1);
        // its end, then k = 3 + ones bits, then the sign
        for (int i = 0; i < mvdSuffixOnes + 5; ++i) cabac.Bypass(0);
      }
      cabac.Decision(47, 0);                                                    // no vertical mvd
      for (int ctxIdx = 73; ctxIdx <= 77; ++ctxIdx) cabac.Decision(ctxIdx, 0);  // no pattern
    }
    cabac.Terminate(mb == 15);
  }
  slice.Align();
  return slice.NalUnit();
}

// An index of the missing second entry predicts from the IDR picture and damages the picture; an
// index beyond the list fails the macroblock, which keeps the new store's zero samples.
TEST(H264Core, CabacRefIdxStopsAtTheActiveListSize) {
  for (const int refIdx : {1, 2}) {
    std::vector<uint8_t> luma;
    EXPECT_EQ(DecodeAll({CabacIntraPicture(0), CabacPPicture(refIdx, -1)}, &luma),
              (std::vector<CodecResult>{CODEC_OK, CODEC_E_DAMAGED}));
    EXPECT_EQ(luma[0] == 0, refIdx == 2) << "ref_idx " << refIdx;
  }
}

TEST(H264Core, CabacMvdSuffixIsBounded) {
  const struct {
    int suffixOnes;
    CodecResult result;
  } kCases[] = {{12, CODEC_OK}, {13, CODEC_E_DAMAGED}};
  for (const auto& c : kCases) {
    const std::vector<CodecResult> statuses =
        DecodeAll({CabacIntraPicture(0), CabacPPicture(-1, c.suffixOnes)});
    EXPECT_EQ(statuses[0], CODEC_OK);
    EXPECT_EQ(statuses[1], c.result) << c.suffixOnes << " leading ones";
  }
}

// After an IDR picture, a B picture in temporal direct mode whose last macroblock is B_8x8 with
// four B_Direct_8x8 quadrants over intra co-located blocks, coded_block_pattern 1, mb_qp_delta 1
// and no coefficients; direct_8x8_inference_flag 0 forbids transform_size_8x8_flag there.
// `firstSubType` replaces the first sub_mb_type.
std::vector<Bytes> DirectWithoutInferencePictures(uint32_t firstSubType = 0) {
  const Bytes sets =
      ParameterSetUnits({.profile = 100, .direct8x8Inference = false}, {.transform8x8 = true});
  BitWriter slice;
  // B, frame_num 1, temporal direct, no override, no modification, slice_qp_delta 0, no deblocking
  slice.Put(0x01, 8).Ue(0).Ue(6).Ue(0).Put(1, 4).Flag(false).Flag(false).Flag(false).Flag(false);
  slice.Se(0).Ue(1);
  // 15 skipped, then B_8x8, four B_Direct_8x8, the inter code of pattern 1, mb_qp_delta 1, and
  // four empty 4x4 blocks
  slice.Ue(15).Ue(22).Ue(firstSubType).Ue(0).Ue(0).Ue(0).Ue(2).Se(1).Code("1111");
  return {sets + IntraPicture("1", {{0, 16}}, false), slice.TrailingBits().NalUnit()};
}

TEST(H264Core, DirectQuadrantsWithoutInferenceReadNoTransformFlag) {
  std::vector<uint8_t> luma;
  EXPECT_EQ(DecodeAll(DirectWithoutInferencePictures(), &luma),
            (std::vector<CodecResult>{CODEC_OK, CODEC_OK}));
  for (const uint8_t sample : luma) ASSERT_EQ(sample, 128);
}

// A P picture whose first macroblock is P_8x8 with `subType` in every quadrant, zero mvds and no
// residual; the others are skipped.
Bytes SubPartitionedPicture(uint32_t subType) {
  BitWriter slice;
  // P, frame_num 1, no override, no modification, sliding window, slice_qp_delta, no deblocking
  slice.Put(0x41, 8).Ue(0).Ue(5).Ue(0).Put(1, 4).Flag(false).Flag(false).Flag(false);
  slice.Se(0).Ue(1).Ue(0).Ue(3);
  for (int q = 0; q < 4; ++q) slice.Ue(subType);
  constexpr int kPartitions[4] = {1, 2, 2, 4};
  for (int i = 0; i < (subType < 4 ? 4 * kPartitions[subType] : 0); ++i) slice.Se(0).Se(0);
  slice.Ue(0).Ue(15);  // coded_block_pattern 0, 15 skipped
  return slice.TrailingBits().NalUnit();
}

// A P picture whose first macroblock is P_L0_16x16 with the horizontal mvd `mvd` and no residual;
// the others are skipped.
Bytes MvdPicture(int64_t mvd) {
  BitWriter slice;
  // P, frame_num 1, no override, no modification, sliding window, slice_qp_delta, no deblocking
  slice.Put(0x41, 8).Ue(0).Ue(5).Ue(0).Put(1, 4).Flag(false).Flag(false).Flag(false);
  slice.Se(0).Ue(1).Ue(0).Ue(0).Se(mvd).Se(0).Ue(0).Ue(15);
  return slice.TrailingBits().NalUnit();
}

// The vector is the 16-bit sum of prediction and mvd, whatever the mvd's size, as in CABAC.
TEST(H264Core, CavlcMvdBeyond16BitsWrapsIntoTheVector) {
  for (const int64_t mvd : {-32768, 40000, -1000000}) {
    EXPECT_EQ(DecodeAll({IntraPicture("1"), MvdPicture(mvd)}),
              (std::vector<CodecResult>{CODEC_OK, CODEC_OK}))
        << "mvd " << mvd;
  }
}

TEST(H264Core, SubMbTypesBeyondTheirTablesDamageThePicture) {
  const struct {
    const char* why;
    std::vector<Bytes> units;
    CodecResult result;
  } kCases[] = {
      {"P_L0_4x4", {IntraPicture("1"), SubPartitionedPicture(3)}, CODEC_OK},
      {"P code 4", {IntraPicture("1"), SubPartitionedPicture(4)}, CODEC_E_DAMAGED},
      {"B_Direct_8x8", DirectWithoutInferencePictures(0), CODEC_OK},
      {"B code 13", DirectWithoutInferencePictures(13), CODEC_E_DAMAGED},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecodeAll(c.units), (std::vector<CodecResult>{CODEC_OK, c.result})) << c.why;
  }
}

TEST(H264Core, SlicesMustContinueThePicture) {
  const struct {
    const char* why;
    std::vector<SliceSpan> slices;
    CodecResult result;
  } kCases[] = {
      {"two slices in order", {{0, 8}, {8, 8}}, CODEC_OK},
      {"a slice lost in the middle", {{0, 4}, {8, 8}}, CODEC_E_DAMAGED},
      {"a slice repeated from an earlier macroblock", {{0, 8}, {4, 12}}, CODEC_E_DAMAGED},
      {"the first slice lost: the picture starts at the next", {{8, 8}}, CODEC_E_DAMAGED},
      {"a later slice that marks the picture otherwise is lost",
       {{0, 8}, {8, 8, true}},
       CODEC_E_DAMAGED},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecodeOne(IntraPicture("1", c.slices)), c.result) << c.why;
  }
}

// Whether each macroblock of a 64x64 luma plane is flat grey, as every decoded macroblock of the
// hand-made pictures is, or holds the zero samples of a new store, as an undecoded one does.
std::vector<bool> GreyMacroblocks(const std::vector<uint8_t>& luma) {
  std::vector<bool> grey(16, true);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint8_t sample = luma[64 * y + x];
      EXPECT_TRUE(sample == 0 || sample == 128) << x << ", " << y;
      if (sample != 128) grey[y / 16 * 4 + x / 16] = false;
    }
  }
  return grey;
}

// A coeff_token of macroblock 5 is no code: its slice ends there, and the next slice is decoded
// whole, on one thread or on several, where the levels that the broken macroblock read before
// must not reach a later one.
TEST(H264Core, FailedMacroblockLosesOnlyTheRestOfItsSlice) {
  const struct {
    const char* what;
    uint32_t mbType;
    const char* residual;
  } kBreaks[] = {
      {"the luma DC token", 3, "0000 0000 0000 0000 1"},
      // I_16x16_2_0_1: one DC level, then the first AC token breaks
      {"an AC token after a DC level", 15, "01 0 1 0000 0000 0000 0000 1"},
  };
  std::vector<bool> expected(16, true);
  expected[5] = expected[6] = expected[7] = false;
  for (const auto& broken : kBreaks) {
    for (const uint32_t threads : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << broken.what << ", " << threads << " threads");
      std::vector<uint8_t> luma;
      const Bytes picture =
          IntraPicture(broken.residual, {{0, 8}, {8, 8}}, true, {5, broken.mbType});
      ASSERT_EQ(DecodeAll({picture}, &luma, nullptr, threads)[0], CODEC_E_DAMAGED);
      EXPECT_EQ(GreyMacroblocks(luma), expected);
    }
  }
}

// A picture whose first slice is lost takes its place in the stream all the same: the P pictures
// after it predict from it and find frame_num in step.
TEST(H264Core, PictureWithoutItsFirstSliceIsStillAReference) {
  std::vector<uint8_t> luma;
  EXPECT_EQ(DecodeAll({IntraPicture("1", {{8, 8}}), SkippedPicture(1), SkippedPicture(2)}, &luma),
            (std::vector<CodecResult>{CODEC_E_DAMAGED, CODEC_OK, CODEC_OK}));
  std::vector<bool> expected(16, true);
  for (int mb = 0; mb < 8; ++mb) expected[mb] = false;
  EXPECT_EQ(GreyMacroblocks(luma), expected);
}

// With gaps allowed and one reference frame, a lost P picture leaves the next one only a frame
// of the gap: it is decoded all the same, damaged, and the one after it predicts from it.
TEST(H264Core, PictureAfterAGapWithoutDecodedReferencesIsDamagedNotRefused) {
  const Bytes idr = ParameterSetUnits({.gapsAllowed = true}) + IntraPicture("1", {{0, 16}}, false);
  EXPECT_EQ(DecodeAll({idr, SkippedPicture(1), SkippedPicture(3), SkippedPicture(4)}),
            (std::vector<CodecResult>{CODEC_OK, CODEC_OK, CODEC_E_DAMAGED, CODEC_OK}));
}

TEST(H264Core, MissingReferencePredictsFromTheFirstRealOneAndDamagesThePicture) {
  std::vector<uint8_t> luma;
  const std::vector<CodecResult> statuses =
      DecodeAll({IntraPicture("1"), PictureFromMissingReference()}, &luma);
  EXPECT_EQ(statuses[0], CODEC_OK);
  EXPECT_EQ(statuses[1], CODEC_E_DAMAGED);
  for (const uint8_t sample : luma) ASSERT_EQ(sample, 128);
}

TEST(H264Core, CutSliceDamagesThePictureAndSpsOfAnotherSizeEndsTheUnit) {
  const Bytes whole = IntraPicture("1");
  const Bytes cut(whole.begin(), whole.end() - 3);
  EXPECT_EQ(DecodeOne(cut), CODEC_E_DAMAGED);
  BitWriter other;
  SpsFields fields;
  fields.maxRefFrames = 2;  // more than the core was created for
  for (uint8_t byte : SpsPayload(fields)) other.Put(byte, 8);
  EXPECT_EQ(DecodeOne(other.NalUnit() + IntraPicture("1")), CODEC_E_STREAM);
}

// A gap that the sequence forbids refuses its picture, and the stream goes on from that picture's
// frame_num and order count.
TEST(H264Core, ForbiddenFrameNumGapRefusesOnlyItsPicture) {
  // Frame 1 is lost. Counted from the refused picture's lsb 8, lsb 14 is 14; from the IDR
  // picture's 0 it would wrap back to -2.
  std::vector<int32_t> pocs;
  EXPECT_EQ(DecodeAll(Type0Pictures({{0, 0}, {2, 8}, {3, 14}}), nullptr, &pocs),
            (std::vector<CodecResult>{CODEC_OK, CODEC_E_STREAM, CODEC_OK}));
  EXPECT_EQ(pocs.back(), 14);
}

// On threads the hidden data is that of the picture being delivered: a P picture after an I
// picture has none, though the I picture's thread collected some.
TEST(H264Core, HiddenDataIsThatOfThePictureDelivered) {
  const uint32_t maxRefFrames = 1;
  test::CoreMemory memory(64, 64, &maxRefFrames, 2);
  ASSERT_EQ(memory.Create(H264Dec_GetMemSize, H264Dec_Create), CODEC_OK);
  ASSERT_EQ(H264Dec_SetHiddenDataEnable(memory.handle, 1), CODEC_OK);
  std::vector<uint32_t> lengths;
  H264Dec_SetOutputCallback(
      memory.handle,
      [](CodecResult, CodecDecodeIo*, void* core, uint32_t index, void* user) {
        const uint8_t* block = nullptr;
        static_cast<std::vector<uint32_t>*>(user)->push_back(
            H264Dec_GetHiddenData(core, index, &block));
      },
      &lengths);
  const Bytes units[] = {ParameterSetUnits(), IntraPicture("1", {{0, 16}}, false),
                         SkippedPicture(1)};
  std::vector<CodecDecodeIo> ios;
  for (const Bytes& unit : units) ios.push_back(memory.MakeIo(unit));
  for (CodecDecodeIo& io : ios) EXPECT_EQ(H264Dec_Decode(memory.handle, &io), CODEC_OK);
  ASSERT_EQ(H264Dec_Reset(memory.handle), CODEC_OK);
  // Nothing collected yet; four bytes for each of 16 macroblocks, untagged; none.
  EXPECT_EQ(lengths, (std::vector<uint32_t>{CODEC_E_PARAM, 64, 0}));
  EXPECT_EQ(H264Dec_Destroy(memory.handle), CODEC_OK);
}

// With one reference frame, a picture that marks itself long-term pushes the short-term one out,
// so that the next picture finds a store.
TEST(H264Core, LongTermPictureCountsAgainstTheReferenceWindow) {
  EXPECT_EQ(DecodeAll({IntraPicture("1"), SkippedPicture(1, {{6, 0}}), SkippedPicture(2)}),
            (std::vector<CodecResult>{CODEC_OK, CODEC_OK, CODEC_OK}));
}

// A reset from another thread waits for the decode call under way; calls made meanwhile take
// nothing, and afterwards the stream goes on.
TEST(H264Core, ResetWaitsForTheCallUnderWayAndRefusesCallsMeanwhile) {
  const uint32_t maxRefFrames = 1;
  test::CoreMemory memory(64, 64, &maxRefFrames);
  ASSERT_EQ(memory.Create(H264Dec_GetMemSize, H264Dec_Create), CODEC_OK);
  struct Probe {
    CodecDecodeIo nested;
    std::thread reset;
    std::atomic<bool> resetting{false};
    std::vector<CodecResult> statuses;
    CodecResult nestedResult = CODEC_OK;
    bool once = false;
  } probe;
  probe.nested = memory.MakeIo(IntraPicture("1"));
  H264Dec_SetOutputCallback(
      memory.handle,
      [](CodecResult s, CodecDecodeIo*, void* core, uint32_t, void* user) {
        auto& p = *static_cast<Probe*>(user);
        p.statuses.push_back(s);
        if (std::exchange(p.once, true)) return;
        p.reset = std::thread([core, &p] {
          p.resetting = true;
          H264Dec_Reset(core);
        });
        // Once the reset has begun, a call takes nothing and calls back nothing.
        while (!p.resetting) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.nestedResult = H264Dec_Decode(core, &p.nested);
      },
      &probe);
  CodecDecodeIo first = memory.MakeIo(IntraPicture("1"));
  ASSERT_EQ(H264Dec_Decode(memory.handle, &first), CODEC_OK);
  probe.reset.join();
  EXPECT_EQ(probe.nestedResult, 0u);
  CodecDecodeIo next = memory.MakeIo(IntraPicture("1"));
  EXPECT_EQ(H264Dec_Decode(memory.handle, &next), CODEC_OK);
  EXPECT_EQ(probe.statuses, (std::vector<CodecResult>{CODEC_OK, CODEC_OK}));
  EXPECT_EQ(H264Dec_Destroy(memory.handle), CODEC_OK);
}

// A host may reset the core from inside its output callback, on one thread or on a worker.
TEST(H264Core, ResetFromTheCallbackReturnsAtOnce) {
  for (const uint32_t threads : {1u, 2u}) {
    const uint32_t maxRefFrames = 1;
    test::CoreMemory memory(64, 64, &maxRefFrames, threads);
    ASSERT_EQ(memory.Create(H264Dec_GetMemSize, H264Dec_Create), CODEC_OK);
    std::vector<CodecResult> resets;
    H264Dec_SetOutputCallback(
        memory.handle,
        [](CodecResult, CodecDecodeIo*, void* core, uint32_t, void* user) {
          static_cast<std::vector<CodecResult>*>(user)->push_back(H264Dec_Reset(core));
        },
        &resets);
    std::vector<CodecDecodeIo> ios;
    for (int i = 0; i < 3; ++i) ios.push_back(memory.MakeIo(IntraPicture("1")));
    for (CodecDecodeIo& io : ios) EXPECT_EQ(H264Dec_Decode(memory.handle, &io), CODEC_OK);
    EXPECT_EQ(H264Dec_Reset(memory.handle), CODEC_OK);
    EXPECT_EQ(resets, (std::vector<CodecResult>(3, CODEC_OK))) << threads << " threads";
    EXPECT_EQ(H264Dec_Destroy(memory.handle), CODEC_OK);
  }
}

// A core of `threads` threads whose callback collects the statuses.
struct StatusCore {
  const uint32_t maxRefFrames = 1;
  test::CoreMemory memory;
  std::vector<CodecResult> statuses;

  explicit StatusCore(uint32_t threads) : memory(64, 64, &maxRefFrames, threads) {
    EXPECT_EQ(memory.Create(H264Dec_GetMemSize, H264Dec_Create), CODEC_OK);
    H264Dec_SetOutputCallback(
        memory.handle,
        [](CodecResult s, CodecDecodeIo*, void*, uint32_t, void* user) {
          static_cast<std::vector<CodecResult>*>(user)->push_back(s);
        },
        &statuses);
  }
  ~StatusCore() { EXPECT_EQ(H264Dec_Destroy(memory.handle), CODEC_OK); }

  // Decodes the units, all in flight at once, and waits for their pictures.
  void Decode(const std::vector<Bytes>& units) {
    std::vector<CodecDecodeIo> ios;
    for (const Bytes& unit : units) ios.push_back(memory.MakeIo(unit));
    for (CodecDecodeIo& io : ios) EXPECT_EQ(H264Dec_Decode(memory.handle, &io), CODEC_OK);
    EXPECT_EQ(H264Dec_Reset(memory.handle), CODEC_OK);
  }
};

TEST(H264Core, OnThreadsSetsAlonePassTheStateOnAndDamageStopsNothing) {
  StatusCore core(2);
  const Bytes whole = IntraPicture("1");
  core.Decode({
      ParameterSetUnits(),                    // no picture: status 0, the sets go on
      IntraPicture("1", {{0, 16}}, false),    // slices that need those sets
      Bytes(whole.begin(), whole.end() - 3),  // a cut picture, damaged
  });
  EXPECT_EQ(core.statuses, (std::vector<CodecResult>{0, CODEC_OK, CODEC_E_DAMAGED}));
  // A damaged picture is still a picture: the core goes on, as on one thread.
  core.Decode({whole});
  EXPECT_EQ(core.statuses.back(), CODEC_OK);
}

// Fewer than five bytes from a start code hold no unit: such a call delivers status 0 and
// leaves the core as it was, on one thread or on several.
TEST(H264Core, UnitOfFourBytesIsNoUnit) {
  for (const uint32_t threads : {1u, 2u}) {
    StatusCore core(threads);
    core.Decode({IntraPicture("1"), Bytes{0, 0, 1, 0x65}, SkippedPicture(1)});
    EXPECT_EQ(core.statuses, (std::vector<CodecResult>{CODEC_OK, 0, CODEC_OK}))
        << threads << " threads";
  }
}

TEST(H264Core, OnThreadsDestroyBehindADamagedPictureDeliversWhatItTookAndJoins) {
  const uint32_t maxRefFrames = 1;
  for (const uint32_t threads : {2u, 8u}) {
    test::CoreMemory memory(64, 64, &maxRefFrames, threads);
    ASSERT_EQ(memory.Create(H264Dec_GetMemSize, H264Dec_Create), CODEC_OK);
    std::atomic<int> delivered{0};
    H264Dec_SetOutputCallback(
        memory.handle,
        [](CodecResult, CodecDecodeIo*, void*, uint32_t, void* user) {
          ++*static_cast<std::atomic<int>*>(user);
        },
        &delivered);
    const Bytes whole = IntraPicture("1");
    const Bytes cut(whole.begin(), whole.end() - 3);
    std::vector<CodecDecodeIo> ios;
    for (const Bytes* unit : {&whole, &cut, &whole, &whole}) ios.push_back(memory.MakeIo(*unit));
    int taken = 0;
    for (CodecDecodeIo& io : ios) {
      // A core that has failed takes nothing more.
      const CodecResult result = H264Dec_Decode(memory.handle, &io);
      ASSERT_TRUE(result == CODEC_OK || result == CODEC_E_STREAM) << result;
      taken += result == CODEC_OK;
    }
    // Whoever waits for its output turn behind the damaged picture still gets it.
    EXPECT_EQ(H264Dec_Destroy(memory.handle), CODEC_OK);
    EXPECT_EQ(delivered.load(), taken) << threads << " threads";
  }
}

}  // namespace
}  // namespace zorik
