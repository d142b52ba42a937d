// Alias reduction and the short transform on x86-64 (AVX2). Alias reduction:
// the eight butterflies of one subband boundary in the eight lanes, the lines
// above the boundary reversed into lane order. Exact 64-bit sums of products
// (vpmuldq on the even and the odd lanes), their high words doubled with
// wrapping: the reference's results bit for bit. Short transform: the three
// sums a_j (b_j) of a window in three 64-bit lanes, a column of cosines a
// step; then each window's twelve outputs as two rows of six lanes for the
// window's multiplies and the overlap of neighbouring windows.
#include "audio/synth/imdct.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

#include "mpfix.h"

MPFIX_TARGET_BEGIN_AVX2

namespace mpfix {

namespace {

// The high words of the four even-lane and the four odd-lane 64-bit sums,
// back in lane order and doubled.
MPFIX_LANES_INLINE __m256i doubledHigh(__m256i even, __m256i odd) {
    return _mm256_slli_epi32(_mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA), 1);
}

// The high words of 64-bit products or sums in the even (lanes 0, 2, ...)
// and the odd lanes, back in lane order.
MPFIX_LANES_INLINE __m256i highWords(__m256i even, __m256i odd) {
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// The 64-bit products of a and b in the even lanes and in the odd lanes.
struct Products {
    __m256i even, odd;
};

MPFIX_LANES_INLINE Products products(__m256i a, __m256i b) {
    return {_mm256_mul_epi32(a, b), _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32))};
}

// The columns of the short cosines: column m holds the cosines of a_0..a_2
// (b_0..b_2) at input m, one to a 64-bit lane, the fourth lane zero.
struct ShortColumns {
    alignas(32) int64_t a[6][4];
    alignas(32) int64_t b[6][4];
};

ShortColumns shortColumns() {
    ShortColumns c{};
    for (int m = 0; m < 6; ++m) {
        for (int j = 0; j < 3; ++j) {
            c.a[m][j] = imdctShortCos[6 * j + m];
            c.b[m][j] = imdctShortCos[18 + 6 * j + m];
        }
    }
    return c;
}

}  // namespace

void MP3_IMDCTShort_avx2(const int32_t *x, int32_t *z) {
    static const ShortColumns columns = shortColumns();
    // Each window's outputs 0..5 ({-a2, -a1, -a0, a0, a1, a2}) and 6..11
    // ({b0, b1, b2, b2, b1, b0}) in lanes 0..5, from the high words of the
    // sums (the odd words of the 64-bit lanes).
    const __m256i lowOrder = _mm256_setr_epi32(5, 3, 1, 1, 3, 5, 0, 0);
    const __m256i highOrder = _mm256_setr_epi32(1, 3, 5, 5, 3, 1, 0, 0);
    const __m256i lowSigns = _mm256_setr_epi32(-1, -1, -1, 1, 1, 1, 1, 1);
    __m256i low[3], high[3];
    for (int win = 0; win < 3; ++win) {
        const int32_t *in = x + 6 * win;
        __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
        for (int m = 0; m < 6; ++m) {
            const __m256i value = _mm256_set1_epi32(in[m]);
            a = _mm256_add_epi64(a, _mm256_mul_epi32(_mm256_load_si256(reinterpret_cast<const __m256i *>(columns.a[m])), value));
            b = _mm256_add_epi64(b, _mm256_mul_epi32(_mm256_load_si256(reinterpret_cast<const __m256i *>(columns.b[m])), value));
        }
        low[win] = _mm256_sign_epi32(_mm256_permutevar8x32_epi32(a, lowOrder), lowSigns);
        high[win] = _mm256_permutevar8x32_epi32(b, highOrder);
    }
    const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(imdctShortWindow));      // v[0..7]
    const __m256i window6 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(imdctShortWindow + 4));  // v[4..11]
    const __m256i rising = window;                                            // v[0..5] in lanes 0..5
    const __m256i falling = _mm256_permutevar8x32_epi32(window6, _mm256_setr_epi32(2, 3, 4, 5, 6, 7, 0, 0));  // v[6..11]

    // Stored in rising order, each store's two extra lanes overwritten by the
    // next; the zero runs last.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(z), _mm256_setzero_si256());
    const Products first = products(rising, low[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(z + 6), highWords(first.even, first.odd));
    for (int win = 0; win < 2; ++win) {
        const Products tail = products(falling, high[win]);
        const Products head = products(rising, low[win + 1]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(z + 12 + 6 * win),
                            highWords(_mm256_add_epi64(tail.even, head.even), _mm256_add_epi64(tail.odd, head.odd)));
    }
    const Products last = products(falling, high[2]);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(z + 24), highWords(last.even, last.odd));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(z + 30), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i *>(z + 34), _mm_setzero_si128());
}

void MP3_AliasReduce_avx2(int32_t *spectrum, int32_t subbands) {
    if (subbands > MP3_SUBBANDS) subbands = MP3_SUBBANDS;
    __m256i cs, ca;
    {
        alignas(32) int32_t c[2][8];
        for (int i = 0; i < 8; ++i) c[0][i] = aliasCoef[i][0], c[1][i] = aliasCoef[i][1];
        cs = _mm256_load_si256(reinterpret_cast<const __m256i *>(c[0]));
        ca = _mm256_load_si256(reinterpret_cast<const __m256i *>(c[1]));
    }
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i csOdd = _mm256_srli_epi64(cs, 32), caOdd = _mm256_srli_epi64(ca, 32);
    for (int32_t k = 1; k < subbands; ++k) {
        int32_t *lower = spectrum + MP3_SLOTS * k;  // lines 18k .. 18k + 7
        int32_t *upper = lower - 8;                 // lines 18k - 8 .. 18k - 1, reversed below
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lower));
        const __m256i up =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(upper)), reverse);
        const __m256i loOdd = _mm256_srli_epi64(lo, 32), upOdd = _mm256_srli_epi64(up, 32);
        const __m256i newLo =
            doubledHigh(_mm256_add_epi64(_mm256_mul_epi32(cs, lo), _mm256_mul_epi32(ca, up)),
                        _mm256_add_epi64(_mm256_mul_epi32(csOdd, loOdd), _mm256_mul_epi32(caOdd, upOdd)));
        const __m256i newUp =
            doubledHigh(_mm256_sub_epi64(_mm256_mul_epi32(cs, up), _mm256_mul_epi32(ca, lo)),
                        _mm256_sub_epi64(_mm256_mul_epi32(csOdd, upOdd), _mm256_mul_epi32(caOdd, loOdd)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lower), newLo);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(upper), _mm256_permutevar8x32_epi32(newUp, reverse));
    }
}

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
