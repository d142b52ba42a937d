// SSE2 variant of the colour conversion: the lane body of yuv_lanes.h on
// eight chroma samples (16 pixels of each row) a step. SSE2 is part of
// x86-64: no target of its own.
#include "video/yuv_to_rgb565.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

#include "video/yuv_lanes.h"

namespace mpfix {

void MPG_YUV420ToBGR565_sse2(const MPG_YUVPlanes *planes, const MPG_YUVStrides *strides, uint16_t *destination,
                             int32_t destinationStride, int32_t width, int32_t height) {
    MPG_YUVWalk(planes, strides, destination, destinationStride, width, height, yuvRows<YuvSse2>);
}

}  // namespace mpfix

#endif  // MPFIX_KERNELS_X86
