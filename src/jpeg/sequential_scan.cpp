// Baseline and extended sequential scans (T.81 F.2.2), and the data hidden in 4:2:0 pictures.
#include <bit>

#include "common/arithmetic.h"
#include "common/scan_tables.h"
#include "jpeg/context.h"

namespace zorik::jpeg {
namespace {

// What one scan component needs for its blocks.
struct BlockDecoder {
  const JpegHuffmanTable* dc;
  const JpegHuffmanTable* ac;
  int32_t quantisation[64];  // in zigzag order
  int32_t predictor;
  int component;
  int h, v;
};

// Decodes one block into `block`, which is all zeros, dequantising as it goes. With kCollect,
// `lsbs` receives the least significant bits of the values at zigzag positions 1 to 8, in bits 0
// to 7.
template <bool kCollect>
ZORIK_ALWAYS_INLINE bool DecodeBlock(JpegBitReader& reader, BlockDecoder& decoder, int16_t* block,
                                     uint32_t& lsbs) {
  reader.Refill();
  const int dcSize = JpegDec_DecodeHuffman(reader, *decoder.dc);
  if (dcSize < 0) return false;
  const int32_t difference = reader.ReadExtended(dcSize);
  decoder.predictor =
      WrappingAdd(decoder.predictor, WrappingMultiply(decoder.quantisation[0], difference));
  block[0] = static_cast<int16_t>(decoder.predictor);
  // At most 15 bits of value times an 8-bit step: no overflow.
  const auto put = [&](int k, int32_t value) {
    if constexpr (kCollect) {
      if (k <= 8) lsbs |= static_cast<uint32_t>(value & 1) << (k - 1);
    }
    block[kZigzagScan8x8[k]] = static_cast<int16_t>(value * decoder.quantisation[k]);
  };
  for (int k = 1; k < 64;) {
    reader.Refill();
    // Most coefficients come whole from one look-up.
    if (const int32_t entry =
            decoder.ac->coefficient[JpegDec_ShowBits(reader, JpegHuffmanTable::kLookBits)];
        entry != 0) {
      JpegDec_SkipBits(reader, entry & 0xFF);
      k += entry >> 8 & 0xFF;
      if (k > 63) return false;
      put(k++, entry >> 16);
      continue;
    }
    const int symbol = JpegDec_DecodeHuffman(reader, *decoder.ac);
    if (symbol < 0) return false;
    const int run = symbol >> 4, size = symbol & 15;
    if (size == 0) {
      if (run == 0) break;  // EOB
      k += run + 1;         // ZRL, and the runs that only skip
      if (k > 64) return false;
      continue;
    }
    k += run;
    if (k > 63) return false;
    put(k++, reader.ReadExtended(size));
  }
  return true;
}

// Entries 0 to 14 of the MCU's bits (the first block's positions 1 to 8, the second's 1 to 7) give
// the low nibble, entries 16 to 30 the high one: each the XOR of the numbers of its set entries,
// counted from 1, which is the syndrome of a Hamming(15,11) code.
uint8_t JpegDec_HiddenDataByte(uint32_t bits) {
  int low = 0, high = 0;
  for (uint32_t set = bits & 0x7FFF; set != 0; set &= set - 1) low ^= std::countr_zero(set) + 1;
  for (uint32_t set = bits >> 16 & 0x7FFF; set != 0; set &= set - 1) {
    high ^= std::countr_zero(set) + 1;
  }
  return static_cast<uint8_t>(low | high << 4);
}

void StoreHiddenDataByte(HiddenData& hidden, uint32_t bits) {
  if (hidden.count >= kHiddenDataCapacity) {
    hidden.count = kHiddenDataCapacity - 1;
    hidden.overflow = true;
  }
  hidden.buffer[hidden.count++] = JpegDec_HiddenDataByte(bits);
}

// The decoders of the scan's components, in scan order, each with its quantisation in zigzag
// order. A component alone in its scan has blocks of one.
ZORIK_ALWAYS_INLINE void PrepareDecoders(const JpegDecContext& context, const ScanHeader& scan,
                                         BlockDecoder (&decoders)[kMaxComponents]) {
  const bool interleaved = scan.count > 1;
  for (int j = 0; j < scan.count; ++j) {
    const ScanComponent& source = scan.components[j];
    const FrameComponent& component = context.frame.components[source.component];
    BlockDecoder& decoder = decoders[j];
    decoder.dc = &context.dcTables[source.dcTable];
    decoder.ac = &context.acTables[source.acTable];
    const uint16_t* table = context.quantisation[component.tq];
    for (int k = 0; k < 64; ++k)
      decoder.quantisation[k] = static_cast<int16_t>(table[kZigzagScan8x8[k]]);
    decoder.predictor = 1024;
    decoder.component = source.component;
    decoder.h = interleaved ? component.h : 1;
    decoder.v = interleaved ? component.v : 1;
  }
}

// Block (bx, by) of `component`, transformed into its plane; a 4:2:0 block wholly outside the
// plane is dropped.
template <bool k420>
ZORIK_ALWAYS_INLINE void StoreBlock(const JpegDecContext& context, int component, int bx, int by,
                                    int16_t* block) {
  if constexpr (k420) {
    const DecodingPlane& plane = context.planes[component];
    if (8 * bx < plane.width && 8 * by < plane.height) {
      context.kernels.idctStore420(
          plane.data + static_cast<ptrdiff_t>(8 * by) * plane.stride + 8 * bx, plane.stride, block,
          0, 0);
    } else {
      for (int i = 0; i < 64; ++i) block[i] = 0;
    }
  } else {
    PlaceBlock(context, component, bx, by, block);
  }
}

// k420: every component is stored unhalved and, when collection is on, the first four blocks of
// each MCU carry a hidden byte.
template <bool k420, bool kRestart>
bool DecodeSequential(JpegDecContext& context, const ScanHeader& scan, JpegBitReader& reader) {
  BlockDecoder decoders[kMaxComponents];
  PrepareDecoders(context, scan, decoders);
  const bool collect = k420 && context.hidden.enabled;
  const uint32_t interval = context.restartInterval;
  uint32_t restartsLeft = interval;
  int16_t* block = context.block;
  for (int r = 0; r < scan.mcuRows; ++r) {
    for (int c = 0; c < scan.mcusPerRow; ++c) {
      uint32_t hiddenBits = 0;
      int blockNumber = 0;
      for (int j = 0; j < scan.count; ++j) {
        BlockDecoder& decoder = decoders[j];
        for (int b = 0; b < decoder.h * decoder.v; ++b) {
          uint32_t lsbs = 0;
          const bool decoded = collect ? DecodeBlock<true>(reader, decoder, block, lsbs)
                                       : DecodeBlock<false>(reader, decoder, block, lsbs);
          if (!decoded) return false;
          if (blockNumber < 4) hiddenBits |= lsbs << (8 * blockNumber++);
          StoreBlock<k420>(context, decoder.component, decoder.h * c + b % decoder.h,
                           decoder.v * r + b / decoder.h, block);
        }
      }
      if (collect && !kRestart) StoreHiddenDataByte(context.hidden, hiddenBits);
      if (reader.Overrun()) return false;
      if (collect && kRestart) StoreHiddenDataByte(context.hidden, hiddenBits);
      if (kRestart && --restartsLeft == 0) {
        // No marker need follow the last MCU.
        if (r == scan.mcuRows - 1 && c == scan.mcusPerRow - 1) break;
        reader.Restart();
        for (int j = 0; j < scan.count; ++j) decoders[j].predictor = 1024;
        restartsLeft = interval;
      }
    }
  }
  return true;
}

using SequentialScanDecoder = bool (*)(JpegDecContext&, const ScanHeader&, JpegBitReader&);
inline constexpr SequentialScanDecoder JpegDec_DecodeSequential = DecodeSequential<false, false>;
inline constexpr SequentialScanDecoder JpegDec_DecodeSequentialRestart =
    DecodeSequential<false, true>;
inline constexpr SequentialScanDecoder JpegDec_DecodeSequential420 = DecodeSequential<true, false>;
inline constexpr SequentialScanDecoder JpegDec_DecodeSequential420Restart =
    DecodeSequential<true, true>;

}  // namespace

bool DecodeSequentialScan(JpegDecContext& context, const ScanHeader& scan, JpegBitReader& reader) {
  const bool restarts = context.restartInterval != 0;
  if (context.frame.samplingCode == kCode420) {
    return restarts ? JpegDec_DecodeSequential420Restart(context, scan, reader)
                    : JpegDec_DecodeSequential420(context, scan, reader);
  }
  return restarts ? JpegDec_DecodeSequentialRestart(context, scan, reader)
                  : JpegDec_DecodeSequential(context, scan, reader);
}

}  // namespace zorik::jpeg
