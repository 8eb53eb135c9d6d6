// The bit reader of every core, with the Exp-Golomb codes of H.264 9.1.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/arithmetic.h"
#include "common/bit_reader_trace.h"
#include "common/compiler.h"

namespace zorik {

// The eight bytes from data[offset] on as a big-endian word, with zeros for those beyond `size`.
[[gnu::pure]] uint64_t LoadBigEndianTail(const uint8_t* data, size_t size, size_t offset);

// Reads most significant bit first. No read fails or leaves the buffer: bits beyond it are zeros,
// and a parser asks Overrun() when it has read enough to care. It is a small value: a hot loop can
// copy it into a local, and can take several codes from one Window().
class BitReader {
 public:
  static constexpr int kWindowBits = 57;

  // What a code of 32 or more leading zeros reads as. It also counts as an overrun.
  static constexpr uint32_t kInvalidUe = UINT32_MAX;
  static constexpr int32_t kInvalidSe = INT32_MIN;
  // The widest ranges of the range-checked forms: every code but the invalid one.
  static constexpr uint32_t kMaxUe = kInvalidUe - 1;
  static constexpr int32_t kMinSe = kInvalidSe + 1;
  static constexpr int32_t kMaxSe = INT32_MAX;

  BitReader() = default;
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size), length_(8 * size) {}

  // A reader whose Length() ends before the last one bit, the rbsp_stop_one_bit, which itself
  // stays readable. Bytes that are all zero keep their full length.
  static BitReader ForRbsp(const uint8_t* data, size_t size);

  // The next kWindowBits bits, or more, at the top of the word.
  ZORIK_ALWAYS_INLINE uint64_t Window() const {
    const size_t offset = position_ / 8;
    if (offset + 8 <= size_) [[likely]] {
      return LoadBigEndian64(data_ + offset) << position_ % 8;
    }
    return LoadBigEndianTail(data_, size_, offset) << position_ % 8;
  }

  // `count` is 0 to 32.
  ZORIK_ALWAYS_INLINE uint32_t Peek(int count) const {
    return static_cast<uint32_t>(Window() >> 32 >> (32 - count));
  }

  ZORIK_ALWAYS_INLINE uint32_t Read(int count) {
    const uint32_t value = Peek(count);
    Trace(position_, count, SyntaxKind::kBits, value);
    position_ += count;
    return value;
  }

  ZORIK_ALWAYS_INLINE bool ReadFlag() {
    const uint32_t value = Peek(1);
    Trace(position_, 1, SyntaxKind::kFlag, value);
    position_ += 1;
    return value != 0;
  }

  // ue(v), exact up to 2^32 - 2.
  ZORIK_ALWAYS_INLINE uint32_t ReadUe() {
    [[maybe_unused]] const size_t start = position_;
    const uint32_t code = TakeUe();
    Trace(start, position_ - start, SyntaxKind::kUe, code);
    return code;
  }

  // se(v), exact up to a magnitude of 2^31 - 1.
  ZORIK_ALWAYS_INLINE int32_t ReadSe() {
    [[maybe_unused]] const size_t start = position_;
    const int32_t value = SignedFrom(TakeUe());
    Trace(start, position_ - start, SyntaxKind::kSe, value);
    return value;
  }

  // The range-checked forms leave `value` alone and return false for a code out of range.
  template <typename T>
  [[nodiscard]] ZORIK_TRACED_INLINE bool ReadUe(T& value, uint32_t max) {
    [[maybe_unused]] const size_t start = position_;
    const uint32_t code = TakeUe();
    Trace(start, position_ - start, SyntaxKind::kUe, code, 0, max);
    if (code > max) return false;
    value = static_cast<T>(code);
    return true;
  }

  template <typename T>
  [[nodiscard]] ZORIK_TRACED_INLINE bool ReadSe(T& value, int32_t min, int32_t max) {
    [[maybe_unused]] const size_t start = position_;
    const int32_t code = SignedFrom(TakeUe());
    Trace(start, position_ - start, SyntaxKind::kSe, code, min, max);
    if (code < min || code > max) return false;
    value = static_cast<T>(code);
    return true;
  }

  void Skip(size_t count) { position_ += count; }
  void Seek(size_t position) { position_ = position; }
  ZORIK_TRACED_INLINE void AlignToByte() {
    const size_t aligned = AlignUp(position_, 8);
    Trace(position_, aligned - position_, SyntaxKind::kAlign, 0);
    position_ = aligned;
  }

  size_t Position() const { return position_; }
  size_t Length() const { return length_; }
  ptrdiff_t BitsLeft() const { return static_cast<ptrdiff_t>(length_ - position_); }
  bool Overrun() const { return position_ > length_; }

  // The whole buffer, for the arithmetic decoders and for PCM samples.
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  // More than any core tolerates behind the end of a slice.
  static constexpr size_t kInvalidCodeOverrun = 1024;

  ZORIK_ALWAYS_INLINE uint32_t TakeUe() {
    const uint64_t window = Window();
    const int zeros = std::countl_zero(window | 1);
    const int length = 2 * zeros + 1;
    if (length <= kWindowBits) [[likely]] {
      position_ += length;
      return static_cast<uint32_t>(window >> (64 - length)) - 1;
    }
    if (zeros >= 32) {
      position_ = std::max(position_, 8 * size_) + kInvalidCodeOverrun;
      return kInvalidUe;
    }
    position_ += zeros;
    const uint32_t suffix = Peek(zeros + 1);
    position_ += zeros + 1;
    return suffix - 1;
  }

  ZORIK_ALWAYS_INLINE static int32_t SignedFrom(uint32_t code) {
    const uint32_t magnitude = (code >> 1) + (code & 1);
    return static_cast<int32_t>(code & 1 ? magnitude : -magnitude);
  }

  // Records a read in the fuzzing build; nothing in any other.
  ZORIK_ALWAYS_INLINE void Trace([[maybe_unused]] size_t position, [[maybe_unused]] size_t length,
                                 [[maybe_unused]] SyntaxKind kind, [[maybe_unused]] int64_t value,
                                 [[maybe_unused]] int64_t min = 0,
                                 [[maybe_unused]] int64_t max = -1) const {
#ifdef ZORIK_SYNTAX_TRACE
    SyntaxTrace_Read(data_, size_, position, length, kind, value, min <= max, min, max);
#endif
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;      // in bytes
  size_t length_ = 0;    // in bits
  size_t position_ = 0;  // in bits
};

ZORIK_TRACED_INLINE uint32_t Bits_Read(BitReader& bits, int count) { return bits.Read(count); }

}  // namespace zorik
