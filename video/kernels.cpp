/*
 * Builds the video kernel table for a CPU flags word. Every entry starts as its reference kernel,
 * and each set flag then overwrites the entries it has faster variants for, in order, so a later
 * check wins over an earlier one.
 */
#include "video/kernels.h"

namespace mpfix {

MPG_VideoKernels MPG_VideoKernelsFor(uint32_t flags) noexcept {
    // The plain references: every build, every processor.
    MPG_VideoKernels k = {MPG_DCTInv_8x8_ref, MPG_YUV420ToBGR565_ref, MPG_MemCopy16_ref, MPG_MemZero16_ref};
#if defined(MPFIX_KERNELS_SCALAR)
    if (flags & MPG_CPU_SCALAR) {
        k.memCopy16 = MPG_MemCopy16_scalar;
        k.memZero16 = MPG_MemZero16_scalar;
    }
#endif
#if defined(MPFIX_KERNELS_X86)
    if (flags & MPG_CPU_SSE2) k.yuv420ToBgr565 = MPG_YUV420ToBGR565_sse2;
    if (flags & MPG_CPU_SSE41) k.dctInv8x8 = MPG_DCTInv_8x8_sse41;
    // This check comes after SSE4.1, so a flags word with both SSE41 and AVX2 set ends with
    // MPG_DCTInv_8x8_avx2.
    if (flags & MPG_CPU_AVX2) {
        k.dctInv8x8 = MPG_DCTInv_8x8_avx2;
        k.yuv420ToBgr565 = MPG_YUV420ToBGR565_avx2;
        k.memCopy16 = MPG_MemCopy16_avx2;
        k.memZero16 = MPG_MemZero16_avx2;
    }
#endif
#if defined(MPFIX_KERNELS_NEON)
    if (flags & MPG_CPU_NEON) {
        k.dctInv8x8 = MPG_DCTInv_8x8_neon;
        k.yuv420ToBgr565 = MPG_YUV420ToBGR565_neon;
    }
#endif
    static_cast<void>(flags);  // plain builds read no flag
    return k;
}

}  // namespace mpfix
