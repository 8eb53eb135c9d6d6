// The seven exported functions. No exception leaves them.
#include <new>

#include "front/adapter.h"
#include "front/handle.h"
#include "zorik/zorik.h"

namespace {

using Tenvo::CZRKHandle;

constexpr uint32_t kVersionWords[8] = {0x01000002, 0x00070202, 0x00010209, 0x00030200,
                                       0x00020400, 0x00020100, 0x00020501, 0x0000090D};
// Zorik_GetVersion copies word by word, so the table and the public struct must have the same
// size.
static_assert(sizeof(kVersionWords) == sizeof(ZorikVersion));

// Runs a call whose exceptions must not reach a C caller. Whatever is thrown is reported as
// ZORIK_E_NO_MEMORY, not only a failed allocation.
template <typename Call>
int32_t Guarded(Call call) {
  try {
    return call();
  } catch (...) {
    return ZORIK_E_NO_MEMORY;
  }
}

}  // namespace

extern "C" {

// Null when the handle's memory cannot be had. The caller owns the handle and ends it with
// Zorik_Delete.
ZORIK_API void* Zorik_New() { return new (std::nothrow) CZRKHandle(); }

// Deleting null does nothing and still returns ZORIK_OK, unlike the other calls that take a
// handle.
ZORIK_API int32_t Zorik_Delete(void* handle) {
  delete static_cast<CZRKHandle*>(handle);
  return ZORIK_OK;
}

ZORIK_API int32_t Zorik_SetConfig(void* handle, const ZorikConfig* config) {
  if (!handle) return ZORIK_E_INVALID_ARG;
  return Guarded([&] { return static_cast<CZRKHandle*>(handle)->SetConfig(config); });
}

ZORIK_API int32_t Zorik_DecodeFrame(void* handle, const ZorikInputFrame* input,
                                    ZorikOutputFrame* output) {
  if (!handle) return ZORIK_E_INVALID_ARG;
  return Guarded([&] { return static_cast<CZRKHandle*>(handle)->DecodeFrame(input, output); });
}

ZORIK_API int32_t Zorik_ResetModule(void* handle) {
  if (!handle) return ZORIK_E_INVALID_ARG;
  return Guarded([&] { return static_cast<CZRKHandle*>(handle)->Reset(); });
}

// Works without a handle and for JPEG only. A build without the JPEG core gives
// ZORIK_E_UNSUPPORTED for JPEG too.
ZORIK_API int32_t Zorik_GetCodecInfo(const ZorikInputFrame* input, ZorikCodecInfo* info) {
  if (!input || !info) return ZORIK_E_INVALID_ARG;
  if (input->codecType != ZORIK_CODEC_JPEG) return ZORIK_E_UNSUPPORTED;
  return Guarded([&] { return zorik::front::GetJpegCodecInfo(input, info); });
}

ZORIK_API int32_t Zorik_GetVersion(ZorikVersion* version) {
  if (!version) return ZORIK_E_INVALID_ARG;
  for (int i = 0; i < 8; ++i) version->words[i] = kVersionWords[i];
  return ZORIK_OK;
}

}  // extern "C"
