// SSE4.1 variant of the polyphase synthesis slot: the DCT of
// polyphase_lanes.h in four lanes (pmuldq for the high products), the window
// multiplying 32-bit pairs into exact 64-bit lanes (pmuldq).
#include "audio/synth/polyphase.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

MPFIX_TARGET_BEGIN_SSE41

#include "audio/synth/polyphase_lanes.h"

namespace mpfix {
namespace {

using U4 = uint32_t __attribute__((vector_size(16)));

// Sum of the two 64-bit lanes of a and of b: {sum a, sum b}.
MPFIX_LANES_INLINE __m128i pairSums(__m128i a, __m128i b) {
    return _mm_add_epi64(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
}

MPFIX_LANES_INLINE __m128i load4(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// PCM of the output pairs of rows r and r + 1 from their sums {accA, accB}:
// the high words clamped to +-2^30 (which changes no clamped result) so that
// + 64 cannot wrap, shifted, and saturated to 16 bits by packssdw.
MPFIX_LANES_INLINE void storeRowPair(int16_t *pcm, int step, int r, __m128i sums0, __m128i sums1) {
    __m128i h = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(sums0), _mm_castsi128_ps(sums1), _MM_SHUFFLE(3, 1, 3, 1)));
    h = _mm_min_epi32(_mm_max_epi32(h, _mm_set1_epi32(-(1 << 30))), _mm_set1_epi32(1 << 30));
    const __m128i out = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(h, _mm_set1_epi32(64)), 7), h);
    pcm[(15 - r) * step] = static_cast<int16_t>(_mm_extract_epi16(out, 0));
    pcm[(17 + r) * step] = static_cast<int16_t>(_mm_extract_epi16(out, 1));
    if (r < 14) {
        pcm[(14 - r) * step] = static_cast<int16_t>(_mm_extract_epi16(out, 2));
        pcm[(18 + r) * step] = static_cast<int16_t>(_mm_extract_epi16(out, 3));
    }
}

// The sums of output pair (15 - r, 17 + r): row r of the region against the
// coefficient rows, whose entries for the columns 0..15 start at 16 - p.
MPFIX_LANES_INLINE __m128i rowSums(const int32_t *region, int32_t p, int r) {
    const int32_t *row = region + 16 * r;
    const int32_t *ca = synthWindowRows.a(r) + 16 - p;
    const int32_t *cb = synthWindowRows.b(r) + 16 - p;
    __m128i accA = _mm_setzero_si128(), accB = _mm_setzero_si128();
    for (int c = 0; c < 16; c += 4) {
        const __m128i v = load4(row + c);
        const __m128i vOdd = _mm_srli_epi64(v, 32);
        // pmuldq reads the low word of each 64-bit lane: loading the
        // coefficients one word further on lines them up with vOdd.
        accA = _mm_add_epi64(accA, _mm_mul_epi32(v, load4(ca + c)));
        accA = _mm_add_epi64(accA, _mm_mul_epi32(vOdd, load4(ca + c + 1)));
        accB = _mm_add_epi64(accB, _mm_mul_epi32(v, load4(cb + c)));
        accB = _mm_add_epi64(accB, _mm_mul_epi32(vOdd, load4(cb + c + 1)));
    }
    return pairSums(accA, accB);
}

}  // namespace

int32_t MP3_SynthPQMF_sse41(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position, int32_t stride) {
    if (*position < 0 || *position > 15) return MP3_ERR_PARAM;
    const int step = (stride == 1) ? 1 : 2;
    const int32_t p = synth::advancePosition(position);
    synth::DctLanes<U4>::inPlace(samples, samples);
    synth::storeSlot(samples, history, p);
    synth::windowEdgeSamples(history, p, pcm, step);
    const int32_t *region = synth::windowRegion(history, p);
    for (int r = 0; r < 14; r += 2) storeRowPair(pcm, step, r, rowSums(region, p, r), rowSums(region, p, r + 1));
    storeRowPair(pcm, step, 14, rowSums(region, p, 14), _mm_setzero_si128());
    return 0;
}

int32_t MP3_SynthGranule_sse41(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position, int32_t nch) {
    return synth::granuleBySlots<MP3_SynthPQMF_sse41>(slots, pcm, history, position, nch);
}

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
