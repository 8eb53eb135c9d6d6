// What the exported functions answer before any core is involved.
#include <gtest/gtest.h>

#include "zorik/zorik.h"

namespace {

// Ignores what it is told; the tests need only its address, to fill in a configuration's sink.
class NullSink : public Tenvo::IZRDecodeSink {
 public:
  void OnStatus(uint32_t) override {}
  void OnIdle() override {}
  void OnPicture(const ZorikOutputFrame*, const ZorikInputFrame*) override {}
};

// Owns one handle for a scope, so that it is deleted even when a failed ASSERT leaves the test
// early.
struct Handle {
  Handle() : handle(Zorik_New()) {}
  ~Handle() { Zorik_Delete(handle); }
  void* handle;
};

ZorikInputFrame Record(int32_t codecType, uint32_t frameType) {
  // Static, because the returned record keeps only a pointer to the bytes. They are a start code
  // followed by zeros, with no real picture behind it.
  static const uint8_t kBytes[16] = {0, 0, 0, 1};
  ZorikInputFrame input{};
  input.data = kBytes;
  input.length = sizeof(kBytes);
  input.codecType = codecType;
  input.frameType = frameType;
  input.width = 176;
  input.height = 144;
  return input;
}

TEST(Exports, HandlesComeAndGo) {
  EXPECT_EQ(Zorik_Delete(nullptr), ZORIK_OK);
  void* handle = Zorik_New();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Zorik_Delete(handle), ZORIK_OK);
}

// Each refused call has one null argument and is otherwise well formed, so the null is what the
// answer is about. The last call shows that a handle without configuration or decoder can still be
// reset.
TEST(Exports, NullHandlesAndRecordsAreRefused) {
  ZorikConfig config{};
  ZorikOutputFrame output{};
  const ZorikInputFrame input = Record(ZORIK_CODEC_H264, ZORIK_FRAME_KEY);
  EXPECT_EQ(Zorik_SetConfig(nullptr, &config), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(Zorik_DecodeFrame(nullptr, &input, &output), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(Zorik_ResetModule(nullptr), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(Zorik_GetVersion(nullptr), ZORIK_E_INVALID_ARG);
  ZorikCodecInfo info{};
  EXPECT_EQ(Zorik_GetCodecInfo(nullptr, &info), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(Zorik_GetCodecInfo(&input, nullptr), ZORIK_E_INVALID_ARG);
  Handle h;
  EXPECT_EQ(Zorik_SetConfig(h.handle, nullptr), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(Zorik_DecodeFrame(h.handle, nullptr, &output), ZORIK_E_INVALID_ARG);
  EXPECT_EQ(Zorik_ResetModule(h.handle), ZORIK_OK);
}

TEST(Exports, VersionIsConstant) {
  const ZorikVersion expected{{0x01000002, 0x00070202, 0x00010209, 0x00030200, 0x00020400,
                               0x00020100, 0x00020501, 0x0000090D}};
  // The record is cleared before each call, so the second answer cannot be left over from the
  // first.
  for (int call = 0; call < 2; ++call) {
    ZorikVersion version{};
    ASSERT_EQ(Zorik_GetVersion(&version), ZORIK_OK);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(version.words[i], expected.words[i]) << i;
  }
}

TEST(Exports, ConfigurationsOutOfRangeAreRefused) {
  NullSink sink;
  // Thread counts of 0, 1 and 8 pass and 9 does not; two or more need a sink. Automatic threads
  // pass without one, since the count is not known until a key frame gives the size. A cropFlag of
  // 7 is accepted, while emitDamaged stops at 1.
  const struct {
    const char* why;
    ZorikConfig config;
    int32_t result;
  } kCases[] = {
      {"nine threads", {.threads = 9, .sink = &sink}, ZORIK_E_INVALID_ARG},
      {"damaged pictures 2", {.threads = 1, .emitDamaged = 2}, ZORIK_E_INVALID_ARG},
      {"threads without a sink", {.threads = 2}, ZORIK_E_INVALID_ARG},
      {"automatic threads", {.threads = 0}, ZORIK_OK},
      {"eight threads with a sink", {.threads = 8, .emitDamaged = 1, .sink = &sink}, ZORIK_OK},
      {"one thread", {.threads = 1, .cropFlag = 7}, ZORIK_OK},
  };
  for (const auto& c : kCases) {
    // A new handle for each case keeps an accepted configuration from influencing the next.
    Handle h;
    EXPECT_EQ(Zorik_SetConfig(h.handle, &c.config), c.result) << c.why;
  }
}

// The handle is never configured. An unknown type is refused even with a key frame, and a known
// type without a key frame gets a different answer, so the two causes can be told apart.
TEST(Exports, UnknownCodecTypesAndMissingKeyFrames) {
  Handle h;
  ZorikOutputFrame output{};
  // These lie just outside the known types, 1 to 6 and 256.
  for (const int32_t type : {7, 0, -1, 255, 257}) {
    const ZorikInputFrame input = Record(type, ZORIK_FRAME_KEY);
    EXPECT_EQ(Zorik_DecodeFrame(h.handle, &input, &output), ZORIK_E_UNSUPPORTED) << type;
  }
  for (const int32_t type : {1, 2, 3, 4, 5, 6, 256}) {
    const ZorikInputFrame input = Record(type, ZORIK_FRAME_OTHER);
    EXPECT_EQ(Zorik_DecodeFrame(h.handle, &input, &output), ZORIK_E_NEED_KEY_FRAME) << type;
  }
}

TEST(Exports, CodecInfoIsForJpegOnly) {
  // The data is not looked at: it is not a JPEG picture.
  const ZorikInputFrame input = Record(ZORIK_CODEC_H264, ZORIK_FRAME_KEY);
  ZorikCodecInfo info{};
  EXPECT_EQ(Zorik_GetCodecInfo(&input, &info), ZORIK_E_UNSUPPORTED);
}

}  // namespace
