/*
 * Builds the lookup tables that let the CABAC engine decode a bin without branching on it, and
 * sets the context variables to their starting probabilities. MakeTables merges the range,
 * transition and renormalisation rules into one CabacTables, which HevcCabac_DecodeDecision
 * indexes with the packed state byte. InitContexts computes those bytes from the initialisation
 * values and the slice QP. Both sides must agree on the packing, pStateIdx << 1 | valMps, and a
 * ContextSet must be initialised before the first decision that uses it.
 */
#include "hevc/cabac.h"

#include <algorithm>

#include "common/arithmetic.h"
#include "common/cabac_tables.h"

namespace zorik::hevc {
namespace {

constexpr CabacTables MakeTables() {
  CabacTables tables{};
  for (int state = 0; state < 128; ++state) {
    const int pStateIdx = state >> 1, valMps = state & 1;
    // Laid out so that the decoder reaches row q with 2 * (range & 0xC0): a range of 400 gives 2 *
    // 128 = 256, the start of row 2.
    for (int q = 0; q < 4; ++q) tables.rangeLps[q * 128 + state] = kCabacRangeLps[pStateIdx][q];
    // Confidence stops growing at 62; state 63 maps to itself.
    const int nextMps = pStateIdx < 62 ? pStateIdx + 1 : pStateIdx;
    tables.nextState[state] = static_cast<uint8_t>(nextMps << 1 | valMps);
    // In the least certain state a less probable symbol swaps which value counts as the more
    // probable one.
    const int lpsMps = pStateIdx == 0 ? 1 - valMps : valMps;
    // For a byte, 255 - state equals state ^ 0xFF, the index that the decoder's mask yields. These
    // entries fill 128 to 255, so they never overlap the transitions above.
    tables.nextState[255 - state] = static_cast<uint8_t>(kCabacNextLps[pStateIdx] << 1 | lpsMps);
  }
  for (int range = 0; range < 512; ++range) {
    int length = 0;
    while (range >> length) ++length;
    // Brings a range back to 256 or more: 6 has three bits, so its shift is 6 and 6 << 6 = 384.
    // Ranges from 256 up get 0.
    tables.renormShift[range] = static_cast<uint8_t>(9 - length);
  }
  return tables;
}

// initValue of every context for initType 0, 1 and 2 (H.265 Tables 9-5 to 9-37), in the order of
// the Ctx enumeration.
struct InitRow {
  int first;
  int count;
  // Sized for the longest row, the 42 of kCtxSigCoeff; shorter rows are padded with zeros that
  // `count` keeps from being read.
  uint8_t values[3][42];
};

// The rows together cover all kCtxCount contexts without gaps. A context added to Ctx needs its
// row or a larger count here, or InitContexts leaves its state unset.
constexpr InitRow kInitRows[] = {
    {kCtxSaoMerge, 1, {{153}, {153}, {153}}},
    {kCtxSaoType, 1, {{200}, {185}, {160}}},
    {kCtxSplitCu, 3, {{139, 141, 157}, {107, 139, 126}, {107, 139, 126}}},
    {kCtxTransquantBypass, 1, {{154}, {154}, {154}}},
    {kCtxSkip, 3, {{154, 154, 154}, {197, 185, 201}, {197, 185, 201}}},
    {kCtxPredMode, 1, {{154}, {149}, {134}}},
    {kCtxPartMode, 4, {{184, 154, 154, 154}, {154, 139, 154, 154}, {154, 139, 154, 154}}},
    {kCtxPrevIntraLuma, 1, {{184}, {154}, {183}}},
    {kCtxChromaPred, 1, {{63}, {152}, {152}}},
    {kCtxRqtRootCbf, 1, {{154}, {79}, {79}}},
    {kCtxMergeFlag, 1, {{154}, {110}, {154}}},
    {kCtxMergeIdx, 1, {{154}, {122}, {137}}},
    {kCtxInterPredIdc, 5, {{154, 154, 154, 154, 154}, {95, 79, 63, 31, 31}, {95, 79, 63, 31, 31}}},
    {kCtxRefIdx, 2, {{154, 154}, {153, 153}, {153, 153}}},
    {kCtxMvpFlag, 1, {{154}, {168}, {168}}},
    {kCtxSplitTransform, 3, {{153, 138, 138}, {124, 138, 94}, {224, 167, 122}}},
    {kCtxCbfLuma, 2, {{111, 141}, {153, 111}, {153, 111}}},
    {kCtxCbfChroma, 4, {{94, 138, 182, 154}, {149, 107, 167, 154}, {149, 92, 167, 154}}},
    {kCtxMvdGreater0, 1, {{154}, {140}, {169}}},
    {kCtxMvdGreater1, 1, {{154}, {198}, {198}}},
    {kCtxCuQpDelta, 2, {{154, 154}, {154, 154}, {154, 154}}},
    {kCtxTransformSkip, 2, {{139, 139}, {139, 139}, {139, 139}}},
    {kCtxLastX,
     18,
     {{110, 110, 124, 125, 140, 153, 125, 127, 140, 109, 111, 143, 127, 111, 79, 108, 123, 63},
      {125, 110, 94, 110, 95, 79, 125, 111, 110, 78, 110, 111, 111, 95, 94, 108, 123, 108},
      {125, 110, 124, 110, 95, 94, 125, 111, 111, 79, 125, 126, 111, 111, 79, 108, 123, 93}}},
    {kCtxLastY,
     18,
     {{110, 110, 124, 125, 140, 153, 125, 127, 140, 109, 111, 143, 127, 111, 79, 108, 123, 63},
      {125, 110, 94, 110, 95, 79, 125, 111, 110, 78, 110, 111, 111, 95, 94, 108, 123, 108},
      {125, 110, 124, 110, 95, 94, 125, 111, 111, 79, 125, 126, 111, 111, 79, 108, 123, 93}}},
    {kCtxCodedSubBlock, 4, {{91, 171, 134, 141}, {121, 140, 61, 154}, {121, 140, 61, 154}}},
    {kCtxSigCoeff,
     42,
     {{111, 111, 125, 110, 110, 94,  124, 108, 124, 107, 125, 141, 179, 153,
       125, 107, 125, 141, 179, 153, 125, 107, 125, 141, 179, 153, 125, 140,
       139, 182, 182, 152, 136, 152, 136, 153, 136, 139, 111, 136, 139, 111},
      {155, 154, 139, 153, 139, 123, 123, 63,  153, 166, 183, 140, 136, 153,
       154, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154, 170,
       153, 123, 123, 107, 121, 107, 121, 167, 151, 183, 140, 151, 183, 140},
      {170, 154, 139, 153, 139, 123, 123, 63,  124, 166, 183, 140, 136, 153,
       154, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154, 170,
       153, 138, 138, 122, 121, 122, 121, 167, 151, 183, 140, 151, 183, 140}}},
    {kCtxGreater1,
     24,
     {{140, 92,  137, 138, 140, 152, 138, 139, 153, 74,  149, 92,
       139, 107, 122, 152, 140, 179, 166, 182, 140, 227, 122, 197},
      {154, 196, 196, 167, 154, 152, 167, 182, 182, 134, 149, 136,
       153, 121, 136, 137, 169, 194, 166, 167, 154, 167, 137, 182},
      {154, 196, 167, 167, 154, 152, 167, 182, 182, 134, 149, 136,
       153, 121, 136, 122, 169, 208, 166, 167, 154, 152, 167, 182}}},
    {kCtxGreater2,
     6,
     {{138, 153, 136, 167, 152, 152},
      {107, 167, 91, 122, 107, 167},
      {107, 167, 91, 107, 107, 167}}},
};

}  // namespace

const CabacTables kCabacTables = MakeTables();

// `initType` must be 0, 1 or 2, since it indexes the values directly. Every context is
// overwritten, so earlier adaptation is lost.
void InitContexts(ContextSet& contexts, int initType, int sliceQpY) {
  const int qp = Clip3(0, 51, sliceQpY);
  for (const InitRow& row : kInitRows) {
    for (int i = 0; i < row.count; ++i) {
      const int value = row.values[initType][i];
      // The high four bits give the slope over QP, the low four the offset. For 154, m = 0 and n =
      // 64, so the context starts at state 1, the least certain one, at every QP.
      const int m = (value >> 4) * 5 - 45;
      const int n = ((value & 15) << 3) - 16;
      // The shift rounds down for negative products: value 110 at QP 26 gives m = -15, n = 96 and
      // pre = -25 + 96 = 71, hence mps 1, stateIdx 7 and state 15. The clip keeps stateIdx at 62
      // or below.
      const int pre = Clip3(1, 126, ((m * qp) >> 4) + n);
      const int mps = pre <= 63 ? 0 : 1;
      const int stateIdx = mps ? pre - 64 : 63 - pre;
      contexts.state[row.first + i] = static_cast<uint8_t>(stateIdx << 1 | mps);
    }
  }
}

}  // namespace zorik::hevc
