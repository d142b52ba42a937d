// Scalar variant of the requantization: the values -16..15 read from the 32
// results of the band's code, prepared when the code changes, two values at
// a time (one test of both against the table's range: their biased indices
// ORed together); other values take the reference's arithmetic.
#include "audio/dequant/requantize.h"

#if defined(MPFIX_KERNELS_SCALAR)

#include "audio/dequant/requantize_kernel.h"
#include "mpfix.h"

namespace mpfix {

namespace {

// The results of the values -16..15 under one code, at index value + 16.
constexpr int32_t kBias = 16;
constexpr uint32_t kEntries = 32;

// Prepared results kept for this many codes per call: the bands of a granule
// return to a few codes (their scalefactors take few values), not only in
// neighbouring runs. A code's place is fixed by its bits above the lowest
// (codes a scalefactor step apart land in different places).
constexpr uint32_t kSlots = 8;
constexpr uint32_t slotOf(int32_t attenuation) {
    const uint32_t a = static_cast<uint32_t>(attenuation);
    return ((a >> 1) ^ (a >> 4)) & (kSlots - 1);
}
// The codes that mark a place empty (each belongs to another place).
constexpr int32_t kEmpty = 0, kEmptyAtZero = 2;
static_assert(slotOf(kEmpty) != slotOf(kEmptyAtZero));

// One value with a magnitude 16..8206.
__attribute__((noinline)) int32_t largeValue(int32_t x, int32_t attenuation) {
    const int32_t m =
        requantize::largeMagnitude(requantize::magnitudeOf(x), quarterStepGain[attenuation & 3], attenuation >> 2);
    return x < 0 ? -m : m;
}

// Fills results[0..31] for a code.
void prepareResults(int32_t attenuation, int32_t *results) {
    const int32_t n = attenuation >> 2;
    int32_t *center = results + kBias;
    center[0] = 0;
    if (n >= 1 && n <= 29) {
        // The codes of real streams: plain right shifts by 0..31 (as MP3_SmallMagnitudes).
        const int32_t *row = smallPowTable[attenuation & 3];
        for (int32_t a = 1; a <= 3; ++a) {
            const int32_t m = row[a] >> (n + 2);
            center[a] = m, center[-a] = -m;
        }
        for (int32_t a = 4; a <= 15; ++a) {
            const int32_t m = row[a] >> (n - 1);
            center[a] = m, center[-a] = -m;
        }
    } else {
        int32_t small[16];
        MP3_SmallMagnitudes(attenuation, small);
        for (int32_t a = 1; a <= 15; ++a) center[a] = small[a], center[-a] = -small[a];
    }
    // -16: the reference's arithmetic for 16 (midPowTable[0], four result bits less).
    if (n >= 4 && n <= 35) {
        center[-16] = -(mulHigh(quarterStepGain[attenuation & 3], midPowTable[0]) >> (n - 4));
    } else {
        center[-16] = largeValue(-16, attenuation);
    }
}

// One value outside -16..15: its result, or MP3_ERR_PARAM above 8206.
inline bool otherValue(int32_t x, int32_t *out, int32_t attenuation) {
    if (requantize::magnitudeOf(x) > static_cast<uint32_t>(MP3_MAX_QUANTIZED)) return false;
    *out = largeValue(x, attenuation);
    return true;
}

// One value of any size; false (nothing written) above 8206.
inline bool oneValue(int32_t x, int32_t *out, const int32_t *results, int32_t attenuation) {
    const uint32_t index = static_cast<uint32_t>(x) + kBias;
    if (index < kEntries) {
        *out = results[index];
        return true;
    }
    return otherValue(x, out, attenuation);
}

// A pair with a value outside the table, one value at a time (the second
// read before the first result is stored: output may equal input).
__attribute__((noinline)) bool otherPair(const int32_t *in, int32_t *out, const int32_t *results,
                                         int32_t attenuation) {
    const int32_t x1 = in[1];
    return oneValue(in[0], out, results, attenuation) && oneValue(x1, out + 1, results, attenuation);
}

}  // namespace

int32_t MP3_RequantizeRuns_scalar(const int32_t *input, int32_t *output, const MP3_RequantizeRun *runs,
                                  int32_t runCount) {
    int32_t storage[kSlots * kEntries];
    // Indexed through a pointer of its own (compilers otherwise form every
    // address from the stack pointer anew).
    int32_t *base = storage;
    asm("" : "+r"(base));
    // Each place starts with a code that belongs to another place: no code
    // finds an empty place filled.
    int32_t codes[kSlots];
    for (uint32_t s = 0; s < kSlots; ++s) codes[s] = s == slotOf(kEmpty) ? kEmptyAtZero : kEmpty;
    for (int32_t r = 0; r < runCount; ++r) {
        const MP3_RequantizeRun run = runs[r];  // a copy: stores to output cannot change it
        if (run.count <= 0) continue;
        const uint32_t slot = slotOf(run.attenuation);
        int32_t *const results = base + slot * kEntries;
        if (codes[slot] != run.attenuation) {
            codes[slot] = run.attenuation;
            prepareResults(run.attenuation, results);
        }
        const int32_t *in = input + run.start;
        int32_t *out = output + run.start;
        const int32_t *const pairsEnd = in + (run.count & ~1);
        while (in != pairsEnd) {
            const uint32_t i0 = static_cast<uint32_t>(in[0]) + kBias, i1 = static_cast<uint32_t>(in[1]) + kBias;
            if (__builtin_expect((i0 | i1) < kEntries, 1)) {
                // Both in the table (each index below 32 exactly when their OR is).
                const int32_t m0 = results[i0], m1 = results[i1];
                out[0] = m0;
                out[1] = m1;
            } else if (!otherPair(in, out, results, run.attenuation)) {
                return MP3_ERR_PARAM;
            }
            in += 2;
            out += 2;
        }
        if ((run.count & 1) != 0 && !oneValue(*in, out, results, run.attenuation)) return MP3_ERR_PARAM;
    }
    return 0;
}

}  // namespace mpfix

#endif  // MPFIX_KERNELS_SCALAR
