// The colour conversion written once over vectors of 16-bit lanes, for SSE2
// and NEON (16 pixels of a row from 8 chroma samples) and AVX2 (32 from 16). Each
// chroma product splits exactly into a multiple of 65536 and a 16-bit high
// product, so the shifted sums become small 16-bit values:
//   (Y * 65536 + v * 74711) >> 19 = (Y + v + (v * 9175 >> 16)) >> 3
//   (Y * 65536 + u * -25821 + v * -38076) >> 18 = (Y - v + ((u * -25821 + v * 27460) >> 16)) >> 2
//   (Y * 65536 + u * 133169) >> 19 = (Y + 2u + (u * 2097 >> 16)) >> 3
// (74711 = 65536 + 9175, -38076 = -65536 + 27460, 133169 = 2 * 65536 + 2097;
// floor(floor(a / 2^16) / 2^k) = floor(a / 2^(16 + k))). Minimum and maximum
// then clamp exactly as the tables do.
//
// L supplies, for I = int16_t vector of 8 lanes per 128-bit group (P the same lanes unsigned):
//   static I widen(const uint8_t *p)           the bytes of one group per group, as 16-bit lanes,
//   static I mulHigh(I a, int16_t k)           (a * k) >> 16 per lane,
//   static I greenHigh(I u, I v)               (u * -25821 + v * 27460) >> 16 per lane,
//   static void duplicate(I c, I &lo, I &hi)   each lane twice, in order: the first and second halves;
// SSE2, part of x86-64, is below (the AVX2 variant finishes its rows with it).
// Include it inside the file's target region, after <immintrin.h> or <arm_neon.h>.
#ifndef MPFIX_VIDEO_YUV_LANES_H
#define MPFIX_VIDEO_YUV_LANES_H

#include <cstddef>
#include <cstdint>

#include "video/yuv_to_rgb565.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // always inlined: no vector crosses a call

namespace mpfix {

// pmaddwd pair of the green offset: u * -25821 + v * 27460.
constexpr int32_t kYuvGreenPair = static_cast<int32_t>(static_cast<uint32_t>(27460) << 16 |
                                                       (static_cast<uint32_t>(-25821) & 0xFFFFu));

template <typename L>
struct YuvLanes {
    using I = typename L::I;
    static constexpr int kLanes = sizeof(I) / 2;  // chroma samples per step

    struct Offsets {
        I red, green, blue;
    };

    // The red, green and blue offsets of kLanes chroma samples.
    [[gnu::always_inline]] static Offsets offsets(const uint8_t *u, const uint8_t *v) {
        const I cu = L::widen(u) - 128, cv = L::widen(v) - 128;
        return {cv + L::mulHigh(cv, 9175), L::greenHigh(cu, cv) - cv, cu + cu + L::mulHigh(cu, 2097)};
    }

    // kLanes pixels from kLanes luma samples and the offsets of their pixels
    // (a lane type may pack them its own way: L::pixels).
    [[gnu::always_inline]] static I pixels(I luma, I red, I green, I blue) {
        if constexpr (requires { L::pixels(luma, red, green, blue); }) return L::pixels(luma, red, green, blue);
        using P = typename L::P;  // the packing in unsigned lanes
        const P r = (P)clamp((luma + red) >> 3, 31), g = (P)clamp((luma + green) >> 2, 63);
        const P b = (P)clamp((luma + blue) >> 3, 31);
        return (I)((r << 11) | (g << 5) | b);
    }
    [[gnu::always_inline]] static I clamp(I v, int16_t high) {
        const I zero = {}, top = zero + high;
        const I low = v < zero ? zero : v;
        return low > top ? top : low;
    }

    // 2 kLanes pixels of one row from the offsets of their kLanes chroma samples.
    [[gnu::always_inline]] static void row(const uint8_t *y, uint8_t *d, const Offsets &c) {
        I red[2], green[2], blue[2];
        L::duplicate(c.red, red[0], red[1]);
        L::duplicate(c.green, green[0], green[1]);
        L::duplicate(c.blue, blue[0], blue[1]);
        for (int h = 0; h < 2; ++h) {
            const I px = pixels(L::widen(y + kLanes * h), red[h], green[h], blue[h]);
            __builtin_memcpy(d + 2 * kLanes * h, &px, sizeof px);
        }
    }

    // Columns first..width - 1 (first even) of a row pair or single row (y1
    // and d1 null), the steps of 2 kLanes pixels, then the plain rows.
    [[gnu::always_inline]] static int32_t rows(const uint8_t *y0, const uint8_t *y1, const uint8_t *u,
                                               const uint8_t *v, uint8_t *d0, uint8_t *d1, int32_t first,
                                               int32_t width) {
        int32_t x = first;
        for (; x + 2 * kLanes <= width; x += 2 * kLanes) {
            const Offsets c = offsets(u + x / 2, v + x / 2);
            row(y0 + x, d0 + 2 * static_cast<ptrdiff_t>(x), c);
            if (y1 != nullptr) row(y1 + x, d1 + 2 * static_cast<ptrdiff_t>(x), c);
        }
        return x;
    }
};

// Columns first..width - 1 of a row pair (or single row): the steps of each
// lane type in turn, as far as they go, then the plain rows.
template <typename... L>
void yuvRows(const uint8_t *y0, const uint8_t *y1, const uint8_t *u, const uint8_t *v, uint8_t *d0, uint8_t *d1,
             int32_t first, int32_t width) {
    int32_t x = first;
    ((x = YuvLanes<L>::rows(y0, y1, u, v, d0, d1, x, width)), ...);
    MPG_YUVRows_ref(y0, y1, u, v, d0, d1, x, width);
}

#if defined(MPFIX_KERNELS_X86)
namespace {

// SSE2: eight chroma samples a step.
struct YuvSse2 {
    using I = int16_t __attribute__((vector_size(16)));
    using P = uint16_t __attribute__((vector_size(16)));
    [[gnu::always_inline]] static I widen(const uint8_t *p) {
        return (I)_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
    }
    [[gnu::always_inline]] static I mulHigh(I a, int16_t k) { return (I)_mm_mulhi_epi16((__m128i)a, _mm_set1_epi16(k)); }
    [[gnu::always_inline]] static I greenHigh(I u, I v) {
        const __m128i pair = _mm_set1_epi32(kYuvGreenPair);
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16((__m128i)u, (__m128i)v), pair);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16((__m128i)u, (__m128i)v), pair);
        return (I)_mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
    }
    [[gnu::always_inline]] static void duplicate(I c, I &lo, I &hi) {
        lo = __builtin_shufflevector(c, c, 0, 0, 1, 1, 2, 2, 3, 3);
        hi = __builtin_shufflevector(c, c, 4, 4, 5, 5, 6, 6, 7, 7);
    }
};

}  // namespace
#endif

}  // namespace mpfix

#pragma GCC diagnostic pop

#endif  // MPFIX_VIDEO_YUV_LANES_H
