// NEON variant of the polyphase synthesis (32-bit ARM and AArch64): the DCT
// of polyphase_lanes.h in four lanes, the slot stored from its outputs in
// registers, and the window multiply-accumulating pairs into exact 64-bit
// lanes (vmlal.s32 / smlal), two rows' sums narrowed to their high words in
// one step (vaddhn). The granule kernel keeps the V_0 ring of each channel
// in two doubled copies for the 18 slots and interleaves the PCM of the two
// channels with whole-vector stores.
#include "audio/synth/polyphase.h"

#if defined(MPFIX_KERNELS_NEON)

#include <arm_neon.h>

#include <cstddef>

#include "audio/synth/polyphase_lanes.h"

#if !defined(__aarch64__)
// What the assembly blocks of the window overwrite: every NEON register, and
// the samples they store.
#define MPFIX_NEON_CLOBBERS                                                                           \
    "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15", \
        "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", \
        "d30", "d31", "memory"
#endif

namespace mpfix {
namespace {

using U4 = uint32_t __attribute__((vector_size(16)));

// ---- The three memory steps whose addressing compilers for 32-bit ARM
// spell poorly: there in assembly (the step in the instruction), elsewhere
// in intrinsics.

// Lanes 0 .. N - 1 of v to p, p + step, p + 2 step ... (step in bytes, may be negative).
template <int N>
inline void storeColumn(int32_t *p, int32x4_t v, int32_t step) {
    static_assert(N == 3 || N == 4);
#if defined(__aarch64__)
    const intptr_t words = step / static_cast<int32_t>(sizeof(int32_t));
    vst1q_lane_s32(p, v, 0);
    vst1q_lane_s32(p + words, v, 1);
    vst1q_lane_s32(p + 2 * words, v, 2);
    if constexpr (N == 4) vst1q_lane_s32(p + 3 * words, v, 3);
#else
    if constexpr (N == 4) {
        asm volatile("vst1.32 {%e[v][0]}, [%[p]], %[step]\n\t"
                     "vst1.32 {%e[v][1]}, [%[p]], %[step]\n\t"
                     "vst1.32 {%f[v][0]}, [%[p]], %[step]\n\t"
                     "vst1.32 {%f[v][1]}, [%[p]]"
                     : [p] "+r"(p)
                     : [v] "w"(v), [step] "r"(step)
                     : "memory");
    } else {
        asm volatile("vst1.32 {%e[v][0]}, [%[p]], %[step]\n\t"
                     "vst1.32 {%e[v][1]}, [%[p]], %[step]\n\t"
                     "vst1.32 {%f[v][0]}, [%[p]]"
                     : [p] "+r"(p)
                     : [v] "w"(v), [step] "r"(step)
                     : "memory");
    }
#endif
}

// The eight words at p, even and odd ones apart (vld2), and p steps on by
// Step words in the same instruction.
template <int Step>
inline int32x4x2_t load8(const int32_t *&p) {
#if defined(__aarch64__)
    const int32x4x2_t v = vld2q_s32(p);
    p += Step;
    return v;
#else
    int32x4x2_t v;
    if constexpr (Step == 8) {
        asm("vld2.32 %h0, [%1]!" : "=w"(v), "+r"(p) : "m"(*reinterpret_cast<const int32_t(*)[8]>(p)));
    } else {
        asm("vld2.32 %h0, [%1], %2"
            : "=w"(v), "+r"(p)
            : "r"(Step * static_cast<int32_t>(sizeof(int32_t))), "m"(*reinterpret_cast<const int32_t(*)[8]>(p)));
    }
    return v;
#endif
}

// The eight samples of v to every second element from dst on (the elements
// in between untouched), dst stepping past them.
inline void storeEveryOther(int16_t *&dst, int16x8_t v) {
#if defined(__aarch64__)
    vst1q_lane_s16(dst + 0, v, 0);
    vst1q_lane_s16(dst + 2, v, 1);
    vst1q_lane_s16(dst + 4, v, 2);
    vst1q_lane_s16(dst + 6, v, 3);
    vst1q_lane_s16(dst + 8, v, 4);
    vst1q_lane_s16(dst + 10, v, 5);
    vst1q_lane_s16(dst + 12, v, 6);
    vst1q_lane_s16(dst + 14, v, 7);
    dst += 16;
#else
    asm("vst1.16 {%e[v][0]}, [%[dst]], %[step]\n\t"
        "vst1.16 {%e[v][1]}, [%[dst]], %[step]\n\t"
        "vst1.16 {%e[v][2]}, [%[dst]], %[step]\n\t"
        "vst1.16 {%e[v][3]}, [%[dst]], %[step]\n\t"
        "vst1.16 {%f[v][0]}, [%[dst]], %[step]\n\t"
        "vst1.16 {%f[v][1]}, [%[dst]], %[step]\n\t"
        "vst1.16 {%f[v][2]}, [%[dst]], %[step]\n\t"
        "vst1.16 {%f[v][3]}, [%[dst]], %[step]"
        : [dst] "+r"(dst), "+m"(*reinterpret_cast<int16_t(*)[16]>(dst))
        : [v] "w"(v), [step] "r"(2 * sizeof(int16_t)));
#endif
}

// synth::storeSlot from the block outputs in registers. The 15 values of a
// region are four columns of rows r = k, k + 4, k + 8 (, k + 12): the sums
// of the table of stage 3 line up as lanes, those of V_{15-r} with the rows
// in falling order.
MPFIX_LANES_INLINE void storeSlotLanes(const int32x4_t X0, const int32x4_t X1, const int32x4_t X2, const int32x4_t X3,
                                       const int32x4_t X4, const int32x4_t X5, const int32x4_t X6, const int32x4_t X7,
                                       int32_t *history, int32_t p) {
    // Xk holds X[4k .. 4k + 3].
    const int32x4_t zero = vdupq_n_s32(0);
    history[MP3_HISTORY_V0 + p] = vgetq_lane_s32(X1, 0);
    history[((p & 1) ? MP3_HISTORY_V48_ODD : MP3_HISTORY_V48_EVEN) + (p >> 1)] = wrapNeg(vgetq_lane_s32(X0, 0));
    int32_t *low = history + ((p & 1) ? MP3_HISTORY_REGION_A : MP3_HISTORY_REGION_B) + p;
    int32_t *high = history + ((p & 1) ? MP3_HISTORY_REGION_B : MP3_HISTORY_REGION_A) + p;
    constexpr int32_t kRow = MP3_HISTORY_ROW;
    constexpr int32_t kDown = -4 * kRow * static_cast<int32_t>(sizeof(int32_t));  // four rows back
    constexpr int32_t kUp = -kDown;

    // V_{15-r}: lanes for the rows 12, 8, 4, 0 / 14, 10, 6, 2 / 13, 9, 5, 1 / 11, 7, 3.
    const int32x4_t s = vaddq_s32(X7, vextq_s32(X7, zero, 1));  // X28+X29, X29+X30, X30+X31, X31
    storeColumn<4>(low + 12 * kRow, vaddq_s32(s, vextq_s32(X5, zero, 1)), kDown);
    storeColumn<4>(low + 14 * kRow, vaddq_s32(s, X5), kDown);
    storeColumn<4>(low + 13 * kRow, vaddq_s32(X3, vextq_s32(X3, zero, 1)), kDown);
    storeColumn<3>(low + 11 * kRow, vextq_s32(X1, X1, 1), kDown);  // X5, X6, X7

    // V_{47-r} = -Q_r: lanes for the rows 0, 4, 8, 12 / 2, 6, 10, 14 / 1, 5, 9, 13 / 3, 7, 11.
    const int32x4_t u = vaddq_s32(X6, vextq_s32(X6, X7, 1));  // X24+X25 .. X27+X28
    storeColumn<4>(high, vnegq_s32(vaddq_s32(u, X4)), kUp);
    storeColumn<4>(high + 2 * kRow, vnegq_s32(vaddq_s32(u, vextq_s32(X4, X5, 1))), kUp);
    storeColumn<4>(high + kRow, vnegq_s32(vaddq_s32(X2, vextq_s32(X2, X3, 1))), kUp);
    storeColumn<3>(high + 3 * kRow, vnegq_s32(vextq_s32(X0, X0, 1)), kUp);  // -X1, -X2, -X3
}

inline int64x2_t mull2(int32x4_t v, int32x4_t w) {
    return vmlal_s32(vmull_s32(vget_low_s32(v), vget_low_s32(w)), vget_high_s32(v), vget_high_s32(w));
}
inline int64x2_t mlal2(int64x2_t acc, int32x4_t v, int32x4_t w) {
    return vmlal_s32(vmlal_s32(acc, vget_low_s32(v), vget_low_s32(w)), vget_high_s32(v), vget_high_s32(w));
}

// The V_0 ring (history entries 0..15) twice over, forwards and backwards
// (back[k] = V_0 stored at position -k mod 16), so that the words sample 0
// pairs up are four contiguous runs from any position.
struct V0Rings {
    alignas(16) int32_t fwd[32];
    alignas(16) int32_t back[32];
    explicit V0Rings(const int32_t *history) {
        for (int k = 0; k < 16; ++k) {
            const int32_t v = history[MP3_HISTORY_V0 + k];
            fwd[k] = fwd[k + 16] = v;
            const int j = (16 - k) & 15;
            back[j] = back[j + 16] = v;
        }
    }
    // The slot just stored at position p.
    void put(int32_t p, int32_t v0) {
        fwd[p] = fwd[p + 16] = v0;
        const int32_t j = (16 - p) & 15;
        back[j] = back[j + 16] = v0;
    }
};

// Sample 0 in two lanes (synth::windowSample0): e(16 - t) + (-1)^t e(t) as
// 32-bit sums for t = 1..7, e(8) alone in the last lane.
alignas(16) constexpr int32_t kPairSigns[8] = {-1, 1, -1, 1, -1, 1, -1, 0};
inline int64x2_t sample0Sums(const V0Rings &e, int32_t p) {
    const int32_t *newer = e.fwd + p + 1;            // e(1) .. e(8)
    const int32_t *older = e.back + ((1 - p) & 15);  // e(15) .. e(8)
    const int32x4_t pair0 = vmlaq_s32(vld1q_s32(older), vld1q_s32(newer), vld1q_s32(kPairSigns));
    const int32x4_t pair1 = vmlaq_s32(vld1q_s32(older + 4), vld1q_s32(newer + 4), vld1q_s32(kPairSigns + 4));
    return mlal2(mull2(pair0, vld1q_s32(synthWindow)), pair1, vld1q_s32(synthWindow + 4));
}

// Sample 16 in two lanes (synth::windowSample16): the V_48 words in place
// against synthSample16Coef from (7 - j0) mod 8.
inline int64x2_t sample16Sums(const int32_t *history, int32_t p) {
    const int32_t *m = history + ((p & 1) ? MP3_HISTORY_V48_EVEN : MP3_HISTORY_V48_ODD);
    const int32_t j0 = (((p + 1) >> 1) + 7) & 7;
    const int32_t *c = synthSample16Coef + ((7 - j0) & 7);
    return mlal2(mull2(vld1q_s32(m), vld1q_s32(c)), vld1q_s32(m + 4), vld1q_s32(c + 4));
}

// (high word + 64) >> 7 clamped to 16 bits is one rounding, saturating
// narrow (vqrshrn), exact for every high word.
inline int16x4_t round4(int32x2_t lo, int32x2_t hi) { return vqrshrn_n_s32(vcombine_s32(lo, hi), 7); }

// The window rows: row r gives samples 15 - r (A) and 17 + r (B) as dot
// products of its 16 words with the coefficient rows a and b from column 0.
// vld2 splits even and odd columns alike for words and coefficients, so the
// products still pair up. Four sums make four samples of each kind: the
// first group takes samples 0 and 16 (edge: their sums, two lanes each) and
// rows 0..2, giving A samples 0, 15, 14, 13 and B samples 16..19; the next
// groups take rows 3..6, 7..10, 11..14 (A samples 12..9, 8..5, 4..1 and B
// 20..23 ..). Each group stores its A samples in rising order at pa (the
// first group's sample 0 at out) and steps pa back by four, its B samples at
// pb, stepping pb on.
struct WindowCursor {
    const int32_t *row, *ca, *cb;
    int16_t *pa, *pb;
    static constexpr int kToNextRow = SynthWindowRows::kWidth - 8;  // after a row's second load

#if defined(__aarch64__)
    struct RowSums {
        int64x2_t a, b;
    };
    RowSums next() {
        const int32x4x2_t v0 = load8<8>(row), a0 = load8<8>(ca), b0 = load8<8>(cb);
        int64x2_t sa = mull2(v0.val[0], a0.val[0]);
        int64x2_t sb = mull2(v0.val[0], b0.val[0]);
        sa = mlal2(sa, v0.val[1], a0.val[1]);
        sb = mlal2(sb, v0.val[1], b0.val[1]);
        const int32x4x2_t v1 = load8<8>(row), a1 = load8<kToNextRow>(ca), b1 = load8<kToNextRow>(cb);
        sa = mlal2(sa, v1.val[0], a1.val[0]);
        sb = mlal2(sb, v1.val[0], b1.val[0]);
        sa = mlal2(sa, v1.val[1], a1.val[1]);
        sb = mlal2(sb, v1.val[1], b1.val[1]);
        return {sa, sb};
    }
    // {high word of the sum of x's two lanes, the same of y's}.
    static int32x2_t highPair(int64x2_t x, int64x2_t y) { return vshrn_n_s64(vpaddq_s64(x, y), 32); }
    template <bool Edge>
    void group(const int64x2_t *edge, int16_t *out) {
        const RowSums r0 = Edge ? RowSums{edge[0], edge[1]} : next();
        const RowSums r1 = next(), r2 = next(), r3 = next();
        const int16x4_t a = vrev64_s16(round4(highPair(r0.a, r1.a), highPair(r2.a, r3.a)));
        vst1_s16(pa, a);
        if (Edge) vst1_lane_s16(out, a, 3);
        vst1_s16(pb, round4(highPair(r0.b, r1.b), highPair(r2.b, r3.b)));
        pa -= 4;
        pb += 4;
    }
#else
    // 32-bit ARM in assembly: compilers for it spill the eight sums of a
    // group. Words in q0/q1, coefficients in q2/q3 and q4/q5, the sums of
    // the four rows in q6 .. q13 (A0, B0, A1, B1 ...); the lane 0 halves of
    // two rows swapped together (vswp) and one add keeps the high words of
    // both sums (vaddhn).
#define MPFIX_WINDOW_HALF(A, B, CSTEP)                                                                \
    "vld2.32 {d0-d3}, [%[row]]!\n\t"                                                                  \
    "vld2.32 {d4-d7}, [%[ca]]" CSTEP "\n\t"                                                           \
    "vld2.32 {d8-d11}, [%[cb]]" CSTEP "\n\t"
#define MPFIX_WINDOW_MACS(OP, A, B)                                                                   \
    OP " " A ", d0, d4\n\t" OP " " B ", d0, d8\n\t"                                                   \
    "vmlal.s32 " A ", d1, d5\n\tvmlal.s32 " B ", d1, d9\n\t"                                          \
    "vmlal.s32 " A ", d2, d6\n\tvmlal.s32 " B ", d2, d10\n\t"                                         \
    "vmlal.s32 " A ", d3, d7\n\tvmlal.s32 " B ", d3, d11\n\t"
#define MPFIX_WINDOW_ROW(A, B)                                                                        \
    MPFIX_WINDOW_HALF(A, B, "!") MPFIX_WINDOW_MACS("vmull.s32", A, B)                                 \
    MPFIX_WINDOW_HALF(A, B, ", %[step]") MPFIX_WINDOW_MACS("vmlal.s32", A, B)
#define MPFIX_WINDOW_ROUND                                                                            \
    "vswp d13, d16\n\tvaddhn.i64 d28, q6, q8\n\t"                                                     \
    "vswp d21, d24\n\tvaddhn.i64 d29, q10, q12\n\t"                                                   \
    "vswp d15, d18\n\tvaddhn.i64 d30, q7, q9\n\t"                                                     \
    "vswp d23, d26\n\tvaddhn.i64 d31, q11, q13\n\t"                                                   \
    "vqrshrn.s32 d12, q14, #7\n\t"                                                                    \
    "vqrshrn.s32 d13, q15, #7\n\t"                                                                    \
    "vrev64.16 d12, d12\n\t"
#define MPFIX_WINDOW_STORE                                                                            \
    "vst1.16 {d12}, [%[pa]], %[back]\n\t"                                                             \
    "vst1.16 {d13}, [%[pb]]!"
    template <bool Edge>
    void group(const int64x2_t *edge, int16_t *out) {
        constexpr int32_t kBack = -4 * static_cast<int32_t>(sizeof(int16_t));
        if constexpr (Edge) {
            asm volatile("vld1.64 {d12-d15}, [%[edge]]\n\t" MPFIX_WINDOW_ROW("q8", "q9") MPFIX_WINDOW_ROW("q10", "q11")
                             MPFIX_WINDOW_ROW("q12", "q13") MPFIX_WINDOW_ROUND
                         "vst1.16 {d12[3]}, [%[out]]\n\t" MPFIX_WINDOW_STORE
                         : [row] "+r"(row), [ca] "+r"(ca), [cb] "+r"(cb), [pa] "+r"(pa), [pb] "+r"(pb)
                         : [step] "r"(kToNextRow * static_cast<int32_t>(sizeof(int32_t))), [back] "r"(kBack),
                           [edge] "r"(edge), [out] "r"(out)
                         : MPFIX_NEON_CLOBBERS);
        } else {
            asm volatile(MPFIX_WINDOW_ROW("q6", "q7") MPFIX_WINDOW_ROW("q8", "q9") MPFIX_WINDOW_ROW("q10", "q11")
                             MPFIX_WINDOW_ROW("q12", "q13") MPFIX_WINDOW_ROUND MPFIX_WINDOW_STORE
                         : [row] "+r"(row), [ca] "+r"(ca), [cb] "+r"(cb), [pa] "+r"(pa), [pb] "+r"(pb)
                         : [step] "r"(kToNextRow * static_cast<int32_t>(sizeof(int32_t))), [back] "r"(kBack)
                         : MPFIX_NEON_CLOBBERS);
        }
    }
#undef MPFIX_WINDOW_HALF
#undef MPFIX_WINDOW_MACS
#undef MPFIX_WINDOW_ROW
#undef MPFIX_WINDOW_ROUND
#undef MPFIX_WINDOW_STORE
#endif
};

// The 32 samples of the slot stored at position p, in order, to out.
inline void windowSlot(const int32_t *history, int32_t p, const V0Rings &e, int16_t *out) {
    alignas(16) const int64x2_t edge[2] = {sample0Sums(e, p), sample16Sums(history, p)};
    WindowCursor w{synth::windowRegion(history, p), synthWindowRows.a(0) + 16 - p, synthWindowRows.b(0) + 16 - p,
                   out + 13, out + 16};
    w.group<true>(edge, out);  // sample 16 lands on 16 after the A store put sample 0 there
    w.group<false>(nullptr, out);
    w.group<false>(nullptr, out);
    w.group<false>(nullptr, out);
}

#if !defined(__aarch64__)
// Both channels of a slot at the same position p (the decoder's case): the
// rows of the two histories two at a time against one load of their
// coefficients, which the channels share. Words of channel 0 in q0/q1, of
// channel 1 in q14/q15, coefficients in q2/q3 and q4/q5; sums A, B of the
// first row in q6, q7 (channel 0) and q10, q11 (channel 1), of the second in
// q8, q9 and q12, q13. A group of rows r, r + 1 gives A samples 15 - r and
// 14 - r and B samples 17 + r and 18 + r of each channel; the first group
// takes samples 0 and 16 (their sums in edge) in place of row -1. The
// outputs of channel 1 lie 56 samples after those of channel 0.
constexpr int kPairOutStride = 56;
#define MPFIX_PAIR_HALF(OP, A0, B0, A1, B1, CSTEP)                                                    \
    "vld2.32 {d0-d3}, [%[row0]]!\n\t"                                                                 \
    "vld2.32 {d28-d31}, [%[row1]]!\n\t"                                                               \
    "vld2.32 {d4-d7}, [%[ca]]" CSTEP "\n\t"                                                           \
    "vld2.32 {d8-d11}, [%[cb]]" CSTEP "\n\t"                                                          \
    OP " " A0 ", d0, d4\n\t" OP " " B0 ", d0, d8\n\t" OP " " A1 ", d28, d4\n\t" OP " " B1 ", d28, d8\n\t" \
    "vmlal.s32 " A0 ", d1, d5\n\tvmlal.s32 " B0 ", d1, d9\n\t"                                        \
    "vmlal.s32 " A1 ", d29, d5\n\tvmlal.s32 " B1 ", d29, d9\n\t"                                      \
    "vmlal.s32 " A0 ", d2, d6\n\tvmlal.s32 " B0 ", d2, d10\n\t"                                       \
    "vmlal.s32 " A1 ", d30, d6\n\tvmlal.s32 " B1 ", d30, d10\n\t"                                     \
    "vmlal.s32 " A0 ", d3, d7\n\tvmlal.s32 " B0 ", d3, d11\n\t"                                       \
    "vmlal.s32 " A1 ", d31, d7\n\tvmlal.s32 " B1 ", d31, d11\n\t"
#define MPFIX_PAIR_ROW(A0, B0, A1, B1)                                                                \
    MPFIX_PAIR_HALF("vmull.s32", A0, B0, A1, B1, "!") MPFIX_PAIR_HALF("vmlal.s32", A0, B0, A1, B1, ", %[step]")
#define MPFIX_PAIR_ROUND                                                                              \
    "vswp d13, d16\n\tvaddhn.i64 d28, q6, q8\n\t"                                                     \
    "vswp d21, d24\n\tvaddhn.i64 d29, q10, q12\n\t"                                                   \
    "vswp d15, d18\n\tvaddhn.i64 d30, q7, q9\n\t"                                                     \
    "vswp d23, d26\n\tvaddhn.i64 d31, q11, q13\n\t"                                                   \
    "vqrshrn.s32 d12, q14, #7\n\t"                                                                    \
    "vqrshrn.s32 d13, q15, #7\n\t"
// The edge sums of the two channels and then their samples: one pointer
// walks from the one to the other.
struct PairScratch {
    int64x2_t edge[4];  // sample 0, sample 16 of channel 0, the same of channel 1
    int16_t out[2 * kPairOutStride];
};
static_assert(offsetof(PairScratch, out) == sizeof(int64x2_t[4]), "the samples follow the edge sums");

inline void windowSlotPair(const int32_t *h0, const int32_t *h1, int32_t p, const V0Rings &e0, const V0Rings &e1,
                           PairScratch &scratch) {
    scratch.edge[0] = sample0Sums(e0, p);
    scratch.edge[1] = sample16Sums(h0, p);
    scratch.edge[2] = sample0Sums(e1, p);
    scratch.edge[3] = sample16Sums(h1, p);
    int16_t *out = scratch.out;
    const int32_t *row0 = synth::windowRegion(h0, p), *row1 = synth::windowRegion(h1, p);
    const int32_t *ca = synthWindowRows.a(0) + 16 - p, *cb = synthWindowRows.b(0) + 16 - p;
    int16_t *pa0 = out + 15, *pa1 = out + kPairOutStride + 15, *pb0 = out + 16, *pb1 = out + kPairOutStride + 16;
    const int32_t step = (SynthWindowRows::kWidth - 8) * static_cast<int32_t>(sizeof(int32_t));
    static_assert((SynthWindowRows::kWidth - 8) * sizeof(int32_t) == kPairOutStride * sizeof(int16_t),
                  "the coefficient step doubles as the step between the channels' outputs");
    const int32_t back = -2 * static_cast<int32_t>(sizeof(int16_t));
    void *walk = &scratch;
    // Samples 0, 15 (A) and 16, 17 (B).
    asm volatile("vld1.64 {d12-d15}, [%[walk]]!\n\t"
                 "vld1.64 {d20-d23}, [%[walk]]!\n\t" MPFIX_PAIR_ROW("q8", "q9", "q12", "q13") MPFIX_PAIR_ROUND
                 "vst1.16 {d12[0]}, [%[walk]], %[step]\n\t"
                 "vst1.16 {d12[2]}, [%[walk]]\n\t"
                 "vst1.16 {d12[1]}, [%[pa0]], %[back]\n\t"
                 "vst1.16 {d12[3]}, [%[pa1]], %[back]\n\t"
                 "vst1.32 {d13[0]}, [%[pb0]]!\n\t"
                 "vst1.32 {d13[1]}, [%[pb1]]!"
                 : [row0] "+r"(row0), [row1] "+r"(row1), [ca] "+r"(ca), [cb] "+r"(cb), [pa0] "+r"(pa0),
                   [pa1] "+r"(pa1), [pb0] "+r"(pb0), [pb1] "+r"(pb1), [walk] "+r"(walk)
                 : [step] "r"(step), [back] "r"(back)
                 : MPFIX_NEON_CLOBBERS);
    // Rows 1, 2 .. 13, 14: A samples 13, 14 .. 1, 2 and B samples 18, 19 .. 30, 31.
    for (int g = 1; g < 8; ++g) {
        asm volatile(MPFIX_PAIR_ROW("q6", "q7", "q10", "q11") MPFIX_PAIR_ROW("q8", "q9", "q12", "q13")
                         MPFIX_PAIR_ROUND "vrev32.16 d12, d12\n\t"
                     "vst1.32 {d12[0]}, [%[pa0]], %[back]\n\t"
                     "vst1.32 {d12[1]}, [%[pa1]], %[back]\n\t"
                     "vst1.32 {d13[0]}, [%[pb0]]!\n\t"
                     "vst1.32 {d13[1]}, [%[pb1]]!"
                     : [row0] "+r"(row0), [row1] "+r"(row1), [ca] "+r"(ca), [cb] "+r"(cb), [pa0] "+r"(pa0),
                       [pa1] "+r"(pa1), [pb0] "+r"(pb0), [pb1] "+r"(pb1)
                     : [step] "r"(step), [back] "r"(back)
                     : MPFIX_NEON_CLOBBERS);
    }
}
#undef MPFIX_PAIR_HALF
#undef MPFIX_PAIR_ROW
#undef MPFIX_PAIR_ROUND
#endif

// Matrixing and store of one slot; returns its position.
MPFIX_LANES_INLINE int32_t storeNextSlot(int32_t *samples, int32_t *history, int32_t *position, int32_t &v0) {
    const int32_t p = synth::advancePosition(position);
    // Stages 1 and 2 of the DCT (polyphase_lanes.h) in place over the samples.
    U4 v[8];
    for (int k = 0; k < 8; ++k) v[k] = (U4)vld1q_s32(samples + 4 * k);
    synth::DctLanes<U4>::blocks(v);
    for (int k = 0; k < 8; ++k) vst1q_s32(samples + 4 * k, (int32x4_t)v[k]);
    storeSlotLanes((int32x4_t)v[0], (int32x4_t)v[1], (int32x4_t)v[2], (int32x4_t)v[3], (int32x4_t)v[4],
                   (int32x4_t)v[5], (int32x4_t)v[6], (int32x4_t)v[7], history, p);
    v0 = static_cast<int32_t>(v[1][0]);
    return p;
}

}  // namespace

int32_t MP3_SynthPQMF_neon(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position, int32_t stride) {
    if (*position < 0 || *position > 15) return MP3_ERR_PARAM;
    int32_t v0;
    const int32_t p = storeNextSlot(samples, history, position, v0);
    const V0Rings e(history);
    if (stride == 1) {
        windowSlot(history, p, e, pcm);
    } else {
        alignas(16) int16_t out[MP3_SUBBANDS];
        windowSlot(history, p, e, out);
        for (int i = 0; i < 4; ++i) storeEveryOther(pcm, vld1q_s16(out + 8 * i));
    }
    return 0;
}

MPFIX_NEON_KEEP_ORDER int32_t MP3_SynthGranule_neon(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position,
                                                  int32_t nch) {
    if (!synth::granulePositionsValid(position, nch)) {
        return synth::granuleBySlots<MP3_SynthPQMF_neon>(slots, pcm, history, position, nch);
    }
    if (nch == 1) {
        V0Rings e(history);
        for (int32_t s = 0; s < MP3_SLOTS; ++s) {
            int32_t v0;
            const int32_t p = storeNextSlot(slots + MP3_SUBBANDS * s, history, position, v0);
            e.put(p, v0);
            windowSlot(history, p, e, pcm + MP3_SUBBANDS * s);
        }
        return 0;
    }
    // Two channels: slot s of both, then their samples interleaved.
    V0Rings e0(history), e1(history + MP3_SYNTH_HISTORY);
    V0Rings *rings[2] = {&e0, &e1};
#if !defined(__aarch64__)
    if (position[0] == position[1]) {
        PairScratch scratch;
        const int16_t *out = scratch.out;
        for (int32_t s = 0; s < MP3_SLOTS; ++s) {
            int32_t v0, v1;
            const int32_t p = storeNextSlot(slots + MP3_SUBBANDS * s, history, position, v0);
            storeNextSlot(slots + MP3_SUBBANDS * (MP3_SLOTS + s), history + MP3_SYNTH_HISTORY, position + 1, v1);
            e0.put(p, v0);
            e1.put(p, v1);
            windowSlotPair(history, history + MP3_SYNTH_HISTORY, p, e0, e1, scratch);
            int16_t *dst = pcm + 2 * MP3_SUBBANDS * s;
            for (int i = 0; i < 4; ++i) {
                const int16x8x2_t both = {{vld1q_s16(out + 8 * i), vld1q_s16(out + kPairOutStride + 8 * i)}};
                vst2q_s16(dst + 16 * i, both);
            }
        }
        return 0;
    }
#endif
    alignas(16) int16_t out[2][MP3_SUBBANDS];
    for (int32_t s = 0; s < MP3_SLOTS; ++s) {
        for (int32_t ch = 0; ch < 2; ++ch) {
            int32_t *h = history + MP3_SYNTH_HISTORY * ch;
            int32_t v0;
            const int32_t p = storeNextSlot(slots + MP3_SUBBANDS * (MP3_SLOTS * ch + s), h, position + ch, v0);
            rings[ch]->put(p, v0);
            windowSlot(h, p, *rings[ch], out[ch]);
        }
        int16_t *dst = pcm + 2 * MP3_SUBBANDS * s;
        for (int i = 0; i < 4; ++i) {
            const int16x8x2_t both = {{vld1q_s16(out[0] + 8 * i), vld1q_s16(out[1] + 8 * i)}};
            vst2q_s16(dst + 16 * i, both);
        }
    }
    return 0;
}

}  // namespace mpfix

#undef MPFIX_NEON_CLOBBERS

#endif
