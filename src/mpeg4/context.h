// The state of one MPEG-4 core and the calls between its stages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bit_reader.h"
#include "common/codec.h"
#include "mpeg4/kernels.h"

namespace zorik::mpeg4 {

enum class VopType : uint8_t { kI, kP, kB, kS };

// mb_type as the macroblock records keep it.
enum MbType : uint8_t {
  kMbInter = 0,
  kMbInterQ = 1,
  kMbInter4V = 2,
  kMbIntra = 3,
  kMbIntraQ = 4,
  kMbNotCoded = 16,
};

constexpr bool IsIntra(uint8_t type) { return type == kMbIntra || type == kMbIntraQ; }

struct Mpeg4MbInfo {
  uint8_t type;
  uint8_t quant;
  uint8_t cbp;  // bit 5 block 0 ... bit 0 block 5
  uint8_t fieldDct;
};

struct MotionVector {
  int16_t x, y;
  bool operator==(const MotionVector&) const = default;
};

// Blocks 0-3 in raster order. A one-vector macroblock holds its vector four times, a field
// macroblock its top-field vector in 0 and 1 and the bottom one in 2 and 3, vertically in frame
// units.
struct MbVectors {
  MotionVector block[4];
};

// A field-predicted macroblock of the last P-VOP, with its field selects.
enum FieldPrediction : uint8_t {
  kFieldPredicted = 1,
  kTopFromBottom = 2,
  kBottomFromBottom = 4,
};

// Plane pointers at the picture origin, inside a replicated border.
struct Frame {
  uint8_t* plane[3];
};

inline constexpr int kLumaBorder = 16;
inline constexpr int kChromaBorder = 8;

struct Geometry {
  int width, height;            // as created
  int codedWidth, codedHeight;  // rounded up to whole macroblocks
  int mbWidth, mbHeight, mbCount;
  int macroblockNumberBits;  // bit length of mbCount - 1
  ptrdiff_t lumaStride;      // chroma: half of it
};

struct VolHeader {
  bool accepted;
  uint32_t timeResolution;
  int timeIncrementBits;
  int quantPrecision;
  bool mpegQuantisation;
  bool quarterSample;
  bool interlaced;
  uint8_t intraMatrix[64];  // raster order
  uint8_t interMatrix[64];
};

struct VopHeader {
  VopType type;
  int quant;
  int rounding;
  int fcodeForward;
  int fcodeBackward;
  int intraDcThreshold;
  bool alternateScan;
  bool topFieldFirst;
};

struct VopTimes {
  uint64_t vopTime;
  uint64_t timeBaseSeconds;
  uint64_t prevTimeBaseSeconds;
  uint64_t lastRefTime;
  int32_t trd;  // ticks between the references
  int32_t trb;  // ticks from the older reference to the B-VOP
};

struct HiddenData {
  bool enable;
  uint8_t* buffer;
  uint32_t capacity;   // mbCount / 4
  uint32_t total;      // bytes to collect, 0 when stopped
  uint32_t collected;  // whole bytes
  int bitPos;
  uint8_t partial;
};

// The DC/AC prediction record of one block: the reconstructed DC, then the quantised first row
// and first column after prediction.
struct DcAcRecord {
  int16_t dc;
  int16_t row[7];
  int16_t column[7];
};

// Where the current video packet starts and with which quantiser.
struct Packet {
  int start;
  int quant;
};

struct Mpeg4DecContext {
  Geometry size;
  Mpeg4KernelTable kernels;
  VolHeader vol;
  VopHeader vop;
  VopTimes times;
  HiddenData hidden;
  BitReader bits;  // the start-code unit being parsed

  Frame current, refNewest, refOlder;
  uint8_t* edge;     // a block fetched with clamped coordinates, 18 luma rows
  uint8_t* scratch;  // the first pass of two-dimensional quarter-sample filters, 18 luma rows

  Mpeg4MbInfo* mbInfoCurrent;
  Mpeg4MbInfo* mbInfoReference;
  MbVectors* mvCurrent;
  MbVectors* mvReference;
  uint8_t* fieldPrediction;  // FieldPrediction flags of the last P-VOP
  DcAcRecord (*dcAc[2])[6];  // by macroblock row parity, then column
  int16_t* coef;             // six blocks, zero between macroblocks
};

// Headers (headers.cpp).
CodecResult Mpeg4Dec_ParseVisualObject(Mpeg4DecContext& ctx);
CodecResult Mpeg4Dec_ParseVol(Mpeg4DecContext& ctx);
CodecResult Mpeg4Dec_ParseVop(Mpeg4DecContext& ctx);

// Video packets (video_packet.cpp): the first macroblock of a packet that starts here, or 0.
int Mpeg4Dec_ParseVideoPacketHeader(Mpeg4DecContext& ctx, Packet& packet);

// Picture decoders (i_vop.cpp, p_vop.cpp, b_vop.cpp).
CodecResult Mpeg4Dec_DecodeIVop(Mpeg4DecContext& ctx);
CodecResult Mpeg4Dec_DecodePVop(Mpeg4DecContext& ctx);
CodecResult Mpeg4Dec_DecodeBVop(Mpeg4DecContext& ctx);

// The blocks of an intra macroblock whose header has been read.
void DecodeIntraBlocks(Mpeg4DecContext& ctx, const Mpeg4MbInfo& info, int mbX, int mbY, bool acPred,
                       const Packet& packet, bool collectHidden);

// cbpy (Table B-8); an inter macroblock's is complemented.
int Mpeg4Dec_ReadCbpy(BitReader& bits, bool intra);

// Inter residual (residual.cpp): reads the coded blocks and adds them to the prediction.
void DecodeInterResidual(Mpeg4DecContext& ctx, const Mpeg4MbInfo& info, int mbX, int mbY);

// Motion vectors (motion_vectors.cpp).
MotionVector Mpeg4Dec_ReadMotionDelta(BitReader& bits, int fcode);
int16_t WrapVector(int value, int fcode);
// The predictor of block 0-3 of a P-VOP macroblock; block 0 serves one-vector macroblocks too.
MotionVector Mpeg4Dec_PredictMotionVector(const Mpeg4DecContext& ctx, int mbX, int mbY, int block,
                                          const Packet& packet);

// Motion compensation (prediction.cpp).
enum class MbShape { kOneVector, kFourVectors, kField };

struct MbMotion {
  MbShape shape;
  MbVectors vectors;
  uint8_t fieldSelect[2];  // the reference field of the top and the bottom field
};

// Predicts the macroblock from `ref` into ctx.current, or averages the prediction into what is
// there: a B-VOP's second direction.
template <Store kStore>
void PredictMacroblock(Mpeg4DecContext& ctx, const Frame& ref, const MbMotion& motion, int mbX,
                       int mbY, int rounding);

using MacroblockPrediction = void (*)(Mpeg4DecContext& ctx, const Frame& ref,
                                      const MbMotion& motion, int mbX, int mbY, int rounding);
inline constexpr MacroblockPrediction Mpeg4Dec_McMacroblockP = PredictMacroblock<Store::kPut>;

// Replicates the borders of `frame` (decoder.cpp).
void Mpeg4Dec_PadReference(const Mpeg4DecContext& ctx, const Frame& frame);

constexpr int DcScalerLuma(int q) {
  return q < 5 ? 8 : q < 9 ? 2 * q : q < 25 ? q + 8 : 2 * q - 16;
}
constexpr int DcScalerChroma(int q) { return q < 5 ? 8 : q < 25 ? (q + 13) / 2 : q - 6; }

}  // namespace zorik::mpeg4
