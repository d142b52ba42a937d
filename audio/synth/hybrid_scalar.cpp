// Scalar variant of the four-subband long-block kernel, for 32-bit cores
// without a vector unit: the long IMDCT of imdct.cpp step for step, one
// subband at a time, with the pre-additions formed as the nine-point
// transforms read them, every exact sum one 32 x 32 -> 64 multiply-accumulate
// chain (ARM smlal), and the overlap-add, frequency inversion and store of
// the new second halves done where each output is formed, instead of
// through a block of 36 samples.
#include "audio/synth/hybrid.h"

#if defined(MPFIX_KERNELS_SCALAR)

#include "audio/fixed_point.h"
#include "audio/synth/imdct.h"
#include "mpfix.h"

namespace mpfix {

namespace {

// A 64-bit sum that wraps as the reference's does.
inline uint64_t mac(uint64_t acc, int32_t c, int32_t a) { return acc + static_cast<uint64_t>(mul64(c, a)); }
inline uint64_t msub(uint64_t acc, int32_t c, int32_t a) { return acc - static_cast<uint64_t>(mul64(c, a)); }
inline uint64_t startAt(int32_t v, int n) { return static_cast<uint64_t>(static_cast<int64_t>(v)) << n; }
inline int32_t highWord(uint64_t s) { return static_cast<int32_t>(s >> 32); }
inline int32_t lowWord(uint64_t s, int n) { return static_cast<int32_t>(static_cast<int64_t>(s) >> n); }

struct NineSums {
    uint64_t s0, s5;
};

// The nine-point transform of imdct.cpp on a_n = t[P + 2n] into f[0..8],
// the t of the pre-additions formed from the lines x as they are needed.
template <int P>
[[gnu::always_inline]] inline NineSums ninePoint(const int32_t *x, int32_t *f) {
    const int32_t *c = imdctCos9;
    // t[0] = x0; t[1] = x0 + x1; t[2k] = x[2k-1] + x[2k]; t[2k+1] = x[2k-2] + ... + x[2k+1].
    const auto t = [x](int i) -> int32_t {
        if (i == 0) return x[0];
        if (i == 1) return wrapAdd(x[0], x[1]);
        const int k = i / 2;
        if ((i & 1) == 0) return wrapAdd(x[2 * k - 1], x[2 * k]);
        return wrapAdd(wrapAdd(x[2 * k - 2], x[2 * k - 1]), wrapAdd(x[2 * k], x[2 * k + 1]));
    };
    const int32_t a0 = t(P), a1 = t(P + 2), a2 = t(P + 4), a3 = t(P + 6), a4 = t(P + 8);
    const int32_t a5 = t(P + 10), a6 = t(P + 12), a7 = t(P + 14), a8 = t(P + 16);

    const int32_t twiceA0 = wrapShl(a0, 1);
    const int32_t s = wrapAdd(twiceA0, a6);
    const uint64_t s0 = mac(mac(mac(startAt(s, 30), c[0], a2), c[1], a4), c[2], a8);
    f[0] = highWord(s0);
    f[1] = wrapSub(wrapSub(wrapAdd(wrapSub(twiceA0, wrapShl(a6, 1)), a2), a4), a8) >> 2;
    const uint64_t quarter = startAt(s >> 2, 32);
    f[2] = highWord(mac(msub(msub(quarter, c[2], a2), c[0], a4), c[1], a8));
    f[3] = highWord(msub(mac(msub(quarter, c[1], a2), c[2], a4), c[0], a8));
    const int32_t r = wrapAdd(wrapSub(wrapAdd(wrapSub(twiceA0 >> 1, a6), a4), a2), a8);
    f[4] = P == 0 ? r >> 2 : mulHigh(c[7], r);
    const int32_t h = mulHigh(c[6], a3);
    const uint64_t s5 = mac(mac(mac(startAt(h, 32), c[3], a1), c[4], a5), c[5], a7);
    f[5] = highWord(s5);
    f[6] = mulHigh(c[6], wrapSub(wrapSub(a1, a5), a7));
    const uint64_t minusH = startAt(wrapNeg(h), 32);
    f[7] = highWord(mac(msub(mac(minusH, c[4], a1), c[5], a5), c[3], a7));
    f[8] = highWord(msub(mac(mac(minusH, c[5], a1), c[3], a5), c[4], a7));
    return {s0, s5};
}

// One subband: its 18 lines x, the window w of its block type, its outputs
// out[32 k] (k = 0..17), its overlap ov[0..17]; invert: an odd subband.
template <bool Invert>
[[gnu::always_inline]] inline void subband(const int32_t *x, const int32_t *w, int32_t *out, int32_t *ov) {
    int32_t e[9], o[9];
    const NineSums even = ninePoint<0>(x, e);
    const NineSums odd = ninePoint<1>(x, o);
    const int32_t *d = imdctTwiddle;

    // Output k of the first half joins the stored overlap (negated in the
    // odd slots of an odd subband); output 18 + k becomes the new overlap.
    const auto first = [out, ov](int k, int32_t z) {
        int32_t v = wrapAdd(z, ov[k]);
        if (Invert && (k & 1) != 0) v = wrapNeg(v);
        out[MP3_SUBBANDS * k] = v;
    };
    const auto second = [ov](int k, int32_t z) { ov[k - 18] = z; };

    const uint64_t bigE = even.s0 + even.s5;
    const uint64_t bigF = even.s0 - even.s5;
    const uint64_t dOp = static_cast<uint64_t>(mul64(d[0], lowWord(odd.s0 + odd.s5, 30)));
    const uint64_t dOm = static_cast<uint64_t>(mul64(d[1], lowWord(odd.s0 - odd.s5, 28)));
    const int32_t bigX = lowWord(bigE + dOp, 30), bigY = lowWord(bigE - dOp, 28);
    const int32_t bigP = lowWord(bigF + dOm, 30), bigQ = lowWord(bigF - dOm, 30);
    // The first half's overlap words are read before the second half's are
    // written: each line k of the first half is done before line k + 18.
    first(0, mulHigh(w[0], bigQ)), first(17, mulHigh(w[17], bigQ));
    first(8, mulHigh(w[8], bigY)), first(9, mulHigh(w[9], bigY));
    int32_t va[4], vb[4], vc[4], vd[4];
    for (int k = 1; k <= 3; ++k) {
        const int32_t ek = wrapAdd(e[k], e[k + 5]), dk = wrapSub(e[k], e[k + 5]);
        const int32_t ok = mulHigh(d[2 * k], wrapShl(wrapAdd(o[k], o[k + 5]), 2));
        const int32_t pk = mulHigh(d[2 * k + 1], wrapShl(wrapSub(o[k], o[k + 5]), 2));
        va[k] = wrapShl(wrapAdd(ek, ok), 2), vb[k] = wrapShl(wrapSub(ek, ok), 2);
        vc[k] = wrapShl(wrapAdd(dk, pk), 2), vd[k] = wrapShl(wrapSub(dk, pk), 2);
        first(8 - k, mulHigh(w[8 - k], vb[k])), first(9 + k, mulHigh(w[9 + k], vb[k]));
        first(k, mulHigh(w[k], vd[k])), first(17 - k, mulHigh(w[17 - k], vd[k]));
    }
    va[0] = wrapShl(wrapAdd(e[4], o[4]), 2), vb[0] = wrapShl(wrapSub(e[4], o[4]), 2);
    first(4, mulHigh(w[4], vb[0])), first(13, mulHigh(w[13], vb[0]));

    second(26, mulHigh(w[26], bigX)), second(27, mulHigh(w[27], bigX));
    second(18, mulHigh(w[18], bigP)), second(35, mulHigh(w[35], bigP));
    for (int k = 1; k <= 3; ++k) {
        second(26 - k, mulHigh(w[26 - k], va[k])), second(27 + k, mulHigh(w[27 + k], va[k]));
        second(18 + k, mulHigh(w[18 + k], vc[k])), second(35 - k, mulHigh(w[35 - k], vc[k]));
    }
    second(22, mulHigh(w[22], va[0])), second(31, mulHigh(w[31], va[0]));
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
