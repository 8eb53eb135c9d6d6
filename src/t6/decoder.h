// The core of codec type 6: NAL units and parameter sets around AVS1-style coding tools, with
// region-of-interest slices and a two-layer spatial mode.
#pragma once

#include <cstdint>

#include "common/codec.h"

namespace zorik {

// What CodecStreamInfo::ext points to.
struct T6StreamInfoExt {
  uint32_t frameOnly;
  uint32_t frameRate;
  uint32_t twoLayer;
};

// The words of CodecDecodeIo::results.
enum T6ResultWord {
  kT6FieldCoded,  // non-zero: the picture is two stacked fields
  kT6ResultWords
};

// An extension record of sub-type 32, 33 or 34.
struct T6ExtRecord {
  uint32_t present;
  uint32_t subType;
  uint32_t bytes4[4];
  uint32_t word0;
  uint32_t word1;
  uint32_t payloadCount;
  uint8_t payload[255];
};

// Receives what the extension units carry. Only the fields that arrive are written.
struct T6ExtensionInfo {
  uint32_t entryCount;
  uint32_t entryField0[16];
  uint32_t entryField1[16];
  uint32_t entryField2[16];
  uint32_t entryField3[16];
  uint32_t dateYear;
  uint32_t dateMonth;
  uint32_t dateDay;
  uint32_t timeHour;
  uint32_t timeMinute;
  uint32_t timeSecond;
  uint32_t timeFraction;
  T6ExtRecord* records[3];  // by sub-type; null for one that is not wanted
};

// Parses a sequence parameter set from the byte behind its NAL header.
CodecResult T6Dec_GetStreamInfo(const uint8_t* payload, uint32_t length, CodecStreamInfo* info);

// CodecCreateParams::streamParams points to one uint32_t, the two-layer flag.
CodecResult T6Dec_GetMemSize(CodecCreateParams* params);
CodecResult T6Dec_Create(CodecCreateParams* params, void** handle);

// Decodes one access unit, which it unescapes in place.
CodecResult T6Dec_Decode(void* handle, CodecDecodeIo* io, T6ExtensionInfo* extension);

}  // namespace zorik
