// AVX2 variant of the 8x8 inverse DCT: all eight rows at once (rows i and
// i + 4 in the two halves), the row products by pmaddwd and the rest of both
// passes by the lane body of idct_lanes.h, the column pass on eight columns.
#include "video/idct.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

MPFIX_TARGET_BEGIN_AVX2

#include "video/idct_lanes.h"

// The helpers below are always inlined into the functions built for their
// extension, so no wide vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace mpfix {
namespace {

using U8 = uint32_t __attribute__((vector_size(32)));
using S8 = int32_t __attribute__((vector_size(32)));
using W16 = int16_t __attribute__((vector_size(32)));

// Rows i and i + 4 side by side, for i = 0..3.
MPFIX_LANES_INLINE void loadRows8(const int16_t *block, W16 x[4]) {
    for (int i = 0; i < 4; ++i) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 8 * i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 8 * (i + 4)));
        x[i] = (W16)_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
}

// 8x8 transpose of 32-bit lanes: in[k] lane j becomes out[j] lane k (4x4
// transposes within the halves, then the halves exchanged).
MPFIX_LANES_INLINE void transpose8(const U8 in[8], U8 out[8]) {
    U8 q[8];
    for (int i = 0; i < 8; ++i) q[i] = in[i];
    lanes::transposeGroups(q[0], q[1], q[2], q[3]);
    lanes::transposeGroups(q[4], q[5], q[6], q[7]);
    for (int j = 0; j < 4; ++j) {
        out[j] = (U8)_mm256_permute2x128_si256((__m256i)q[j], (__m256i)q[j + 4], 0x20);
        out[j + 4] = (U8)_mm256_permute2x128_si256((__m256i)q[j], (__m256i)q[j + 4], 0x31);
    }
}

// High 16 bits of each lane of two rows (the column pass's unshifted
// results), stored as rows i and i + 1.
MPFIX_LANES_INLINE void storeRows8(int16_t *block, int i, const U8 &a, const U8 &b) {
    const __m256i packed = _mm256_packus_epi32(_mm256_srli_epi32((__m256i)a, 16), _mm256_srli_epi32((__m256i)b, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(block + 8 * i), _mm256_permute4x64_epi64(packed, 0xD8));
}

}  // namespace

void MPG_DCTInv_8x8_avx2(int16_t *block) {
    W16 x[4];
    loadRows8(block, x);
    const __m256i any = _mm256_or_si256(_mm256_or_si256((__m256i)x[0], (__m256i)x[1]),
                                        _mm256_or_si256((__m256i)x[2], (__m256i)x[3]));
    const __m128i lower = _mm256_extracti128_si256(any, 1);  // rows 4..7
    U8 mid[8], rows[8], out[8];
    const auto k = idctLaneConstants<U8>();
    idctFinish<U8, S8, false>(idctRowProductsByPairs<U8>(x), mid, k);  // mid[k] lane j: row j, column k
    transpose8(mid, rows);                                                  // rows[j] lane k: row j, column k
    const IdctProducts<U8> p = _mm_testz_si128(lower, lower) ? idctColumnProductsTop(rows, idctLaneConstants<U8>())
                                                              : idctColumnProducts(rows, idctLaneConstants<U8>());
    idctFinish<U8, S8, true, IdctLaneConstants<U8>, false>(p, out, idctLaneConstants<U8>());
    for (int i = 0; i < 8; i += 2) storeRows8(block, i, out[i], out[i + 1]);
}

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
