#include "cpu/cpu.h"

namespace mpfix {

namespace {

uint32_t probe() noexcept {
    uint32_t flags = MPG_CPU_SCALAR;
#if UINTPTR_MAX > 0xFFFFFFFFu || defined(__x86_64__) || defined(__aarch64__)
    flags |= MPG_CPU_SCALAR64;
#endif
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    flags |= MPG_CPU_SSE2;  // part of x86-64
    if (__builtin_cpu_supports("sse4.1")) flags |= MPG_CPU_SSE41;
    // The feature test includes the operating system's saving of the wide registers.
    if (__builtin_cpu_supports("avx2")) flags |= MPG_CPU_AVX2;
#endif
#if (defined(__arm__) && defined(__ARM_NEON)) || defined(__aarch64__)
    flags |= MPG_CPU_NEON;
#endif
    return flags;
}

}  // namespace

uint32_t MPG_CpuFlags() noexcept {
    static const uint32_t flags = probe();
    return flags;
}

}  // namespace mpfix
