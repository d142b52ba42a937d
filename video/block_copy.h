// Copy and clear of 16-bit element arrays (the exported MPG_MemCopy16 and
// MPG_MemZero16 of mpfix.h). The references move elements in blocks of
// eight (16 bytes) after at most one leading element brings the address to a
// word boundary: as 32-bit words when the addresses allow, else as 16-bit
// elements. The variants (video/kernels.h) move the same bytes for every
// valid call (non-overlapping arrays), faster: short arrays inline in
// 16-byte pieces, longer ones through the C library's memcpy and memset.
#ifndef MPFIX_VIDEO_BLOCK_COPY_H
#define MPFIX_VIDEO_BLOCK_COPY_H

#include <cstdint>

#include "mpfix.h"
#include "video/kernels.h"

namespace mpfix {

constexpr int32_t MPG_BLOCK_ELEMENTS = 8;  // 16-bit elements per block: 16 bytes, four words

}  // namespace mpfix

#endif  // MPFIX_VIDEO_BLOCK_COPY_H
