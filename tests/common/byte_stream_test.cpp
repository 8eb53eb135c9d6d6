/*
 * Checks the removal of emulation prevention bytes and the start code search, with each pattern
 * shifted through 40 offsets so that a result that depends on its place in the data shows up.
 */
#include "common/byte_stream.h"

#include <gtest/gtest.h>

#include "support/bit_writer.h"

namespace zorik {
namespace {

using test::Bytes;
using test::operator+;

TEST(ByteStream, RemovesEmulationPreventionAtEveryOffset) {
  const struct {
    const char* reason;
    Bytes escaped, plain;
    std::vector<uint32_t> positions;
  } kCases[] = {
      {"one", {0, 0, 3, 1}, {0, 0, 1}, {2}},
      {"two in a row, the last at the end", {0, 0, 3, 0, 0, 3}, {0, 0, 0, 0}, {2, 4}},
      {"behind three zeros it stays", {0, 0, 0, 3, 0, 0, 3, 3}, {0, 0, 0, 3, 0, 0, 3}, {6}},
      {"the count restarts", {0, 0, 3, 0, 3, 0, 0}, {0, 0, 0, 3, 0, 0}, {2}},
  };
  for (const auto& c : kCases) {
    for (uint32_t offset = 0; offset < 40; ++offset) {
      const Bytes before(offset, 9), after(offset % 2 * 20, 9);
      Bytes data = before + c.escaped + after;
      uint32_t first = 0;
      // The span has room for one position, yet the return value counts every removed byte. The
      // data is compacted in place, and the resize is left to the caller.
      const size_t removed = RemoveEmulationPrevention(data.data(), data.size(), {&first, 1});
      ASSERT_EQ(removed, c.positions.size()) << c.reason;
      data.resize(data.size() - removed);
      EXPECT_EQ(data, before + c.plain + after) << c.reason;
      EXPECT_EQ(first, offset + c.positions[0]) << c.reason;
    }
  }
}

TEST(ByteStream, FindsAStartCodeAtEveryOffset) {
  for (size_t offset = 0; offset < 40; ++offset) {
    const Bytes data = Bytes(offset, 0) + Bytes{0, 0, 1} + Bytes(offset % 3 * 10, 0);
    EXPECT_EQ(FindStartCode(data.data(), data.size()), offset);
    // From one byte later only 0 1 remains of the code, so the search fails and gives the size.
    EXPECT_EQ(FindStartCode(data.data(), data.size(), offset + 1), data.size());
  }
}

}  // namespace
}  // namespace zorik
