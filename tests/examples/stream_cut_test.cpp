// zorik-decode cuts every test stream into the calls that its description file lists: field pairs
// and the slices of both layers in one call, parameter sets and other units with their picture.
#include "stream_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "support/stream_table.h"

namespace {

using stream_cut::Bytes;

// Where the first unit that the decoder reads at or after `offset` begins. Zero bytes between
// two units, and type-6 units marked to be skipped, may go with either call.
size_t UnitFrom(const Bytes& s, size_t offset, int32_t codec) {
  for (;; offset += 3) {
    while (offset + 3 <= s.size() && !(s[offset] == 0 && s[offset + 1] == 0 && s[offset + 2] == 1))
      ++offset;
    const bool skipped = codec == ZORIK_CODEC_TYPE6 && offset + 3 < s.size() && s[offset + 3] & 2;
    if (!skipped) return offset;
  }
}

TEST(StreamCut, CallsAreThoseOfTheDescriptions) {
  int streams = 0;
  const std::pair<const char*, int32_t> kFolders[] = {
      {"h264", ZORIK_CODEC_H264},   {"hevc", ZORIK_CODEC_HEVC}, {"mpeg2", ZORIK_CODEC_MPEG2},
      {"mpeg4", ZORIK_CODEC_MPEG4}, {"t6", ZORIK_CODEC_TYPE6},
  };
  for (const auto& [folder, codec] : kFolders) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZORIK_TEST_DATA) + "/" + folder)) {
      if (entry.path().extension() != ".txt") continue;
      const std::string base = entry.path().string().substr(0, entry.path().string().size() - 4);
      const zorik::test::StreamTable table = zorik::test::LoadStreamTable(base);
      if (table.calls.empty()) continue;
      const auto units = stream_cut::Cut(codec, table.bytes);
      ++streams;
      // A stream file may stop after its last listed call.
      ASSERT_GE(units.size(), table.calls.size()) << base;
      for (size_t i = 0; i < table.calls.size(); ++i) {
        EXPECT_EQ(UnitFrom(table.bytes, units[i].begin, codec),
                  UnitFrom(table.bytes, table.calls[i].offset, codec))
            << base << ", call " << i;
      }
    }
  }
  EXPECT_GT(streams, 40);
}

}  // namespace
