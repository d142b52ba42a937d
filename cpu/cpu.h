// The processor features the fast kernels use, asked once, and where each
// instruction set's variants are compiled. Audio and video both build their
// kernel tables from the one flags word of MPG_CpuFlags; nothing else asks
// the processor.
#ifndef MPFIX_CPU_CPU_H
#define MPFIX_CPU_CPU_H

#include <cstdint>

// ---- Which variants this build compiles (one spelling for every file) ----
// MPFIX_PLAIN_KERNELS builds the plain references alone.
#if !defined(MPFIX_PLAIN_KERNELS) || MPFIX_PLAIN_KERNELS == 0
#define MPFIX_KERNELS_SCALAR 1  // reordered scalar variants: any processor
#if defined(__x86_64__) && defined(__GNUC__)
#define MPFIX_KERNELS_X86 1  // SSE2, SSE4.1 and AVX2 variants, chosen by the probe
#endif
#if defined(__ARM_NEON) && (defined(__arm__) || defined(__aarch64__))
#define MPFIX_KERNELS_NEON 1  // NEON variants (NEON is known at build time)
#endif
#endif

// The x86 variants: the file of each instruction set compiles its code for it
// between MPFIX_TARGET_BEGIN_SSE41 (or _AVX2) and MPFIX_TARGET_END, so that
// the library still runs on baseline x86-64 and the probe chooses. Every
// header such a file needs comes before the region, so that the inline
// functions of shared headers stay baseline; inside it stand only the
// file's own functions and the lane bodies (*_lanes.h) it instantiates.
#if defined(__clang__)
#define MPFIX_TARGET_BEGIN_SSE41 \
    _Pragma("clang attribute push(__attribute__((target(\"sse4.1\"))), apply_to = function)")
#define MPFIX_TARGET_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define MPFIX_TARGET_END _Pragma("clang attribute pop")
#else
#define MPFIX_TARGET_BEGIN_SSE41 _Pragma("GCC push_options") _Pragma("GCC target(\"sse4.1\")")
#define MPFIX_TARGET_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define MPFIX_TARGET_END _Pragma("GCC pop_options")
#endif
// Helpers of the variants and of the lane bodies: always inlined into the
// kernel that uses them, so no vector crosses a call.
#define MPFIX_LANES_INLINE __attribute__((always_inline)) inline

namespace mpfix {

// Bits of the flags word, in the order the kernel tables take them up: each
// set bit lets a table replace the kernels before it with faster ones.
enum : uint32_t {
    MPG_CPU_SCALAR = 1u << 0,  // reordered scalar variants (every processor; clear it for the references alone)
    MPG_CPU_SSE2 = 1u << 1,
    MPG_CPU_SSE41 = 1u << 2,
    MPG_CPU_AVX2 = 1u << 3,
    MPG_CPU_NEON = 1u << 4,
    MPG_CPU_SCALAR64 = 1u << 5,  // 64-bit general registers (x86-64, AArch64): scalar variants on 64-bit words
};

// The flags whose variants are plain C++, which any processor runs (tests
// run them everywhere; the tables take them where they pay).
constexpr uint32_t MPG_CPU_PORTABLE = MPG_CPU_SCALAR | MPG_CPU_SCALAR64;

// The flags in table order with their names, for tests and benchmarks that
// build the tables flag by flag.
struct MPG_CpuFlagName {
    uint32_t flag;
    const char *name;
};
inline constexpr MPG_CpuFlagName MPG_CPU_FLAG_NAMES[] = {
    {MPG_CPU_SCALAR, "scalar"}, {MPG_CPU_SSE2, "sse2"}, {MPG_CPU_SSE41, "sse41"},
    {MPG_CPU_AVX2, "avx2"},     {MPG_CPU_NEON, "neon"}, {MPG_CPU_SCALAR64, "scalar64"},
};

// What every processor this build runs on offers, known without asking: the
// scalar tiers (64-bit words where the registers hold them), NEON on 32-bit
// ARM built for it and on AArch64, SSE2 on x86-64.
constexpr uint32_t MPG_CPU_BUILD = MPG_CPU_SCALAR
#if UINTPTR_MAX > 0xFFFFFFFFu || defined(__x86_64__) || defined(__aarch64__)
                                   | MPG_CPU_SCALAR64
#endif
#if (defined(__arm__) && defined(__ARM_NEON)) || defined(__aarch64__)
                                   | MPG_CPU_NEON
#endif
#if defined(__x86_64__)
                                   | MPG_CPU_SSE2
#endif
    ;

// What this processor offers: the build's flags and, on x86-64, what the
// processor answers when asked (SSE4.1, AVX2; once, at the first call: the
// one place that asks). Elsewhere a constant, so that the tables of this
// processor keep only the kernels they can choose (the linker drops the rest
// from the shared library).
#if defined(__x86_64__) && defined(__GNUC__)
uint32_t MPG_CpuProbeX86() noexcept;
inline uint32_t MPG_CpuFlags() noexcept { return MPG_CPU_BUILD | MPG_CpuProbeX86(); }
#else
constexpr uint32_t MPG_CpuFlags() noexcept { return MPG_CPU_BUILD; }
#endif

}  // namespace mpfix

#endif  // MPFIX_CPU_CPU_H
