// The registry of the cores that are built in. A core's folder defines ZORIK_HAS_<CORE>.
#include "front/adapter.h"

namespace zorik::front {

// Declared whether or not the core is built in; only the entries kept in the table below are
// referenced, so a left-out core needs no definition.
extern const CodecEntry kH264Codec;
extern const CodecEntry kHevcCodec;
extern const CodecEntry kJpegCodec;
extern const CodecEntry kMpeg2Codec;
extern const CodecEntry kMpeg4Codec;
extern const CodecEntry kPrivAvcCodec;
extern const CodecEntry kT6Codec;

const CodecEntry* FindCodec(int32_t codecType) {
  // The closing null keeps the array from being empty when none of the macros is defined, and the
  // loop skips it.
  static const CodecEntry* const kCodecs[] = {
#ifdef ZORIK_HAS_H264
      &kH264Codec,
#endif
#ifdef ZORIK_HAS_HEVC
      &kHevcCodec,
#endif
#ifdef ZORIK_HAS_JPEG
      &kJpegCodec,
#endif
#ifdef ZORIK_HAS_MPEG2
      &kMpeg2Codec,
#endif
#ifdef ZORIK_HAS_MPEG4
      &kMpeg4Codec,
#endif
#ifdef ZORIK_HAS_PRIVAVC
      &kPrivAvcCodec,
#endif
#ifdef ZORIK_HAS_T6
      &kT6Codec,
#endif
      nullptr,
  };
  for (const CodecEntry* entry : kCodecs) {
    if (entry && entry->type == codecType) return entry;
  }
  return nullptr;
}

#ifndef ZORIK_HAS_JPEG
// Keeps Zorik_GetCodecInfo linking when the JPEG core is left out.
int32_t GetJpegCodecInfo(const ZorikInputFrame*, ZorikCodecInfo*) { return ZORIK_E_UNSUPPORTED; }
#endif

}  // namespace zorik::front
