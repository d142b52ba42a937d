// Four long-block subbands at a time with NEON (32-bit ARM, AArch64): the
// transforms of the lane body of hybrid_lanes.h with each subband in one
// lane, the exact 64-bit sums in two registers of two lanes (vmull/vmlal.s32
// against a duplicated factor), and the high products of the twiddles and
// the window by vqdmulh; the lines and the overlap move in and out by
// loads and stores of one lane of four registers (vld4/vst4).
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
        const int32x2_t k = vdup_n_s32(c);
        return {vmull_s32(vget_low_s32(a), k), vmull_s32(vget_high_s32(a), k)};
    }
    static MPFIX_LANES_INLINE W mac(W s, int32_t c, Wide a) {
        const int32x2_t k = vdup_n_s32(c);
        return {vmlal_s32(s.lo, vget_low_s32(a), k), vmlal_s32(s.hi, vget_high_s32(a), k)};
    }
    static MPFIX_LANES_INLINE W msub(W s, int32_t c, Wide a) {
        const int32x2_t k = vdup_n_s32(c);
        return {vmlsl_s32(s.lo, vget_low_s32(a), k), vmlsl_s32(s.hi, vget_high_s32(a), k)};
    }
    static MPFIX_LANES_INLINE W add(W a, W b) { return {vaddq_s64(a.lo, b.lo), vaddq_s64(a.hi, b.hi)}; }
    static MPFIX_LANES_INLINE W sub(W a, W b) { return {vsubq_s64(a.lo, b.lo), vsubq_s64(a.hi, b.hi)}; }
    template <int N>
    static MPFIX_LANES_INLINE V lowWord(W s) {
        if constexpr (N == 32) {  // the odd 32-bit lanes (vuzp)
            return (V)vuzpq_s32(vreinterpretq_s32_s64(s.lo), vreinterpretq_s32_s64(s.hi)).val[1];
        } else {
            return (V)vcombine_s32(vshrn_n_s64(s.lo, N), vshrn_n_s64(s.hi, N));
        }
    }
    template <int N>
    static MPFIX_LANES_INLINE W startAt(V v) {
        const int32x4_t a = (int32x4_t)v;
        return {vshll_n_s32(vget_low_s32(a), N), vshll_n_s32(vget_high_s32(a), N)};  // widen and shift in one
    }
    // vqdmulh gives floor(2ca / 2^32), exact since no factor is -2^31; the
    // arithmetic shift halves it to floor(ca / 2^32).
    static MPFIX_LANES_INLINE V mulHigh(int32_t c, V a) {
        return (V)vshrq_n_s32(vqdmulhq_s32((int32x4_t)a, vdupq_n_s32(c)), 1);
    }
};

using Body = hybrid::Long4Lanes<Lanes>;
using V = Lanes::V;

// Lines k .. k + 3 of the four subbands at p (subband i at p + 18 i), one
// vector a line: subband i's four words into lane i of the four (vld4 to
// one lane), a transposing load in four instructions.
MPFIX_LANES_INLINE void loadFour(const int32_t *p, V x[4]) {
    int32x4x4_t v = {{vdupq_n_s32(0), vdupq_n_s32(0), vdupq_n_s32(0), vdupq_n_s32(0)}};
    v = vld4q_lane_s32(p, v, 0);
    v = vld4q_lane_s32(p + 18, v, 1);
    v = vld4q_lane_s32(p + 36, v, 2);
    v = vld4q_lane_s32(p + 54, v, 3);
    for (int j = 0; j < 4; ++j) x[j] = (V)v.val[j];
}
// Lines 16 and 17 of the four subbands.
MPFIX_LANES_INLINE void loadTwo(const int32_t *p, V x[2]) {
    int32x4x2_t v = {{vdupq_n_s32(0), vdupq_n_s32(0)}};
    v = vld2q_lane_s32(p, v, 0);
    v = vld2q_lane_s32(p + 18, v, 1);
    v = vld2q_lane_s32(p + 36, v, 2);
    v = vld2q_lane_s32(p + 54, v, 3);
    x[0] = (V)v.val[0];
    x[1] = (V)v.val[1];
}
// The inverses: four (two) vectors of one line each back to the subbands.
MPFIX_LANES_INLINE void storeFour(int32_t *p, const int32x4_t z[4]) {
    const int32x4x4_t v = {{z[0], z[1], z[2], z[3]}};
    vst4q_lane_s32(p, v, 0);
    vst4q_lane_s32(p + 18, v, 1);
    vst4q_lane_s32(p + 36, v, 2);
    vst4q_lane_s32(p + 54, v, 3);
}
MPFIX_LANES_INLINE void storeTwo(int32_t *p, const int32x4_t z[2]) {
    const int32x4x2_t v = {{z[0], z[1]}};
    vst2q_lane_s32(p, v, 0);
    vst2q_lane_s32(p + 18, v, 1);
    vst2q_lane_s32(p + 36, v, 2);
    vst2q_lane_s32(p + 54, v, 3);
}

// The 36 windowed outputs of the four subbands, z[i] = output i of each.
struct Windowed {
    int32x4_t z[36];
};

}  // namespace

// The lane body's transforms with the lines and the overlap moved by loads
// and stores of one lane of four registers, and the 36 windowed outputs
// staged in memory: compilers for 32-bit ARM otherwise spill and reload them,
// register by register, several times.
MPFIX_NEON_KEEP_ORDER void MP3_HybridLong4_neon(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb,
                                                int32_t blockType) {
    V x[18];
    for (int k = 0; k < 16; k += 4) loadFour(lines + k, x + k);
    loadTwo(lines + 16, x + 16);
    Windowed w;
    Body::transform(x, blockType, [&w](int i, V v) { vst1q_s32(reinterpret_cast<int32_t *>(&w.z[i]), (int32x4_t)v); });
    // Overlap-add: the previous second halves read before the new ones take
    // their place; lanes 1 and 3 are the odd subbands (frequency inversion).
    const int32x4_t odd = {0, -1, 0, -1};
    for (int k = 0; k < 18; k += 4) {
        V previous[4];
        const int n = k < 16 ? 4 : 2;
        if (n == 4) {
            loadFour(overlap + k, previous);
            storeFour(overlap + k, w.z + 18 + k);
        } else {
            loadTwo(overlap + k, previous);
            storeTwo(overlap + k, w.z + 18 + k);
        }
        for (int j = 0; j < n; ++j) {
            int32x4_t v = vaddq_s32(vld1q_s32(reinterpret_cast<const int32_t *>(&w.z[k + j])), (int32x4_t)previous[j]);
            if (j & 1) v = vsubq_s32(veorq_s32(v, odd), odd);
            vst1q_s32(output + MP3_SUBBANDS * (k + j) + sb, v);
        }
    }
}

}  // namespace mpfix

#endif  // MPFIX_KERNELS_NEON
