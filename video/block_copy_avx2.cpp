// AVX2 variants of copy and clear: 32-byte pieces (block_copy_pieces.h), so
// that an 8x8 block (128 bytes) moves in four loads and four stores, as the C
// library moves it.
#include "video/block_copy.h"

#if defined(MPFIX_KERNELS_X86)

#include <cstddef>
#include <cstdint>
#include <cstring>

MPFIX_TARGET_BEGIN_AVX2

#include "video/block_copy_pieces.h"

namespace mpfix {

int32_t MPG_MemCopy16_avx2(const void *source, void *destination, int32_t count) {
    return pieces::copy<32>(source, destination, count);
}

int32_t MPG_MemZero16_avx2(void *destination, int32_t count) { return pieces::clear<32>(destination, count); }

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
