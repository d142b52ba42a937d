// SSE4.1 variant of the 8x8 inverse DCT: four rows, then four columns at a
// time, the row products by pmaddwd and the rest of both passes by the lane
// body of idct_lanes.h.
#include "video/idct.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

MPFIX_TARGET_BEGIN_SSE41

#include "video/idct_lanes.h"

namespace mpfix {
namespace {

using U4 = uint32_t __attribute__((vector_size(16)));
using S4 = int32_t __attribute__((vector_size(16)));
using W16 = int16_t __attribute__((vector_size(16)));

// The row pass's products for rows first..first + 3.
MPFIX_LANES_INLINE IdctProducts<U4> rowProducts4(const int16_t *block, int first) {
    W16 x[4];
    for (int i = 0; i < 4; ++i) x[i] = (W16)_mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 8 * (first + i)));
    return idctRowProductsByPairs<U4>(x);
}

}  // namespace

void MPG_DCTInv_8x8_sse41(int16_t *block) {
    const IdctLaneConstants<U4> k = idctLaneConstants<U4>();
    U4 mid[2][8];  // mid[h][k] lane j: row 4h + j, column k
    idctFinish<U4, S4, false>(rowProducts4(block, 0), mid[0], k);
    __m128i lower = _mm_setzero_si128();
    for (int i = 4; i < 8; ++i) lower = _mm_or_si128(lower, _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 8 * i)));
    const bool sparse = _mm_testz_si128(lower, lower);  // rows 4..7 zero
    if (!sparse) idctFinish<U4, S4, false>(rowProducts4(block, 4), mid[1], k);
    U4 out[2][8];  // out[g][i] lane j: row i, column 4g + j
    for (int g = 0; g < 2; ++g) {
        // The 4x4 quarters transposed: rows[i] lane j is row i, column 4g + j.
        U4 rows[8];
        for (int i = 0; i < 4; ++i) rows[i] = mid[0][4 * g + i];
        lanes::transposeGroups(rows[0], rows[1], rows[2], rows[3]);
        if (sparse) {
            idctFinish<U4, S4, true, IdctLaneConstants<U4>, false>(idctColumnProductsTop(rows, k), out[g], k);
        } else {
            for (int i = 0; i < 4; ++i) rows[4 + i] = mid[1][4 * g + i];
            lanes::transposeGroups(rows[4], rows[5], rows[6], rows[7]);
            idctFinish<U4, S4, true, IdctLaneConstants<U4>, false>(idctColumnProducts(rows, k), out[g], k);
        }
    }
    // High 16 bits of each unshifted result.
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(block + 8 * i),
                         _mm_packus_epi32(_mm_srli_epi32((__m128i)out[0][i], 16), _mm_srli_epi32((__m128i)out[1][i], 16)));
}

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
