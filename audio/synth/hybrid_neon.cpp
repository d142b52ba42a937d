// Four long-block subbands at a time on 32-bit ARM (NEON): the lane body of
// hybrid_lanes.h with each subband in one lane, the exact 64-bit sums in two
// registers of two lanes (vmull/vmlal.s32 by a scalar), and the high
// products of the twiddles and the window by vqdmulh.
#include "audio/synth/hybrid.h"

#if defined(MPFIX_KERNELS_NEON)

#include <arm_neon.h>

#include "audio/synth/imdct.h"
#include "mpfix.h"
#include "audio/synth/hybrid_lanes.h"

namespace mpfix {

namespace {

struct Lanes {
    static constexpr bool kTransposeLines = false;
    static constexpr int kSubbands = 4;
    using V = uint32_t __attribute__((vector_size(16)));
    using Line = V;
    static MPFIX_LANES_INLINE V fromLine(V l) { return l; }
    static MPFIX_LANES_INLINE V toLine(V v) { return v; }
    struct W {  // four 64-bit sums: lanes 0, 1 and 2, 3
        int64x2_t lo, hi;
    };
    using Wide = int32x4_t;
    static MPFIX_LANES_INLINE Wide widen(V a) { return (int32x4_t)a; }
    static MPFIX_LANES_INLINE W mul(int32_t c, Wide a) {
        return {vmull_n_s32(vget_low_s32(a), c), vmull_n_s32(vget_high_s32(a), c)};
    }
    static MPFIX_LANES_INLINE W mac(W s, int32_t c, Wide a) {
        return {vmlal_n_s32(s.lo, vget_low_s32(a), c), vmlal_n_s32(s.hi, vget_high_s32(a), c)};
    }
    static MPFIX_LANES_INLINE W msub(W s, int32_t c, Wide a) {
        return {vmlsl_n_s32(s.lo, vget_low_s32(a), c), vmlsl_n_s32(s.hi, vget_high_s32(a), c)};
    }
    static MPFIX_LANES_INLINE W add(W a, W b) { return {vaddq_s64(a.lo, b.lo), vaddq_s64(a.hi, b.hi)}; }
    static MPFIX_LANES_INLINE W sub(W a, W b) { return {vsubq_s64(a.lo, b.lo), vsubq_s64(a.hi, b.hi)}; }
    template <int N>
    static MPFIX_LANES_INLINE V lowWord(W s) {
        return (V)vcombine_s32(vshrn_n_s64(s.lo, N), vshrn_n_s64(s.hi, N));
    }
    template <int N>
    static MPFIX_LANES_INLINE W startAt(V v) {
        const int32x4_t a = (int32x4_t)v;
        return {vshlq_n_s64(vmovl_s32(vget_low_s32(a)), N), vshlq_n_s64(vmovl_s32(vget_high_s32(a)), N)};
    }
    // vqdmulh gives floor(2ca / 2^32), exact since no factor is -2^31; the
    // arithmetic shift halves it to floor(ca / 2^32).
    static MPFIX_LANES_INLINE V mulHigh(int32_t c, V a) { return (V)vshrq_n_s32(vqdmulhq_n_s32((int32x4_t)a, c), 1); }
};

}  // namespace

void MP3_HybridLong4_neon(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType) {
    hybrid::Long4Lanes<Lanes>::long4(lines, output, overlap, sb, blockType);
}

}  // namespace mpfix

#endif  // MPFIX_KERNELS_NEON
