#include "cpu/cpu.h"

namespace mpfix {

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

uint32_t askProcessor() noexcept {
    __builtin_cpu_init();
    uint32_t flags = 0;
    if (__builtin_cpu_supports("sse4.1")) flags |= MPG_CPU_SSE41;
    // The feature test includes the operating system's saving of the wide registers.
    if (__builtin_cpu_supports("avx2")) flags |= MPG_CPU_AVX2;
    return flags;
}

}  // namespace

uint32_t MPG_CpuProbeX86() noexcept {
    static const uint32_t flags = askProcessor();
    return flags;
}

#endif

}  // namespace mpfix
