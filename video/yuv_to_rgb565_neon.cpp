// NEON variant of the colour conversion (32-bit ARM): the lane body of
// yuv_lanes.h on eight chroma samples (16 pixels of each row) a step.
// vqdmulh gives floor(a * b / 2^15), one more shift the high product.
#include "video/yuv_to_rgb565.h"

#if defined(MPFIX_KERNELS_NEON)

#include <arm_neon.h>

#include "video/yuv_lanes.h"

namespace mpfix {
namespace {

struct Neon {
    using I = int16_t __attribute__((vector_size(16)));
    using P = uint16_t __attribute__((vector_size(16)));
    static MPFIX_LANES_INLINE I widen(const uint8_t *p) { return (I)vmovl_u8(vld1_u8(p)); }
    static MPFIX_LANES_INLINE I mulHigh(I a, int16_t k) { return (I)vshrq_n_s16(vqdmulhq_n_s16((int16x8_t)a, k), 1); }
    static MPFIX_LANES_INLINE I greenHigh(I u, I v) {
        const int16x8_t cu = (int16x8_t)u, cv = (int16x8_t)v;
        const int32x4_t lo = vmlal_n_s16(vmull_n_s16(vget_low_s16(cu), -25821), vget_low_s16(cv), 27460);
        const int32x4_t hi = vmlal_n_s16(vmull_n_s16(vget_high_s16(cu), -25821), vget_high_s16(cv), 27460);
        return (I)vcombine_s16(vshrn_n_s32(lo, 16), vshrn_n_s32(hi, 16));
    }
    static MPFIX_LANES_INLINE void duplicate(I c, I &lo, I &hi) {
        const int16x8x2_t z = vzipq_s16((int16x8_t)c, (int16x8_t)c);
        lo = (I)z.val[0];
        hi = (I)z.val[1];
    }
    // vqshrun shifts, clamps at 0 and narrows in one; vsli packs.
    static MPFIX_LANES_INLINE I pixels(I luma, I red, I green, I blue) {
        const int16x8_t y = (int16x8_t)luma;
        const uint8x8_t r = vmin_u8(vqshrun_n_s16(vaddq_s16(y, (int16x8_t)red), 3), vdup_n_u8(31));
        const uint8x8_t g = vmin_u8(vqshrun_n_s16(vaddq_s16(y, (int16x8_t)green), 2), vdup_n_u8(63));
        const uint8x8_t b = vmin_u8(vqshrun_n_s16(vaddq_s16(y, (int16x8_t)blue), 3), vdup_n_u8(31));
        return (I)vsliq_n_u16(vsliq_n_u16(vmovl_u8(b), vmovl_u8(g), 5), vmovl_u8(r), 11);
    }
};

}  // namespace

void MPG_YUV420ToBGR565_neon(const MPG_YUVPlanes *planes, const MPG_YUVStrides *strides, uint16_t *destination,
                             int32_t destinationStride, int32_t width, int32_t height) {
    MPG_YUVWalk(planes, strides, destination, destinationStride, width, height, yuvRows<Neon>);
}

}  // namespace mpfix

#endif  // MPFIX_KERNELS_NEON
