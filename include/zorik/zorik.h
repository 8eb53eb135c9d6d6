// Zorik: a video decoding library. This header is its whole interface.
//
// A handle decodes one stream. The host hands it one compressed picture a call, starting with a
// key frame, and gets 8-bit planar 4:2:0 pictures back in decoding order: from the call itself
// with one thread, through a sink with several.
//
// One host thread at a time may use a handle; different handles are independent. The input may be
// hostile: it is never written, nor read beyond its length. No exception leaves the library, which
// reads no file or setting and writes no log.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Results ----

enum ZorikResult : int32_t {
  ZORIK_OK = 0,
  // With threads: the codec did not take the picture. It decodes again from the next key frame.
  ZORIK_E_CODEC_REFUSED = -10000,
  // An allocation failed, or no decoder could be built for the stream's size or parameters
  // (pictures of more than 4 GiB are refused this way).
  ZORIK_E_NO_MEMORY = -10001,
  // The codec type, a property of the stream or the request is not supported.
  ZORIK_E_UNSUPPORTED = -10002,
  // Nothing is decoded until a key frame arrives.
  ZORIK_E_NEED_KEY_FRAME = -10003,
  // The input is damaged, uses a feature that is not decoded, or holds no picture. A key frame
  // without its sequence parameter set is decoded with the stream's last one, if there is one.
  ZORIK_E_STREAM = -10005,
  // Several threads were chosen for the stream, but the configuration has no sink.
  ZORIK_E_NO_CODEC = -10006,
  // A null pointer, or a frame type, size, mode or configuration out of range; or, with one
  // thread, a picture of types 1 to 4 or 6 that cannot be deinterlaced (see `interlaced`). An
  // H.264 or HEVC picture that cannot be deinterlaced goes to OnStatus as
  // ZORIK_STATUS_DECODE_FAILED, and with one thread the call then gives ZORIK_E_STREAM.
  ZORIK_E_INVALID_ARG = -10007,
  // With threads: too many pictures are in flight; hand the same one in again later.
  // With one thread: an HEVC stream error; go on with the next key frame.
  ZORIK_E_BUSY = -10008,
};

// For OnStatus: a decode call failed, or an H.264 or HEVC picture could not be deinterlaced.
constexpr uint32_t ZORIK_STATUS_DECODE_FAILED = 0x81000000;

// ---- Input ----

// The values of ZorikInputFrame::codecType, and what one call holds.
enum ZorikCodecType : int32_t {
  ZORIK_CODEC_TYPE1 = 1,  // one frame behind its 20-byte frame header
  ZORIK_CODEC_MPEG2 = 2,  // one frame picture or both field pictures, with preceding headers
  ZORIK_CODEC_MPEG4 = 3,  // one video object plane, with preceding headers
  ZORIK_CODEC_JPEG = 4,   // one picture from SOI to EOI; every one may be called a key frame
  ZORIK_CODEC_HEVC = 5,   // one access unit; parameter sets need four-byte start codes
  ZORIK_CODEC_TYPE6 = 6,  // one access unit; a key frame starts with its sequence parameter set
  ZORIK_CODEC_H264 = 256  // one frame or field pair, as NAL units behind start codes
};

// The values of ZorikInputFrame::frameType.
enum ZorikFrameType : uint32_t {
  ZORIK_FRAME_KEY = 4097,    // decodable by itself, and carries the stream's parameter sets
  ZORIK_FRAME_OTHER = 4098,  // any value from here to ZORIK_FRAME_LAST means the same
  ZORIK_FRAME_LAST = 4104,
};

// One compressed picture. The reserved bytes are the host's: the library never looks at them, and
// hands them back in OnPicture.
struct ZorikInputFrame {
  uint8_t reserved0[8];
  const uint8_t* data;  // need only stay valid during the call
  uint32_t length;
  uint8_t reserved1[28];
  int32_t codecType;  // a ZorikCodecType
  uint8_t reserved2[28];
  uint32_t frameType;  // a ZorikFrameType
  uint8_t reserved3[28];
  float frameRate;  // 0 when unknown; only the automatic thread count uses it
  uint16_t mode;    // 0 to 2, all alike
  uint16_t reserved4;
  // Non-zero asks for deinterlacing, which field-coded pictures get in any case. Only pictures of
  // at least 704 x 480 (with threads: 704 x 576) are deinterlaced, and their width must be a
  // multiple of 16. In smaller ones the two fields of a pair come out one above the other.
  uint16_t interlaced;
  uint16_t reserved5;
  // The display size: at least 64 x 64 (with threads: 96 x 64). Types 1, 2 and 3 are decoded at
  // this size; JPEG may give 0. A change of size, `interlaced` or codec needs a key frame.
  uint16_t width;
  uint16_t height;
  uint8_t reserved6[8];
};

// ---- Output ----

// The Y plane, then Cr, then Cb, with nothing between rows or planes.
constexpr uint32_t ZORIK_FORMAT_YV12 = 3;

struct ZorikPicture {
  uint32_t format;  // ZORIK_FORMAT_YV12
  uint32_t reserved0;
  // The library's. Valid until the next call on the handle; with threads, until OnPicture returns.
  uint8_t* data;
  uint32_t size;  // width * height * 3 / 2
  uint32_t width;
  uint32_t height;
  uint32_t reserved1;
};

struct ZorikOutputFrame {
  uint32_t pictureCount;
  uint32_t reserved0;
  ZorikPicture pictures[3];
  // Bytes that the encoder hid in the picture (types 256, 1, 3 and 4), or null. They live as long
  // as the picture.
  const uint8_t* hiddenData;
  uint32_t hiddenDataLength;
  uint32_t reserved1;
};

namespace Tenvo {

// The host's receiver of notices and, with threads, of pictures. It must outlive its use by the
// handle, must not throw, and must not call the library on that handle. With threads its
// functions are called on the library's threads, OnIdle also on the host's.
class IZRDecodeSink {
 public:
  // Never called. It holds the first slot, where a virtual destructor would take two.
  virtual void Reserved() {}

  // A picture failed: ZORIK_STATUS_DECODE_FAILED, or the codec's own status, such as 0x80000004
  // (the stream broke or changed; a key frame is needed), 0x80000005 (damaged picture), 0x80000006
  // (unsupported feature) or 0 (an H.264 call without a slice).
  virtual void OnStatus(uint32_t status) = 0;

  // Nothing is in flight: after every decode call with one thread, and with several whenever the
  // last picture handed in is done.
  virtual void OnIdle() = 0;

  // With threads only: one picture, in the order of the calls. `input` is a copy of the record that
  // produced it, pointing to a copy of its data.
  virtual void OnPicture(const ZorikOutputFrame* output, const ZorikInputFrame* input) = 0;

 protected:
  ~IZRDecodeSink() = default;
};

}  // namespace Tenvo

// ---- Configuration and queries ----

// A new handle has all of it zero.
struct ZorikConfig {
  // 1: decode on the calling thread. 2 to 8: decode H.264 and HEVC on that many threads, which
  // needs a sink; the other codecs always use one. 0: choose 1, 2 or 4 from the first key frame's
  // size and frame rate; refused once a stream is being decoded.
  uint32_t threads = 0;
  uint32_t emitDamaged = 0;  // 1: also deliver H.264 and HEVC pictures that are known to be damaged
  uint32_t cropFlag = 0;     // non-zero: cut coded pictures to the display height (1088 to 1080)
  uint32_t reserved = 0;
  Tenvo::IZRDecodeSink* sink = nullptr;
};

// The frame header of a JPEG picture.
struct ZorikCodecInfo {
  uint32_t width;
  uint32_t height;
  uint32_t samplingCode;  // a byte a component, first on top: 0x22111100 is 4:2:0
  uint32_t componentCount;
  uint32_t progressive;
};

struct ZorikVersion {
  uint32_t words[8];  // the library's version, a byte a component, then those of its codecs
};

// ---- Functions. All but Zorik_New return a ZorikResult. ----

#if defined(_WIN32) && defined(ZORIK_BUILDING_LIBRARY)
#define ZORIK_API __declspec(dllexport)
#elif defined(_WIN32)
#define ZORIK_API __declspec(dllimport)
#else
#define ZORIK_API __attribute__((visibility("default")))
#endif

extern "C" {

// A new handle, or null when there is no memory.
ZORIK_API void* Zorik_New();

// Frees the handle, which may be null. Pictures in flight may be lost: Zorik_ResetModule first
// delivers them.
ZORIK_API int32_t Zorik_Delete(void* handle);

// Copies the configuration. After a change of the thread count a key frame is needed.
ZORIK_API int32_t Zorik_SetConfig(void* handle, const ZorikConfig* config);

// With one thread, decodes the picture into `output`, which a failure leaves untouched. With
// several, queues it, sets pictureCount to 0 and delivers it to the sink later.
ZORIK_API int32_t Zorik_DecodeFrame(void* handle, const ZorikInputFrame* input,
                                    ZorikOutputFrame* output);

// Returns when every picture in flight has reached the sink. The stream may go on afterwards:
// reference pictures and parameter sets are kept.
ZORIK_API int32_t Zorik_ResetModule(void* handle);

// Reads the frame header of a JPEG picture. Other codecs give ZORIK_E_UNSUPPORTED.
ZORIK_API int32_t Zorik_GetCodecInfo(const ZorikInputFrame* input, ZorikCodecInfo* info);

ZORIK_API int32_t Zorik_GetVersion(ZorikVersion* version);

}  // extern "C"

// ---- The binary layout ----

static_assert(sizeof(ZorikInputFrame) == 136 && offsetof(ZorikInputFrame, data) == 8 &&
              offsetof(ZorikInputFrame, length) == 16 &&
              offsetof(ZorikInputFrame, codecType) == 48 &&
              offsetof(ZorikInputFrame, frameType) == 80 &&
              offsetof(ZorikInputFrame, frameRate) == 112 &&
              offsetof(ZorikInputFrame, mode) == 116 &&
              offsetof(ZorikInputFrame, interlaced) == 120 &&
              offsetof(ZorikInputFrame, width) == 124 && offsetof(ZorikInputFrame, height) == 126);
static_assert(sizeof(ZorikPicture) == 32 && offsetof(ZorikPicture, data) == 8 &&
              offsetof(ZorikPicture, size) == 16);
static_assert(sizeof(ZorikOutputFrame) == 120 && offsetof(ZorikOutputFrame, pictures) == 8 &&
              offsetof(ZorikOutputFrame, hiddenData) == 104);
static_assert(sizeof(ZorikConfig) == 24 && offsetof(ZorikConfig, sink) == 16);
static_assert(sizeof(ZorikCodecInfo) == 20 && sizeof(ZorikVersion) == 32);
