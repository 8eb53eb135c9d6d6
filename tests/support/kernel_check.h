// The harness that compares every SIMD kernel with its portable twin:
//
//   CompareKernelForms(MakeTable, kSse2Forms, [](const Table& table, KernelTrial& trial) {
//     const auto src = trial.Samples<uint8_t>(17, 17);
//     const auto dst = trial.Samples<uint8_t>(16, 16);
//     table.predict(src.data, dst.data, src.stride, dst.stride, trial.Int(0, 3));
//   });
//
// The body runs with the portable table and with each other form on equal random input. Afterwards
// every buffer that it drew must be equal, the samples around each block included.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "common/cpu.h"

namespace zorik::test {

struct KernelForm {
  const char* name;
  CpuFeatures features;
};

inline constexpr KernelForm kSse2Forms[] = {{"MMX", kCpuMmx}, {"SSE", kCpuSse}, {"SSE2", kCpuSse2}};
inline constexpr KernelForm kSse4Forms[] = {{"SSE4", kCpuSse4}};

// Cores created while it lives get only the kernels of `features`.
class ScopedCpuFeatures {
 public:
  explicit ScopedCpuFeatures(CpuFeatures features) { LimitCpuFeatures(features); }
  ~ScopedCpuFeatures() { LimitCpuFeatures(kCpuSse4); }
};

enum class Texture {
  kAny,       // noise or extremes, by chance
  kNoise,     // uniform over the range
  kExtremes,  // only the two ends of the range
  kSmooth,    // a few steps around one level, so that edge filters pass their thresholds
};

template <typename T>
struct Block {
  T* data;  // aligned to 64 bytes
  int stride;
};

// The random input of one run, and the record of what the kernel made of it.
class KernelTrial {
 public:
  explicit KernelTrial(uint32_t seed) : random_(seed) {}

  int Int(int low, int high) { return std::uniform_int_distribution(low, high)(random_); }
  bool Flag() { return Int(0, 1) != 0; }

  // Exactly `count` values, so that AddressSanitizer sees any access beyond them.
  template <typename T>
  T* Values(size_t count, int low, int high, Texture texture = Texture::kAny) {
    T* values = static_cast<T*>(Allocate(count * sizeof(T), sizeof(T)));
    const std::vector<int> drawn = Draw(count, low, high, texture);
    for (size_t i = 0; i < count; ++i) values[i] = static_cast<T>(drawn[i]);
    return values;
  }

  // A block that starts and ends with its allocation. Its stride is a multiple of 16 that leaves
  // samples between the rows.
  template <typename T = uint8_t>
  Block<T> Samples(int width, int height, Texture texture = Texture::kAny, int max = 255) {
    const int stride = (width + 31) / 16 * 16;
    return {Values<T>((height - 1) * stride + width, 0, max, texture), stride};
  }

  // Adds a kernel's return value to what is compared.
  void Record(int value) { Values<int>(1, value, value); }

  testing::AssertionResult Matches(const KernelTrial& expected) const;

 private:
  struct Buffer {
    std::unique_ptr<void, void (*)(void*)> bytes;
    size_t size;
    size_t elementSize;
  };

  void* Allocate(size_t size, size_t elementSize);
  std::vector<int> Draw(size_t count, int low, int high, Texture texture);

  std::minstd_rand random_;
  std::vector<Buffer> buffers_;
};

// `makeTable` maps CpuFeatures to a kernel table; `body` takes a table and a KernelTrial.
template <typename MakeTable, typename Body>
void CompareKernelForms(MakeTable makeTable, std::span<const KernelForm> forms, Body body,
                        int rounds = 200) {
  const auto portable = makeTable(kCpuPortable);
  for (const KernelForm& form : forms) {
    if (form.features.sse4 && !GetCpuFeatures().sse4) continue;
    const auto table = makeTable(form.features);
    for (int round = 0; round < rounds; ++round) {
      const uint32_t seed = (round + 1) * 2654435761u;
      KernelTrial expected(seed), actual(seed);
      body(portable, expected);
      body(table, actual);
      ASSERT_TRUE(actual.Matches(expected)) << form.name << ", round " << round;
    }
  }
}

}  // namespace zorik::test
