// AVX2 variant of the colour conversion: the lane body of yuv_lanes.h on 16
// chroma samples (32 pixels of each row) a step, then one SSE2 step of 16
// pixels where they remain.
#include "video/yuv_to_rgb565.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

MPFIX_TARGET_BEGIN_AVX2

#include "video/yuv_lanes.h"

namespace mpfix {
namespace {

struct Avx2 {
    using I = int16_t __attribute__((vector_size(32)));
    using P = uint16_t __attribute__((vector_size(32)));
    static MPFIX_LANES_INLINE I widen(const uint8_t *p) {
        return (I)_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static MPFIX_LANES_INLINE I mulHigh(I a, int16_t k) { return (I)_mm256_mulhi_epi16((__m256i)a, _mm256_set1_epi16(k)); }
    // Per 128-bit half the samples 0..3 (8..11) in the low products, 4..7
    // (12..15) in the high: the pack puts them back in order.
    static MPFIX_LANES_INLINE I greenHigh(I u, I v) {
        const __m256i pair = _mm256_set1_epi32(kYuvGreenPair);
        const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16((__m256i)u, (__m256i)v), pair);
        const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16((__m256i)u, (__m256i)v), pair);
        return (I)_mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16));
    }
    // The 64-bit permute puts samples 0..3 and 4..7 in separate halves before
    // the in-half interleaves.
    static MPFIX_LANES_INLINE void duplicate(I c, I &lo, I &hi) {
        const __m256i p = _mm256_permute4x64_epi64((__m256i)c, 0xD8);
        lo = (I)_mm256_unpacklo_epi16(p, p);
        hi = (I)_mm256_unpackhi_epi16(p, p);
    }
};

}  // namespace

void MPG_YUV420ToBGR565_avx2(const MPG_YUVPlanes *planes, const MPG_YUVStrides *strides, uint16_t *destination,
                             int32_t destinationStride, int32_t width, int32_t height) {
    MPG_YUVWalk(planes, strides, destination, destinationStride, width, height, yuvRows<Avx2, YuvSse2>);
}

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
