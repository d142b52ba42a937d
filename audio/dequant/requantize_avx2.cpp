// AVX2 variant of the requantization, eight values at a time. Magnitudes
// below 16 are looked up with vpermd in the 16 results of the band's code;
// a group holding larger ones (up to 8206) takes the reference's arithmetic
// in all lanes at once: midPowTable gathered, the polynomial by Horner's rule
// on high products (vpmuldq), the octave gain and shift gathered, the final
// shift per lane with the reference's saturation. A group with a magnitude
// above 8206 goes value by value, so the error stops it where it stands.
#include "audio/dequant/requantize.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

#include "audio/dequant/requantize_kernel.h"

MPFIX_TARGET_BEGIN_AVX2

namespace mpfix {

namespace {

// Eight lanes on, then eight off: the mask of the first n lanes starts at 8 - n.
alignas(32) constexpr int32_t kLaneMasks[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// The per-band constants: the 16 small results in two vectors.
struct Code {
    __m256i low;
    __m256i high;
};

// For n >= 1 the small results are the row shifted right by n - 1, entries
// 1..3 (three fraction bits more) by 3 first: two floors by powers of two
// compose into one.
inline void prepare(int32_t attenuation, Code *code) {
    const int32_t n = attenuation >> 2;
    if (n >= 1) {
        const int32_t *row = smallPowTable[attenuation & 3];
        const __m128i count = _mm_cvtsi32_si128(n - 1);  // counts from 32 on clear the lanes
        const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row));
        code->low = _mm256_srl_epi32(_mm256_srlv_epi32(entries, _mm256_setr_epi32(0, 3, 3, 3, 0, 0, 0, 0)), count);
        code->high = _mm256_srl_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 8)), count);
    } else {
        alignas(32) int32_t small[16];
        MP3_SmallMagnitudes(attenuation, small);
        code->low = _mm256_load_si256(reinterpret_cast<const __m256i *>(small));
        code->high = _mm256_load_si256(reinterpret_cast<const __m256i *>(small + 8));
    }
}

// From a group with a magnitude above 8206: value by value up to it, where
// the reference stops too (the result is MP3_ERR_PARAM).
__attribute__((noinline)) int32_t stopAtError(const int32_t *input, int32_t *output, int32_t count, int32_t attenuation) {
    int32_t small[16];
    MP3_SmallMagnitudes(attenuation, small);
    return requantize::requantizeValues(input, output, count, small, attenuation);
}

// The constants of the path of large magnitudes, each in eight lanes, read
// through splat(): loads that fold into the instructions, rather than an
// immediate broadcast made anew at each call of the out-of-line path.
enum LargeConstant { kC129, kC16, kC6, kC64, kC2, kC127, kC30, kC7, kC27, kCMax, kCLimit, kC15, kConstants };
constexpr int32_t kLargeValues[kConstants] = {129, 16, 6, 64, 2, 127, 30, 7, 27, requantize::kMaxMagnitude,
                                             MP3_MAX_QUANTIZED, 15};
struct alignas(32) Splats {
    int32_t lanes[kConstants][8];
};
constexpr Splats makeSplats() {
    Splats t{};
    for (int i = 0; i < kConstants; ++i)
        for (int j = 0; j < 8; ++j) t.lanes[i][j] = kLargeValues[i];
    return t;
}
constexpr Splats kSplats = makeSplats();
MPFIX_LANES_INLINE __m256i splat(const int32_t (*table)[8], LargeConstant c) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(table[c]));
}

// High products floor(x y / 2^32) of eight lane pairs.
MPFIX_LANES_INLINE __m256i mulHigh8(__m256i x, __m256i y) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, y), 32);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(y, 32));
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// The results of magnitudes a, 16 <= a <= 8206, in every lane (other lanes
// give values that the caller drops).
MPFIX_LANES_INLINE __m256i largeMagnitudes(const int32_t (*k)[8], int32_t attenuation, __m256i a) {
    const __m256i isMid = _mm256_cmpgt_epi32(splat(k, kC129), a);
    // 16..128: the table, 23 fraction bits below 64 and 21 from 64 on.
    const __m256i zero = _mm256_setzero_si256();
    __m256i q = _mm256_mask_i32gather_epi32(zero, midPowTable, _mm256_sub_epi32(a, splat(k, kC16)), isMid, 4);
    __m256i j = _mm256_sub_epi32(splat(k, kC6),
                                 _mm256_and_si256(_mm256_cmpgt_epi32(splat(k, kC64), a), splat(k, kC2)));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(isMid)) != 0xFF) {
        // 129..8206: floor(log2 a) from the exponent of the exact float, the
        // mantissa v = a / 2^(e+8) with 31 fraction bits, e = floor(log2 a) - 7.
        const __m256i exponent = _mm256_sub_epi32(
            _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(a)), 23), splat(k, kC127));
        const __m256i v = _mm256_sllv_epi32(a, _mm256_sub_epi32(splat(k, kC30), exponent));
        const __m256i e = _mm256_sub_epi32(exponent, splat(k, kC7));
        __m256i p = _mm256_setzero_si256();
        for (int i = 0; i < 7; ++i) p = mulHigh8(v, _mm256_add_epi32(p, _mm256_set1_epi32(powPolyCoef[i])));
        p = _mm256_add_epi32(p, _mm256_set1_epi32(powPolyCoef[7]));
        // The seven octave entries in one register each (a masked load reads
        // no eighth), picked by vpermd instead of gathered.
        const __m256i seven = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kLaneMasks + 1));
        const __m256i octaveGain = _mm256_permutevar8x32_epi32(_mm256_maskload_epi32(powOctaveGain, seven), e);
        const __m256i qPoly = _mm256_slli_epi32(mulHigh8(octaveGain, _mm256_slli_epi32(p, 4)), 1);
        const __m256i shift = _mm256_permutevar8x32_epi32(_mm256_maskload_epi32(powOctaveShift, seven), e);
        const __m256i jPoly = _mm256_sub_epi32(splat(k, kC27), shift);
        q = _mm256_blendv_epi8(qPoly, q, isMid);
        j = _mm256_blendv_epi8(jPoly, j, isMid);
    }
    // r >= 0 scaled by 2^-(n - j): logical right shifts (0 from 32 on), or a
    // left shift by t = j - n that saturates above 0x7FFFFFFF >> t.
    const __m256i r = mulHigh8(_mm256_set1_epi32(quarterStepGain[attenuation & 3]), q);
    const __m256i s = _mm256_sub_epi32(_mm256_set1_epi32(attenuation >> 2), j);
    const __m256i t = _mm256_sub_epi32(_mm256_setzero_si256(), s);
    const __m256i max = splat(k, kCMax);
    const __m256i left = _mm256_blendv_epi8(_mm256_sllv_epi32(r, t), max,
                                            _mm256_cmpgt_epi32(r, _mm256_srlv_epi32(max, t)));
    return _mm256_blendv_epi8(_mm256_srlv_epi32(r, s), left, _mm256_srai_epi32(s, 31));
}

// A group with a magnitude of 16 or more: m (the small results) completed
// with the large ones, or false when a magnitude exceeds 8206. Out of line,
// so that the loops around the common groups keep their few constants in
// registers instead of preparing this path's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // vectors passed in registers between functions of this file alone
__attribute__((noinline)) bool withLargeMagnitudes(int32_t attenuation, __m256i a, __m256i small, __m256i *m) {
    const int32_t(*k)[8] = kSplats.lanes;
    __asm__("" : "+r"(k));  // the table as memory operands, not as constants rebuilt here
    const __m256i smallLanes = _mm256_cmpeq_epi32(_mm256_min_epu32(a, splat(k, kC15)), a);
    const __m256i limit = splat(k, kCLimit);
    const __m256i valid = _mm256_cmpeq_epi32(_mm256_min_epu32(a, limit), a);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(valid)) != 0xFF) return false;
    *m = _mm256_blendv_epi8(largeMagnitudes(k, attenuation, a), small, smallLanes);
    return true;
}
#pragma GCC diagnostic pop

// The constants of the common path, made once per call.
struct Common {
    __m256i seven;     // lanes above 7 take the upper eight small results
    __m256i aboveLow;  // bits above the lowest four
};

// The results of eight values x (magnitudes a), or false when one exceeds 8206.
MPFIX_LANES_INLINE bool requantize8(const Code &code, const Common &k, int32_t attenuation, __m256i x, __m256i a,
                                    __m256i *y) {
    __m256i m = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(code.low, a),
                                   _mm256_permutevar8x32_epi32(code.high, a), _mm256_cmpgt_epi32(a, k.seven));
    // One vptest: no bit above the lowest four in any lane (|INT32_MIN| too has one).
    if (!_mm256_testz_si256(a, k.aboveLow) && !withLargeMagnitudes(attenuation, a, m, &m)) return false;
    *y = _mm256_sign_epi32(m, x);  // psignd: negated where x < 0 (x = 0 has magnitude 0 anyway)
    return true;
}

// The first n (1..7) lanes of y to out, by 16-, 8- and 4-byte stores: a
// masked store would keep the next band's first load (in place, the same
// array) waiting until it is written to the cache.
MPFIX_LANES_INLINE void storeFirst(int32_t *out, int32_t n, __m256i y) {
    __m128i part = _mm256_castsi256_si128(y);
    if (n & 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), part);
        part = _mm256_extracti128_si256(y, 1);
        out += 4;
    }
    if (n & 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), part);
        part = _mm_unpackhi_epi64(part, part);
        out += 2;
    }
    if (n & 1) *out = _mm_cvtsi128_si32(part);
}

}  // namespace

int32_t MP3_RequantizeRuns_avx2(const int32_t *input, int32_t *output,
                                                                const MP3_RequantizeRun *runs, int32_t runCount) {
    Code code;
    const int32_t(*splats)[8] = kSplats.lanes;
    __asm__("" : "+r"(splats));  // loaded once from the table, not rebuilt where registers run short
    const Common k = {splat(splats, kC7), _mm256_set1_epi32(~15)};
    for (int32_t r = 0; r < runCount; ++r) {
        const MP3_RequantizeRun run = runs[r];  // a copy: stores to output cannot change it
        // Neighbouring bands often share their code (scalefactor 0).
        if (r == 0 || run.attenuation != runs[r - 1].attenuation) prepare(run.attenuation, &code);
        const int32_t *in = input + run.start;
        int32_t *out = output + run.start;
        int32_t i = 0;
        for (; i + 8 <= run.count; i += 8) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
            __m256i y;
            if (!requantize8(code, k, run.attenuation, x, _mm256_abs_epi32(x), &y)) break;
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), y);
        }
        if (i + 8 <= run.count) {
            // A magnitude above 8206 ahead: value by value to the error.
            return stopAtError(in + i, out + i, run.count - i, run.attenuation);
        }
        if (i < run.count) {
            // The last group loads and stores only the lanes of the run.
            const __m256i active = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kLaneMasks + 8 - (run.count - i)));
            const __m256i x = _mm256_maskload_epi32(in + i, active);
            __m256i y;
            if (!requantize8(code, k, run.attenuation, x, _mm256_abs_epi32(x), &y)) {
                return stopAtError(in + i, out + i, run.count - i, run.attenuation);
            }
            storeFirst(out + i, run.count - i, y);
        }
    }
    return 0;
}

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
