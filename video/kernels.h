// The seam between the video functions and their fast kernels: every kernel,
// its plain reference and each variant, and the one table the exported
// functions call them through. MPG_VideoKernelsFor fills the table from the
// references up through every instruction set a flags word allows (that
// order states the preference, once); MPG_Kernels is the table of this
// processor. Every variant gives its reference's results bit for bit
// (tests/kernels/ checks each one the machine runs).
#ifndef MPFIX_VIDEO_KERNELS_H
#define MPFIX_VIDEO_KERNELS_H

#include <cstdint>

#include "cpu/cpu.h"
#include "mpfix.h"

namespace mpfix {

// One block of 64 coefficients, transformed in place (video/idct.h).
using DCTInv_8x8Fn = void (*)(int16_t *block);
// One picture with valid arguments: non-null, width and height at least 1 (video/yuv_to_rgb565.h).
using YUV420ToBGR565Fn = void (*)(const MPG_YUVPlanes *planes, const MPG_YUVStrides *strides,
                                  uint16_t *destination, int32_t destinationStride, int32_t width, int32_t height);
// count elements; a count of 0 or below touches nothing; the result is 0, so
// that the exported functions end in the kernel (video/block_copy.h).
using MemCopy16Fn = int32_t (*)(const void *source, void *destination, int32_t count);
using MemZero16Fn = int32_t (*)(void *destination, int32_t count);

struct MPG_VideoKernels {
    DCTInv_8x8Fn dctInv8x8;
    YUV420ToBGR565Fn yuv420ToBgr565;
    MemCopy16Fn memCopy16;
    MemZero16Fn memZero16;
};

// The table for a flags word (MPG_CPU_...): the references, replaced by each
// faster variant whose flags are all set. A flag this processor lacks gives
// kernels it cannot run.
constexpr MPG_VideoKernels MPG_VideoKernelsFor(uint32_t flags) noexcept;  // defined below

// ---- The kernels, reference first (_ref), then their variants -------------

void MPG_DCTInv_8x8_ref(int16_t *block);
void MPG_DCTInv_8x8_sse41(int16_t *block);
void MPG_DCTInv_8x8_avx2(int16_t *block);
void MPG_DCTInv_8x8_neon(int16_t *block);

void MPG_YUV420ToBGR565_ref(const MPG_YUVPlanes *planes, const MPG_YUVStrides *strides, uint16_t *destination,
                            int32_t destinationStride, int32_t width, int32_t height);
void MPG_YUV420ToBGR565_sse2(const MPG_YUVPlanes *planes, const MPG_YUVStrides *strides, uint16_t *destination,
                             int32_t destinationStride, int32_t width, int32_t height);
void MPG_YUV420ToBGR565_avx2(const MPG_YUVPlanes *planes, const MPG_YUVStrides *strides, uint16_t *destination,
                             int32_t destinationStride, int32_t width, int32_t height);
void MPG_YUV420ToBGR565_neon(const MPG_YUVPlanes *planes, const MPG_YUVStrides *strides, uint16_t *destination,
                             int32_t destinationStride, int32_t width, int32_t height);

// Blocks of eight elements after at most one leading one, as words where the
// addresses allow (the references); short arrays inline in 16-byte (scalar)
// or 32-byte (AVX2) pieces, longer ones through the C library.
int32_t MPG_MemCopy16_ref(const void *source, void *destination, int32_t count);
int32_t MPG_MemCopy16_scalar(const void *source, void *destination, int32_t count);
int32_t MPG_MemCopy16_avx2(const void *source, void *destination, int32_t count);
int32_t MPG_MemZero16_ref(void *destination, int32_t count);
int32_t MPG_MemZero16_scalar(void *destination, int32_t count);
int32_t MPG_MemZero16_avx2(void *destination, int32_t count);

// The one function that fills the table: the order of its steps is the
// preference. A constant expression, so that where the flags word is known
// at build time the table is a constant and refers to the kernels it chose
// alone (the linker drops the others from the shared library).
constexpr MPG_VideoKernels MPG_VideoKernelsFor(uint32_t flags) noexcept {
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

// The table of this processor, MPG_VideoKernelsFor(MPG_CpuFlags()): a
// constant where the build knows the flags, else built at the first call
// (a function-local static: every thread sees the one table).
inline const MPG_VideoKernels &MPG_Kernels() noexcept {
    static const MPG_VideoKernels kernels = MPG_VideoKernelsFor(MPG_CpuFlags());
    return kernels;
}

}  // namespace mpfix

#endif  // MPFIX_VIDEO_KERNELS_H
