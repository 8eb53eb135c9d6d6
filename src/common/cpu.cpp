/*
 * Masks the answer of CPUID leaf 1 with a shared atomic limit, so lowering the limit changes later
 * queries only.
 */
#include "common/cpu.h"

#include <cpuid.h>

#include <atomic>

namespace zorik {
namespace {

std::atomic<CpuFeatures> limit{kCpuSse4};

}  // namespace

CpuFeatures GetCpuFeatures() {
  // These zeros stay if leaf 1 is unavailable, and every feature then reads as absent.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
  const CpuFeatures allowed = limit.load();
  return {
      .mmx = allowed.mmx && (edx & bit_MMX),
      .sse = allowed.sse && (edx & bit_SSE),
      .sse2 = allowed.sse2 && (edx & bit_SSE2),
      .sse4 = allowed.sse4 && (ecx & bit_SSE4_1) && (ecx & bit_SSE4_2),
  };
}

void LimitCpuFeatures(CpuFeatures allowed) { limit.store(allowed); }

}  // namespace zorik
