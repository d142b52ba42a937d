// AVX2 variants of the polyphase synthesis: the DCT of polyphase_lanes.h in
// eight lanes, two slots at once (one per group; a single slot fills both
// groups and keeps the first); stage 3 eight sums at a time; the window
// multiplies 32-bit pairs into exact 64-bit lanes (vpmuldq), all sums of a
// slot reduced together and its PCM stored as vectors. The granule variant
// runs the slots of one channel in pairs, or the two channels' slots side by
// side.
#include "audio/synth/polyphase.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

#include <array>

MPFIX_TARGET_BEGIN_AVX2

#include "audio/synth/polyphase_lanes.h"

namespace mpfix {
namespace {

using U8 = uint32_t __attribute__((vector_size(32)));

MPFIX_LANES_INLINE __m256i load8(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
MPFIX_LANES_INLINE __m256i set8(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                                int32_t h) {
    return _mm256_setr_epi32(a, b, c, d, e, f, g, h);
}
MPFIX_LANES_INLINE __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
MPFIX_LANES_INLINE __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }

// Lane k of v to d[k]; lane 0 only with kLane0.
template <bool kLane0 = true>
MPFIX_LANES_INLINE void storeLanes(__m256i v, int32_t *d0, int32_t *d1, int32_t *d2, int32_t *d3, int32_t *d4,
                                  int32_t *d5, int32_t *d6, int32_t *d7) {
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    if constexpr (kLane0) *d0 = _mm_cvtsi128_si32(lo);
    *d1 = _mm_extract_epi32(lo, 1);
    *d2 = _mm_extract_epi32(lo, 2);
    *d3 = _mm_extract_epi32(lo, 3);
    *d4 = _mm_cvtsi128_si32(hi);
    *d5 = _mm_extract_epi32(hi, 1);
    *d6 = _mm_extract_epi32(hi, 2);
    *d7 = _mm_extract_epi32(hi, 3);
}

// synth::storeSlot with the sums of stage 3 formed eight at a time. The
// values of the rows r = 3, 7, 11 and V_0, V_48 are single block outputs
// (signed), those of the rows r = 1 mod 4 sums of neighbours, and those of
// the even rows sums of up to three.
MPFIX_LANES_INLINE void storeSlotAvx2(const int32_t *x, int32_t *history, int32_t p) {
    int32_t *low = history + ((p & 1) ? MP3_HISTORY_REGION_A : MP3_HISTORY_REGION_B) + p;   // V_{15-r}
    int32_t *high = history + ((p & 1) ? MP3_HISTORY_REGION_B : MP3_HISTORY_REGION_A) + p;  // V_{47-r}
    int32_t *v48 = history + ((p & 1) ? MP3_HISTORY_V48_ODD : MP3_HISTORY_V48_EVEN) + (p >> 1);
    const __m256i mid = load8(x + 16), hi = load8(x + 24);
    // {-X0, -X1, -X2, -X3, X4, X5, X6, X7}: V_48, -Q_3, -Q_7, -Q_11, V_0, P_11, P_7, P_3.
    const __m256i singles = _mm256_sign_epi32(load8(x), set8(-1, -1, -1, -1, 1, 1, 1, 1));
    storeLanes(singles, v48, high + 16 * 3, high + 16 * 7, high + 16 * 11, history + MP3_HISTORY_V0 + p,
               low + 16 * 11, low + 16 * 7, low + 16 * 3);
    // Lane k: X[7+k] + X[8+k]: -Q_1, -Q_5, -Q_9, -Q_13, P_13, P_9, P_5.
    const __m256i pairs = _mm256_sign_epi32(add(load8(x + 7), load8(x + 8)), set8(0, -1, -1, -1, -1, 1, 1, 1));
    storeLanes<false>(pairs, nullptr, high + 16 * 1, high + 16 * 5, high + 16 * 9, high + 16 * 13, low + 16 * 13,
               low + 16 * 9, low + 16 * 5);
    low[16 * 1] = x[15];
    // P of the even rows 0, 2 .. 14.
    const __m256i p1 = _mm256_permutevar8x32_epi32(hi, set8(7, 7, 7, 7, 6, 6, 5, 5));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i p2 = _mm256_blend_epi32(zero, _mm256_permutevar8x32_epi32(hi, set8(0, 0, 6, 6, 5, 5, 4, 4)), 0xFC);
    const __m256i p3 = _mm256_blend_epi32(zero, _mm256_permutevar8x32_epi32(mid, set8(0, 7, 7, 6, 6, 5, 5, 4)), 0xFE);
    const __m256i evenP = add(add(p1, p2), p3);
    storeLanes(evenP, low, low + 16 * 2, low + 16 * 4, low + 16 * 6, low + 16 * 8, low + 16 * 10, low + 16 * 12,
               low + 16 * 14);
    // -Q of the even rows: lane k of sums is X[23+k] + X[24+k].
    const __m256i sums = add(load8(x + 23), hi);
    const __m256i evenQ = add(_mm256_permutevar8x32_epi32(sums, set8(1, 1, 2, 2, 3, 3, 4, 4)),
                              _mm256_permutevar8x32_epi32(mid, set8(0, 1, 1, 2, 2, 3, 3, 4)));
    storeLanes(sub(zero, evenQ), high, high + 16 * 2, high + 16 * 4, high + 16 * 6,
               high + 16 * 8, high + 16 * 10, high + 16 * 12, high + 16 * 14);
}

// Exact products of the eight words v with the eight coefficients at c, as
// four 64-bit partial sums: pmuldq reads the low word of each 64-bit lane,
// so the odd words are shifted down and met by the coefficients one further.
MPFIX_LANES_INLINE __m256i dot8(__m256i v, const int32_t *c) {
    return _mm256_add_epi64(_mm256_mul_epi32(v, load8(c)), _mm256_mul_epi32(_mm256_srli_epi64(v, 32), load8(c + 1)));
}

// The four full sums of the partial sums in a, b, c, d: {sum a, sum b, sum c, sum d}.
MPFIX_LANES_INLINE __m256i sum4(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i ab = _mm256_add_epi64(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
    const __m256i cd = _mm256_add_epi64(_mm256_unpacklo_epi64(c, d), _mm256_unpackhi_epi64(c, d));
    return _mm256_add_epi64(_mm256_blend_epi32(ab, cd, 0xF0), _mm256_permute2x128_si256(ab, cd, 0x21));
}

// Eight samples from the sums {q0 .. q3} and {q4 .. q7}, in the order
// q0 q1 q4 q5 q2 q3 q6 q7, as toPcm rounds them: (h + 64) >> 7 of the high
// words h as ((h >> 6) + 1) >> 1, which cannot wrap; the final saturation to
// 16 bits is left to packssdw.
MPFIX_LANES_INLINE __m256i samples8(__m256i s0, __m256i s1) {
    const __m256i h = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(s0), _mm256_castsi256_ps(s1), _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_srai_epi32(add(_mm256_srai_epi32(h, 6), _mm256_set1_epi32(1)), 1);
}

// Sample 16: the V_48 values of the other parity against the coefficients
// of synthSample16Coef read from (7 - j0) mod 8.
MPFIX_LANES_INLINE __m256i sample16Products(const int32_t *history, int32_t p) {
    const int32_t *m = history + ((p & 1) ? MP3_HISTORY_V48_EVEN : MP3_HISTORY_V48_ODD);
    const int32_t j0 = (((p + 1) >> 1) + 7) & 7;
    return dot8(load8(m), synthSample16Coef + ((7 - j0) & 7));
}

// Sample 0: lane k pairs e(15 - k) with e(k + 1) (e(a) = V_0 of the slot a
// calls ago), as the wrapping difference for odd t = k + 1 and sum for even
// t; lane 7 is e(8) alone. The V_0 words of the ring are e0 (entries 0..7)
// and e1 (8..15); an index of kRingIndex picks entry i as vpermd reads it
// (i & 7) with bit 3 of i in the sign bit, where vblendvps chooses e1.
struct RingIndex {
    int32_t older[8];  // lane k: entry (p + 15 - k) mod 16
    int32_t newer[8];  // lane k: entry (p + k + 1) mod 16
};
constexpr int32_t ringEntry(int32_t i) { return (i & 7) | ((i & 8) != 0 ? INT32_MIN : 0); }
constexpr std::array<RingIndex, 16> makeRingIndex() {
    std::array<RingIndex, 16> t{};
    for (int32_t p = 0; p < 16; ++p) {
        for (int32_t k = 0; k < 8; ++k) {
            t[static_cast<size_t>(p)].older[k] = ringEntry((p + 15 - k) & 15);
            t[static_cast<size_t>(p)].newer[k] = ringEntry((p + k + 1) & 15);
        }
    }
    return t;
}
alignas(64) constexpr std::array<RingIndex, 16> kRingIndex = makeRingIndex();

MPFIX_LANES_INLINE __m256i ringWords(__m256i e0, __m256i e1, const int32_t *indices) {
    const __m256i index = load8(indices);
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(e0, index)),
                                                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(e1, index)),
                                                _mm256_castsi256_ps(index)));
}
MPFIX_LANES_INLINE __m256i sample0Products(const int32_t *history, int32_t p) {
    const __m256i e0 = load8(history + MP3_HISTORY_V0), e1 = load8(history + MP3_HISTORY_V0 + 8);
    const RingIndex &ring = kRingIndex[static_cast<size_t>(p)];
    const __m256i older = ringWords(e0, e1, ring.older);
    const __m256i newer = ringWords(e0, e1, ring.newer);
    const __m256i pairs = add(older, _mm256_sign_epi32(newer, set8(-1, 1, -1, 1, -1, 1, -1, 0)));
    return dot8(pairs, synthWindow);
}

// The 32 samples of the slot stored under position p: low = 0..15, high = 16..31.
struct SlotPcm {
    __m256i low, high;
};
MPFIX_LANES_INLINE SlotPcm windowSlot(const int32_t *history, int32_t p) {
    const int32_t *region = synth::windowRegion(history, p);
    const int32_t *coef = synthWindowRows.a(0) + 16 - p;
    // One base register for every coefficient load (the rows are at fixed
    // offsets from it), rather than an index recomputed per row.
    __asm__("" : "+r"(coef));
    // a[r], b[r]: partial sums of samples 15 - r and 17 + r; a[15], b[15]
    // those of samples 0 and 16.
    __m256i a[16], b[16];
    const auto row = [&](int r) __attribute__((always_inline)) {
        const __m256i v0 = load8(region + 16 * r), v1 = load8(region + 16 * r + 8);
        const int32_t *ca = coef + SynthWindowRows::kWidth * r, *cb = ca + SynthWindowRows::kB;
        a[r] = _mm256_add_epi64(dot8(v0, ca), dot8(v1, ca + 8));
        b[r] = _mm256_add_epi64(dot8(v0, cb), dot8(v1, cb + 8));
    };
    // packssdw interleaves the four-sample halves of its two operands: the
    // sums are grouped so that the samples come out in order, and the rows
    // run in an order that completes groups early, each pair of groups
    // rounded as soon as it is complete, so that few sums stay live.
    a[15] = sample0Products(history, p);
    b[15] = sample16Products(history, p);
    row(0);
    row(7);
    row(8);
    const __m256i b0 = sum4(b[15], b[0], b[7], b[8]);
    row(1);
    row(9);
    const __m256i a3 = sum4(a[9], a[8], a[1], a[0]);
    row(2);
    row(10);
    const __m256i b01 = samples8(b0, sum4(b[1], b[2], b[9], b[10]));
    row(3);
    row(11);
    const __m256i a23 = samples8(sum4(a[11], a[10], a[3], a[2]), a3);
    row(4);
    row(12);
    const __m256i b2 = sum4(b[3], b[4], b[11], b[12]);
    row(5);
    row(13);
    const __m256i a1 = sum4(a[13], a[12], a[5], a[4]);
    row(6);
    row(14);
    const __m256i a01 = samples8(sum4(a[15], a[14], a[7], a[6]), a1);
    const __m256i b23 = samples8(b2, sum4(b[5], b[6], b[13], b[14]));
    return {_mm256_packs_epi32(a01, a23), _mm256_packs_epi32(b01, b23)};
}

MPFIX_LANES_INLINE void storeConsecutive(int16_t *pcm, const SlotPcm &s) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pcm), s.low);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pcm + 16), s.high);
}
// Every second element; the ones between belong to another channel.
MPFIX_LANES_INLINE void storeEverySecond(int16_t *pcm, const SlotPcm &s) {
    alignas(32) int16_t v[32];
    storeConsecutive(v, s);
    for (int j = 0; j < 32; ++j) pcm[2 * j] = v[j];
}
// Two channels' slots interleaved: 64 consecutive elements.
MPFIX_LANES_INLINE void storeInterleaved(int16_t *pcm, const SlotPcm &left, const SlotPcm &right) {
    const auto put = [pcm](int at, __m256i l, __m256i r) __attribute__((always_inline)) {
        const __m256i lo = _mm256_unpacklo_epi16(l, r), hi = _mm256_unpackhi_epi16(l, r);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pcm + at), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pcm + at + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    };
    put(0, left.low, right.low);
    put(32, left.high, right.high);
}

int32_t synthAvx2(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position,
                             int32_t stride) {
    if (*position < 0 || *position > 15) return MP3_ERR_PARAM;
    const int32_t p = synth::advancePosition(position);
    synth::DctLanes<U8>::inPlace(samples, samples);  // the one slot in both groups, one result kept
    storeSlotAvx2(samples, history, p);
    const SlotPcm out = windowSlot(history, p);
    if (stride == 1)
        storeConsecutive(pcm, out);
    else
        storeEverySecond(pcm, out);
    return 0;
}

// The DCT of polyphase_lanes.h over two distinct slots: each 256-bit
// vector from a 128-bit load of each slot (vinserti128 from memory), back by
// a 128-bit store of each half (vextracti128 to memory).
MPFIX_LANES_INLINE void dctTwoSlots(int32_t *x0, int32_t *x1) {
    U8 v[8];
    for (int k = 0; k < 8; ++k) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x0 + 4 * k));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x1 + 4 * k));
        v[k] = (U8)_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    synth::DctLanes<U8>::blocks(v);
    for (int k = 0; k < 8; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(x0 + 4 * k), _mm256_castsi256_si128((__m256i)v[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(x1 + 4 * k), _mm256_extracti128_si256((__m256i)v[k], 1));
    }
}

// The loop of each channel count apart, the positions kept in registers
// and stored once at the end (the calls in between see none of them).
template <bool kStereo>
void granuleLoop(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position) {
    int32_t *h0 = history, *h1 = history + (kStereo ? MP3_SYNTH_HISTORY : 0);
    int32_t p0 = position[0], p1 = kStereo ? position[1] : 0;
    for (int32_t s = 0; s < MP3_SLOTS; s += kStereo ? 1 : 2) {
        int32_t *x0 = slots + MP3_SUBBANDS * s;
        int32_t *x1 = slots + MP3_SUBBANDS * (kStereo ? MP3_SLOTS + s : s + 1);
        dctTwoSlots(x0, x1);
        p0 = (p0 + 15) & 15;
        storeSlotAvx2(x0, h0, p0);
        const SlotPcm out0 = windowSlot(h0, p0);
        int32_t &q = kStereo ? p1 : p0;
        q = (q + 15) & 15;
        storeSlotAvx2(x1, h1, q);
        const SlotPcm out1 = windowSlot(h1, q);
        if constexpr (kStereo) {
            storeInterleaved(pcm + 2 * MP3_SUBBANDS * s, out0, out1);
        } else {
            storeConsecutive(pcm + MP3_SUBBANDS * s, out0);
            storeConsecutive(pcm + MP3_SUBBANDS * (s + 1), out1);
        }
    }
    position[0] = p0;
    if constexpr (kStereo) position[1] = p1;
}

// A granule: the slots of one channel in pairs, or the two channels' slots
// side by side, through the two-slot DCT; each slot is then stored and
// windowed in the order the single calls would run.
int32_t synthGranuleAvx2(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position, int32_t nch) {
    if (nch == 2) {
        granuleLoop<true>(slots, pcm, history, position);
    } else {
        granuleLoop<false>(slots, pcm, history, position);
    }
    return 0;
}

}  // namespace

int32_t MP3_SynthPQMF_avx2(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position, int32_t stride) {
    return synthAvx2(samples, pcm, history, position, stride);
}

int32_t MP3_SynthGranule_avx2(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position, int32_t nch) {
    if (!synth::granulePositionsValid(position, nch))
        return synth::granuleBySlots<MP3_SynthPQMF_avx2>(slots, pcm, history, position, nch);
    return synthGranuleAvx2(slots, pcm, history, position, nch);
}

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
