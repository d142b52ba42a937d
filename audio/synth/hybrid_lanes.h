// Four (or eight) long-block subbands of the hybrid filterbank at once,
// written once over vectors of 32-bit lanes (one subband each) for every
// instruction set that runs it: the long IMDCT of imdct.cpp step for step
// (pre-additions, the two nine-point transforms with their exact 64-bit sums,
// the recombination, the window), then the overlap-add and frequency
// inversion, whose outputs per slot lie side by side in the slot-major output.
// Every step wraps as the reference's does: the same results bit for bit.
//
// An instruction set supplies a lane type L with
//   static constexpr int kSubbands             4 or 8, the subbands of a call,
//   using V = uint32_t vector holding the lanes the arithmetic runs on (one
//             per subband; or 8 for four subbands, the values in the even
//             ones, where the multiplier reads those), using W = the exact
//             64-bit sums of the lanes,
//   using Line = uint32_t vector of kSubbands lanes, as loads and stores take them,
//   static V fromLine(Line l), static Line toLine(V v)   between the two,
//   using Wide = V as its multiplier takes it (widened where that pays),
//   static Wide widen(V a);
//   static W mul(int32_t c, Wide a), mac(W s, int32_t c, Wide a), msub(W s, int32_t c, Wide a);
//   static W add(W a, W b), sub(W a, W b);
//   template <int N> static V lowWord(W s)     floor(S / 2^N) reduced to 32 bits (N = 32: the high word),
//   template <int N> static W startAt(V v)     the sign-extended v times 2^N,
//   static V mulHigh(int32_t c, V a)           floor(c a / 2^32) per lane,
//   static constexpr bool kTransposeLines      whether lines move in and out by 4 x 4 transposes
//                                              (of each group of four lanes).
//
// Include it after every other header, inside the target region of the file
// (cpu/cpu.h).
#ifndef MPFIX_AUDIO_SYNTH_HYBRID_LANES_H
#define MPFIX_AUDIO_SYNTH_HYBRID_LANES_H

#include <cstdint>

#include "audio/synth/hybrid.h"
#include "audio/synth/imdct.h"
#include "cpu/lanes.h"
#include "mpfix.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // every function here is inlined: no vector crosses a call

namespace mpfix::hybrid {

// The signed lanes of a vector of Bytes bytes, for arithmetic shifts.
template <unsigned long Bytes>
struct SignedLanes;
template <>
struct SignedLanes<16> {
    using T = int32_t __attribute__((vector_size(16)));
};
template <>
struct SignedLanes<32> {
    using T = int32_t __attribute__((vector_size(32)));
};

// Which of the 18 values of the recombination each of the 36 outputs
// windows: X, Y, P, Q (k = 0), then A_k, B_k, C_k, D_k for k = 1..3, then A_4, B_4.
inline constexpr int kSource[36] = {
    3, 4 * 1 + 3, 4 * 2 + 3, 4 * 3 + 3, 17, 4 * 3 + 1, 4 * 2 + 1, 4 * 1 + 1, 1,             // 0..8
    1, 4 * 1 + 1, 4 * 2 + 1, 4 * 3 + 1, 17, 4 * 3 + 3, 4 * 2 + 3, 4 * 1 + 3, 3,             // 9..17
    2, 4 * 1 + 2, 4 * 2 + 2, 4 * 3 + 2, 16, 4 * 3 + 0, 4 * 2 + 0, 4 * 1 + 0, 0,             // 18..26
    0, 4 * 1 + 0, 4 * 2 + 0, 4 * 3 + 0, 16, 4 * 3 + 2, 4 * 2 + 2, 4 * 1 + 2, 2,             // 27..35
};

// The two outputs of each value: the inverse of kSource.
struct OutputPair {
    int first, second;
};
struct OutputPairs {
    OutputPair of[18];
    constexpr const OutputPair &operator[](int n) const { return of[n]; }
};
constexpr OutputPairs outputPairs() {
    OutputPairs p{};
    for (auto &e : p.of) e = {-1, -1};
    for (int i = 0; i < 36; ++i) {
        OutputPair &e = p.of[kSource[i]];
        (e.first < 0 ? e.first : e.second) = i;
    }
    return p;
}
inline constexpr OutputPairs kOutputs = outputPairs();

template <class L>
struct Long4Lanes {
    using V = typename L::V;
    using W = typename L::W;
    using S = typename SignedLanes<sizeof(V)>::T;
    static constexpr int kSubbands = L::kSubbands;
    using Line = typename L::Line;  // one line of the subbands, lane i subband i
    static_assert(sizeof(Line) == 4 * kSubbands, "a lane per subband");

    static MPFIX_LANES_INLINE V asr(V v, int n) { return (V)((S)v >> n); }
    static MPFIX_LANES_INLINE V mulHigh(int32_t c, V a) { return L::mulHigh(c, a); }

    struct Sums {
        W s0, s5;
    };

    // The nine-point transform of imdct.cpp on a_n = t[P + 2n], into f[0..8].
    template <int P>
    static MPFIX_LANES_INLINE Sums ninePoint(const V *t, V *f) {
        const int32_t *c = imdctCos9;
        V a[9];
        typename L::Wide wa[9];
        for (int n = 0; n < 9; ++n) a[n] = t[P + 2 * n], wa[n] = L::widen(a[n]);

        const V twiceA0 = a[0] << 1;
        const V s = twiceA0 + a[6];
        const W s0 = L::mac(L::mac(L::mac(L::template startAt<30>(s), c[0], wa[2]), c[1], wa[4]), c[2], wa[8]);
        f[0] = L::template lowWord<32>(s0);
        f[1] = asr(twiceA0 - (a[6] << 1) + a[2] - a[4] - a[8], 2);
        const W quarter = L::template startAt<32>(asr(s, 2));
        f[2] = L::template lowWord<32>(L::mac(L::msub(L::msub(quarter, c[2], wa[2]), c[0], wa[4]), c[1], wa[8]));
        f[3] = L::template lowWord<32>(L::msub(L::mac(L::msub(quarter, c[1], wa[2]), c[2], wa[4]), c[0], wa[8]));
        const V r = asr(twiceA0, 1) - a[6] + a[4] - a[2] + a[8];
        f[4] = P == 0 ? asr(r, 2) : mulHigh(c[7], r);
        const V h = mulHigh(c[6], a[3]);
        const W s5 = L::mac(L::mac(L::mac(L::template startAt<32>(h), c[3], wa[1]), c[4], wa[5]), c[5], wa[7]);
        f[5] = L::template lowWord<32>(s5);
        f[6] = mulHigh(c[6], a[1] - a[5] - a[7]);
        const W minusH = L::template startAt<32>(V{} - h);
        f[7] = L::template lowWord<32>(L::mac(L::msub(L::mac(minusH, c[4], wa[1]), c[5], wa[5]), c[3], wa[7]));
        f[8] = L::template lowWord<32>(L::msub(L::mac(L::mac(minusH, c[5], wa[1]), c[3], wa[5]), c[4], wa[7]));
        return {s0, s5};
    }

    // Lane i from p[18 i]: the same line of the subbands.
    static MPFIX_LANES_INLINE Line gather(const int32_t *p) {
        const auto at = [p](int i) { return static_cast<uint32_t>(p[18 * i]); };
        if constexpr (kSubbands == 4) {
            return Line{at(0), at(1), at(2), at(3)};
        } else {
            using Group = uint32_t __attribute__((vector_size(16)));
            const Group low{at(0), at(1), at(2), at(3)}, high{at(4), at(5), at(6), at(7)};
            return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
        }
    }
    // Lines k .. k + 3 of the subbands at p (subband i at p + 18 i) as four
    // vectors of one line each: a load per subband into its group of four
    // lanes and a 4 x 4 transpose of each group where the lane type has cheap
    // interleaves (kTransposeLines), else lane by lane.
    static MPFIX_LANES_INLINE void loadFour(const int32_t *p, int k, Line x[4]) {
        if constexpr (L::kTransposeLines) {
            using Group = uint32_t __attribute__((vector_size(16)));
            for (int i = 0; i < 4; ++i) {
                Group low;
                __builtin_memcpy(&low, p + 18 * i + k, sizeof low);
                if constexpr (kSubbands == 4) {
                    x[i] = low;
                } else {
                    Group high;  // joined in registers (vinserti128), not through memory
                    __builtin_memcpy(&high, p + 18 * (i + 4) + k, sizeof high);
                    x[i] = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
                }
            }
            lanes::transposeGroups(x[0], x[1], x[2], x[3]);
        } else {
            for (int j = 0; j < 4; ++j) x[j] = gather(p + k + j);
        }
    }
    // The inverse: lines k .. k + 3 of the subbands to p.
    static MPFIX_LANES_INLINE void storeFour(int32_t *p, int k, const V z[4]) {
        Line rows[4] = {L::toLine(z[0]), L::toLine(z[1]), L::toLine(z[2]), L::toLine(z[3])};
        lanes::transposeGroups(rows[0], rows[1], rows[2], rows[3]);
        using Group = uint32_t __attribute__((vector_size(16)));
        for (int i = 0; i < 4; ++i) {
            if constexpr (kSubbands == 4) {
                __builtin_memcpy(p + 18 * i + k, &rows[i], sizeof rows[i]);
            } else {
                const Group low = __builtin_shufflevector(rows[i], rows[i], 0, 1, 2, 3);
                const Group high = __builtin_shufflevector(rows[i], rows[i], 4, 5, 6, 7);
                __builtin_memcpy(p + 18 * i + k, &low, sizeof low);
                __builtin_memcpy(p + 18 * (i + 4) + k, &high, sizeof high);
            }
        }
    }

    // The recombination of the long IMDCT on the lines x[0..17] (x[k]: line k
    // of the subbands): emit(n, value) receives the 18 values, X, Y, P, Q, then
    // A_k, B_k, C_k, D_k for k = 1..3, then A_4, B_4, each windowed into the
    // two outputs i with kSource[i] == n (see imdct.cpp).
    template <class Emit>
    static MPFIX_LANES_INLINE void recombine(const V *x, Emit &&emit) {
        const int32_t *d = imdctTwiddle;
        V t[18];
        t[0] = x[0];
        t[1] = x[0] + x[1];
        for (int k = 1; k <= 8; ++k) {
            t[2 * k] = x[2 * k - 1] + x[2 * k];
            t[2 * k + 1] = (x[2 * k - 2] + x[2 * k - 1]) + (x[2 * k] + x[2 * k + 1]);
        }
        V e[9], o[9];
        const Sums even = ninePoint<0>(t, e);
        const Sums odd = ninePoint<1>(t, o);

        const W bigE = L::add(even.s0, even.s5);
        const W bigF = L::sub(even.s0, even.s5);
        const W dOp = L::mul(d[0], L::widen(L::template lowWord<30>(L::add(odd.s0, odd.s5))));
        const W dOm = L::mul(d[1], L::widen(L::template lowWord<28>(L::sub(odd.s0, odd.s5))));
        emit(0, L::template lowWord<30>(L::add(bigE, dOp)));  // X
        emit(1, L::template lowWord<28>(L::sub(bigE, dOp)));  // Y
        emit(2, L::template lowWord<30>(L::add(bigF, dOm)));  // P
        emit(3, L::template lowWord<30>(L::sub(bigF, dOm)));  // Q
        for (int k = 1; k <= 3; ++k) {
            const V ek = e[k] + e[k + 5], dk = e[k] - e[k + 5];
            const V ok = mulHigh(d[2 * k], (o[k] + o[k + 5]) << 2);
            const V pk = mulHigh(d[2 * k + 1], (o[k] - o[k + 5]) << 2);
            emit(4 * k, (ek + ok) << 2);      // A_k
            emit(4 * k + 1, (ek - ok) << 2);  // B_k
            emit(4 * k + 2, (dk + pk) << 2);  // C_k
            emit(4 * k + 3, (dk - pk) << 2);  // D_k
        }
        emit(16, (e[4] + o[4]) << 2);  // A_4
        emit(17, (e[4] - o[4]) << 2);  // B_4
    }

    static MPFIX_LANES_INLINE const int32_t *windowOf(int32_t blockType) {
        return imdctWindow[blockType == 1 ? 1 : (blockType == 2 || blockType == 3 ? 2 : 0)];
    }

    // The 36 windowed outputs of the lines x with the window of blockType:
    // sink(i, z_i) receives each once, both outputs of a value as soon as it
    // is formed (for kernels that stage the outputs themselves).
    template <class Sink>
    static MPFIX_LANES_INLINE void transform(const V *x, int32_t blockType, Sink &&sink) {
        const int32_t *w = windowOf(blockType);
        recombine(x, [&](int n, V v) __attribute__((always_inline)) {
            const int i = kOutputs[n].first, j = kOutputs[n].second;
            sink(i, mulHigh(w[i], v));
            sink(j, mulHigh(w[j], v));
        });
    }

    // MP3_HybridLong4 (hybrid.h), or with eight subbands MP3_HybridLong8 (audio/kernels.h).
    static MPFIX_LANES_INLINE void long4(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb,
                                         int32_t blockType) {
        const int32_t *w = windowOf(blockType);
        Line in[18];
#pragma GCC unroll 4
        for (int k = 0; k < 16; k += 4) loadFour(lines, k, in + k);
        in[16] = gather(lines + 16);
        in[17] = gather(lines + 17);
        V x[18];
#pragma GCC unroll 18
        for (int k = 0; k < 18; ++k) x[k] = L::fromLine(in[k]);

        // m[kSource[i]] is the value of output i.
        V m[18];
        recombine(x, [&m](int n, V v) __attribute__((always_inline)) { m[n] = v; });
        // Each output is windowed where it is stored, so that the 18 values
        // rather than the 36 outputs stay live.
        const auto z = [&](int i) __attribute__((always_inline)) { return mulHigh(w[i], m[kSource[i]]); };

        // Overlap-add: each line read from the overlap before the new second
        // halves take its place; sb is even, so the odd lanes are the odd
        // subbands (frequency inversion).
        Line oddLanes;
        if constexpr (kSubbands == 4) {
            oddLanes = Line{0, ~0u, 0, ~0u};
        } else {
            oddLanes = Line{0, ~0u, 0, ~0u, 0, ~0u, 0, ~0u};
        }
        const auto first = [&](int k, Line previous) __attribute__((always_inline)) {
            Line v = L::toLine(z(k)) + previous;
            if ((k & 1) != 0) v = (v ^ oddLanes) - oddLanes;
            __builtin_memcpy(output + MP3_SUBBANDS * k + sb, &v, sizeof v);
        };
        const auto single = [&](int k) __attribute__((always_inline)) {
            const Line previous = gather(overlap + k);
            const Line second = L::toLine(z(18 + k));
            for (int i = 0; i < kSubbands; ++i) overlap[18 * i + k] = static_cast<int32_t>(second[i]);
            first(k, previous);
        };
        if constexpr (L::kTransposeLines) {
#pragma GCC unroll 4
            for (int k = 0; k < 16; k += 4) {
                Line previous[4];
                loadFour(overlap, k, previous);
                const V second[4] = {z(18 + k), z(19 + k), z(20 + k), z(21 + k)};
                storeFour(overlap, k, second);
                for (int j = 0; j < 4; ++j) first(k + j, previous[j]);
            }
            single(16);
            single(17);
        } else {
#pragma GCC unroll 18
            for (int k = 0; k < 18; ++k) single(k);
        }
    }
};

}  // namespace mpfix::hybrid

#pragma GCC diagnostic pop

#endif  // MPFIX_AUDIO_SYNTH_HYBRID_LANES_H
