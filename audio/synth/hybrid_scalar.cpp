// Scalar variant of the four-subband long-block kernel, for 32-bit cores
// without a vector unit: the long IMDCT of imdct.cpp step for step, one
// subband at a time, in steps that each keep few values alive (a compiler
// that sees the whole transform at once keeps too many and spills them):
// the pre-additions into a local row, each nine-point transform into the
// lines (which are scratch, as in the reference), and the recombination
// in five groups of outputs, each group doing its overlap-add, frequency
// inversion and store of the new second halves where its outputs are formed
// (the outputs of a group read and write the same four overlap words). Every
// exact sum is one 32 x 32 -> 64 multiply and multiply-accumulate chain (ARM
// smull, smlal) with its 32-bit start value added to the high word; a high
// product alone is one smmul on ARM.
#include "audio/synth/hybrid.h"

#if defined(MPFIX_KERNELS_SCALAR)

#include "audio/fixed_point.h"
#include "audio/scalar_mul.h"
#include "audio/synth/imdct.h"
#include "mpfix.h"

namespace mpfix {

namespace {

using scalar::highProduct;

inline uint64_t product(int32_t c, int32_t a) { return static_cast<uint64_t>(mul64(c, a)); }
inline int32_t highWord(uint64_t s) { return static_cast<int32_t>(static_cast<uint32_t>(s >> 32)); }
// floor(S / 2^n) reduced to its low word, 0 < n < 32.
inline int32_t lowWord(uint64_t s, int n) { return static_cast<int32_t>(static_cast<uint32_t>(s >> n)); }
// The high word of a 64-bit sum whose start value is h * 2^32: the sum of the
// products, h added to its high word (exact modulo 2^64, as the reference's).
inline int32_t plusHigh(uint64_t products, int32_t h) { return wrapAdd(highWord(products), h); }

// The 64-bit sums of a nine-point transform that the k = 0 outputs need.
struct NineSums {
    uint64_t s0, s5;
};

// The nine-point transform of imdct.cpp on a_n = a[2n] into f[0..8].
template <bool Odd>
[[gnu::always_inline]] inline NineSums ninePoint(const int32_t *a, int32_t *f) {
    const int32_t *c = imdctCos9;
    const int32_t a0 = a[0], a2 = a[4], a4 = a[8], a6 = a[12], a8 = a[16];
    const int32_t twiceA0 = wrapShl(a0, 1);
    const int32_t s = wrapAdd(twiceA0, a6);
    // s * 2^30 + c0 a2 + c1 a4 + c2 a8
    const uint64_t s0 =
        product(c[0], a2) + product(c[1], a4) + product(c[2], a8) + (static_cast<uint64_t>(static_cast<int64_t>(s)) << 30);
    f[0] = highWord(s0);
    f[1] = wrapSub(wrapSub(wrapAdd(wrapSub(twiceA0, wrapShl(a6, 1)), a2), a4), a8) >> 2;
    const int32_t quarter = s >> 2;
    f[2] = plusHigh(product(wrapNeg(c[2]), a2) + product(wrapNeg(c[0]), a4) + product(c[1], a8), quarter);
    f[3] = plusHigh(product(wrapNeg(c[1]), a2) + product(c[2], a4) + product(wrapNeg(c[0]), a8), quarter);
    const int32_t r = wrapAdd(wrapSub(wrapAdd(wrapSub(twiceA0 >> 1, a6), a4), a2), a8);
    f[4] = Odd ? highProduct(c[7], r) : r >> 2;
    scalar::stepBarrier();
    const int32_t a1 = a[2], a3 = a[6], a5 = a[10], a7 = a[14];
    const int32_t h = highProduct(c[6], a3);
    const uint64_t s5p = product(c[3], a1) + product(c[4], a5) + product(c[5], a7);
    f[5] = plusHigh(s5p, h);
    f[6] = highProduct(c[6], wrapSub(wrapSub(a1, a5), a7));
    f[7] = plusHigh(product(c[4], a1) + product(wrapNeg(c[5]), a5) + product(c[3], a7), wrapNeg(h));
    f[8] = plusHigh(product(c[5], a1) + product(c[3], a5) + product(wrapNeg(c[4]), a7), wrapNeg(h));
    return {s0, s5p + (static_cast<uint64_t>(static_cast<uint32_t>(h)) << 32)};
}

// The first-half output k joins the stored overlap word (negated in the odd
// slots of an odd subband); the second-half output 18 + k replaces it.
template <bool Invert, int K>
[[gnu::always_inline]] inline void first(int32_t *out, const int32_t *ov, int32_t z) {
    int32_t v = wrapAdd(z, ov[K]);
    if (Invert && (K & 1) != 0) v = wrapNeg(v);
    out[MP3_SUBBANDS * K] = v;
}

// Outputs 8 - k, 9 + k (from b), k, 17 - k (from d), 26 - k, 27 + k (from a)
// and 18 + k, 35 - k (from c), k = 0..3: the overlap words k, 8 - k, 9 + k
// and 17 - k, read before they are replaced.
template <bool Invert, int K>
[[gnu::always_inline]] inline void outputGroup(const int32_t *w, int32_t *out, int32_t *ov, int32_t a, int32_t b,
                                               int32_t c, int32_t d) {
    first<Invert, 8 - K>(out, ov, highProduct(w[8 - K], b));
    first<Invert, 9 + K>(out, ov, highProduct(w[9 + K], b));
    first<Invert, K>(out, ov, highProduct(w[K], d));
    first<Invert, 17 - K>(out, ov, highProduct(w[17 - K], d));
    ov[8 - K] = highProduct(w[26 - K], a);
    ov[9 + K] = highProduct(w[27 + K], a);
    ov[K] = highProduct(w[18 + K], c);
    ov[17 - K] = highProduct(w[35 - K], c);
}

// Group k = 1, 2, 3 from e = x[0..8] and o = x[9..17].
template <bool Invert, int K>
[[gnu::always_inline]] inline void twiddleGroup(const int32_t *x, const int32_t *w, int32_t *out, int32_t *ov) {
    const int32_t *d = imdctTwiddle;
    const int32_t *e = x, *o = x + 9;
    const int32_t ek = wrapAdd(e[K], e[K + 5]), dk = wrapSub(e[K], e[K + 5]);
    const int32_t ok = highProduct(d[2 * K], wrapShl(wrapAdd(o[K], o[K + 5]), 2));
    const int32_t pk = highProduct(d[2 * K + 1], wrapShl(wrapSub(o[K], o[K + 5]), 2));
    outputGroup<Invert, K>(w, out, ov, wrapShl(wrapAdd(ek, ok), 2), wrapShl(wrapSub(ek, ok), 2),
                           wrapShl(wrapAdd(dk, pk), 2), wrapShl(wrapSub(dk, pk), 2));
    scalar::stepBarrier();
}

// One subband: its 18 lines x (scratch), the window w of its block type, its
// outputs out[32 k] (k = 0..17), its overlap ov[0..17]; Invert: an odd subband.
template <bool Invert>
[[gnu::noinline]] void subband(int32_t *x, const int32_t *w, int32_t *out, int32_t *ov) {
    // Pre-additions: t[0] = x0, t[1] = x0 + x1, t[2k] = x[2k-1] + x[2k],
    // t[2k+1] = x[2k-2] + x[2k-1] + x[2k] + x[2k+1] (the sum of two pairs).
    int32_t t[18];
    t[0] = x[0];
    int32_t pair = wrapAdd(x[0], x[1]);  // x[2k-2] + x[2k-1]
    t[1] = pair;
#pragma GCC unroll 8
    for (int k = 1; k <= 8; ++k) {
        const int32_t next = wrapAdd(x[2 * k], x[2 * k + 1]);
        t[2 * k] = wrapAdd(x[2 * k - 1], x[2 * k]);
        t[2 * k + 1] = wrapAdd(pair, next);
        pair = next;
    }
    scalar::stepBarrier(t);

    // The even half into x[0..8], the odd half into x[9..17]; the k = 0
    // values from their 64-bit sums.
    uint64_t sums[2];
    {
        const NineSums even = ninePoint<false>(t, x);
        sums[0] = even.s0 + even.s5;  // E
        sums[1] = even.s0 - even.s5;  // F
    }
    scalar::stepBarrier(sums);
    int32_t op, om;
    {
        const NineSums odd = ninePoint<true>(t + 1, x + 9);
        op = lowWord(odd.s0 + odd.s5, 30);
        om = lowWord(odd.s0 - odd.s5, 28);
    }
    scalar::stepBarrier();
    {
        const int32_t *d = imdctTwiddle;
        const uint64_t dOp = product(d[0], op), dOm = product(d[1], om);
        const int32_t bigX = lowWord(sums[0] + dOp, 30), bigY = lowWord(sums[0] - dOp, 28);
        const int32_t bigP = lowWord(sums[1] + dOm, 30), bigQ = lowWord(sums[1] - dOm, 30);
        outputGroup<Invert, 0>(w, out, ov, bigX, bigY, bigP, bigQ);
    }
    scalar::stepBarrier();
    twiddleGroup<Invert, 1>(x, w, out, ov);
    twiddleGroup<Invert, 2>(x, w, out, ov);
    twiddleGroup<Invert, 3>(x, w, out, ov);
    // k = 4: outputs 4, 13 and 22, 31 (overlap words 4 and 13).
    const int32_t a = wrapShl(wrapAdd(x[4], x[13]), 2), b = wrapShl(wrapSub(x[4], x[13]), 2);
    first<Invert, 4>(out, ov, highProduct(w[4], b));
    first<Invert, 13>(out, ov, highProduct(w[13], b));
    ov[4] = highProduct(w[22], a);
    ov[13] = highProduct(w[31], a);
}

}  // namespace

void MP3_HybridLong4_scalar(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType) {
    const int32_t *w = imdctWindow[blockType == 1 ? 1 : (blockType == 2 || blockType == 3 ? 2 : 0)];
    // sb is even: subbands sb + 1 and sb + 3 are the odd ones.
    subband<false>(lines, w, output + sb, overlap);
    subband<true>(lines + MP3_SLOTS, w, output + sb + 1, overlap + MP3_SLOTS);
    subband<false>(lines + 2 * MP3_SLOTS, w, output + sb + 2, overlap + 2 * MP3_SLOTS);
    subband<true>(lines + 3 * MP3_SLOTS, w, output + sb + 3, overlap + 3 * MP3_SLOTS);
}

}  // namespace mpfix

#endif  // MPFIX_KERNELS_SCALAR
