// AVX2 variant of the Layer I/II samples: a Layer II granule subband by
// subband, four subbands of one channel at a time in 64-bit lanes. Every
// subband of every channel has a lane: the offset of its codes in the granule
// (above the bound both channels read the same codes), its kind, its scaling
// and its factors; a subband without samples reads nothing and has factor 0,
// so its values come out 0. Per lane, the reference's arithmetic: the codes'
// bits gathered and byte-swapped, the three codes by shifts (ungrouped) and
// by the reciprocal's products (grouped; a blend keeps the lane's kind),
// D = c * 2^up + bias, and the rounded high product with the factor
// (vpmuldq). A granule whose eight-byte loads would reach past the end reads
// a copy of its bytes with zeros after them; Layer I goes through the
// reference.
#include "audio/layer12/layer12_decode.h"

#if defined(MPFIX_KERNELS_X86)

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "audio/words.h"

MPFIX_TARGET_BEGIN_AVX2

namespace mpfix {

namespace {

constexpr int32_t kChannelRows = MP3_SUBBANDS * MP3_SLOTS;
constexpr int32_t kGranuleSlots = 3;

using Lanes = MP3_Layer12Allocation::Lanes;
constexpr int32_t kUngrouped = MP3_LAYER12_UNGROUPED;
constexpr int32_t kGrouped = MP3_LAYER12_GROUPED;

// The most bytes one granule's codes span: 64 sets of three 16-bit codes,
// and the bits before the first code in its byte.
constexpr int32_t kGranuleBytes = (2 * MP3_SUBBANDS * 48 + 7) / 8 + 1;

MPFIX_LANES_INLINE __m256i widen(const int32_t *p) {  // four entries, zero-extended
    return _mm256_cvtepu32_epi64(_mm_load_si128(reinterpret_cast<const __m128i *>(p)));
}
MPFIX_LANES_INLINE __m256i widenSigned(const int32_t *p) {
    return _mm256_cvtepi32_epi64(_mm_load_si128(reinterpret_cast<const __m128i *>(p)));
}

// The values of the codes c of four lanes: mulHighRound(c * 2^up + bias, factor)
// in the high words, stored as four words.
MPFIX_LANES_INLINE void putValues(__m256i c, __m256i up, __m256i bias, __m256i factor, int32_t *out) {
    const __m256i d = _mm256_add_epi32(_mm256_sllv_epi64(c, up), bias);  // low words: D
    const __m256i product = _mm256_add_epi64(_mm256_mul_epi32(d, factor), _mm256_set1_epi64x(int64_t{1} << 31));
    const __m256i high = _mm256_permutevar8x32_epi32(product, _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(high));
}

// Subbands sb .. sb + 3 of one channel in a granule at bit position granule
// (all its loads inside the bytes), into the three rows from row on. Kind:
// which codes the four have (bit 0 ungrouped, bit 1 grouped).
template <int32_t kKind>
MPFIX_LANES_INLINE void fourSubbands(const uint8_t *start, __m128i granule, const Lanes &l, int32_t sb, int32_t part,
                             int32_t *row) {
    const __m128i position = _mm_add_epi32(granule, _mm_load_si128(reinterpret_cast<const __m128i *>(l.offset + sb)));
    __m256i word = _mm256_i32gather_epi64(reinterpret_cast<const long long *>(start), _mm_srli_epi32(position, 3), 1);
    const __m256i byteSwap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                              1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    word = _mm256_shuffle_epi8(word, byteSwap);
    word = _mm256_sllv_epi64(word, _mm256_and_si256(_mm256_cvtepu32_epi64(position), _mm256_set1_epi64x(7)));
    word = _mm256_srlv_epi64(word, widen(l.shift + sb));

    __m256i c0, c1, c2;
    if constexpr ((kKind & kUngrouped) != 0) {  // the first code in the highest bits
        const __m256i bits = widen(l.codeBits + sb), mask = widen(l.mask + sb);
        c0 = _mm256_srlv_epi64(word, _mm256_add_epi64(bits, bits));
        c1 = _mm256_and_si256(_mm256_srlv_epi64(word, bits), mask);
        c2 = _mm256_and_si256(word, mask);
    }
    if constexpr ((kKind & kGrouped) != 0) {  // digits base levels from the lowest (codewords below 2^10)
        const __m256i levels = widen(l.levels + sb), recip = widen(l.recip + sb);
        const __m256i q0 = _mm256_srli_epi64(_mm256_mul_epu32(word, recip), 16);
        const __m256i q1 = _mm256_srli_epi64(_mm256_mul_epu32(q0, recip), 16);
        const __m256i g0 = _mm256_sub_epi64(word, _mm256_mul_epu32(q0, levels));
        const __m256i g1 = _mm256_sub_epi64(q0, _mm256_mul_epu32(q1, levels));
        const __m256i g2 = _mm256_min_epu32(q1, _mm256_sub_epi64(levels, _mm256_set1_epi64x(1)));
        if constexpr (kKind == kGrouped) {
            c0 = g0, c1 = g1, c2 = g2;
        } else {
            const __m256i grouped = widenSigned(l.grouped + sb);
            c0 = _mm256_blendv_epi8(c0, g0, grouped);
            c1 = _mm256_blendv_epi8(c1, g1, grouped);
            c2 = _mm256_blendv_epi8(c2, g2, grouped);
        }
    }
    const __m256i up = widen(l.up + sb), bias = widenSigned(l.bias + sb);
    const __m256i factor = widenSigned(l.factor[part] + sb);
    int32_t *out = row + sb;
    putValues(c0, up, bias, factor, out);
    putValues(c1, up, bias, factor, out + MP3_SUBBANDS);
    putValues(c2, up, bias, factor, out + 2 * MP3_SUBBANDS);
}

void granuleAvx2(const uint8_t *start, int32_t position, const Lanes *lanes,
                                                 int32_t channels, int32_t part, int32_t *row) {
    const __m128i granule = _mm_set1_epi32(position);
    for (int32_t ch = 0; ch < channels; ++ch) {
        const Lanes &l = lanes[ch];
        int32_t *channelRow = row + kChannelRows * ch;
#pragma GCC unroll 8
        for (int32_t q = 0; q < MP3_SUBBANDS / 4; ++q) {
            const int32_t sb = 4 * q;
            switch (l.kinds[q]) {
            case 0:  // no samples
                for (int32_t k = 0; k < 3; ++k) {
                    auto *out = reinterpret_cast<__m128i *>(channelRow + MP3_SUBBANDS * k + sb);
                    _mm_storeu_si128(out, _mm_setzero_si128());
                }
                break;
            case kUngrouped:
                fourSubbands<kUngrouped>(start, granule, l, sb, part, channelRow);
                break;
            case kGrouped:
                fourSubbands<kGrouped>(start, granule, l, sb, part, channelRow);
                break;
            default:
                fourSubbands<kUngrouped | kGrouped>(start, granule, l, sb, part, channelRow);
                break;
            }
        }
    }
}

}  // namespace

void MP3_Layer12ReadSamples_avx2(MP3_BitReader *reader, const MP3_Layer12Allocation *allocation, int32_t firstSlot,
                                 int32_t slotCount, int32_t *rows) {
    const MP3_Layer12Allocation &a = *allocation;
    if (a.layerField != MP3_LAYER_FIELD_II) {
        MP3_Layer12ReadSamples_ref(reader, allocation, firstSlot, slotCount, rows);
        return;
    }
    const int32_t granules = slotCount / kGranuleSlots;
    // Rows after the last whole granule are 0, as in the reference.
    for (int32_t ch = 0; ch < a.channels; ++ch) {
        const int32_t from = kGranuleSlots * granules;
        MP3_FillWords(0, rows + kChannelRows * ch + MP3_SUBBANDS * from, MP3_SUBBANDS * (MP3_SLOTS - from));
    }
    const uint8_t *const start = reader->start;
    const int32_t readable = reader->readable;
    int32_t position = MP3_ReaderPosition(reader);
    for (int32_t g = 0; g < granules; ++g) {
        const int32_t slot = kGranuleSlots * g;
        const int32_t part = (firstSlot + slot) / MP3_LAYER2_PART_SLOTS;
        int32_t *row = rows + MP3_SUBBANDS * slot;
        // Every load starts at or before the byte of the granule's last bit
        // and takes eight bytes.
        const int32_t last = (position + a.granuleBits) >> 3;
        if (last + 8 <= readable) {
            granuleAvx2(start, position, a.lanes, a.channels, part, row);
        } else {
            // Near the end: the granule's bytes with zeros after the last
            // one, as the reference reads past the end.
            alignas(8) uint8_t tail[kGranuleBytes + 8] = {};
            const int32_t first = position >> 3, end = std::min(readable, last + 1);
            if (first < end) std::memcpy(tail, start + first, static_cast<size_t>(end - first));
            granuleAvx2(tail, position & 7, a.lanes, a.channels, part, row);
        }
        position += a.granuleBits;
    }
    MP3_ReaderSeek(reader, position);
}

}  // namespace mpfix

MPFIX_TARGET_END

#endif  // MPFIX_KERNELS_X86
