// Scalar variant of the polyphase synthesis slot, written for 32-bit cores
// without a vector unit.
// - The 32-point DCT with every factor and shift a constant of its step
//   (each high product one shift and one 32 x 32 -> 32 high multiply, ARM
//   smmul), group by group and block by block in place, as the reference
//   orders its values.
// - The window: 30 dot products over contiguous rows, each product one
//   32 x 32 -> 64 multiply-accumulate (ARM smlal). On 32-bit ARM cores
//   without NEON a row's two sums are one block of assembly that loads four
//   history words and four coefficients at a time (ldm) into fixed
//   registers; elsewhere the C++ loop below does the same sums in pairs.
#include "audio/synth/polyphase.h"

#include "audio/scalar_mul.h"

#if defined(MPFIX_KERNELS_SCALAR)

#if defined(__ARM_FEATURE_SAT) && defined(__ARM_FEATURE_QBIT)
#include <arm_acle.h>
#endif

#if defined(__arm__) && defined(__thumb2__) && !defined(__ARM_NEON)
#define MPFIX_SYNTH_ROW_ASM 1
#endif

namespace mpfix {
namespace {

// synth::toPcm in two instructions where the core has them: a saturating add
// of the rounding step (the high word only saturates where the clamp gives
// 32767 anyway), then a saturating shift to 16 bits.
inline int16_t highToPcm(int32_t high) {
#if defined(__ARM_FEATURE_SAT) && defined(__ARM_FEATURE_QBIT)
    return static_cast<int16_t>(__builtin_arm_ssat(__qadd(high, 64) >> 7, 16));
#else
    return static_cast<int16_t>(clamp16(static_cast<int32_t>((static_cast<int64_t>(high) + 64) >> 7)));
#endif
}

// ---- The DCT -------------------------------------------------------------------

// High product of a factor and an operand shifted left by S (wrapping).
template <int S>
inline int32_t mh(int32_t coef, int32_t value) {
    return scalar::highProduct(coef, wrapShl(value, S));
}

// Stage 1, group I (the reference's dctStage1Group with its shifts as constants).
template <int I, int SQ, int ST, int SO>
inline void stage1Group(int32_t *x) {
    const int32_t a = x[I], b = x[31 - I], c = x[15 - I], d = x[16 + I];
    const int32_t e = x[7 - I], f = x[24 + I], g = x[8 + I], h = x[23 - I];
    const int32_t *k1 = synthDctCoef1 + 4 * I;
    const int32_t *k2 = synthDctCoef2 + 2 * I;
    const int32_t sum1 = wrapAdd(a, b), sum2 = wrapAdd(c, d), sum3 = wrapAdd(e, f), sum4 = wrapAdd(g, h);
    const int32_t P = mh<1>(k1[0], wrapSub(a, b));
    const int32_t Q = mh<SQ>(k1[1], wrapSub(c, d));
    const int32_t R = mh<1>(k1[2], wrapSub(e, f));
    const int32_t T = mh<ST>(k1[3], wrapSub(g, h));
    x[I] = wrapAdd(sum1, sum2);
    x[7 - I] = wrapAdd(sum3, sum4);
    x[8 + I] = mh<1>(k2[0], wrapSub(sum1, sum2));
    x[15 - I] = mh<SO>(k2[1], wrapSub(sum3, sum4));
    x[16 + I] = wrapAdd(P, Q);
    x[23 - I] = wrapAdd(R, T);
    x[24 + I] = mh<1>(k2[0], wrapSub(P, Q));
    x[31 - I] = mh<SO>(k2[1], wrapSub(R, T));
}

// Stage 2, one block of eight in place.
inline void block8(int32_t *y) {
    const int32_t *k3 = synthDctCoef3;
    const int32_t y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3], y4 = y[4], y5 = y[5], y6 = y[6], y7 = y[7];
    const int32_t s07 = wrapAdd(y0, y7), s34 = wrapAdd(y3, y4);
    const int32_t s16 = wrapAdd(y1, y6), s25 = wrapAdd(y2, y5);
    const int32_t d0 = mh<1>(k3[0], wrapSub(y0, y7));
    const int32_t d1 = mh<3>(k3[1], wrapSub(y3, y4));
    const int32_t d2 = mh<1>(k3[2], wrapSub(y1, y6));
    const int32_t d3 = mh<1>(k3[3], wrapSub(y2, y5));
    const int32_t e0 = wrapAdd(s07, s34), e1 = wrapSub(s07, s34);
    const int32_t f0 = wrapAdd(s16, s25), f1 = wrapSub(s16, s25);
    const int32_t g = wrapAdd(d0, d1), h = wrapSub(d0, d1);
    const int32_t k = wrapAdd(d2, d3), l = wrapSub(d2, d3);
    const int32_t n = mh<1>(k3[5], wrapSub(e1, f1));
    const int32_t o = mh<1>(k3[5], wrapSub(h, l));
    const int32_t m = mh<1>(k3[4], wrapSub(g, k));
    y[0] = wrapAdd(e0, f0);
    y[4] = mh<1>(k3[4], wrapSub(e0, f0));
    y[6] = wrapAdd(mh<1>(k3[6], e1), n);
    y[2] = wrapAdd(mh<2>(k3[7], f1), n);
    const int32_t n7 = wrapAdd(mh<1>(k3[6], h), o);
    y[7] = n7;
    y[5] = wrapAdd(m, n7);
    const int32_t q = wrapAdd(mh<2>(k3[7], l), o);
    y[3] = wrapAdd(q, m);
    y[1] = wrapAdd(wrapAdd(g, k), q);
}

// Stages 1 and 2 over the samples; the shifts are those of kShift1/kShift2.
inline void dct32(int32_t *x) {
    stage1Group<0, 5, 1, 4>(x);
    scalar::stepBarrier();
    stage1Group<1, 3, 1, 4>(x);
    scalar::stepBarrier();
    stage1Group<2, 3, 1, 4>(x);
    scalar::stepBarrier();
    stage1Group<3, 3, 3, 1>(x);
    scalar::stepBarrier();
    block8(x + 24);
    scalar::stepBarrier();
    block8(x + 16);
    scalar::stepBarrier();
    block8(x + 8);
    scalar::stepBarrier();
    block8(x);
    scalar::stepBarrier();
}

// ---- The window ----------------------------------------------------------------

#if defined(MPFIX_SYNTH_ROW_ASM)

// One pass over a row: four loads of four history words (r0-r3) and of four
// coefficients (r4, r5, r6, r12), sixteen multiply-accumulates into lo:hi,
// then the PCM sample of the high word (saturating add of the rounding step,
// saturating shift), stored at out, which steps by STEP bytes.
#define MPFIX_ROW_PASS(OUT, STEP)                       \
    "ldmia %[row]!, {r0, r1, r2, r3}\n\t"               \
    "ldmia %[c]!, {r4, r5, r6, r12}\n\t"                \
    "smull %[lo], %[hi], r0, r4\n\t"                    \
    "smlal %[lo], %[hi], r1, r5\n\t"                    \
    "smlal %[lo], %[hi], r2, r6\n\t"                    \
    "smlal %[lo], %[hi], r3, r12\n\t"                   \
    "ldmia %[row]!, {r0, r1, r2, r3}\n\t"               \
    "ldmia %[c]!, {r4, r5, r6, r12}\n\t"                \
    "smlal %[lo], %[hi], r0, r4\n\t"                    \
    "smlal %[lo], %[hi], r1, r5\n\t"                    \
    "smlal %[lo], %[hi], r2, r6\n\t"                    \
    "smlal %[lo], %[hi], r3, r12\n\t"                   \
    "ldmia %[row]!, {r0, r1, r2, r3}\n\t"               \
    "ldmia %[c]!, {r4, r5, r6, r12}\n\t"                \
    "smlal %[lo], %[hi], r0, r4\n\t"                    \
    "smlal %[lo], %[hi], r1, r5\n\t"                    \
    "smlal %[lo], %[hi], r2, r6\n\t"                    \
    "smlal %[lo], %[hi], r3, r12\n\t"                   \
    "ldmia %[row]!, {r0, r1, r2, r3}\n\t"               \
    "ldmia %[c]!, {r4, r5, r6, r12}\n\t"                \
    "smlal %[lo], %[hi], r0, r4\n\t"                    \
    "smlal %[lo], %[hi], r1, r5\n\t"                    \
    "smlal %[lo], %[hi], r2, r6\n\t"                    \
    "smlal %[lo], %[hi], r3, r12\n\t"                   \
    "movs r0, #64\n\t"                                  \
    "qadd %[hi], %[hi], r0\n\t"                         \
    "ssat %[hi], #16, %[hi], asr #7\n\t"                \
    "strh %[hi], [" OUT "], #" STEP "\n\t"

// One row, for output steps of A and B bytes.
#define MPFIX_WINDOW_ROW(A, B)                          \
    MPFIX_ROW_PASS("%[outA]", A)                        \
    "sub %[row], %[row], #64\n\t"                       \
    "addw %[c], %[c], #2096\n\t"                        \
    MPFIX_ROW_PASS("%[outB]", B)                        \
    "subw %[c], %[c], #2080\n\t"

// The 15 rows: three rounds of five (written out, not as an assembler
// repeat, so that the compiler sees the block's true length).
#define MPFIX_WINDOW_ROWS(A, B)                         \
    "1:\n\t"                                            \
    MPFIX_WINDOW_ROW(A, B)                              \
    MPFIX_WINDOW_ROW(A, B)                              \
    MPFIX_WINDOW_ROW(A, B)                              \
    MPFIX_WINDOW_ROW(A, B)                              \
    MPFIX_WINDOW_ROW(A, B)                              \
    "ldr r0, %[end]\n\t"                                \
    "cmp %[row], r0\n\t"                                \
    "bne 1b\n\t"

// The 30 row samples: row r gives sample 15 - r from its a coefficients and
// 17 + r from its b coefficients (ca: the a coefficients of row 0 at column
// 0). Between the passes the coefficient pointer steps from the a row to the
// b row (kB words on, less the 16 read), after them to the next a row.
template <int Step>
inline void windowRows(const int32_t *row, const int32_t *ca, int16_t *pcm) {
    static_assert(SynthWindowRows::kB * 4 - 64 == 2096 &&
                      SynthWindowRows::kB * 4 + 64 - SynthWindowRows::kWidth * 4 == 2080,
                  "coefficient steps");
    int16_t *outA = pcm + 15 * Step;
    int16_t *outB = pcm + 17 * Step;
    const int32_t *const end = row + 15 * MP3_HISTORY_ROW;
    uint32_t lo;
    int32_t hi;
    if constexpr (Step == 1) {
        asm volatile(MPFIX_WINDOW_ROWS("-2", "2")
                     : [lo] "=&r"(lo), [hi] "=&r"(hi), [row] "+&r"(row), [c] "+&r"(ca), [outA] "+&r"(outA),
                       [outB] "+&r"(outB)
                     : [end] "m"(end)
                     : "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r12", "cc", "memory");
    } else {
        asm volatile(MPFIX_WINDOW_ROWS("-4", "4")
                     : [lo] "=&r"(lo), [hi] "=&r"(hi), [row] "+&r"(row), [c] "+&r"(ca), [outA] "+&r"(outA),
                       [outB] "+&r"(outB)
                     : [end] "m"(end)
                     : "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r12", "cc", "memory");
    }
    static_cast<void>(lo);
}
#undef MPFIX_WINDOW_ROWS
#undef MPFIX_WINDOW_ROW
#undef MPFIX_ROW_PASS

#else

template <int Step>
inline void windowRows(const int32_t *row, const int32_t *ca, int16_t *pcm) {
    int16_t *outA = pcm + 15 * Step;
    int16_t *outB = pcm + 17 * Step;
    for (int r = 0; r < 15; ++r) {
        const int32_t *cb = ca + SynthWindowRows::kB;
        uint64_t accA = 0, accB = 0;
#pragma GCC unroll 8
        for (int c = 0; c < 16; c += 2) {
            const int32_t v0 = row[c], v1 = row[c + 1];
            accA += static_cast<uint64_t>(mul64(ca[c], v0));
            accA += static_cast<uint64_t>(mul64(ca[c + 1], v1));
            accB += static_cast<uint64_t>(mul64(cb[c], v0));
            accB += static_cast<uint64_t>(mul64(cb[c + 1], v1));
        }
        *outA = highToPcm(static_cast<int32_t>(static_cast<uint32_t>(accA >> 32)));
        *outB = highToPcm(static_cast<int32_t>(static_cast<uint32_t>(accB >> 32)));
        outA -= Step;
        outB += Step;
        row += MP3_HISTORY_ROW;
        ca += SynthWindowRows::kWidth;
    }
}

#endif

// Stage 3 of the DCT and the store of the slot under position p, as
// synth::storeSlot, with the sums that two rows share formed once (32-bit
// sums wrap, so their grouping does not change them).
inline void storeSlot(const int32_t *x, int32_t *history, int32_t p) {
    history[MP3_HISTORY_V0 + p] = x[4];
    history[((p & 1) ? MP3_HISTORY_V48_ODD : MP3_HISTORY_V48_EVEN) + (p >> 1)] = wrapNeg(x[0]);
    // low[16r] receives V_{15-r}, high[16r] receives V_{47-r}.
    int32_t *low = history + ((p & 1) ? MP3_HISTORY_REGION_A : MP3_HISTORY_REGION_B) + p;
    int32_t *high = history + ((p & 1) ? MP3_HISTORY_REGION_B : MP3_HISTORY_REGION_A) + p;
    {
        const int32_t x31 = x[31], x30 = x[30], x29 = x[29], x28 = x[28];
        const int32_t x23 = x[23], x22 = x[22], x21 = x[21], x20 = x[20];
        const int32_t s3130 = wrapAdd(x31, x30), s3029 = wrapAdd(x30, x29), s2928 = wrapAdd(x29, x28);
        low[16 * 0] = x31;
        low[16 * 2] = wrapAdd(x31, x23);
        low[16 * 4] = wrapAdd(s3130, x23);
        low[16 * 6] = wrapAdd(s3130, x22);
        low[16 * 8] = wrapAdd(s3029, x22);
        low[16 * 10] = wrapAdd(s3029, x21);
        low[16 * 12] = wrapAdd(s2928, x21);
        low[16 * 14] = wrapAdd(s2928, x20);
        const int32_t x27 = x[27], x26 = x[26], x25 = x[25], x24 = x[24];
        const int32_t x19 = x[19], x18 = x[18], x17 = x[17], x16 = x[16];
        const int32_t n2524 = wrapNeg(wrapAdd(x25, x24)), n2625 = wrapNeg(wrapAdd(x26, x25));
        const int32_t n2726 = wrapNeg(wrapAdd(x27, x26)), n2827 = wrapNeg(wrapAdd(x28, x27));
        high[16 * 0] = wrapSub(n2524, x16);
        high[16 * 2] = wrapSub(n2524, x17);
        high[16 * 4] = wrapSub(n2625, x17);
        high[16 * 6] = wrapSub(n2625, x18);
        high[16 * 8] = wrapSub(n2726, x18);
        high[16 * 10] = wrapSub(n2726, x19);
        high[16 * 12] = wrapSub(n2827, x19);
        high[16 * 14] = wrapSub(n2827, x20);
    }
    {
        const int32_t x15 = x[15], x14 = x[14], x13 = x[13], x12 = x[12];
        low[16 * 1] = x15;
        low[16 * 3] = x[7];
        low[16 * 5] = wrapAdd(x15, x14);
        low[16 * 7] = x[6];
        low[16 * 9] = wrapAdd(x14, x13);
        low[16 * 11] = x[5];
        low[16 * 13] = wrapAdd(x13, x12);
        const int32_t x11 = x[11], x10 = x[10], x9 = x[9];
        high[16 * 1] = wrapNeg(wrapAdd(x9, x[8]));
        high[16 * 3] = wrapNeg(x[1]);
        high[16 * 5] = wrapNeg(wrapAdd(x10, x9));
        high[16 * 7] = wrapNeg(x[2]);
        high[16 * 9] = wrapNeg(wrapAdd(x11, x10));
        high[16 * 11] = wrapNeg(x[3]);
        high[16 * 13] = wrapNeg(wrapAdd(x12, x11));
    }
}

// Sample 0 (V_0 of the last 15 slots in 32-bit pairs) and sample 16 (V_48
// of the slots of the other parity, read in place against the periodic
// coefficients of synthSample16Coef), as the reference's edge samples.
inline void edgeSamples(const int32_t *history, int32_t p, int16_t *pcm, int step) {
    const int32_t *v0 = history + MP3_HISTORY_V0;
    const int32_t *w = synthWindow;
    uint64_t acc = static_cast<uint64_t>(mul64(w[7], v0[(p + 8) & 15]));
#pragma GCC unroll 7
    for (int t = 1; t <= 7; ++t) {
        const int32_t older = v0[(p - t) & 15], newer = v0[(p + t) & 15];
        acc += static_cast<uint64_t>(mul64(w[t - 1], (t & 1) ? wrapSub(older, newer) : wrapAdd(older, newer)));
    }
    pcm[0] = highToPcm(static_cast<int32_t>(static_cast<uint32_t>(acc >> 32)));

    const int32_t *m = history + ((p & 1) ? MP3_HISTORY_V48_EVEN : MP3_HISTORY_V48_ODD);
    const int32_t j0 = (((p + 1) >> 1) + 7) & 7;
    const int32_t *c = synthSample16Coef + ((7 - j0) & 7);
    // Both pointers formed once (compilers otherwise select the base per load).
    asm("" : "+r"(m), "+r"(c));
    acc = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) acc += static_cast<uint64_t>(mul64(c[i], m[i]));
    pcm[16 * step] = highToPcm(static_cast<int32_t>(static_cast<uint32_t>(acc >> 32)));
}

}  // namespace

namespace {

// One slot at the new position p, output step Step.
template <int Step>
[[gnu::noinline]] void slot(int32_t *samples, int16_t *pcm, int32_t *history, int32_t p) {
    dct32(samples);
    storeSlot(samples, history, p);
    edgeSamples(history, p, pcm, Step);
    // Row r of the region: the coefficients of the columns 0..15 at position
    // p start at 16 - p in the periodic rows.
    windowRows<Step>(synth::windowRegion(history, p), synthWindowRows.a(0) + 16 - p, pcm);
}

// The 18 slots of one channel of a granule of Step channels.
template <int Step>
void channelSlots(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position) {
    for (int32_t s = 0; s < MP3_SLOTS; ++s)
        slot<Step>(slots + MP3_SUBBANDS * s, pcm + MP3_SUBBANDS * Step * s, history, synth::advancePosition(position));
}

}  // namespace

int32_t MP3_SynthPQMF_scalar(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position, int32_t stride) {
    if (*position < 0 || *position > 15) return MP3_ERR_PARAM;
    if (stride == 1) {
        slot<1>(samples, pcm, history, synth::advancePosition(position));
    } else {
        slot<2>(samples, pcm, history, synth::advancePosition(position));
    }
    return 0;
}

// The slots of each channel in one loop (as granuleBySlots would call the
// slot kernel: a channel whose position is outside the ring is left alone).
int32_t MP3_SynthGranule_scalar(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position, int32_t nch) {
    if (nch != 1 && nch != 2) return MP3_ERR_PARAM;
    int32_t result = 0;
    for (int32_t ch = 0; ch < nch; ++ch) {
        if (position[ch] < 0 || position[ch] > 15) {
            result = MP3_ERR_PARAM;
            continue;
        }
        int32_t *channelSlotsStart = slots + MP3_SUBBANDS * MP3_SLOTS * ch;
        int32_t *channelHistory = history + MP3_SYNTH_HISTORY * ch;
        if (nch == 1) {
            channelSlots<1>(channelSlotsStart, pcm + ch, channelHistory, position + ch);
        } else {
            channelSlots<2>(channelSlotsStart, pcm + ch, channelHistory, position + ch);
        }
    }
    return result;
}

}  // namespace mpfix

#endif  // MPFIX_KERNELS_SCALAR
