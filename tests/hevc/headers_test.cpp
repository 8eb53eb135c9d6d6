// The bounds of every header value that indexes a table or sizes a loop: parameter sets and slice
// headers written field by field, each case one value at its limit or one past it.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <vector>

#include "hevc/stages.h"

namespace zorik::hevc {
namespace {

// Writes the fields of a header as H.265 7.2 codes them.
class BitWriter {
 public:
  // Writes the low `count` bits of `value`, highest first, and drops higher bits without notice,
  // so a row's value has to fit its field. U(4, 9) writes 1001; a count of 0 writes nothing, which
  // the fields sized by CeilLog2 rely on.
  void U(int count, uint64_t value) {
    for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1);
  }
  void Flag(bool value) { Bit(value); }
  // Exp-Golomb code: value + 1 in binary, after one zero fewer than it has digits. 3 becomes code
  // 4, binary 100, and is written as 00100. The sum is made in 64 bits so that the largest 32-bit
  // value does not wrap to 0.
  void Ue(uint32_t value) {
    const uint64_t code = uint64_t{value} + 1;
    const int length = std::bit_width(code);
    for (int i = 0; i < length - 1; ++i) Bit(0);
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  // Maps signed values onto Ue: v above 0 goes to 2v - 1, others to -2v. So 25 is coded as 49, 0
  // as 0 and -26 as 52.
  void Se(int32_t value) { Ue(value > 0 ? 2 * static_cast<uint32_t>(value) - 1 : -2 * value); }
  // rbsp_trailing_bits(), or the byte_alignment() of a slice header followed by slice data.
  std::vector<uint8_t> Finish(bool sliceData = false) {
    // The one bit is written even when the header already ends on a byte boundary, which then adds
    // a whole byte of 0x80. Call Finish once and last: it changes the buffer, and the slice data
    // it appends is not counted in bits_.
    Bit(1);
    while (bits_ % 8) Bit(0);
    if (sliceData) bytes_.insert(bytes_.end(), {0xa5, 0x80});
    return bytes_;
  }

 private:
  void Bit(int bit) {
    // A new zero byte is begun at every multiple of eight bits, and the bit is then ORed into its
    // place. This holds only while bytes_ has exactly the bytes that bits_ covers, so bits_ starts
    // at 16 for the two header bytes.
    if (bits_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>(bit << (7 - bits_ % 8));
    ++bits_;
  }
  std::vector<uint8_t> bytes_ = {0, 0};  // the NAL unit header, which the readers skip
  size_t bits_ = 16;
};

// The width of a field that codes one of `value` choices: 9 gives bit_width(8) = 4, 3 gives 2, 1
// gives 0. The test for 0 and 1 keeps value - 1 from wrapping.
int CeilLog2(uint32_t value) { return value <= 1 ? 0 : std::bit_width(value - 1); }

// The reader is given a pointer and a size, not the vector, so callers keep the unit in a named
// variable while they read from it.
HevcBitReader Reader(const std::vector<uint8_t>& unit) {
  return HevcDec_BitReaderInitNal(unit.data(), unit.size());
}

// The defaults of this and the other field structs make a header that parses, as the "as written"
// rows check. A row changes what it needs, so a refusal can be put down to that change.
struct VpsFields {
  uint32_t id = 0, maxSubLayersMinus1 = 0, numLayerSetsMinus1 = 0;
};

// Fields are written in coding order, and a later field's presence depends on earlier ones.
// Changing a flag here can shift everything after it, and a row would then fail for another reason
// than the one it names.
std::vector<uint8_t> WriteVps(const VpsFields& f) {
  BitWriter w;
  w.U(4, f.id);
  w.U(2, 3);
  w.U(6, 0);
  w.U(3, f.maxSubLayersMinus1);
  w.U(17, 0x1ffff);
  w.U(32, 0x01600000), w.U(32, 0), w.U(32, 0x5d);  // profile, tier and level
  // Two presence flags for each lower sub-layer, both off, so no sub-layer profile or level
  // follows. The next line pads to eight pairs: with maxSubLayersMinus1 = 2 that is 4 bits here
  // and 12 there, 16 in all.
  for (uint32_t i = 0; i < f.maxSubLayersMinus1; ++i) w.U(2, 0);
  if (f.maxSubLayersMinus1 > 0) w.U(2 * (8 - f.maxSubLayersMinus1), 0);
  w.Flag(false);  // sub-layer ordering of the highest sub-layer only
  // One triple of buffer size, reorder count and latency is enough because the flag above is off;
  // with it on, one triple per sub-layer would be needed.
  w.Ue(3), w.Ue(0), w.Ue(0);
  // The highest layer id is 0, so each layer set after the first has a single included flag, which
  // is what the loop below writes.
  w.U(6, 0);
  w.Ue(f.numLayerSetsMinus1);
  for (uint32_t i = 0; i < f.numLayerSetsMinus1; ++i) w.Flag(false);  // layer_id_included_flag
  w.Flag(false);                                                      // no timing
  return w.Finish();
}

// The defaults describe 48 x 48 samples in CTBs of 16 (log2 3 + 1), hence 3 x 3 CTBs, with coding
// blocks down to 8 and transforms from 4 (log2 2) to 16 (log2 2 + 2). Other code here counts on
// the nine CTBs, such as the address width in WriteSlice and the table sizes.
struct SpsFields {
  uint32_t vpsId = 0, maxSubLayersMinus1 = 0, id = 0, width = 48, height = 48;
  uint32_t bitDepthMinus8 = 0, log2MaxPocLsbMinus4 = 4, maxDecMinus1 = 3, numReorder = 0;
  uint32_t log2MinCbMinus3 = 0, log2DiffCb = 1, log2MinTbMinus2 = 0, log2DiffTb = 2;
  uint32_t depthInter = 1, depthIntra = 1;
  bool pcm = false;
  uint32_t pcmDepthMinus1 = 7, log2MinPcmMinus3 = 0, log2DiffPcm = 0;
  // Short-term sets of pictures before the current one, each by its distances; used.
  std::vector<std::vector<uint32_t>> sets = {{1}, {1, 2}, {1, 2, 3}};
  // Sets after those, each predicted from the one before it by a delta of -64, which keeps every
  // entry and adds one.
  int predictedSets = 0;
  uint32_t numLongTerm = 2;  // num_long_term_ref_pics_sps; candidates of LSB 0, 1, ...
  bool longTerm = true;
  // scaling_list_pred_matrix_id_delta of every list: 0 (the default list), or `matrixDelta` for
  // the third matrix of the 8 x 8 lists.
  bool scalingLists = false;
  uint32_t matrixDelta = 0;
};

// `distances` must rise strictly from at least 1, because the gap less one is coded: {1, 2, 3}
// gives 0, 0, 0, while a repeated distance would wrap. Index 0 has no prediction flag, as nothing
// precedes it; a slice's own set passes the number of SPS sets as its index.
void WriteStRps(BitWriter& w, int index, const std::vector<uint32_t>& distances) {
  if (index != 0) w.Flag(false);  // no prediction
  w.Ue(static_cast<uint32_t>(distances.size()));
  // No pictures after the current one, so the entries below are all earlier pictures.
  w.Ue(0);
  uint32_t previous = 0;
  for (const uint32_t d : distances) {
    w.Ue(d - previous - 1);
    w.Flag(true);
    previous = d;
  }
}

std::vector<uint8_t> WriteSps(const SpsFields& f) {
  BitWriter w;
  w.U(4, f.vpsId);
  w.U(3, f.maxSubLayersMinus1);
  w.Flag(true);
  w.U(32, 0x01600000), w.U(32, 0), w.U(32, 0x5d);
  for (uint32_t i = 0; i < f.maxSubLayersMinus1; ++i) w.U(2, 0);
  if (f.maxSubLayersMinus1 > 0) w.U(2 * (8 - f.maxSubLayersMinus1), 0);
  w.Ue(f.id);
  w.Ue(1);  // 4:2:0
  w.Ue(f.width), w.Ue(f.height);
  w.Flag(false);  // no conformance window
  w.Ue(f.bitDepthMinus8), w.Ue(f.bitDepthMinus8);
  w.Ue(f.log2MaxPocLsbMinus4);
  // With this flag off, a single triple of buffer size, reorder count and latency follows,
  // whatever the number of sub-layers.
  w.Flag(false);
  w.Ue(f.maxDecMinus1), w.Ue(f.numReorder), w.Ue(0);
  w.Ue(f.log2MinCbMinus3), w.Ue(f.log2DiffCb), w.Ue(f.log2MinTbMinus2), w.Ue(f.log2DiffTb);
  w.Ue(f.depthInter), w.Ue(f.depthIntra);
  w.Flag(f.scalingLists);
  if (f.scalingLists) {
    w.Flag(true);  // sps_scaling_list_data_present_flag
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
      for (int matrixId = 0; matrixId < (sizeId == 3 ? 2 : 6); ++matrixId) {
        w.Flag(false);  // scaling_list_pred_mode_flag
        // The delta counts matrices back from the current one. For matrix 2, a delta of 2 names
        // matrix 0 and a delta of 3 would name matrix -1.
        w.Ue(sizeId == 1 && matrixId == 2 ? f.matrixDelta : 0);
      }
    }
  }
  w.Flag(false);  // amp
  w.Flag(false);  // sao
  w.Flag(f.pcm);
  if (f.pcm) {
    w.U(4, f.pcmDepthMinus1), w.U(4, f.pcmDepthMinus1);
    w.Ue(f.log2MinPcmMinus3), w.Ue(f.log2DiffPcm);
    w.Flag(false);
  }
  w.Ue(static_cast<uint32_t>(f.sets.size()) + static_cast<uint32_t>(f.predictedSets));
  for (size_t i = 0; i < f.sets.size(); ++i) WriteStRps(w, static_cast<int>(i), f.sets[i]);
  // Tracks the size of the set that the next one is predicted from, since that size decides how
  // many flags are coded. At least one explicit set has to come first, because index 0 cannot have
  // a prediction flag.
  size_t entries = f.sets.empty() ? 0 : f.sets.back().size();
  for (int i = 0; i < f.predictedSets; ++i) {
    w.Flag(true);                                        // inter_ref_pic_set_prediction_flag
    w.Flag(true);                                        // delta_rps_sign
    w.Ue(63);                                            // abs_delta_rps_minus1
    // One flag for each entry of the reference set and one more for the delta itself. As all are
    // set, no use_delta_flag follows and the new set is one entry larger: 15 entries take 16 flags
    // and give 16 entries.
    for (size_t j = 0; j <= entries; ++j) w.Flag(true);  // used_by_curr_pic_flag
    ++entries;
  }
  w.Flag(f.longTerm);
  if (f.longTerm) {
    w.Ue(f.numLongTerm);
    for (uint32_t i = 0; i < f.numLongTerm; ++i) {
      // The width must equal that of the order count LSBs declared above, 8 bits by default, or
      // the reader loses its place. The index fits for the 33 candidates tested.
      w.U(static_cast<int>(f.log2MaxPocLsbMinus4) + 4, i);
      w.Flag(true);
    }
  }
  w.Flag(true);   // temporal motion vector prediction
  w.Flag(false);  // strong intra smoothing
  w.Flag(false);  // no VUI
  return w.Finish();
}

// Wavefronts are on by default, so slice headers carry an entry point count unless a row turns
// them off. Tiles and wavefronts together are refused, which is why the tile rows clear one and
// set the other.
struct PpsFields {
  uint32_t id = 0, spsId = 0, refDefaultMinus1[2] = {0, 0};
  int32_t initQpMinus26 = 0, cbQpOffset = 0, crQpOffset = 0;
  bool cuQpDelta = false;
  uint32_t cuQpDeltaDepth = 0;
  bool weighted = false, tiles = false, wavefronts = true;
  uint32_t columnsMinus1 = 0, rowsMinus1 = 0;
  bool uniform = true;
  std::vector<uint32_t> columnWidthsMinus1, rowHeightsMinus1;
  bool deblockingControl = false;
  int32_t betaOffsetDiv2 = 0, tcOffsetDiv2 = 0;
  uint32_t parMrgMinus2 = 0;
};

std::vector<uint8_t> WritePps(const PpsFields& f) {
  BitWriter w;
  w.Ue(f.id), w.Ue(f.spsId);
  // Dependent segments, the output flag, extra slice header bits, sign hiding and the CABAC init
  // flag are all off. WriteSlice leaves out the matching slice fields, so switching one on here
  // needs a change there as well.
  w.Flag(false), w.Flag(false), w.U(3, 0), w.Flag(false), w.Flag(false);
  w.Ue(f.refDefaultMinus1[0]), w.Ue(f.refDefaultMinus1[1]);
  w.Se(f.initQpMinus26);
  w.Flag(false), w.Flag(false);
  w.Flag(f.cuQpDelta);
  if (f.cuQpDelta) w.Ue(f.cuQpDeltaDepth);
  w.Se(f.cbQpOffset), w.Se(f.crQpOffset);
  w.Flag(false);  // no slice chroma offsets
  // Weighting is offered for P slices and not for bi-prediction; WriteSlice writes a weight table
  // on the strength of `weighted` alone.
  w.Flag(f.weighted), w.Flag(false);
  w.Flag(false);  // no transquant bypass
  w.Flag(f.tiles), w.Flag(f.wavefronts);
  if (f.tiles) {
    w.Ue(f.columnsMinus1), w.Ue(f.rowsMinus1);
    w.Flag(f.uniform);
    if (!f.uniform) {
      // The lists hold one entry fewer than there are columns or rows, because the last one takes
      // what remains. Their lengths must match columnsMinus1 and rowsMinus1; nothing here checks
      // that.
      for (const uint32_t width : f.columnWidthsMinus1) w.Ue(width);
      for (const uint32_t height : f.rowHeightsMinus1) w.Ue(height);
    }
    w.Flag(true);
  }
  // With this off, and with no deblocking override below, the slice header has no loop filter
  // fields between the QP delta and the entry points.
  w.Flag(false);  // loop filter across slices
  w.Flag(f.deblockingControl);
  if (f.deblockingControl) {
    // The first flag denies slices an override, the second leaves deblocking on. If deblocking
    // were disabled, the two offsets would not be coded.
    w.Flag(false), w.Flag(false);
    w.Se(f.betaOffsetDiv2), w.Se(f.tcOffsetDiv2);
  }
  w.Flag(false);  // no scaling lists
  // Makes WriteSlice add a modification flag whenever the slice has more than one picture to refer
  // to.
  w.Flag(true);   // lists_modification_present_flag
  w.Ue(f.parMrgMinus2);
  w.Flag(true);  // slice_segment_header_extension_present_flag
  return w.Finish();
}

// One table entry: `change` edits a fresh set of default fields, `expected` is the parser's return
// code, and `reason` is printed when they differ.
template <typename Fields>
struct Row {
  const char* reason;
  std::function<void(Fields&)> change;
  int expected;
};

TEST(HevcHeaders, VideoParameterSetBounds) {
  const Row<VpsFields> kRows[] = {
      {"as written", [](VpsFields&) {}, kOk},
      {"the last stored id", [](VpsFields& f) { f.id = kMaxVpsIds - 1; }, kOk},
      {"an id past the store", [](VpsFields& f) { f.id = kMaxVpsIds; }, kSyntaxError},
      {"three sub-layers", [](VpsFields& f) { f.maxSubLayersMinus1 = 2; }, kOk},
      {"four sub-layers", [](VpsFields& f) { f.maxSubLayersMinus1 = 3; }, kSyntaxError},
      {"1024 layer sets", [](VpsFields& f) { f.numLayerSetsMinus1 = 1023; }, kOk},
      {"1025 layer sets", [](VpsFields& f) { f.numLayerSetsMinus1 = 1024; }, kSyntaxError},
  };
  for (const auto& row : kRows) {
    VpsFields fields;
    row.change(fields);
    HevcVps vps{};
    const std::vector<uint8_t> unit = WriteVps(fields);
    HevcBitReader bits = Reader(unit);
    EXPECT_EQ(HevcDec_ParseVps(bits, vps), row.expected) << row.reason;
  }
}

// Parses with a picture limit of 64 x 64. The refused width of 72 is still a multiple of the
// smallest coding block of 8, so it tests the limit and not the alignment.
int ParseSps(const SpsFields& fields, HevcSps& sps) {
  HevcVps vps[kMaxVpsIds] = {};
  const bool stored[kMaxVpsIds] = {true, true};
  const std::vector<uint8_t> unit = WriteSps(fields);
  HevcBitReader bits = Reader(unit);
  return HevcDec_ParseSps(bits, sps, vps, stored, 64, 64, 4, 10);
}

// Several limits follow from the default sizes. log2DiffTb = 3 gives transforms of 2^(2 + 3) = 32
// in CTBs of 16. The transform depth may reach 4 - 2 = 2, from CTBs of log2 4 to blocks of log2 2.
// log2DiffCb = 3 gives CTBs of 2^(3 + 3) = 64.
TEST(HevcHeaders, SequenceParameterSetBounds) {
  const Row<SpsFields> kRows[] = {
      {"as written", [](SpsFields&) {}, kOk},
      {"a VPS id past the store", [](SpsFields& f) { f.vpsId = kMaxVpsIds; }, kSyntaxError},
      {"the last stored id", [](SpsFields& f) { f.id = kMaxSpsIds - 1; }, kOk},
      {"an id past the store", [](SpsFields& f) { f.id = kMaxSpsIds; }, kSyntaxError},
      {"four sub-layers", [](SpsFields& f) { f.maxSubLayersMinus1 = 3; }, kSyntaxError},
      {"sixteen pictures", [](SpsFields& f) { f.maxDecMinus1 = kMaxDpbPictures - 1; }, kOk},
      {"seventeen pictures", [](SpsFields& f) { f.maxDecMinus1 = kMaxDpbPictures; }, kSyntaxError},
      {"16-bit order counts", [](SpsFields& f) { f.log2MaxPocLsbMinus4 = 12; }, kOk},
      {"17-bit order counts", [](SpsFields& f) { f.log2MaxPocLsbMinus4 = 13; }, kSyntaxError},
      {"wider than the decoder", [](SpsFields& f) { f.width = 72; }, kSyntaxError},
      {"no width", [](SpsFields& f) { f.width = 0; }, kSyntaxError},
      {"CTBs of 64", [](SpsFields& f) { f.log2DiffCb = 3; }, kOk},
      {"CTBs of 128", [](SpsFields& f) { f.log2DiffCb = 4; }, kSyntaxError},
      {"transforms of 32 in CTBs of 16", [](SpsFields& f) { f.log2DiffTb = 3; }, kSyntaxError},
      {"transform depth to the smallest block", [](SpsFields& f) { f.depthInter = 2; }, kOk},
      {"transform depth below it", [](SpsFields& f) { f.depthIntra = 3; }, kSyntaxError},
      {"PCM blocks of 16",
       [](SpsFields& f) {
         f.pcm = true;
         // The largest PCM block is 2^(3 + 1) = 16, just the CTB size; a difference of 2 in the
         // next row gives 32.
         f.log2DiffPcm = 1;
       },
       kOk},
      {"PCM blocks larger than the CTB",
       [](SpsFields& f) {
         f.pcm = true;
         f.log2DiffPcm = 2;
       },
       kSyntaxError},
      {"PCM samples deeper than the picture's",
       [](SpsFields& f) {
         f.pcm = true;
         // 8 + 1 = 9 bits for PCM against the 8 bits of the picture.
         f.pcmDepthMinus1 = 8;
       },
       kSyntaxError},
      {"64 short-term sets", [](SpsFields& f) { f.sets.assign(kMaxStRps, {1}); }, kOk},
      {"65 short-term sets", [](SpsFields& f) { f.sets.assign(kMaxStRps + 1, {1}); }, kSyntaxError},
      {"a set of 15 before", [](SpsFields& f) { f.sets = {std::vector<uint32_t>(15)}; }, kOk},
      {"a set of 16 before", [](SpsFields& f) { f.sets = {std::vector<uint32_t>(16)}; },
       kSyntaxError},
      {"a predicted set of 32",
       [](SpsFields& f) {
         f.sets = {std::vector<uint32_t>(15)};
         // Every predicted set adds one entry to the 15 of the first, so the last has 15 + 17 =
         // 32. Prediction can thus pass the limit of 15 that the rows above test for explicit
         // sets.
         f.predictedSets = 17;
       },
       kOk},
      {"a predicted set of 33",
       [](SpsFields& f) {
         f.sets = {std::vector<uint32_t>(15)};
         f.predictedSets = 18;
       },
       kSyntaxError},
      {"a list predicted from the first 8 x 8 list",
       [](SpsFields& f) {
         f.scalingLists = true;
         f.matrixDelta = 2;
       },
       kOk},
      {"a list predicted from before the first",
       [](SpsFields& f) {
         f.scalingLists = true;
         f.matrixDelta = 3;
       },
       kSyntaxError},
      {"32 long-term candidates", [](SpsFields& f) { f.numLongTerm = kMaxLtSps; }, kOk},
      {"33 long-term candidates", [](SpsFields& f) { f.numLongTerm = kMaxLtSps + 1; },
       kSyntaxError},
  };
  for (const auto& row : kRows) {
    SpsFields fields;
    row.change(fields);
    // Rows give their sets by size, and std::vector<uint32_t>(15) holds zeros. Numbering the
    // entries 1, 2, 3 and so on supplies the rising distances that WriteStRps needs; without it
    // the zeros would wrap.
    for (auto& set : fields.sets) {
      for (size_t i = 0; i < set.size(); ++i) set[i] = static_cast<uint32_t>(i + 1);
    }
    auto sps = std::make_unique<HevcSps>();
    EXPECT_EQ(ParseSps(fields, *sps), row.expected) << row.reason;
  }
}

// The PPS parser sees which SPS ids are stored but not their contents, so these are the limits
// that hold for any picture. Twenty columns or a merge level of 64 pass here although the default
// picture has three columns of 16-sample CTBs; BuildTileTables makes that comparison.
TEST(HevcHeaders, PictureParameterSetBounds) {
  const Row<PpsFields> kRows[] = {
      {"as written", [](PpsFields&) {}, kOk},
      {"the last stored id", [](PpsFields& f) { f.id = kMaxPpsIds - 1; }, kOk},
      {"an id past the store", [](PpsFields& f) { f.id = kMaxPpsIds; }, kSyntaxError},
      {"an SPS id past the store", [](PpsFields& f) { f.spsId = kMaxSpsIds; }, kSyntaxError},
      {"an SPS not stored", [](PpsFields& f) { f.spsId = 1; }, kSyntaxError},
      {"15 default references", [](PpsFields& f) { f.refDefaultMinus1[1] = 14; }, kOk},
      {"16 default references", [](PpsFields& f) { f.refDefaultMinus1[0] = 15; }, kSyntaxError},
      {"init_qp 51", [](PpsFields& f) { f.initQpMinus26 = 25; }, kOk},
      {"init_qp 52", [](PpsFields& f) { f.initQpMinus26 = 26; }, kSyntaxError},
      {"a QP-group depth of 3",
       [](PpsFields& f) {
         f.cuQpDelta = true;
         f.cuQpDeltaDepth = 3;
       },
       kOk},
      {"a QP-group depth of 4",
       [](PpsFields& f) {
         f.cuQpDelta = true;
         f.cuQpDeltaDepth = 4;
       },
       kSyntaxError},
      {"a chroma offset of 13", [](PpsFields& f) { f.crQpOffset = 13; }, kSyntaxError},
      {"20 tile columns",
       [](PpsFields& f) {
         f.wavefronts = false;
         f.tiles = true;
         f.columnsMinus1 = kMaxTileColumns - 1;
       },
       kOk},
      {"21 tile columns",
       [](PpsFields& f) {
         f.wavefronts = false;
         f.tiles = true;
         f.columnsMinus1 = kMaxTileColumns;
       },
       kSyntaxError},
      {"23 tile rows",
       [](PpsFields& f) {
         f.wavefronts = false;
         f.tiles = true;
         // The field is the count less one, so the limit itself already asks for one row too many.
         f.rowsMinus1 = kMaxTileRows;
       },
       kSyntaxError},
      {"a column of 1025 CTBs",
       [](PpsFields& f) {
         f.wavefronts = false;
         f.tiles = true;
         f.columnsMinus1 = 1;
         // With two columns one width is coded, 1024 + 1 = 1025 CTBs, and with one row no height.
         f.uniform = false;
         f.columnWidthsMinus1 = {1024};
       },
       kSyntaxError},
      {"tiles with wavefronts", [](PpsFields& f) { f.tiles = true; }, kSyntaxError},
      {"a beta offset of -7",
       [](PpsFields& f) {
         f.deblockingControl = true;
         f.betaOffsetDiv2 = -7;
       },
       kSyntaxError},
      {"a merge level of 64", [](PpsFields& f) { f.parMrgMinus2 = 4; }, kOk},
      {"a merge level of 128", [](PpsFields& f) { f.parMrgMinus2 = 5; }, kSyntaxError},
  };
  // Id 1 is within range but not stored, which keeps the "not stored" row apart from the one past
  // the store.
  const bool spsStored[kMaxSpsIds] = {true, false};
  for (const auto& row : kRows) {
    PpsFields fields;
    row.change(fields);
    auto pps = std::make_unique<HevcPps>();
    const std::vector<uint8_t> unit = WritePps(fields);
    HevcBitReader bits = Reader(unit);
    EXPECT_EQ(HevcDec_ParsePps(bits, *pps, spsStored), row.expected) << row.reason;
  }
}

// A tile grid that the picture cannot hold is refused when the sets come together.
TEST(HevcHeaders, TileGridsMustFitThePicture) {
  auto sps = std::make_unique<HevcSps>();
  ASSERT_EQ(ParseSps({}, *sps), kOk);  // 3 x 3 CTBs
  const Row<PpsFields> kRows[] = {
      {"three columns", [](PpsFields& f) { f.columnsMinus1 = 2; }, kOk},
      {"four columns", [](PpsFields& f) { f.columnsMinus1 = 3; }, kSyntaxError},
      {"four rows", [](PpsFields& f) { f.rowsMinus1 = 3; }, kSyntaxError},
      {"columns of 1 and 2",
       [](PpsFields& f) {
         f.columnsMinus1 = 1;
         f.uniform = false;
         // The first column is 0 + 1 = 1 CTB wide, leaving 3 - 1 = 2 for the last. In the next
         // case {2} gives a width of 3 and leaves nothing for it.
         f.columnWidthsMinus1 = {0};
         f.rowHeightsMinus1 = {};
       },
       kOk},
      {"a first column as wide as the picture",
       [](PpsFields& f) {
         f.columnsMinus1 = 1;
         f.uniform = false;
         f.columnWidthsMinus1 = {2};
       },
       kSyntaxError},
      {"a merge level above the CTB", [](PpsFields& f) { f.parMrgMinus2 = 3; }, kSyntaxError},
      {"a QP-group depth below the smallest block",
       [](PpsFields& f) {
         // Two halvings of a CTB of 16 give QP groups of 4, below the smallest coding block of 8.
         // The merge level above is 2^(3 + 2) = 32, more than the CTB.
         f.cuQpDelta = true;
         f.cuQpDeltaDepth = 2;
       },
       kSyntaxError},
  };
  const bool spsStored[kMaxSpsIds] = {true, false};
  for (const auto& row : kRows) {
    PpsFields fields;
    // Set before `change` runs, so the rows need to state only their grid.
    fields.wavefronts = false;
    fields.tiles = true;
    row.change(fields);
    auto pps = std::make_unique<HevcPps>();
    const std::vector<uint8_t> unit = WritePps(fields);
    HevcBitReader bits = Reader(unit);
    // The parser has to accept the set first, so that a refusal comes from BuildTileTables. An
    // ASSERT stops the test here, before tables are built from a set that did not parse.
    ASSERT_EQ(HevcDec_ParsePps(bits, *pps, spsStored), kOk) << row.reason;
    // Room for the nine CTBs and one more entry, and for the 12 x 12 = 144 transform blocks of 4
    // samples. TileTables holds plain pointers, so the vectors must outlive the call.
    std::vector<int32_t> rsToTs(10), tsToRs(10), tileId(10), zs(256);
    TileTables tables{};
    tables.ctbAddrRsToTs = rsToTs.data();
    tables.ctbAddrTsToRs = tsToRs.data();
    tables.tileId = tileId.data();
    tables.minTbAddrZs = zs.data();
    EXPECT_EQ(BuildTileTables(*sps, *pps, tables), row.expected) << row.reason;
  }
}

// The defaults are a P slice (type 1; 2 is I) that starts its picture and uses the first set of
// the SPS, which holds one picture.
struct SliceFields {
  int nalUnitType = 1;  // TRAIL_R
  bool first = true;
  uint32_t ppsId = 0, address = 0, sliceType = 1, pocLsb = 5;
  bool spsSet = true;
  uint32_t setIdx = 0;
  std::vector<uint32_t> ownSet;  // distances before the current picture, all used
  uint32_t numLtSps = 0, numLtPics = 0, ltIdx = 0;
  bool tmvp = false, override = false;
  uint32_t refMinus1 = 0, collocatedRefIdx = 0, lumaDenom = 0, fiveMinus = 0;
  int32_t qpDelta = 0;
  uint32_t entryPoints = 0, offsetLenMinus1 = 0, extensionLength = 0;
};

std::vector<uint8_t> WriteSlice(const SpsFields& sps, const PpsFields& pps, const SliceFields& f) {
  BitWriter w;
  const int lsbBits = static_cast<int>(sps.log2MaxPocLsbMinus4) + 4;
  const bool irap = f.nalUnitType >= 16 && f.nalUnitType <= 23;
  const bool idr = f.nalUnitType == 19 || f.nalUnitType == 20;
  w.Flag(f.first);
  if (irap) w.Flag(false);  // no_output_of_prior_pics_flag
  w.Ue(f.ppsId);
  // Four bits for the nine CTBs of the 48 x 48 picture, enough to code the invalid address 9.
  // Another picture size needs another width here.
  if (!f.first) w.U(CeilLog2(9), f.address);
  w.Ue(f.sliceType);
  // An IDR header has no order count and no reference sets. The branch writes no reference fields
  // either, so callers pass sliceType 2; no entry points and an empty extension close the header.
  if (idr) {
    w.Se(f.qpDelta);
    if (pps.tiles || pps.wavefronts) w.Ue(0);
    w.Ue(0);
    return w.Finish(true);
  }
  w.U(lsbBits, f.pocLsb);
  w.Flag(f.spsSet);
  const auto numSets = static_cast<uint32_t>(sps.sets.size());
  uint32_t numPicTotalCurr = 0;
  if (!f.spsSet) {
    std::vector<uint32_t> distances(f.ownSet);
    WriteStRps(w, static_cast<int>(numSets), distances);
    numPicTotalCurr += static_cast<uint32_t>(distances.size());
  } else {
    if (numSets > 1) w.U(CeilLog2(numSets), f.setIdx);
    if (f.setIdx < numSets) numPicTotalCurr += static_cast<uint32_t>(sps.sets[f.setIdx].size());
  }
  if (sps.longTerm) {
    if (sps.numLongTerm > 0) w.Ue(f.numLtSps);
    w.Ue(f.numLtPics);
    for (uint32_t i = 0; i < f.numLtSps; ++i) {
      // Three candidates take two bits, so index 3 can be coded and still be out of range. With
      // the default two candidates one bit would cut it off, which is why the rows raise
      // numLongTerm to 3.
      if (sps.numLongTerm > 1) w.U(CeilLog2(sps.numLongTerm), f.ltIdx);
      w.Flag(false);
    }
    for (uint32_t i = 0; i < f.numLtPics; ++i) {
      w.U(lsbBits, 100 + i);
      w.Flag(true);
      w.Flag(false);
    }
    // All pictures counted here are marked as used by the current one, both in the SPS and in the
    // slice, so plain sizes can be added up. An unused entry would have to be left out.
    numPicTotalCurr += f.numLtSps + f.numLtPics;
  }
  w.Flag(f.tmvp);
  if (f.sliceType != 2) {
    // The count that applies to this slice. It decides whether a collocated index is coded and how
    // long the weight table is, so it must follow the override just as the parser does.
    const uint32_t numRefIdx = f.override ? f.refMinus1 + 1 : pps.refDefaultMinus1[0] + 1;
    w.Flag(f.override);
    if (f.override) w.Ue(f.refMinus1);
    if (numPicTotalCurr > 1) w.Flag(false);  // no list modification
    if (f.tmvp && numRefIdx > 1) w.Ue(f.collocatedRefIdx);
    if (pps.weighted) {
      w.Ue(f.lumaDenom), w.Se(0);
      // A luma and a chroma flag for each reference, all off, so no weights follow.
      for (uint32_t i = 0; i < 2 * numRefIdx; ++i) w.Flag(false);
    }
    w.Ue(f.fiveMinus);
  }
  w.Se(f.qpDelta);
  if (pps.tiles || pps.wavefronts) {
    w.Ue(f.entryPoints);
    if (f.entryPoints > 0) {
      w.Ue(f.offsetLenMinus1);
      // Every offset is coded as 1. For the 33-bit row U still works, since it shifts a 64-bit
      // value.
      for (uint32_t i = 0; i < f.entryPoints; ++i) w.U(static_cast<int>(f.offsetLenMinus1) + 1, 1);
    }
  }
  w.Ue(f.extensionLength);
  for (uint32_t i = 0; i < f.extensionLength; ++i) w.U(8, 0);
  return w.Finish(true);
}

// A decoder's instance of 48 x 48 luma samples (3 x 3 CTBs) that keeps four pictures.
struct SliceParser {
  std::unique_ptr<HevcInstance> in = std::make_unique<HevcInstance>();
  std::unique_ptr<ParameterSetStore> store = std::make_unique<ParameterSetStore>();
  SequenceState seq{};
  // The second and third vectors are copies of the first, so rsToTs has to stay declared before
  // them. The instance gets pointers into all of these, and to `seq`, so a SliceParser must stay
  // where it was built.
  std::vector<int32_t> rsToTs = std::vector<int32_t>(10), tsToRs = rsToTs, tileId = rsToTs;
  std::vector<int32_t> zs = std::vector<int32_t>(256);
  std::vector<uint8_t> factors = std::vector<uint8_t>(4 * 6 * 32 * 32);
  std::vector<uint32_t> entryPoints = std::vector<uint32_t>(3);  // one for each CTB row

  // Stores the sets in the order in which they refer to each other: each is marked as stored
  // before the next is parsed, since the parser is handed those marks. The checks are EXPECT
  // because gtest's ASSERT cannot be used in a constructor.
  SliceParser(const SpsFields& sps, const PpsFields& pps) {
    const std::vector<uint8_t> vpsUnit = WriteVps({});
    HevcBitReader vpsBits = Reader(vpsUnit);
    EXPECT_EQ(HevcDec_ParseVps(vpsBits, store->vps[0]), kOk);
    store->vpsStored[0] = true;
    const std::vector<uint8_t> spsUnit = WriteSps(sps);
    HevcBitReader spsBits = Reader(spsUnit);
    EXPECT_EQ(HevcDec_ParseSps(spsBits, store->sps[0], store->vps, store->vpsStored, 48, 48, 4, 8),
              kOk);
    store->spsStored[0] = true;
    const std::vector<uint8_t> ppsUnit = WritePps(pps);
    HevcBitReader ppsBits = Reader(ppsUnit);
    EXPECT_EQ(HevcDec_ParsePps(ppsBits, store->pps[0], store->spsStored), kOk);
    store->ppsStored[0] = true;
    in->store = store.get();
    in->seq = &seq;
    in->geometry.width = in->geometry.height = 48;
    in->geometry.log2CtbSize = 4;
    // Four pictures are the bound behind the "past the buffers" rows: an own set of four passes
    // and one of five does not, and the default set of one leaves room for three long-term
    // pictures.
    in->geometry.maxDpb = 4;
    in->tiles.ctbAddrRsToTs = rsToTs.data();
    in->tiles.ctbAddrTsToRs = tsToRs.data();
    in->tiles.tileId = tileId.data();
    in->tiles.minTbAddrZs = zs.data();
    // Views the flat buffer as four sizes of six matrices with 32 * 32 entries, which is the
    // product it was allocated with.
    in->scalingFactor = reinterpret_cast<uint8_t(*)[6][32 * 32]>(factors.data());
    in->entryPoints = entryPoints.data();
    in->maxEntryPoints = static_cast<int>(entryPoints.size());
    in->nalUnitType = 1;  // TRAIL_R
  }
  // The type is passed separately because BitWriter leaves the NAL unit header zero. The instance
  // and the sequence state carry over from call to call, which later segments and the sequence
  // test depend on.
  int Parse(const std::vector<uint8_t>& unit, int nalUnitType = 1) {
    in->nalUnitType = nalUnitType;
    HevcBitReader bits = Reader(unit);
    return HevcDec_ParseSliceHeader(*in, bits);
  }
};

// Rows may alter the parameter sets too, since several slice limits can be reached only with other
// sets.
struct SliceRow {
  const char* reason;
  std::function<void(SpsFields&, PpsFields&, SliceFields&)> change;
  int expected;
};

TEST(HevcHeaders, SliceHeaderBounds) {
  using S = SpsFields;
  using P = PpsFields;
  using F = SliceFields;
  const SliceRow kRows[] = {
      {"as written", [](S&, P&, F&) {}, kOk},
      {"a PPS id past the store", [](S&, P&, F& f) { f.ppsId = kMaxPpsIds; }, kSyntaxError},
      {"a PPS not stored", [](S&, P&, F& f) { f.ppsId = 1; }, kSyntaxError},
      {"slice type 3", [](S&, P&, F& f) { f.sliceType = 3; }, kSyntaxError},
      {"the last CTB's segment",
       [](S&, P&, F& f) {
         f.first = false;
         // The nine CTBs have addresses 0 to 8.
         f.address = 8;
       },
       kOk},
      {"a segment past the last CTB",
       [](S&, P&, F& f) {
         f.first = false;
         f.address = 9;
       },
       kSyntaxError},
      // I slices, where nothing else needs the set.
      {"the third set of three",
       [](S&, P&, F& f) {
         f.sliceType = 2;
         f.setIdx = 2;
       },
       kOk},
      {"a fourth set of three",
       [](S&, P&, F& f) {
         f.sliceType = 2;
         f.setIdx = 3;
       },
       kSyntaxError},
      {"an own set of four",
       [](S&, P&, F& f) {
         f.spsSet = false;
         f.ownSet = {1, 2, 3, 4};
       },
       kOk},
      {"an own set of five, past the buffers",
       [](S&, P&, F& f) {
         f.spsSet = false;
         f.ownSet = {1, 2, 3, 4, 5};
       },
       kSyntaxError},
      {"the last long-term candidate",
       [](S& s, P&, F& f) {
         f.sliceType = 2;
         s.numLongTerm = 3;
         f.numLtSps = 1;
         f.ltIdx = 2;
       },
       kOk},
      {"a long-term candidate past the list",
       [](S& s, P&, F& f) {
         f.sliceType = 2;
         s.numLongTerm = 3;
         f.numLtSps = 1;
         f.ltIdx = 3;
       },
       kSyntaxError},
      {"a set and three long-term pictures", [](S&, P&, F& f) { f.numLtPics = 3; }, kOk},
      {"a set and four long-term pictures, past the buffers", [](S&, P&, F& f) { f.numLtPics = 4; },
       kSyntaxError},
      {"33 long-term pictures", [](S&, P&, F& f) { f.numLtPics = 33; }, kSyntaxError},
      {"16 active references",
       [](S&, P&, F& f) {
         f.override = true;
         // Sixteen active references are accepted although the set has a single picture: the list
         // may name a picture more than once.
         f.refMinus1 = 15;
       },
       kOk},
      {"17 active references",
       [](S&, P&, F& f) {
         f.override = true;
         f.refMinus1 = 16;
       },
       kSyntaxError},
      {"the last collocated reference",
       [](S&, P&, F& f) {
         f.tmvp = f.override = true;
         // Two active references, so that the index is coded at all; 1 is then the last valid one
         // and 2 the first past the list.
         f.refMinus1 = 1;
         f.collocatedRefIdx = 1;
       },
       kOk},
      {"a collocated reference past the list",
       [](S&, P&, F& f) {
         f.tmvp = f.override = true;
         f.refMinus1 = 1;
         f.collocatedRefIdx = 2;
       },
       kSyntaxError},
      {"a weight denominator of 128",
       [](S&, P& p, F& f) {
         p.weighted = true;
         // The field is a shift: 1 << 7 = 128 passes and 1 << 8 = 256 is refused. The QP rows
         // below add their delta to 26, so 25 gives 51 and -27 gives -1.
         f.lumaDenom = 7;
       },
       kOk},
      {"a weight denominator of 256",
       [](S&, P& p, F& f) {
         p.weighted = true;
         f.lumaDenom = 8;
       },
       kSyntaxError},
      {"one merge candidate", [](S&, P&, F& f) { f.fiveMinus = 4; }, kOk},
      {"no merge candidate", [](S&, P&, F& f) { f.fiveMinus = 5; }, kSyntaxError},
      {"QP 51", [](S&, P&, F& f) { f.qpDelta = 25; }, kOk},
      {"QP 52", [](S&, P&, F& f) { f.qpDelta = 26; }, kSyntaxError},
      {"QP 0", [](S&, P&, F& f) { f.qpDelta = -26; }, kOk},
      {"QP -1 at 8 bits", [](S&, P&, F& f) { f.qpDelta = -27; }, kSyntaxError},
      {"as many wavefront entry points as rows", [](S&, P&, F& f) { f.entryPoints = 3; }, kOk},
      {"one wavefront entry point more", [](S&, P&, F& f) { f.entryPoints = 4; }, kSyntaxError},
      {"a tile entry point before every CTB but the first",
       [](S&, P& p, F& f) {
         p.wavefronts = false;
         p.tiles = true;
         // A grid of 3 x 3 tiles, one CTB each, has 9 - 1 = 8 starts after the first. The
         // wavefront rows above are bounded by the three CTB rows instead.
         p.columnsMinus1 = p.rowsMinus1 = 2;
         f.entryPoints = 8;
       },
       kOk},
      {"a tile entry point for every CTB",
       [](S&, P& p, F& f) {
         p.wavefronts = false;
         p.tiles = true;
         p.columnsMinus1 = p.rowsMinus1 = 2;
         f.entryPoints = 9;
       },
       kSyntaxError},
      {"32-bit entry offsets",
       [](S&, P&, F& f) {
         f.entryPoints = 2;
         f.offsetLenMinus1 = 31;
       },
       kOk},
      {"33-bit entry offsets",
       [](S&, P&, F& f) {
         f.entryPoints = 2;
         f.offsetLenMinus1 = 32;
       },
       kSyntaxError},
      {"an extension of 256 bytes", [](S&, P&, F& f) { f.extensionLength = 256; }, kOk},
      {"an extension of 257 bytes", [](S&, P&, F& f) { f.extensionLength = 257; }, kSyntaxError},
  };
  for (const SliceRow& row : kRows) {
    SpsFields sps;
    PpsFields pps;
    SliceFields fields;
    row.change(sps, pps, fields);
    SliceParser parser(sps, pps);
    // A segment that does not start a picture needs one that is already begun, so the default
    // first segment is parsed beforehand. It must succeed, or the row would be refused for the
    // wrong reason.
    if (!fields.first) {
      ASSERT_EQ(parser.Parse(WriteSlice(sps, pps, {})), kOk) << row.reason;
    }
    EXPECT_EQ(parser.Parse(WriteSlice(sps, pps, fields)), row.expected) << row.reason;
  }
}

// IDR and BLA pictures and a sequence parameter set with other contents begin a new sequence:
// pictures before it are no longer found as references, and the next random-access picture
// decides afresh whether its leading pictures can be decoded. CRA and other pictures do not.
TEST(HevcHeaders, SequencesBeginAtIdrAndBlaPicturesAndNewSets) {
  const SpsFields sps;
  const PpsFields pps;
  SliceParser parser(sps, pps);
  SequenceState& seq = parser.seq;
  // The steps share one parser and build on each other, so their order matters. The last one
  // checks that a replaced set begins a sequence once and not again at the following picture.
  const struct {
    const char* reason;
    int nalUnitType;
    bool changedSps;
    bool begins;
  } kSteps[] = {
      {"the first picture", 1, false, true},
      {"a picture after it", 1, false, false},
      {"an IDR picture", 19, false, true},
      {"a BLA picture", 16, false, true},
      {"a CRA picture", 21, false, false},
      {"a sequence parameter set with other contents", 1, true, true},
      {"a picture after it", 1, false, false},
  };
  for (const auto& step : kSteps) {
    if (step.changedSps) {
      SpsFields changed;
      // A field that leaves the slice header layout alone, so WriteSlice can go on using the old
      // `sps`.
      changed.maxDecMinus1 = 2;
      const std::vector<uint8_t> unit = WriteSps(changed);
      HevcBitReader bits = Reader(unit);
      ASSERT_EQ(HevcDec_ParseSps(bits, parser.store->sps[0], parser.store->vps,
                                 parser.store->vpsStored, 48, 48, 4, 8),
                kOk);
      // The SPS parser is handed the slot and not this counter, so the test advances it itself to
      // mark the contents as replaced.
      ++parser.store->spsGeneration[0];
    }
    const uint16_t before = seq.pocSequence;
    // Planted before every step, so that finding kNoIrap afterwards shows that this very picture
    // reset it.
    seq.irapPoc = 16;
    SliceFields fields;
    fields.nalUnitType = step.nalUnitType;
    if (step.nalUnitType >= 16) fields.sliceType = 2;
    ASSERT_EQ(parser.Parse(WriteSlice(sps, pps, fields), step.nalUnitType), kOk) << step.reason;
    EXPECT_EQ(seq.pocSequence != before, step.begins) << step.reason;
    EXPECT_EQ(seq.irapPoc == kNoIrap, step.begins) << step.reason;
  }
}

}  // namespace
}  // namespace zorik::hevc
