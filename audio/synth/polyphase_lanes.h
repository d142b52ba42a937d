// The 32-point DCT of the polyphase synthesis (stages 1 and 2 of
// MP3_SynthDCT32) written once over vectors of 32-bit lanes, for every
// instruction set that runs it (SSE4.1, AVX2, NEON). Lanes come in groups of
// four; each group transforms one slot: stage 1 runs its four groups of
// butterflies in the four lanes, stage 2 its four eight-point blocks. The
// arithmetic is the reference's, step for step: 32-bit sums wrap, and every
// factor is a high product of a constant and a wrapped left-shifted operand.
//
// U is a uint32_t vector of 4 or 8 lanes (one or two groups); beside plain
// vector arithmetic, which wraps, it takes the high products and reversals of
// cpu/lanes.h. Include it after every other header, inside the target region
// of the file (cpu/cpu.h).
#ifndef MPFIX_AUDIO_SYNTH_POLYPHASE_LANES_H
#define MPFIX_AUDIO_SYNTH_POLYPHASE_LANES_H

#include <cstdint>

#include "audio/synth/polyphase.h"
#include "cpu/lanes.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // every function here is inlined: no vector crosses a call

namespace mpfix::synth {


template <typename U>
struct DctLanes {
    static MPFIX_LANES_INLINE U row(int r) {
        U v;  // the first four or all eight words of the row
        __builtin_memcpy(&v, synthDctLanes.row[r], sizeof v);
        return v;
    }
    // High product of a factor and the operand shifted left by s.
    template <int Shift>
    static MPFIX_LANES_INLINE U mh(U c, U v) {
        return lanes::mulHigh(c, v << Shift);
    }
    // The same with a shift per lane, as a wrapping product with 2^s.
    static MPFIX_LANES_INLINE U mhBy(U c, U v, U powers) { return lanes::mulHigh(c, v * powers); }

    // x[k] holds X[4k .. 4k + 3] of each group's slot; on return the block
    // outputs of stage 2, in the same places.
    static MPFIX_LANES_INLINE void blocks(U x[8]) {
        // Stage 1: lane i is group i.
        const U a = x[0], b = lanes::reverseGroups(x[7]), c = lanes::reverseGroups(x[3]), d = x[4];
        const U e = lanes::reverseGroups(x[1]), f = x[6], g = x[2], h = lanes::reverseGroups(x[5]);
        const U sum1 = a + b, sum2 = c + d, sum3 = e + f, sum4 = g + h;
        const U P = mh<1>(row(0), a - b);
        const U Q = mhBy(row(1), c - d, row(6));
        const U R = mh<1>(row(2), e - f);
        const U T = mhBy(row(3), g - h, row(7));
        const U k2even = row(4), k2odd = row(5), oddShifts = row(8);
        // Row j of a block: lanes are the four blocks (X[8b + j]).
        U y0 = sum1 + sum2;                           // X[0..3]
        U y7 = sum3 + sum4;                           // X[7..4]
        U y1 = mh<1>(k2even, sum1 - sum2);            // X[8..11]
        U y6 = mhBy(k2odd, sum3 - sum4, oddShifts);   // X[15..12]
        U y2 = P + Q;                                 // X[16..19]
        U y5 = R + T;                                 // X[23..20]
        U y3 = mh<1>(k2even, P - Q);                  // X[24..27]
        U y4 = mhBy(k2odd, R - T, oddShifts);         // X[31..28]
        lanes::transposeGroups(y0, y1, y2, y3);  // y_j = X[8b + j], j = 0..3
        lanes::transposeGroups(y7, y6, y5, y4);  // y7 = X[8b + 7] .. y4 = X[8b + 4]

        // Stage 2 on the four blocks at once.
        const U s07 = y0 + y7, s34 = y3 + y4, s16 = y1 + y6, s25 = y2 + y5;
        const U d0 = mh<1>(row(9), y0 - y7);
        const U d1 = mh<3>(row(10), y3 - y4);
        const U d2 = mh<1>(row(11), y1 - y6);
        const U d3 = mh<1>(row(12), y2 - y5);
        const U e0 = s07 + s34, e1 = s07 - s34, f0 = s16 + s25, f1 = s16 - s25;
        const U gg = d0 + d1, hh = d0 - d1, kk = d2 + d3, ll = d2 - d3;
        const U k4 = row(13), k5 = row(14), k6 = row(15), k7 = row(16);
        const U n = mh<1>(k5, e1 - f1), o = mh<1>(k5, hh - ll), m = mh<1>(k4, gg - kk);
        U r0 = e0 + f0;
        U r4 = mh<1>(k4, e0 - f0);
        U r6 = mh<1>(k6, e1) + n;
        U r2 = mh<2>(k7, f1) + n;
        U r7 = mh<1>(k6, hh) + o;
        U r5 = m + r7;
        const U q = mh<2>(k7, ll) + o;
        U r3 = q + m;
        U r1 = (gg + kk) + q;
        lanes::transposeGroups(r0, r1, r2, r3);  // r_b = X[8b .. 8b + 3]
        lanes::transposeGroups(r4, r5, r6, r7);  // r_{4+b} = X[8b + 4 .. 8b + 7]
        x[0] = r0, x[1] = r4, x[2] = r1, x[3] = r5, x[4] = r2, x[5] = r6, x[6] = r3, x[7] = r7;
    }

    // Stages 1 and 2 in place over the 32 samples of the slot at x0 (and,
    // with two groups, of the slot at x1; the same slot twice keeps one).
    static MPFIX_LANES_INLINE void inPlace(int32_t *x0, int32_t *x1) {
        using Group = uint32_t __attribute__((vector_size(16)));
        U v[8];
        for (int k = 0; k < 8; ++k) {
            Group g0, g1;
            __builtin_memcpy(&g0, x0 + 4 * k, sizeof g0);
            if constexpr (sizeof(U) == sizeof(Group)) {
                v[k] = g0;
            } else {
                __builtin_memcpy(&g1, x1 + 4 * k, sizeof g1);
                v[k] = __builtin_shufflevector(g0, g1, 0, 1, 2, 3, 4, 5, 6, 7);
            }
        }
        blocks(v);
        for (int k = 0; k < 8; ++k) {
            if constexpr (sizeof(U) == sizeof(Group)) {
                __builtin_memcpy(x0 + 4 * k, &v[k], sizeof v[k]);
            } else {
                const Group g0 = __builtin_shufflevector(v[k], v[k], 0, 1, 2, 3);
                const Group g1 = __builtin_shufflevector(v[k], v[k], 4, 5, 6, 7);
                __builtin_memcpy(x0 + 4 * k, &g0, sizeof g0);
                if (x1 != x0) __builtin_memcpy(x1 + 4 * k, &g1, sizeof g1);
            }
        }
    }
};

}  // namespace mpfix::synth

#pragma GCC diagnostic pop

#endif  // MPFIX_AUDIO_SYNTH_POLYPHASE_LANES_H
