// The key-frame probe of one codec, as the front calls it: on a padded copy of the unit, with
// the parameters of the stream so far.
#pragma once

#include <cstdint>
#include <vector>

#include "front/adapter.h"

namespace zorik::front {

template <int32_t kCodec>
struct KeyFrameProbe {
  int32_t operator()(const std::vector<uint8_t>& unit) {
    std::vector<uint8_t> padded = unit;
    padded.resize(unit.size() + kInputPadding);
    newCore = false;
    return FindCodec(kCodec)->probe(padded.data(), static_cast<uint32_t>(unit.size()), params,
                                    newCore);
  }

  StreamParams params;
  bool newCore = false;
};

}  // namespace zorik::front
