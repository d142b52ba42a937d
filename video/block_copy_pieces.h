// Copy and clear in pieces, written once for every piece width: the scalar
// variants move 16-byte pieces (SSE2 registers on x86-64), the AVX2 variants
// 32-byte ones. Short arrays move inline, in pieces from both ends (pieces may
// overlap, rewriting the same values), with no loop up to eight pieces (an
// 8x8 block is 128 bytes): that spares short calls the trip into the C
// library; longer arrays go to memcpy and memset. The same bytes as the
// references for every valid call (non-overlapping arrays).
// Include it inside the file's target region (cpu/cpu.h).
#ifndef MPFIX_VIDEO_BLOCK_COPY_PIECES_H
#define MPFIX_VIDEO_BLOCK_COPY_PIECES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpu/cpu.h"
#if defined(MPFIX_KERNELS_X86)
#include <immintrin.h>
#elif defined(MPFIX_KERNELS_NEON)
#include <arm_neon.h>
#endif

namespace mpfix::pieces {

// Up to this many bytes move inline.
constexpr size_t kShort = 256;

// n bytes, even, at least 2, by pieces of P bytes and the smaller widths
// below P: op.at<N>(i) moves or clears the N bytes at offset i.
template <size_t P, typename Op>
[[gnu::always_inline]] inline void byPieces(size_t n, Op op) {
    if constexpr (P > 2) {
        if (n < P) return byPieces<P / 2>(n, op);
        if (n <= 2 * P) {
            op.template at<P>(0), op.template at<P>(n - P);
        } else if (n <= 4 * P) {
            op.template at<P>(0), op.template at<P>(P), op.template at<P>(n - 2 * P), op.template at<P>(n - P);
        } else if (n <= 8 * P) {
            op.template at<P>(0), op.template at<P>(P), op.template at<P>(2 * P), op.template at<P>(3 * P);
            op.template at<P>(n - 4 * P), op.template at<P>(n - 3 * P), op.template at<P>(n - 2 * P);
            op.template at<P>(n - P);
        } else {
            for (size_t i = 0; i + P < n; i += P) op.template at<P>(i);
            op.template at<P>(n - P);
        }
    } else {
        op.template at<2>(0);
    }
}

// 32-byte pieces by AVX2 loads and stores (compilers tuned for older
// processors split a 32-byte copy of their own into two 16-byte ones), and
// 16-byte ones by NEON loads and stores where the build has NEON (which take
// any alignment; the compiler's own copy goes word by word).
struct Move {
    uint8_t *d;
    const uint8_t *s;
    template <size_t N>
    [[gnu::always_inline]] void at(size_t i) const {
#if defined(MPFIX_KERNELS_X86)
        if constexpr (N == 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i)));
            return;
        }
#elif defined(MPFIX_KERNELS_NEON)
        if constexpr (N == 16) {
            vst1q_u8(d + i, vld1q_u8(s + i));
            return;
        }
#endif
        std::memcpy(d + i, s + i, N);  // the arrays do not overlap (a valid call)
    }
};

struct Clear {
    uint8_t *d;
    template <size_t N>
    [[gnu::always_inline]] void at(size_t i) const {
#if defined(MPFIX_KERNELS_X86)
        if constexpr (N == 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), _mm256_setzero_si256());
            return;
        }
#elif defined(MPFIX_KERNELS_NEON)
        if constexpr (N == 16) {
            vst1q_u8(d + i, vdupq_n_u8(0));
            return;
        }
#endif
        std::memset(d + i, 0, N);
    }
};

// The kernels (MemCopy16Fn and MemZero16Fn of video/kernels.h) by pieces of
// P bytes. The sizes of four pieces (an 8x8 block by 32-byte pieces) are
// tested first.
template <size_t P, typename Op>
[[gnu::always_inline]] inline void shortArray(size_t n, Op op) {
    if (n - (2 * P + 1) < 2 * P) {
        op.template at<P>(0), op.template at<P>(P), op.template at<P>(n - 2 * P), op.template at<P>(n - P);
    } else {
        byPieces<P>(n, op);
    }
}

template <size_t P>
[[gnu::always_inline]] inline int32_t copy(const void *source, void *destination, int32_t count) {
    auto *d = static_cast<uint8_t *>(destination);
    const auto *s = static_cast<const uint8_t *>(source);
    const size_t n = 2 * static_cast<size_t>(static_cast<uint32_t>(count));
    if (static_cast<uint32_t>(count) - 1u < kShort / 2) {
        shortArray<P>(n, Move{d, s});
    } else if (count > 0) {
        std::memcpy(d, s, n);
    }
    return 0;
}

template <size_t P>
[[gnu::always_inline]] inline int32_t clear(void *destination, int32_t count) {
    auto *d = static_cast<uint8_t *>(destination);
    const size_t n = 2 * static_cast<size_t>(static_cast<uint32_t>(count));
    if (static_cast<uint32_t>(count) - 1u < kShort / 2) {
        shortArray<P>(n, Clear{d});
    } else if (count > 0) {
        std::memset(d, 0, n);
    }
    return 0;
}

}  // namespace mpfix::pieces

#endif  // MPFIX_VIDEO_BLOCK_COPY_PIECES_H
