// The instruction sets by which the cores choose their kernels.
#pragma once

namespace zorik {

struct CpuFeatures {
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  bool sse4 = false;  // SSE4.1 together with SSE4.2
};

inline constexpr CpuFeatures kCpuPortable{};
inline constexpr CpuFeatures kCpuMmx{.mmx = true};
inline constexpr CpuFeatures kCpuSse{.mmx = true, .sse = true};
inline constexpr CpuFeatures kCpuSse2{.mmx = true, .sse = true, .sse2 = true};
inline constexpr CpuFeatures kCpuSse4{.mmx = true, .sse = true, .sse2 = true, .sse4 = true};

// What this processor has. A core asks once, when it is created, and keeps its own kernel table.
CpuFeatures GetCpuFeatures();

// Hides all but `allowed` from cores created later, so that tests can run whole streams through
// every kernel form. A host cannot reach it.
void LimitCpuFeatures(CpuFeatures allowed);

}  // namespace zorik
