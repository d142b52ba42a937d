// Scalar variants of copy and clear: 16-byte pieces (block_copy_pieces.h).
#include "video/block_copy.h"

#if defined(MPFIX_KERNELS_SCALAR)

#include "video/block_copy_pieces.h"

namespace mpfix {

int32_t MPG_MemCopy16_scalar(const void *source, void *destination, int32_t count) {
    return pieces::copy<16>(source, destination, count);
}

int32_t MPG_MemZero16_scalar(void *destination, int32_t count) { return pieces::clear<16>(destination, count); }

}  // namespace mpfix

#endif  // MPFIX_KERNELS_SCALAR
