// Four long-block subbands at a time on x86-64 (AVX2): the lane body of
// hybrid_lanes.h with each subband in one lane of a 128-bit register and the
// exact 64-bit sums in 256-bit ones (vpmuldq on the widened lanes).
#include "audio/synth/hybrid.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

#include "audio/synth/imdct.h"
#include "mpfix.h"

MPFIX_TARGET_BEGIN_AVX2

#include "audio/synth/hybrid_lanes.h"

namespace mpfix {

namespace {

struct Lanes {
    static constexpr bool kTransposeLines = true;
    using V = uint32_t __attribute__((vector_size(16)));
    using W = __m256i;     // four 64-bit sums
    using Wide = __m256i;  // four sign-extended lanes, as vpmuldq reads them
    static MPFIX_LANES_INLINE Wide widen(V a) { return _mm256_cvtepi32_epi64((__m128i)a); }
    // vpmuldq reads the low word of each 64-bit lane: c in every word is
    // one broadcast from memory, without a sign extension first.
    static MPFIX_LANES_INLINE W mul(int32_t c, Wide a) { return _mm256_mul_epi32(_mm256_set1_epi32(c), a); }
    static MPFIX_LANES_INLINE W mac(W s, int32_t c, Wide a) { return _mm256_add_epi64(s, mul(c, a)); }
    static MPFIX_LANES_INLINE W msub(W s, int32_t c, Wide a) { return _mm256_sub_epi64(s, mul(c, a)); }
    static MPFIX_LANES_INLINE W add(W a, W b) { return _mm256_add_epi64(a, b); }
    static MPFIX_LANES_INLINE W sub(W a, W b) { return _mm256_sub_epi64(a, b); }
    // Bits N .. N + 31 of each sum: the odd words after the shift (the high
    // words themselves for N = 32), gathered into the low half.
    template <int N>
    static MPFIX_LANES_INLINE V lowWord(W s) {
        const __m256i shifted = N == 32 ? s : _mm256_srli_epi64(s, N);
        const int first = N == 32 ? 1 : 0;
        return (V)_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
            shifted, _mm256_setr_epi32(first, first + 2, first + 4, first + 6, 0, 0, 0, 0)));
    }
    template <int N>
    static MPFIX_LANES_INLINE W startAt(V v) {
        return _mm256_slli_epi64(widen(v), N);
    }
    static MPFIX_LANES_INLINE V mulHigh(int32_t c, V a) { return lowWord<32>(mul(c, widen(a))); }
};

}  // namespace

void MP3_HybridLong4_avx2(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType) {
    hybrid::Long4Lanes<Lanes>::long4(lines, output, overlap, sb, blockType);
}

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
