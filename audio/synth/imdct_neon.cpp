// Alias reduction with NEON (32-bit ARM, AArch64): the eight butterflies of
// one subband boundary in four pairs of lanes. Exact 64-bit sums of products (vmull/vmlal.s32), their high
// words doubled with wrapping: the reference's results bit for bit.
#include "audio/synth/imdct.h"

#if defined(MPFIX_KERNELS_NEON)

#include <arm_neon.h>

#include "mpfix.h"

namespace mpfix {

namespace {

// 2 x the high words of the exact sums {x lanes, y lanes}, four lanes: the
// doubling is a 32-bit shift, so it wraps as the reference's does.
__attribute__((always_inline)) inline int32x4_t doubledHighs(int64x2_t x, int64x2_t y) {
    // The odd 32-bit lanes of the pair are the high words (vuzp).
    return vshlq_n_s32(vuzpq_s32(vreinterpretq_s32_s64(x), vreinterpretq_s32_s64(y)).val[1], 1);
}

}  // namespace

// Per boundary: lower = lines 18k .. 18k + 7 in lane order i = 0..7; the
// lines 18k - 8 .. 18k - 1 above it run i = 7..0, so a load of four of them
// with its pairs swapped (vrev64) holds i = 2, 3 in its high half and i = 0,
// 1 in its low half: the butterflies pair halves, and nothing else moves.
void MP3_AliasReduce_neon(int32_t *spectrum, int32_t subbands) {
    if (subbands > MP3_SUBBANDS) subbands = MP3_SUBBANDS;
    int32_t c[2][8];
    for (int i = 0; i < 8; ++i) c[0][i] = aliasCoef[i][0], c[1][i] = aliasCoef[i][1];
    const int32x4_t cs[2] = {vld1q_s32(c[0]), vld1q_s32(c[0] + 4)};
    const int32x4_t ca[2] = {vld1q_s32(c[1]), vld1q_s32(c[1] + 4)};
    for (int32_t k = 1; k < subbands; ++k) {
        int32_t *lower = spectrum + MP3_SLOTS * k;
        int32_t *upper = lower - 8;
        for (int h = 0; h < 2; ++h) {
            // h = 0: i = 0..3, the upper lines 18k - 4 .. 18k - 1; h = 1: i = 4..7, 18k - 8 .. 18k - 5.
            const int32x4_t lo = vld1q_s32(lower + 4 * h);
            // In memory i = 3, 2, 1, 0 (+ 4h); the pairs swapped: 2, 3, 0, 1.
            const int32x4_t up = vrev64q_s32(vld1q_s32(upper + 4 - 4 * h));
            const int32x2_t upLow = vget_high_s32(up), upHigh = vget_low_s32(up);  // i = 0, 1 and i = 2, 3
            const int32x2_t loLow = vget_low_s32(lo), loHigh = vget_high_s32(lo);
            const int32x2_t csLow = vget_low_s32(cs[h]), csHigh = vget_high_s32(cs[h]);
            const int32x2_t caLow = vget_low_s32(ca[h]), caHigh = vget_high_s32(ca[h]);
            const int32x4_t newLo = doubledHighs(vmlal_s32(vmull_s32(csLow, loLow), caLow, upLow),
                                                 vmlal_s32(vmull_s32(csHigh, loHigh), caHigh, upHigh));
            // The new upper lines, i = 0, 1 and 2, 3, back to memory order by the same swap.
            const int32x4_t newUp = doubledHighs(vmlsl_s32(vmull_s32(csHigh, upHigh), caHigh, loHigh),
                                                 vmlsl_s32(vmull_s32(csLow, upLow), caLow, loLow));
            vst1q_s32(lower + 4 * h, newLo);
            vst1q_s32(upper + 4 - 4 * h, vrev64q_s32(newUp));
        }
    }
}

}  // namespace mpfix

#endif
