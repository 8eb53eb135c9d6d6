// The JPEG core's state and the stages that share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bit_reader.h"
#include "common/codec.h"
#include "jpeg/decoder.h"
#include "jpeg/huffman.h"
#include "jpeg/kernels.h"

namespace zorik::jpeg {

// The accepted sampling layouts, named by their normalised JpegSamplingCode.
inline constexpr uint32_t kCodeGrey = 0x11000000;
inline constexpr uint32_t kCode444 = 0x11111100;
inline constexpr uint32_t kCode422 = 0x21111100;
inline constexpr uint32_t kCode440 = 0x12111100;
inline constexpr uint32_t kCode420 = 0x22111100;
inline constexpr uint32_t kCodeMixed = 0x22122100;         // Cb 1x2, Cr 2x1
inline constexpr uint32_t kCodeMixedSwapped = 0x22211200;  // Cb 2x1, Cr 1x2

struct Layout {
  uint32_t code;
  int mcuWidth, mcuHeight;  // in luma samples
  int planeAlignment;  // sides that are multiples of it decode straight into the caller's planes
};

// The layout of a normalised code, or null when it is not accepted.
const Layout* FindLayout(uint32_t code);

// The factor nibbles of component 0 to 2 in a code: horizontal, then vertical.
constexpr int CodeFactor(uint32_t code, int component, bool vertical) {
  return code >> (28 - 8 * component - 4 * vertical) & 15;
}

inline constexpr int kMaxComponents = 4;
inline constexpr int kMaxDecodedComponents = 3;
inline constexpr size_t kHiddenDataCapacity = 1'000'000;

// The markers of T.81 Table B.1 that the core acts on.
enum Marker : int {
  kSof0 = 0xC0,
  kSof1 = 0xC1,
  kSof2 = 0xC2,
  kSof3 = 0xC3,
  kDht = 0xC4,
  kSof15 = 0xCF,
  kJpg = 0xC8,
  kDac = 0xCC,
  kSoi = 0xD8,
  kEoi = 0xD9,
  kSos = 0xDA,
  kDqt = 0xDB,
  kDri = 0xDD,
  kApp0 = 0xE0,
  kApp14 = 0xEE,
  kApp15 = 0xEF,
  kJpg8 = 0xF8,
  kCom = 0xFE,
};

// The next marker at or after `position`, which moves past it; -1, with `position` at the end,
// when there is none. A 0xFF followed by anything but 0xC0 to 0xFE is passed over.
int JpegDec_FindMarker(const uint8_t* data, size_t size, size_t& position);

struct FrameComponent {
  int id;
  int h, v;  // as coded, 1 or 2 in an accepted frame
  int tq;
  int halveH, halveV;           // 1 where the component keeps the luma resolution
  int blocksPerRow, blockRows;  // of a scan of this component alone
  bool scanned;                 // by a scan of this picture
};

struct FrameHeader {
  bool progressive;
  int width, height;  // X and Y
  int componentCount;
  FrameComponent components[kMaxComponents];
  uint32_t samplingCode;  // normalised
  int hMax, vMax;
  int mcusPerRow, mcuRows;
};

// Reads SOF0 to SOF2 from its length field on (T.81 B.2.2). Checks what every frame must meet:
// CODEC_E_DAMAGED for a cut or malformed header or a zero size or factor, CODEC_E_UNSUPPORTED for
// other than 8-bit samples, more than four components or a layout that is not accepted.
CodecResult JpegDec_ParseSofInfo(BitReader& bits, FrameHeader& frame);

struct ScanComponent {
  int component;  // index into the frame's components
  int dcTable, acTable;
};

struct ScanHeader {
  int count;
  ScanComponent components[kMaxComponents];
  int ss, se, ah, al;
  int mcusPerRow, mcuRows;  // blocks of the component when count is 1
};

// Where the scans write one component.
struct DecodingPlane {
  uint8_t* data;
  int stride;
  int width, height;  // 0 for a component without a plane
};

// A progressive component's coefficients: 64 dequantised values a block in natural order, blocks
// row by row, and for each block the highest zigzag position that may hold a non-zero value.
struct CoefficientStore {
  int16_t* blocks;
  uint8_t* ends;
  int blocksPerRow, blockRows;
};

struct HiddenData {
  bool enabled;
  bool overflow;
  uint32_t count;  // bytes of the current picture
  uint8_t* buffer;
};

struct JpegDecContext {
  // Fixed at create.
  int width, height;  // rounded down to even by every decode
  int alignedWidth, alignedHeight;
  JpegStreamParams created;
  const Layout* layout;
  bool internalFrame;
  uint8_t* internalPlanes[kMaxDecodedComponents];
  CoefficientStore stores[kMaxDecodedComponents];
  bool hasStores;
  JpegKernelTable kernels;

  // Carried from picture to picture.
  uint16_t quantisation[4][64];  // natural order
  JpegHuffmanTable dcTables[4], acTables[4];
  uint32_t restartInterval;

  // The current picture.
  DecodingPlane planes[kMaxDecodedComponents];
  FrameHeader frame;
  bool frameSeen, scanDecoded;
  HiddenData hidden;
  alignas(16) int16_t block[64];  // all zeros between blocks
};

// Decodes one picture's markers, tables, frame and scans.
CodecResult JpegDec_DecodeImage(JpegDecContext& context, const uint8_t* data, size_t size);

// The entropy-coded data of a scan; false for damaged data.
bool DecodeSequentialScan(JpegDecContext& context, const ScanHeader& scan, JpegBitReader& reader);
bool DecodeProgressiveScan(JpegDecContext& context, const ScanHeader& scan, JpegBitReader& reader);

// Clears the coefficient stores for a new progressive frame.
void ClearCoefficientStores(JpegDecContext& context);

// Transforms every stored block into the decoding planes.
void TransformCoefficientStores(JpegDecContext& context);

// Transforms `coefficients`, block (bx, by) of frame component `component` counted at its own
// sampling resolution, to its place in the 4:2:0 planes, halved where the layout needs it. A block
// outside the planes is only cleared.
ZORIK_ALWAYS_INLINE void PlaceBlock(const JpegDecContext& context, int component, int bx, int by,
                                    int16_t* coefficients) {
  const FrameComponent& c = context.frame.components[component];
  const DecodingPlane& plane = context.planes[component];
  if ((8 * bx) >> c.halveH >= plane.width || (8 * by) >> c.halveV >= plane.height) {
    for (int i = 0; i < 64; ++i) coefficients[i] = 0;
    return;
  }
  uint8_t* dst = plane.data + static_cast<ptrdiff_t>(8 * (by >> c.halveV)) * plane.stride +
                 8 * (bx >> c.halveH);
  context.kernels.idctStore[HalvingIndex(c.halveH, c.halveV)](dst, plane.stride, coefficients,
                                                              bx & c.halveH, by & c.halveV);
}

}  // namespace zorik::jpeg
