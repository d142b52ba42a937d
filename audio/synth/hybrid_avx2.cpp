// Four long-block subbands at a time on x86-64 (AVX2): the lane body of
// hybrid_lanes.h with each subband in one 64-bit lane of a 256-bit register
// (its value in the low word) and the exact 64-bit sums in the same lanes
// (vpmuldq).
#include "audio/synth/hybrid.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

#include "audio/synth/imdct.h"
#include "mpfix.h"

MPFIX_TARGET_BEGIN_AVX2

#include "audio/synth/hybrid_lanes.h"

namespace mpfix {

namespace {

// Each subband's value sits in the low word of a 64-bit lane, where vpmuldq
// reads it: the products need no widening and the high words of the sums
// come down by one shift. Lines are widened once as they are loaded and
// packed once as they are stored.
struct Lanes {
    static constexpr bool kTransposeLines = true;
    static constexpr int kSubbands = 4;
    using V = uint32_t __attribute__((vector_size(32)));  // the even words hold the four lanes
    using Line = uint32_t __attribute__((vector_size(16)));
    using W = __m256i;     // four 64-bit sums
    using Wide = __m256i;  // V as it is
    static MPFIX_LANES_INLINE V fromLine(Line l) { return (V)_mm256_cvtepu32_epi64((__m128i)l); }
    static MPFIX_LANES_INLINE Line toLine(V v) {
        return (Line)_mm256_castsi256_si128(_mm256_permutevar8x32_epi32((__m256i)v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    }
    static MPFIX_LANES_INLINE Wide widen(V a) { return (__m256i)a; }
    // c in every word: one broadcast from memory.
    static MPFIX_LANES_INLINE W mul(int32_t c, Wide a) { return _mm256_mul_epi32(_mm256_set1_epi32(c), a); }
    static MPFIX_LANES_INLINE W mac(W s, int32_t c, Wide a) { return _mm256_add_epi64(s, mul(c, a)); }
    static MPFIX_LANES_INLINE W msub(W s, int32_t c, Wide a) { return _mm256_sub_epi64(s, mul(c, a)); }
    static MPFIX_LANES_INLINE W add(W a, W b) { return _mm256_add_epi64(a, b); }
    static MPFIX_LANES_INLINE W sub(W a, W b) { return _mm256_sub_epi64(a, b); }
    // Bits N .. N + 31 of each sum, in its low word.
    template <int N>
    static MPFIX_LANES_INLINE V lowWord(W s) {
        return (V)_mm256_srli_epi64(s, N);
    }
    // The sign-extended low word times 2^N: shifted into the high word for
    // N = 32, else the exact product with 2^N.
    template <int N>
    static MPFIX_LANES_INLINE W startAt(V v) {
        static_assert(N <= 32, "a shift of at most 32");
        if constexpr (N == 32) {
            return _mm256_slli_epi64((__m256i)v, 32);
        } else {
            return _mm256_mul_epi32((__m256i)v, _mm256_set1_epi32(1 << N));
        }
    }
    static MPFIX_LANES_INLINE V mulHigh(int32_t c, V a) { return lowWord<32>(mul(c, widen(a))); }
};

// Eight subbands, one per 32-bit lane. vpmuldq reads the even lanes, so a
// product is formed for the even lanes and for the odd ones shifted down:
// the exact 64-bit sums are kept as two vectors, of the even and of the odd
// lanes, and their words come back to the lanes by a shift and a blend.
struct Lanes8 {
    static constexpr bool kTransposeLines = true;
    static constexpr int kSubbands = 8;
    using V = uint32_t __attribute__((vector_size(32)));
    using Line = V;
    struct W {
        __m256i even, odd;
    };
    using Wide = W;  // the even lanes, and the odd lanes shifted down
    static MPFIX_LANES_INLINE V fromLine(Line l) { return l; }
    static MPFIX_LANES_INLINE Line toLine(V v) { return v; }
    static MPFIX_LANES_INLINE Wide widen(V a) { return {(__m256i)a, _mm256_srli_epi64((__m256i)a, 32)}; }
    static MPFIX_LANES_INLINE W mul(int32_t c, Wide a) {
        const __m256i k = _mm256_set1_epi32(c);
        return {_mm256_mul_epi32(k, a.even), _mm256_mul_epi32(k, a.odd)};
    }
    static MPFIX_LANES_INLINE W add(W a, W b) {
        return {_mm256_add_epi64(a.even, b.even), _mm256_add_epi64(a.odd, b.odd)};
    }
    static MPFIX_LANES_INLINE W sub(W a, W b) {
        return {_mm256_sub_epi64(a.even, b.even), _mm256_sub_epi64(a.odd, b.odd)};
    }
    static MPFIX_LANES_INLINE W mac(W s, int32_t c, Wide a) { return add(s, mul(c, a)); }
    static MPFIX_LANES_INLINE W msub(W s, int32_t c, Wide a) { return sub(s, mul(c, a)); }
    // Bits N .. N + 31 of each sum: down into the even lanes, up into the odd ones.
    template <int N>
    static MPFIX_LANES_INLINE V lowWord(W s) {
        static_assert(N >= 1 && N <= 32, "a shift of 1 to 32");
        const __m256i even = _mm256_srli_epi64(s.even, N);
        const __m256i odd = N == 32 ? s.odd : _mm256_slli_epi64(s.odd, 32 - N);
        return (V)_mm256_blend_epi32(even, odd, 0xAA);
    }
    template <int N>
    static MPFIX_LANES_INLINE W startAt(V v) {
        static_assert(N <= 32, "a shift of at most 32");
        const __m256i a = (__m256i)v;
        if constexpr (N == 32) {
            return {_mm256_slli_epi64(a, 32), _mm256_blend_epi32(_mm256_setzero_si256(), a, 0xAA)};
        } else {
            return mul(1 << N, widen(v));
        }
    }
    static MPFIX_LANES_INLINE V mulHigh(int32_t c, V a) { return lowWord<32>(mul(c, widen(a))); }
};

}  // namespace

void MP3_HybridLong8_avx2(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType) {
    hybrid::Long4Lanes<Lanes8>::long4(lines, output, overlap, sb, blockType);
}

void MP3_HybridLong4_avx2(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType) {
    hybrid::Long4Lanes<Lanes>::long4(lines, output, overlap, sb, blockType);
}

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
