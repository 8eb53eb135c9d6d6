// The marker layer of one picture (T.81 Annex B): tables, frame header and scan headers.
#include <algorithm>
#include <cstring>

#include "common/arithmetic.h"
#include "common/scan_tables.h"
#include "jpeg/context.h"

namespace zorik::jpeg {
namespace {

// The bytes of a marker segment behind its length field.
struct Segment {
  const uint8_t* data;
  size_t size;
};

// The segment whose length field is at `position`; false when it is cut by the end of the data.
bool TakeSegment(const uint8_t* data, size_t size, size_t position, Segment& segment) {
  if (size - position < 2) return false;
  const size_t length = LoadBigEndian16(data + position);
  if (length < 2 || length > size - position) return false;
  segment = {data + position + 2, length - 2};
  return true;
}

// DHT, T.81 B.2.4.2. Every table is checked whole before it replaces the one it redefines.
CodecResult ReadHuffmanTables(JpegDecContext& context, const Segment& segment) {
  BitReader bits(segment.data, segment.size);
  while (bits.BitsLeft() > 0) {
    if (bits.BitsLeft() < 17 * 8) return CODEC_E_DAMAGED;
    const uint32_t tableClass = bits.Read(4);
    const uint32_t destination = bits.Read(4);
    if (tableClass >= 2 || destination >= 4) return CODEC_E_DAMAGED;
    uint8_t counts[16];
    int total = 0;
    for (uint8_t& count : counts) total += count = static_cast<uint8_t>(bits.Read(8));
    if (total > 256 || total * 8 > bits.BitsLeft()) return CODEC_E_DAMAGED;
    uint8_t symbols[256];
    for (int i = 0; i < total; ++i) symbols[i] = static_cast<uint8_t>(bits.Read(8));
    JpegHuffmanTable& table =
        tableClass == 0 ? context.dcTables[destination] : context.acTables[destination];
    if (!JpegDec_BuildHuffmanTables(counts, symbols, tableClass == 0, table)) {
      return CODEC_E_DAMAGED;
    }
  }
  return CODEC_OK;
}

// DQT, T.81 B.2.4.1: 8-bit tables only. Values arrive in zigzag order.
CodecResult ReadQuantisationTables(JpegDecContext& context, const Segment& segment) {
  BitReader bits(segment.data, segment.size);
  while (bits.BitsLeft() >= 65 * 8) {
    const uint32_t precision = bits.Read(4);
    const uint32_t destination = bits.Read(4);
    if (precision != 0 || destination >= 4) return CODEC_E_DAMAGED;
    for (const uint8_t index : kZigzagScan8x8) {
      context.quantisation[destination][index] = static_cast<uint16_t>(bits.Read(8));
    }
  }
  return CODEC_OK;
}

// Adobe's APP14 segment names the colour transform; only YCbCr (1) is decoded.
CodecResult ReadApplicationSegment(int marker, const Segment& segment) {
  if (segment.size < 3) return CODEC_E_DAMAGED;
  constexpr size_t kTransformOffset = 11;  // "Adobe", version, two flag words
  if (marker == kApp14 && segment.size >= 5 && std::memcmp(segment.data, "Adobe", 5) == 0) {
    if (segment.size <= kTransformOffset) return CODEC_E_DAMAGED;
    if (segment.data[kTransformOffset] != 1) return CODEC_E_UNSUPPORTED;
  }
  return CODEC_OK;
}

CodecResult JpegDec_ParseSof(JpegDecContext& context, const Segment& segment, bool progressive) {
  BitReader bits(segment.data - 2, segment.size + 2);
  FrameHeader frame;
  if (const CodecResult result = JpegDec_ParseSofInfo(bits, frame); result != CODEC_OK)
    return result;
  if (frame.componentCount > kMaxDecodedComponents) return CODEC_E_UNSUPPORTED;
  // The core is laid out for the layout and size it was created with.
  const JpegStreamParams& created = context.created;
  if (frame.samplingCode != static_cast<uint32_t>(created.samplingCode) ||
      static_cast<uint32_t>(frame.componentCount) != created.componentCount ||
      (progressive && !context.hasStores)) {
    return CODEC_E_PARAM;
  }
  if (AlignUp(frame.width, context.layout->mcuWidth) != context.alignedWidth ||
      AlignUp(frame.height, context.layout->mcuHeight) != context.alignedHeight) {
    return CODEC_E_PARAM;
  }
  frame.progressive = progressive;
  context.frame = frame;
  if (frame.samplingCode == kCodeGrey && !context.internalFrame) {
    // The caller's chroma planes, of the picture's size.
    const size_t chroma = static_cast<size_t>(context.width / 2) * (context.height / 2);
    std::memset(context.planes[1].data, 128, chroma);
    std::memset(context.planes[2].data, 128, chroma);
  }
  if (progressive) ClearCoefficientStores(context);
  context.frameSeen = true;
  return CODEC_OK;
}

// The scan header of an SOS segment, T.81 B.2.3, with the checks that the frame and the tables
// defined so far allow.
bool ParseScanHeader(const JpegDecContext& context, const Segment& segment, ScanHeader& scan) {
  BitReader bits(segment.data, segment.size);
  const FrameHeader& frame = context.frame;
  scan = {};
  scan.count = static_cast<int>(bits.Read(8));
  if (scan.count == 0 || scan.count > kMaxComponents ||
      segment.size != 2 * static_cast<size_t>(scan.count) + 4) {
    return false;
  }
  for (int j = 0; j < scan.count; ++j) {
    ScanComponent& component = scan.components[j];
    const int id = static_cast<int>(bits.Read(8));
    component.component = -1;
    for (int k = 0; k < frame.componentCount; ++k) {
      if (frame.components[k].id == id) component.component = k;
    }
    component.dcTable = static_cast<int>(bits.Read(4));
    component.acTable = static_cast<int>(bits.Read(4));
    if (component.component < 0 || component.dcTable >= 4 || component.acTable >= 4) {
      return false;
    }
  }
  scan.ss = static_cast<int>(bits.Read(8));
  scan.se = static_cast<int>(bits.Read(8));
  scan.ah = static_cast<int>(bits.Read(4));
  scan.al = static_cast<int>(bits.Read(4));

  // The tables that the scan's data really uses must be defined.
  const bool usesDc = !frame.progressive || (scan.ss == 0 && scan.ah == 0);
  const bool usesAc = !frame.progressive || scan.ss > 0;
  if (frame.progressive) {
    if (scan.ss > scan.se || scan.se > 63 || scan.al > 13) return false;
    if (scan.ss > 0 && scan.count > 1) return false;
  }
  for (int j = 0; j < scan.count; ++j) {
    const ScanComponent& component = scan.components[j];
    if (usesDc && !context.dcTables[component.dcTable].present) return false;
    if (usesAc && !context.acTables[component.acTable].present) return false;
  }

  if (scan.count > 1) {
    scan.mcusPerRow = frame.mcusPerRow;
    scan.mcuRows = frame.mcuRows;
  } else {
    const FrameComponent& component = frame.components[scan.components[0].component];
    scan.mcusPerRow = component.blocksPerRow;
    scan.mcuRows = component.blockRows;
  }
  return true;
}

// SOS, then the scan's entropy-coded data. `position` moves to where the marker search goes on.
CodecResult JpegDec_DecodeScan(JpegDecContext& context, const uint8_t* data, size_t size,
                               size_t& position) {
  Segment segment;
  ScanHeader scan;
  if (!TakeSegment(data, size, position, segment) || !ParseScanHeader(context, segment, scan)) {
    return CODEC_E_DAMAGED;
  }
  JpegBitReader reader(segment.data + segment.size, data + size);
  const bool decoded = context.frame.progressive ? DecodeProgressiveScan(context, scan, reader)
                                                 : DecodeSequentialScan(context, scan, reader);
  if (!decoded) return CODEC_E_DAMAGED;
  for (int j = 0; j < scan.count; ++j) {
    context.frame.components[scan.components[j].component].scanned = true;
  }
  context.scanDecoded = true;
  position = static_cast<size_t>(reader.Resume() - data);
  return CODEC_OK;
}

// Handles the marker whose segment starts at `position`, and moves `position` past what it read.
CodecResult ReadMarker(JpegDecContext& context, int marker, const uint8_t* data, size_t size,
                       size_t& position, bool& ended) {
  Segment segment;
  switch (marker) {
    case kSof0:
    case kSof1:
    case kSof2:
      if (!TakeSegment(data, size, position, segment)) return CODEC_E_DAMAGED;
      position += segment.size + 2;
      return JpegDec_ParseSof(context, segment, marker == kSof2);
    case kDht:
      if (!TakeSegment(data, size, position, segment)) return CODEC_E_DAMAGED;
      position += segment.size + 2;
      return ReadHuffmanTables(context, segment);
    case kDqt:
      if (!TakeSegment(data, size, position, segment)) return CODEC_E_DAMAGED;
      position += segment.size + 2;
      return ReadQuantisationTables(context, segment);
    case kDri:
      if (!TakeSegment(data, size, position, segment)) return CODEC_E_DAMAGED;
      position += segment.size + 2;
      if (segment.size == 2) context.restartInterval = LoadBigEndian16(segment.data);
      return CODEC_OK;
    case kCom:
      position = TakeSegment(data, size, position, segment) ? position + segment.size + 2 : size;
      return CODEC_OK;
    case kSoi:
      context.restartInterval = 0;
      return CODEC_OK;
    case kEoi:
      ended = context.frameSeen;
      return CODEC_OK;
    case kSos:
      if (!context.frameSeen) return CODEC_OK;
      return JpegDec_DecodeScan(context, data, size, position);
    default:
      break;
  }
  if (marker >= kApp0 && marker <= kApp15) {
    if (!TakeSegment(data, size, position, segment)) return CODEC_E_DAMAGED;
    position += segment.size + 2;
    return ReadApplicationSegment(marker, segment);
  }
  // The other frame types: lossless, hierarchical and arithmetic coding.
  if ((marker >= kSof3 && marker <= kSof15 && marker != kDht && marker != kDac) ||
      marker == kJpg8) {
    return CODEC_E_UNSUPPORTED;
  }
  return CODEC_OK;  // RSTn, DNL, DHP, EXP, JPGn and DAC stand alone
}

}  // namespace

CodecResult JpegDec_DecodeImage(JpegDecContext& context, const uint8_t* data, size_t size) {
  context.frameSeen = false;
  context.scanDecoded = false;
  context.hidden.count = 0;
  context.hidden.overflow = false;
  CodecResult result = CODEC_OK;
  size_t position = 0;
  for (bool ended = false; !ended && result == CODEC_OK;) {
    const int marker = JpegDec_FindMarker(data, size, position);
    if (marker < 0) break;
    result = ReadMarker(context, marker, data, size, position, ended);
  }
  // Progressive pictures take their samples from the stores once all scans are in.
  if (context.frameSeen && context.frame.progressive) TransformCoefficientStores(context);
  if (result != CODEC_OK) return result;
  if (!context.scanDecoded) return CODEC_E_DAMAGED;
  for (int k = 0; k < context.frame.componentCount; ++k) {
    if (!context.frame.components[k].scanned) return CODEC_E_DAMAGED;
  }
  return CODEC_OK;
}

}  // namespace zorik::jpeg
