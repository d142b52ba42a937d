// The lane vocabulary every lane body shares, over GCC vectors of 32-bit
// lanes that come in groups of four (4 lanes: one group; 8 lanes: two, as the
// two halves of a 256-bit register): the interleaves each instruction set has
// as single instructions (punpckl/hdq, vzip.32), written once for all, and
// the few operations that plain vector arithmetic does not give, written
// once per instruction set (x86: SSE4.1 for 4 lanes, AVX2 for 8; 32-bit ARM:
// NEON). Included inside the target region of a file (cpu/cpu.h), after
// <immintrin.h> or <arm_neon.h>.
#ifndef MPFIX_CPU_LANES_H
#define MPFIX_CPU_LANES_H

#include <cstdint>

#include "cpu/cpu.h"

// GCC's first scheduling pass on 32-bit ARM lengthens the live ranges of
// long straight-line NEON kernels until they spill: the kernels marked with
// this keep their source order.
#if defined(__GNUC__) && !defined(__clang__) && defined(__arm__)
#define MPFIX_NEON_KEEP_ORDER __attribute__((optimize("no-schedule-insns")))
#else
#define MPFIX_NEON_KEEP_ORDER
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // always inlined: no vector crosses a call

namespace mpfix::lanes {

// {a0, b0, a1, b1} and {a2, b2, a3, b3} of each group.
template <typename U>
__attribute__((always_inline)) inline U zipLow(U a, U b) {
    if constexpr (sizeof(U) == 16) {
        return __builtin_shufflevector(a, b, 0, 4, 1, 5);
    } else {
        return __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    }
}
template <typename U>
__attribute__((always_inline)) inline U zipHigh(U a, U b) {
    if constexpr (sizeof(U) == 16) {
        return __builtin_shufflevector(a, b, 2, 6, 3, 7);
    } else {
        return __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    }
}

// Each group of a, b, c, d taken as the rows of a 4 x 4 matrix and transposed.
template <typename U>
__attribute__((always_inline)) inline void transposeGroups(U &a, U &b, U &c, U &d) {
    const U ac0 = zipLow(a, c), ac1 = zipHigh(a, c), bd0 = zipLow(b, d), bd1 = zipHigh(b, d);
    a = zipLow(ac0, bd0);
    b = zipHigh(ac0, bd0);
    c = zipLow(ac1, bd1);
    d = zipHigh(ac1, bd1);
}

#if defined(MPFIX_KERNELS_X86)

// The signed high product floor(c v / 2^32) of each lane: the exact products
// of the even and of the odd lanes (pmuldq), their high words interleaved.
template <typename U>
__attribute__((always_inline)) inline U mulHigh(U c, U v) {
    if constexpr (sizeof(U) == 16) {
        const __m128i even = _mm_mul_epi32((__m128i)c, (__m128i)v);
        const __m128i odd = _mm_mul_epi32(_mm_srli_epi64((__m128i)c, 32), _mm_srli_epi64((__m128i)v, 32));
        return (U)_mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xCC);
    } else {
        const __m256i even = _mm256_mul_epi32((__m256i)c, (__m256i)v);
        const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64((__m256i)c, 32), _mm256_srli_epi64((__m256i)v, 32));
        return (U)_mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    }
}

// The lanes of each group in reverse order.
template <typename U>
__attribute__((always_inline)) inline U reverseGroups(U v) {
    if constexpr (sizeof(U) == 16) {
        return __builtin_shufflevector(v, v, 3, 2, 1, 0);
    } else {
        return __builtin_shufflevector(v, v, 3, 2, 1, 0, 7, 6, 5, 4);
    }
}

// pmaddwd: the products of the 16-bit pairs of each 32-bit lane with the
// pair (k & 0xFFFF, k >> 16), summed.
template <typename U, typename W>
__attribute__((always_inline)) inline U maddPairs(W pairs, int32_t k) {
    if constexpr (sizeof(W) == 16) {
        return (U)_mm_madd_epi16((__m128i)pairs, _mm_set1_epi32(k));
    } else {
        return (U)_mm256_madd_epi16((__m256i)pairs, _mm256_set1_epi32(k));
    }
}

#elif defined(MPFIX_KERNELS_NEON)

// vqdmulh gives floor(2cv / 2^32), exact unless c = v = -2^31 (no factor is
// -2^31); the arithmetic shift halves it to floor(cv / 2^32).
template <typename U>
__attribute__((always_inline)) inline U mulHigh(U c, U v) {
    return (U)vshrq_n_s32(vqdmulhq_s32((int32x4_t)c, (int32x4_t)v), 1);
}

template <typename U>
__attribute__((always_inline)) inline U reverseGroups(U v) {
    const int32x4_t r = vrev64q_s32((int32x4_t)v);
    return (U)vcombine_s32(vget_high_s32(r), vget_low_s32(r));
}

#endif

}  // namespace mpfix::lanes

#pragma GCC diagnostic pop

#endif  // MPFIX_CPU_LANES_H
