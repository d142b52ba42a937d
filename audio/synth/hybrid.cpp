#include "audio/synth/hybrid.h"

#include <cstring>

#include "audio/fixed_point.h"
#include "audio/stream_constants.h"
#include "audio/synth/imdct.h"
#include "mpfix.h"

namespace mpfix {

namespace {

// A long transform gives twice a subband's lines: the first half for this
// granule, the second for the next one's overlap.
constexpr int32_t kTransformSamples = 2 * MP3_SLOTS;
// The long subbands of a mixed block.
constexpr int32_t kMixedLongSubbands = MP3_MIXED_LONG_VALUES / MP3_SLOTS;
// The alias butterflies reach this many lines into the next subband.
constexpr int32_t kAliasReach = 8;

// Number of subbands that can hold a nonzero value.
int32_t subbandLimit(int32_t bound, int32_t blockType, int32_t mixedBlockFlag) {
    int32_t limit;
    if (blockType != 2) {
        // Lines 0 .. bound + 8: the alias butterflies carry values into the next subband.
        limit = subbandsOfLines(bound + kAliasReach + 1);
    } else {
        limit = subbandsOfLines(bound);
        if (mixedBlockFlag == 1 && limit < kMixedLongSubbands) limit = kMixedLongSubbands;
    }
    return limit > MP3_SUBBANDS ? MP3_SUBBANDS : limit;
}

// Adds the first half of z to the stored overlap, keeps the second half for
// the next granule, and writes the subband's 18 slots (odd slots of odd
// subbands negated: frequency inversion before the polyphase synthesis).
void overlapAdd(const int32_t *z, int32_t *overlap, int32_t *output, int32_t sb) {
    const bool invert = (sb & 1) != 0;
    for (int32_t k = 0; k < MP3_SLOTS; ++k) {
        int32_t v = wrapAdd(z[k], overlap[k]);
        if (invert && (k & 1) != 0) v = wrapNeg(v);
        output[MP3_SUBBANDS * k + sb] = v;
        overlap[k] = z[MP3_SLOTS + k];
    }
}

// overlapAdd of a zero transform: the stored overlap goes out and is cleared.
void flushOverlap(int32_t *overlap, int32_t *output, int32_t sb) {
    const bool invert = (sb & 1) != 0;
    for (int32_t k = 0; k < MP3_SLOTS; ++k) {
        const int32_t v = overlap[k];
        output[MP3_SUBBANDS * k + sb] = invert && (k & 1) != 0 ? wrapNeg(v) : v;
        overlap[k] = 0;
    }
}

}  // namespace

void MP3_HybridLong4_ref(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType) {
    int32_t z[kTransformSamples];
    for (int32_t i = 0; i < 4; ++i) {
        MP3_IMDCTLong(lines + MP3_SLOTS * i, z, blockType);
        overlapAdd(z, overlap + MP3_SLOTS * i, output, sb + i);
    }
}

// The stores of a slot's run written out where speed counts; a loop in a
// build for size (-Os).
#if defined(__OPTIMIZE_SIZE__)
#define MPFIX_UNROLL_SLOTS
#else
#define MPFIX_UNROLL_SLOTS _Pragma("GCC unroll 18")
#endif

int32_t MP3_HybridSynthesis(int32_t *spectrum, int32_t *output, int32_t *overlap, int32_t nonzeroBound,
                            int32_t *prevSubbands, int32_t blockType, int32_t mixedBlockFlag,
                            const MP3_AudioKernels &kernels) {
    if (spectrum == nullptr || output == nullptr || overlap == nullptr || prevSubbands == nullptr) {
        return MP3_ERR_PARAM;
    }
    const int32_t previous = *prevSubbands;
    if (nonzeroBound < 0 || nonzeroBound > MP3_GRANULE_LINES || blockType < 0 || blockType > 3 || previous < 0 ||
        previous > MP3_SUBBANDS || mixedBlockFlag < 0 || mixedBlockFlag > 1) {
        return MP3_ERR_PARAM;
    }

    const int32_t limit = subbandLimit(nonzeroBound, blockType, mixedBlockFlag);
    if (blockType != 2) {
        kernels.aliasReduce(spectrum, limit);
    } else if (mixedBlockFlag == 1) {
        // Only the boundary inside the long part of a mixed block.
        kernels.aliasReduce(spectrum, limit < kMixedLongSubbands ? limit : kMixedLongSubbands);
    }

    // Subbands that dropped out of the limit still flush their stored overlap.
    const int32_t count = previous > limit ? previous : limit;
    *prevSubbands = limit;

    int32_t z[kTransformSamples];
    int32_t sb = 0;
    while (sb < count) {
        // Eight or four long subbands with one window at a time (sb stays
        // even: a mixed block's two long subbands with the normal window come
        // first).
        const bool runOfLong = blockType != 2 && (mixedBlockFlag == 0 || sb >= kMixedLongSubbands);
        if (runOfLong && sb + 8 <= limit) {
            kernels.hybridLong8(spectrum + MP3_SLOTS * sb, output, overlap + MP3_SLOTS * sb, sb, blockType);
            sb += 8;
            continue;
        }
        // The last two, three or five to seven long subbands in one call of
        // four or eight: the lines above the limit set to zero, the subbands
        // above it take the transform of zero lines, which is their flush
        // (and, above the count, where the overlap is zero, their zero output).
        const int32_t left = limit - sb;
        const int32_t width = left > 4 ? 8 : 4;
        if (runOfLong && left > 1 && left != 4 && left < 8 && sb + width <= MP3_SUBBANDS) {
            for (int32_t i = MP3_SLOTS * limit; i < MP3_SLOTS * (sb + width); ++i) spectrum[i] = 0;
            const HybridLong4Fn kernel = width == 8 ? kernels.hybridLong8 : kernels.hybridLong4;
            kernel(spectrum + MP3_SLOTS * sb, output, overlap + MP3_SLOTS * sb, sb, blockType);
            sb += width;
            continue;
        }
        if (runOfLong && sb + 4 <= limit) {
            kernels.hybridLong4(spectrum + MP3_SLOTS * sb, output, overlap + MP3_SLOTS * sb, sb, blockType);
            sb += 4;
            continue;
        }
        int32_t *lines = spectrum + MP3_SLOTS * sb;
        const bool mixedLong = sb < kMixedLongSubbands && mixedBlockFlag == 1;
        const bool longBlock = blockType != 2 || mixedLong;
        if (sb >= limit) {
            flushOverlap(overlap + MP3_SLOTS * sb, output, sb);
        } else {
            if (longBlock) {
                // The two long subbands of a mixed block use the normal window.
                const int32_t window = mixedLong ? 0 : blockType;
                MP3_IMDCTLong(lines, z, window);
            } else {
                kernels.imdctShort(lines, z);
            }
            overlapAdd(z, overlap + MP3_SLOTS * sb, output, sb);
        }
        ++sb;
    }
    // Above the count the overlap is already zero, so the output is too: an
    // odd subband alone, then two subbands at a time, 18 stores of two words
    // each (a slot's run is short; the empty asm keeps compilers from turning
    // the loops into a call per slot).
    if (sb < MP3_SUBBANDS && (sb & 1) != 0) {
        int32_t *column = output + sb;
        asm("" : "+r"(column));
        MPFIX_UNROLL_SLOTS
        for (int32_t k = 0; k < MP3_SLOTS; ++k) column[MP3_SUBBANDS * k] = 0;
        ++sb;
    }
    for (; sb < MP3_SUBBANDS; sb += 2) {
        int32_t *columns = output + sb;
        asm("" : "+r"(columns));
        const uint64_t zero = 0;
        MPFIX_UNROLL_SLOTS
        for (int32_t k = 0; k < MP3_SLOTS; ++k) std::memcpy(columns + MP3_SUBBANDS * k, &zero, sizeof zero);
    }
    return 0;
}

}  // namespace mpfix
