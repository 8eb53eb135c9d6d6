/*
 * Checks BitReader and the VLC lookup on short streams whose fields are read back in the order
 * they were written. Other cases run past the end or into patterns that are no code, where the
 * reader must report an overrun or an invalid entry.
 */
#include "common/bit_reader.h"

#include <gtest/gtest.h>

#include "common/vlc.h"
#include "support/bit_writer.h"

namespace zorik {
namespace {

using test::BitWriter;
using test::Bytes;

TEST(BitReader, ExpGolombCodesAreExactAtEveryPosition) {
  for (int offset = 0; offset < 8; ++offset) {
    for (int width = 1; width <= 32; ++width) {
      // The largest value whose code has width - 1 leading zeros: width 3 gives 6, coded 00111,
      // and half is 3. Se(-half) has code number 6 too. Width 32 reaches the 63-bit code.
      const auto largest = static_cast<uint32_t>((uint64_t{1} << width) - 2);
      const auto half = static_cast<int32_t>(largest / 2);
      BitWriter writer;
      writer.Put(0, offset).Ue(largest).Se(half).Se(-half).Put(0xDEADBEEF, 32).TrailingBits();
      BitReader bits = BitReader::ForRbsp(writer.Data().data(), writer.Data().size());
      EXPECT_EQ(bits.Read(offset), 0u);
      EXPECT_EQ(bits.ReadUe(), largest);
      EXPECT_EQ(bits.ReadSe(), half);
      EXPECT_EQ(bits.ReadSe(), -half);
      EXPECT_EQ(bits.Read(32), 0xDEADBEEF);
      EXPECT_EQ(bits.BitsLeft(), 0);
    }
  }
}

TEST(BitReader, ReadsZerosBeyondTheEndAndSaysSo) {
  const Bytes data = {0xFF, 0x80, 0x00};
  BitReader bits = BitReader::ForRbsp(data.data(), data.size());
  EXPECT_EQ(bits.Read(8), 0xFFu);
  EXPECT_FALSE(bits.Overrun());
  EXPECT_EQ(bits.Read(32), 0x80000000u) << "the stop bit stays readable";
  EXPECT_TRUE(bits.Overrun());
  bits.Skip(1 << 20);
  EXPECT_EQ(bits.Read(32), 0u);
}

TEST(BitReader, AnOverLongCodeIsAnOverrun) {
  // 32 leading zeros are one more than the longest valid code has. The limit given to ReadUe is
  // the largest codable value, so the length alone causes the refusal.
  const Bytes data = BitWriter().Put(0, 32).Put(~0ull, 64).Put(~0ull, 64).Data();
  BitReader bits(data.data(), data.size());
  EXPECT_EQ(BitReader(bits).ReadSe(), BitReader::kInvalidSe);
  int value = 7;
  EXPECT_FALSE(bits.ReadUe(value, UINT32_MAX - 1));
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(bits.Overrun());
}

constexpr VlcCode kCodes[] = {
    {0b1, 1, 10}, {0b011, 3, -5}, {0b0101, 4, 0}, {0b0100001, 7, 3}, {0b00011, 5, 300}};

TEST(Vlc, ReadsCodesOfBothLevelsAndRefusesOthers) {
  constexpr Vlc kVlc = MakeVlc<kCodes, 3>();
  const Bytes data = BitWriter().Code("0100001 1 00011 011 0101 0100000").Data();
  BitReader bits(data.data(), data.size());
  for (const int value : {3, 10, 300, -5, 0}) EXPECT_EQ(kVlc.Read(bits), value);
  EXPECT_EQ(kVlc.Read(bits), VlcEntry::kInvalid);
  // The codes read take 7 + 1 + 5 + 3 + 4 = 20 bits; the refused one consumes nothing.
  EXPECT_EQ(bits.Position(), 20u);
  EXPECT_EQ(kVlc.Lookup(uint64_t{0b001} << 61).value, VlcEntry::kInvalid);
}

}  // namespace
}  // namespace zorik
