/*
 * Checks the arena's two passes: a default-constructed arena plans the layout and returns null
 * pieces, then one on a block of the planned size hands out the same pieces in the same order. The
 * tests pin alignment, the strict end of the block, overflow and the gaps between pieces.
 */
#include "common/arena.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorik {
namespace {

TEST(Arena, APlannedBlockHoldsTheLayoutAtAnyAlignment) {
  const auto layOut = [](Arena& arena) {
    return std::pair{arena.Take<uint8_t>(65), arena.Take<int32_t>(100)};
  };
  Arena plan;
  EXPECT_EQ(layOut(plan).first, nullptr);
  const uint32_t size = plan.BlockSize().value();
  for (size_t offset = 0; offset < Arena::kAlignment; ++offset) {
    // Filled with 0xFF, so the zero in words[99] shows that the arena clears what it hands out.
    std::vector<uint8_t> block(offset + size, 0xFF);
    Arena arena(block.data() + offset, size);
    const auto [bytes, words] = layOut(arena);
    ASSERT_TRUE(arena.Fits());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(words) % Arena::kAlignment, 0u);
    EXPECT_GE(reinterpret_cast<uint8_t*>(words), bytes + 65);
    EXPECT_EQ(words[99], 0);
    EXPECT_EQ(arena.Take<uint8_t>(65), nullptr);
    EXPECT_FALSE(arena.Fits());
  }
}

// The last piece must end strictly before the end of the block.
TEST(Arena, AnAlignedBlockOfExactlyThePiecesIsTooSmall) {
  Arena plan;
  plan.Take<uint8_t>(100);
  const uint32_t pieces = plan.BlockSize().value() - Arena::kAlignment;
  alignas(Arena::kAlignment) static uint8_t block[4096];
  ASSERT_LT(pieces, sizeof(block));
  for (const auto& [size, fits] : {std::pair{pieces, false}, std::pair{pieces + 1, true}}) {
    Arena arena(block, size);
    EXPECT_EQ(arena.Take<uint8_t>(100) != nullptr, fits) << size;
    EXPECT_EQ(arena.Fits(), fits) << size;
  }
}

TEST(Arena, APlanBeyond32BitsHasNoSize) {
  // Times eight bytes, these give 2^32, then 2^64, which wraps to 0, then a product that wraps to
  // 2^64 - 8. The second piece must not bring the sum back into range.
  for (const uint64_t count : {uint64_t{1} << 29, uint64_t{1} << 61, UINT64_MAX}) {
    Arena plan;
    plan.Take<int64_t>(count);
    plan.Take<int64_t>(1);
    EXPECT_FALSE(plan.BlockSize()) << count;
  }
}

#ifdef __SANITIZE_ADDRESS__
TEST(ArenaDeathTest, AnOverrunBetweenPiecesIsReported) {
  std::vector<uint8_t> block(4096);
  Arena arena(block.data(), block.size());
  // Byte 64 still lies inside the 4096-byte vector, so only the arena's own poisoning can trigger
  // the report.
  volatile uint8_t* piece = arena.Take<uint8_t>(64);
  EXPECT_DEATH(piece[64] = 1, "use-after-poison");
}
#endif

}  // namespace
}  // namespace zorik
