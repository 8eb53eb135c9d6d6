// The decoder object behind a handle: one thread or several.
#pragma once

#include <cstdint>

#include "zorik/zorik.h"

namespace Tenvo {

class IZRDecode {
 public:
  virtual ~IZRDecode() = default;

  virtual int32_t SetConfig(const ZorikConfig* config) = 0;
  virtual int32_t Decode(const ZorikInputFrame* input, ZorikOutputFrame* output) = 0;
  // Returns when every access unit taken is done.
  virtual int32_t Reset() = 0;
};

}  // namespace Tenvo
