// Progressive scans (T.81 G.1.2): each adds one band of coefficients, at one precision, to the
// component's store. The stores are transformed once the picture's scans are all in.
#include <algorithm>
#include <iterator>

#include "common/arithmetic.h"
#include "common/scan_tables.h"
#include "jpeg/context.h"

namespace zorik::jpeg {
namespace {

// (value x step) << al, wrapping as 32-bit registers do on hostile input.
int32_t Scaled32(int32_t value, int32_t step, int al) {
  return static_cast<int32_t>(static_cast<uint32_t>(WrappingMultiply(value, step)) << al);
}

// The same as the 16 bits of a stored coefficient.
int16_t Scaled(int32_t value, int32_t step, int al) {
  return static_cast<int16_t>(Scaled32(value, step, al));
}

// The store's block (bx, by), or null outside the store.
int16_t* StoredBlock(const CoefficientStore& store, int bx, int by, uint8_t** end) {
  if (bx >= store.blocksPerRow || by >= store.blockRows) return nullptr;
  const size_t index = static_cast<size_t>(by) * store.blocksPerRow + bx;
  *end = store.ends + index;
  return store.blocks + 64 * index;
}

class Restarts {
 public:
  explicit Restarts(uint32_t interval) : interval_(interval), left_(interval) {}

  // Counts one unit; true when a restart marker follows it.
  bool Count(bool last) {
    if (interval_ == 0 || --left_ != 0) return false;
    left_ = interval_;
    return !last;
  }

 private:
  uint32_t interval_, left_;
};

bool DecodeDcScan(JpegDecContext& context, const ScanHeader& scan, JpegBitReader& reader) {
  const FrameHeader& frame = context.frame;
  const bool interleaved = scan.count > 1;
  int32_t predictors[kMaxComponents];
  std::fill(std::begin(predictors), std::end(predictors), 1024);
  Restarts restarts(context.restartInterval);
  for (int r = 0; r < scan.mcuRows; ++r) {
    for (int c = 0; c < scan.mcusPerRow; ++c) {
      for (int j = 0; j < scan.count; ++j) {
        const ScanComponent& source = scan.components[j];
        const FrameComponent& component = frame.components[source.component];
        const int h = interleaved ? component.h : 1, v = interleaved ? component.v : 1;
        const int32_t step = context.quantisation[component.tq][0];
        for (int b = 0; b < h * v; ++b) {
          uint8_t* end = nullptr;
          int16_t* block =
              StoredBlock(context.stores[source.component], h * c + b % h, v * r + b / h, &end);
          if (!block) block = context.block;
          reader.Refill();
          if (scan.ah == 0) {
            const int size = JpegDec_DecodeHuffman(reader, context.dcTables[source.dcTable]);
            if (size < 0) return false;
            predictors[j] =
                WrappingAdd(predictors[j], Scaled32(reader.ReadExtended(size), step, scan.al));
            block[0] = static_cast<int16_t>(predictors[j]);
          } else if (JpegDec_GetBits(reader, 1)) {
            block[0] = static_cast<int16_t>(block[0] + Scaled(1, step, scan.al));
          }
          context.block[0] = 0;
        }
      }
      if (reader.Overrun()) return false;
      if (restarts.Count(r == scan.mcuRows - 1 && c == scan.mcusPerRow - 1)) {
        reader.Restart();
        std::fill(std::begin(predictors), std::end(predictors), 1024);
      }
    }
  }
  return true;
}

// The number of blocks that an EOBn symbol ends the band of, this one included (T.81 G.1.2.2).
ZORIK_ALWAYS_INLINE uint32_t EndOfBandRun(JpegBitReader& reader, int run) {
  return (1u << run) + (run > 0 ? JpegDec_GetBits(reader, run) : 0);
}

// A refinement bit for a coefficient that is already non-zero moves it away from zero.
ZORIK_ALWAYS_INLINE void Correct(JpegBitReader& reader, int16_t& coefficient, int16_t step) {
  reader.Refill();
  if (JpegDec_GetBits(reader, 1)) {
    coefficient = static_cast<int16_t>(coefficient >= 0 ? coefficient + step : coefficient - step);
  }
}

struct AcBand {
  const JpegHuffmanTable* table;
  int16_t steps[64];  // in zigzag order, times 2^al
  int ss, se, al;
};

// The first pass over one block's band.
bool DecodeAcFirst(JpegBitReader& reader, const AcBand& band, int16_t* block, uint8_t& end,
                   uint32_t& endOfBandRun, const uint16_t* quantisation) {
  if (endOfBandRun > 0) {
    --endOfBandRun;
    return true;
  }
  for (int p = band.ss; p <= band.se;) {
    reader.Refill();
    const int symbol = JpegDec_DecodeHuffman(reader, *band.table);
    if (symbol < 0) return false;
    const int run = symbol >> 4, size = symbol & 15;
    if (size != 0) {
      p += run;
      if (p > band.se) return false;
      const int32_t value = reader.ReadExtended(size);
      block[kZigzagScan8x8[p]] = Scaled(value, quantisation[kZigzagScan8x8[p]], band.al);
      end = static_cast<uint8_t>(std::max<int>(end, p));
      ++p;
    } else if (run < 15) {
      endOfBandRun = EndOfBandRun(reader, run) - 1;  // this block and the next ones
      break;
    } else {
      if (p + 15 >= band.se) return false;
      p += 16;
    }
  }
  return true;
}

// A refinement pass: one more bit for every non-zero coefficient of the band, and new
// coefficients of magnitude 1 << al.
bool JpegDec_RefineAcBlock(JpegBitReader& reader, const AcBand& band, int16_t* block, uint8_t& end,
                           uint32_t& endOfBandRun) {
  int p = band.ss;
  if (endOfBandRun == 0) {
    for (; p <= band.se; ++p) {
      reader.Refill();
      const int symbol = JpegDec_DecodeHuffman(reader, *band.table);
      if (symbol < 0) return false;
      int run = symbol >> 4;
      const int size = symbol & 15;
      const bool positive = size != 0 && JpegDec_GetBits(reader, 1) != 0;
      if (size == 0 && run < 15) {
        endOfBandRun = EndOfBandRun(reader, run);
        break;
      }
      // Pass `run` zero coefficients, correcting the non-zero ones on the way, and stop at the
      // next zero one.
      for (; p <= band.se; ++p) {
        int16_t& coefficient = block[kZigzagScan8x8[p]];
        if (coefficient != 0) {
          Correct(reader, coefficient, band.steps[p]);
        } else if (run-- == 0) {
          break;
        }
      }
      if (p > band.se) return false;
      if (size != 0) {
        block[kZigzagScan8x8[p]] = positive ? band.steps[p] : static_cast<int16_t>(-band.steps[p]);
        end = static_cast<uint8_t>(std::max<int>(end, p));
      }
    }
    if (endOfBandRun == 0) return true;
  }
  // The rest of the band lies in an end-of-band run: only corrections.
  const int last = std::min<int>(end, band.se);
  for (; p <= last; ++p) {
    int16_t& coefficient = block[kZigzagScan8x8[p]];
    if (coefficient != 0) Correct(reader, coefficient, band.steps[p]);
  }
  --endOfBandRun;
  return true;
}

bool JpegDec_DecodeProgressiveAc(JpegDecContext& context, const ScanHeader& scan,
                                 JpegBitReader& reader) {
  const ScanComponent& source = scan.components[0];
  const FrameComponent& component = context.frame.components[source.component];
  const CoefficientStore& store = context.stores[source.component];
  const uint16_t* quantisation = context.quantisation[component.tq];
  AcBand band{&context.acTables[source.acTable], {}, scan.ss, scan.se, scan.al};
  for (int p = 0; p < 64; ++p) band.steps[p] = Scaled(1, quantisation[kZigzagScan8x8[p]], scan.al);
  uint32_t endOfBandRun = 0;
  Restarts restarts(context.restartInterval);
  for (int by = 0; by < scan.mcuRows; ++by) {
    for (int bx = 0; bx < scan.mcusPerRow; ++bx) {
      uint8_t scratchEnd = 0;
      uint8_t* end = &scratchEnd;
      int16_t* block = StoredBlock(store, bx, by, &end);
      if (!block) block = context.block;
      const bool decoded =
          scan.ah == 0 ? DecodeAcFirst(reader, band, block, *end, endOfBandRun, quantisation)
                       : JpegDec_RefineAcBlock(reader, band, block, *end, endOfBandRun);
      if (block == context.block) std::fill(block, block + 64, int16_t{0});
      if (!decoded || reader.Overrun()) return false;
      if (restarts.Count(by == scan.mcuRows - 1 && bx == scan.mcusPerRow - 1)) {
        reader.Restart();
        endOfBandRun = 0;
      }
    }
  }
  return true;
}

}  // namespace

bool DecodeProgressiveScan(JpegDecContext& context, const ScanHeader& scan, JpegBitReader& reader) {
  return scan.ss == 0 ? DecodeDcScan(context, scan, reader)
                      : JpegDec_DecodeProgressiveAc(context, scan, reader);
}

void ClearCoefficientStores(JpegDecContext& context) {
  for (const CoefficientStore& store : context.stores) {
    const size_t blocks = static_cast<size_t>(store.blocksPerRow) * store.blockRows;
    std::fill(store.blocks, store.blocks + 64 * blocks, int16_t{0});
    std::fill(store.ends, store.ends + blocks, uint8_t{0});
  }
}

void TransformCoefficientStores(JpegDecContext& context) {
  const int count = std::min(context.frame.componentCount, kMaxDecodedComponents);
  for (int k = 0; k < count; ++k) {
    const CoefficientStore& store = context.stores[k];
    for (int by = 0; by < store.blockRows; ++by) {
      for (int bx = 0; bx < store.blocksPerRow; ++bx) {
        int16_t* block = store.blocks + 64 * (static_cast<size_t>(by) * store.blocksPerRow + bx);
        PlaceBlock(context, k, bx, by, block);
      }
    }
  }
}

}  // namespace zorik::jpeg
