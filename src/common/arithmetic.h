// The small integer functions that the video standards are written in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zorik {

template <typename T>
constexpr T DivideRoundingUp(T value, std::type_identity_t<T> divisor) {
  return (value + divisor - 1) / divisor;
}

template <typename T>
constexpr T AlignUp(T value, std::type_identity_t<T> multiple) {
  return DivideRoundingUp(value, multiple) * multiple;
}

constexpr int Clip3(int low, int high, int value) { return std::min(std::max(value, low), high); }

constexpr uint8_t ClipSample(int value) { return static_cast<uint8_t>(Clip3(0, 255, value)); }

constexpr int16_t Saturate16(int value) {
  return static_cast<int16_t>(Clip3(INT16_MIN, INT16_MAX, value));
}

constexpr int RoundedAverage(int a, int b) { return (a + b + 1) >> 1; }

constexpr int Median(int a, int b, int c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Sums and products that hostile input can push past 32 bits.
constexpr int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t WrappingSubtract(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t WrappingMultiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// A value at an address of any alignment and type, in the processor's little-endian order.
template <typename T>
T LoadUnaligned(const void* src) {
  T value;
  std::memcpy(&value, src, sizeof(T));
  return value;
}

template <typename T>
void StoreUnaligned(void* dst, T value) {
  std::memcpy(dst, &value, sizeof(T));
}

inline uint16_t LoadBigEndian16(const uint8_t* src) {
  return __builtin_bswap16(LoadUnaligned<uint16_t>(src));
}

inline uint64_t LoadBigEndian64(const uint8_t* src) {
  return __builtin_bswap64(LoadUnaligned<uint64_t>(src));
}

}  // namespace zorik
