/*
 * Checks which blocks count as hidden data and that the returned span points into the caller's
 * bytes without copying them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "front/adapter.h"

namespace zorik::front {
namespace {

TEST(HiddenData, OnlyTaggedBlocksWithAPayloadAreHandedOn) {
  const std::vector<uint8_t> block = {'Q', 'W', 'M', 'I', 4, 0, 1, 2, 3, 4};
  // The head takes 6 bytes, so 10 bytes leave a payload of 4 that starts at offset 6.
  const std::span<const uint8_t> payload = PayloadOfBlock(block.data(), 10);
  EXPECT_EQ(payload.data(), block.data() + 6);
  EXPECT_EQ(payload.size(), 4u);
  const std::vector<uint8_t> other = {'Z', 'U', 'V', 'O', 1, 0, 9};
  EXPECT_EQ(PayloadOfBlock(other.data(), 7).size(), 1u);

  const std::vector<uint8_t> unknown = {'Q', 'W', 'M', 'J', 4, 0, 1, 2, 3, 4};
  EXPECT_TRUE(PayloadOfBlock(unknown.data(), 10).empty()) << "unknown tag";
  EXPECT_TRUE(PayloadOfBlock(block.data(), 6).empty()) << "a head alone";
  EXPECT_TRUE(PayloadOfBlock(block.data(), CODEC_E_PARAM).empty()) << "a failure";
  EXPECT_TRUE(PayloadOfBlock(nullptr, 10).empty());

  // Payload() strips no head: 3 bytes stay 3. Zero or an error code in place of the length gives
  // an empty span.
  EXPECT_EQ(Payload(block.data(), 3).size(), 3u);
  EXPECT_TRUE(Payload(block.data(), 0).empty());
  EXPECT_TRUE(Payload(block.data(), CODEC_E_NULL_POINTER).empty());
}

}  // namespace
}  // namespace zorik::front
