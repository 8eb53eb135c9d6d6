// Video, sequence and picture parameter sets (H.265 7.3.2.1 to 7.3.2.3) and the short-term
// reference picture sets (7.3.7).
#pragma once

#include <array>
#include <cstdint>

#include "common/codec.h"
#include "hevc/dsp/dsp.h"

namespace zorik::hevc {

// Internal results of the core.
inline constexpr int kOk = 0;
inline constexpr int kSyntaxError = -11;
inline constexpr int kMissing = -12;
inline constexpr int kUnsupported = -14;

inline constexpr int kMaxVpsIds = 2;
inline constexpr int kMaxSpsIds = 2;
inline constexpr int kMaxPpsIds = 4;
inline constexpr int kMaxSubLayers = 3;
inline constexpr int kMaxStRps = 64;
inline constexpr int kMaxLtSps = 32;
inline constexpr int kMaxDeltaPocs = 16;
inline constexpr int kMaxDpbPictures = 16;

struct HevcStRps {
  int numNegativePics;
  int numDeltaPocs;
  int32_t deltaPoc[kMaxDeltaPocs * 2 + 1];
  uint8_t usedByCurrPic[kMaxDeltaPocs * 2 + 1];
};

// ScalingFactor m[x][y] of each size and matrix, raster order, with the DC values folded in.
struct HevcScalingLists {
  uint8_t lists[4][6][64];  // sizeId 0 uses 16 entries
  uint8_t dc[4][6];         // sizeId 2 and 3
};

struct HevcVps {
  int id;
  int maxSubLayers;
};

struct HevcSps {
  int id;
  int vpsId;
  int maxSubLayers;
  int width, height;  // pic_width_in_luma_samples, pic_height_in_luma_samples
  int confWin[4];     // left, right, top, bottom in luma samples
  int bitDepth;
  int log2MaxPocLsb;
  int maxDecPicBuffering[kMaxSubLayers];
  int maxNumReorder[kMaxSubLayers];
  int log2MinCbSize, log2CtbSize;
  int log2MinTbSize, log2MaxTbSize;
  int maxTransformHierarchyDepthInter, maxTransformHierarchyDepthIntra;
  bool scalingListEnabled;
  HevcScalingLists scaling;
  bool ampEnabled;
  bool saoEnabled;
  bool pcmEnabled;
  int pcmBitDepthY, pcmBitDepthC;
  int log2MinPcmCbSize, log2MaxPcmCbSize;
  bool pcmLoopFilterDisabled;
  int numStRps;
  HevcStRps stRps[kMaxStRps];
  bool longTermRefPicsPresent;
  int numLongTermRefPicsSps;
  int ltRefPicPocLsbSps[kMaxLtSps];
  uint8_t usedByCurrPicLtSps[kMaxLtSps];
  bool temporalMvpEnabled;
  bool strongIntraSmoothing;

  // Derived.
  int widthInCtbs, heightInCtbs, sizeInCtbs;
  int widthInMinCbs, heightInMinCbs;
  int widthIn4, heightIn4;  // minimum transform and motion units
  int qpBdOffset;
};

struct HevcPps {
  int id;
  int spsId;
  bool dependentSliceSegmentsEnabled;
  bool outputFlagPresent;
  int numExtraSliceHeaderBits;
  bool signDataHiding;
  bool cabacInitPresent;
  int numRefIdxDefault[2];
  int initQp;
  bool constrainedIntraPred;
  bool transformSkipEnabled;
  bool cuQpDeltaEnabled;
  int diffCuQpDeltaDepth;
  int cbQpOffset, crQpOffset;
  bool sliceChromaQpOffsetsPresent;
  bool weightedPred, weightedBipred;
  bool transquantBypassEnabled;
  bool tilesEnabled;
  bool entropyCodingSync;
  int numTileColumns, numTileRows;
  bool uniformSpacing;
  int columnWidth[32], rowHeight[32];  // as coded, for non-uniform spacing
  bool loopFilterAcrossTiles;
  bool loopFilterAcrossSlices;
  bool deblockingOverrideEnabled;
  bool deblockingDisabled;
  int betaOffsetDiv2, tcOffsetDiv2;
  bool scalingListPresent;
  HevcScalingLists scaling;
  bool listsModificationPresent;
  int log2ParMrgLevel;
  bool sliceHeaderExtensionPresent;
};

inline constexpr int kMaxTileColumns = 20;
inline constexpr int kMaxTileRows = 22;

// The scan conversions of one picture parameter set with its sequence parameter set (H.265 6.5.1,
// 6.5.2). They live in the instance's memory, sized for the create-time picture.
struct TileTables {
  int numColumns, numRows;
  int colBd[kMaxTileColumns + 1];  // in CTBs
  int rowBd[kMaxTileRows + 1];
  int32_t* ctbAddrRsToTs;  // sizeInCtbs + 1 entries
  int32_t* ctbAddrTsToRs;
  int32_t* tileId;       // by tile-scan address
  int32_t* minTbAddrZs;  // by 4 x 4 unit, raster order
};

// The results of a probe, for the front.
struct ProbeResult;

// A reader over one NAL unit without its emulation prevention, past the two-byte NAL header.
inline HevcBitReader HevcDec_BitReaderInitNal(const uint8_t* unit, size_t size) {
  HevcBitReader bits = HevcBitReader::ForRbsp(unit, size);
  bits.Skip(16);
  return bits;
}

// Parsers: the reader stands after the two-byte NAL header.
int HevcDec_ParseVps(HevcBitReader& bits, HevcVps& vps);
// `maxWidth`, `maxHeight`, `minLog2Ctb`, `maxBitDepth` are the create-time limits.
int HevcDec_ParseSps(HevcBitReader& bits, HevcSps& sps, const HevcVps* vpsTable,
                     const bool* vpsStored, int maxWidth, int maxHeight, int minLog2Ctb,
                     int maxBitDepth);
int HevcDec_ParsePps(HevcBitReader& bits, HevcPps& pps, const bool* spsStored);
int HevcDec_ParseStRefPicSet(HevcBitReader& bits, const HevcStRps* sets, int index, int numSets,
                             bool inSliceHeader, HevcStRps& target);

// Fails when the picture parameter set does not fit the sequence parameter set.
int BuildTileTables(const HevcSps& sps, const HevcPps& pps, TileTables& tables);

int HevcDec_ProbeSps(HevcBitReader& bits, CodecStreamInfo& info);
int HevcDec_ProbePps(HevcBitReader& bits, CodecStreamInfo& info);

// QpC of ChromaArrayType 1 from qPi (H.265 Table 8-10).
constexpr int ChromaQpMapping(int qPi) {
  constexpr int kTable[13] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37};
  return qPi < 30 ? qPi : qPi > 42 ? qPi - 6 : kTable[qPi - 30];
}

// The up-right diagonal scan of a square of 2^log2 blocks (H.265 6.5.3): x in the low nibble.
template <int kLog2>
constexpr std::array<uint8_t, (1 << (2 * kLog2))> MakeDiagonalScan() {
  constexpr int size = 1 << kLog2;
  std::array<uint8_t, size * size> scan{};
  int i = 0, x = 0, y = 0;
  bool stop = false;
  while (!stop) {
    while (y >= 0) {
      if (x < size && y < size) scan[i++] = static_cast<uint8_t>(x | y << 4);
      --y;
      ++x;
    }
    y = x;
    x = 0;
    stop = i >= size * size;
  }
  return scan;
}

const uint8_t* DiagonalScan(int log2Size);

}  // namespace zorik::hevc
