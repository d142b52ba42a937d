// The table of kernels for the check harness and the benchmarks: for each
// kernel with variants, the state a call touches, the cases every variant
// must agree with the reference on, and the typical workload that is timed.
#ifndef MPFIX_TESTS_SUPPORT_KERNEL_CASES_H
#define MPFIX_TESTS_SUPPORT_KERNEL_CASES_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/bit_reader.h"
#include "audio/kernels.h"
#include "audio/layer12/layer12_decode.h"
#include "mpfix.h"
#include "parse/huffman_codes.h"
#include "support/kernel_check.h"
#include "video/kernels.h"

namespace mpfix::test {

namespace cases {

// Bytes a case reads and never writes, shared by its copies.
using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

inline Bytes bytesOf(std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); }

// ---- Polyphase synthesis, one slot --------------------------------------------

// A run of slots of one channel: each slot's samples (scratch afterwards),
// its PCM with the elements around it, its stride and result.
struct SlotRun {
    static constexpr size_t kCalls = 40;
    std::array<int32_t, MP3_SYNTH_HISTORY> history{};
    int32_t position = 0;
    size_t calls = 0;
    std::array<std::array<int32_t, 32>, kCalls> samples{};
    std::array<std::array<int16_t, 64>, kCalls> pcm{};
    std::array<int32_t, kCalls> stride{}, result{};
    bool operator==(const SlotRun &) const = default;
};

inline void callSlots(SynthPQMFFn fn, SlotRun &s) {
    for (size_t i = 0; i < s.calls; ++i)
        s.result[i] = fn(s.samples[i].data(), s.pcm[i].data(), s.history.data(), &s.position, s.stride[i]);
}

inline SlotRun slotRun(uint64_t seed, Kind kind, bool randomHistory, size_t calls, int32_t forceStride = 0) {
    SplitMix64 rng{seed};
    SlotRun s;
    if (randomHistory) fill(s.history, rng, kind, 25);
    s.position = static_cast<int32_t>(rng.next() % 16);
    s.calls = calls;
    for (size_t i = 0; i < calls; ++i) {
        fill(s.samples[i], rng, kind, 25);  // up to +-1.0 with 24 fraction bits
        s.pcm[i].fill(0x5A5A);
        s.stride[i] = forceStride != 0 ? forceStride : ((rng.next() & 1) ? 1 : 2);
    }
    return s;
}

// Every kind from a zero and a filled history, 40 calls (every position at
// both parities), both strides; a constant full-scale input at every
// position; strides other than 1 (every second element); positions outside
// the ring (nothing written).
inline std::vector<SlotRun> slotCases() {
    std::vector<SlotRun> all;
    uint64_t seed = 1;
    for (const Kind kind : kKinds)
        for (const bool history : {false, true})
            for (int repeat = 0; repeat < 3; ++repeat) all.push_back(slotRun(seed++, kind, history, SlotRun::kCalls));
    for (const int32_t level : {0x01000000, -0x01000000, INT32_MAX, INT32_MIN}) {
        SlotRun s;
        s.calls = 20;
        for (size_t i = 0; i < s.calls; ++i) s.samples[i][0] = level, s.stride[i] = 1;
        all.push_back(s);
    }
    for (const int32_t stride : {0, 3, -1, INT32_MIN, INT32_MAX})
        all.push_back(slotRun(static_cast<uint64_t>(stride) ^ 0x5157, Kind::Typical, false, 17, stride));
    for (const int32_t bad : {-1, 16, INT32_MIN, INT32_MAX}) {
        SlotRun s = slotRun(static_cast<uint64_t>(bad), Kind::Any, true, 1);
        s.position = bad;
        all.push_back(s);
    }
    return all;
}

inline SlotRun typicalSlot() { return slotRun(7, Kind::Typical, true, 1, 1); }

// ---- Polyphase synthesis, a granule -----------------------------------------

// Granules of nch channels in the frame driver's layout, PCM with guards.
struct GranuleRun {
    static constexpr size_t kGranules = 3;
    std::array<std::array<int32_t, 2 * MP3_SLOTS * 32>, kGranules> slots{};
    std::array<int16_t, 2 * 576 + 16> pcm{};
    std::array<int32_t, 2 * MP3_SYNTH_HISTORY> history{};
    std::array<int32_t, 2> position{};
    int32_t nch = 1;
    size_t granules = 0;
    std::array<int32_t, kGranules> result{};
    bool operator==(const GranuleRun &) const = default;
};

inline void callGranules(SynthGranuleFn fn, GranuleRun &g) {
    for (size_t i = 0; i < g.granules; ++i)
        g.result[i] = fn(g.slots[i].data(), g.pcm.data(), g.history.data(), g.position.data(), g.nch);
}

inline GranuleRun granuleRun(uint64_t seed, Kind kind, int32_t nch, int32_t start, size_t granules) {
    SplitMix64 rng{seed};
    GranuleRun g;
    if (kind != Kind::Typical) fill(g.history, rng, kind, 25);
    g.position = {start, (start * 7 + 3) & 15};
    for (auto &v : g.pcm) v = static_cast<int16_t>(rng.next());
    g.nch = nch;
    g.granules = granules;
    for (size_t i = 0; i < granules; ++i) fill(g.slots[i], rng, kind, 25);
    return g;
}

// Both channel counts, every kind, every start position, three granules
// each (the ring crossed more than three times); both channels at one
// position; a channel with a position
// outside the ring (left untouched), and a channel count of 3 (nothing
// touched).
inline std::vector<GranuleRun> granuleCases() {
    std::vector<GranuleRun> all;
    uint64_t seed = 100;
    for (const int32_t nch : {1, 2})
        for (const Kind kind : kKinds)
            for (int32_t start = 0; start < 16; ++start)
                all.push_back(granuleRun(seed++, kind, nch, start, GranuleRun::kGranules));
    // Both channels at one position, as the decoder keeps them (a path of its own in some variants).
    for (const Kind kind : kKinds)
        for (const int32_t start : {0, 7, 15}) {
            GranuleRun g = granuleRun(seed++, kind, 2, start, GranuleRun::kGranules);
            g.position = {start, start};
            all.push_back(g);
        }
    for (const int32_t bad : {-1, 16, INT32_MIN})
        for (const int32_t nch : {1, 2})
            for (int32_t channel = 0; channel < nch; ++channel) {
                GranuleRun g = granuleRun(static_cast<uint64_t>(nch * 10 + channel), Kind::Typical, nch, 5, 1);
                g.position = {5, 10};
                g.position[static_cast<size_t>(channel)] = bad;
                all.push_back(g);
            }
    GranuleRun three = granuleRun(3, Kind::Typical, 3, 3, 1);
    all.push_back(three);
    return all;
}

inline GranuleRun typicalGranule() { return granuleRun(11, Kind::Typical, 2, 0, 1); }

// ---- Hybrid filterbank, four long subbands --------------------------------------

// The 72 lines are the kernel's scratch: what it leaves there is not compared.
struct Long4 {
    std::array<int32_t, 576> lines{}, output{}, overlap{};
    int32_t sb = 0, blockType = 0;
    bool operator==(const Long4 &o) const { return output == o.output && overlap == o.overlap; }
};

inline void callLong4(HybridLong4Fn fn, Long4 &s) {
    fn(s.lines.data() + 18 * s.sb, s.output.data(), s.overlap.data() + 18 * s.sb, s.sb, s.blockType);
}

inline Long4 long4(SplitMix64 &rng, Kind kind) {
    Long4 s;
    s.sb = 2 * static_cast<int32_t>(rng.next() % 15);  // 0, 2 .. 28
    s.blockType = static_cast<int32_t>(rng.next() % 4);
    fill(s.lines, rng, kind, 26);  // requantized lines up to +-1/2
    fill(s.overlap, rng, kind == Kind::Typical ? kind : Kind::Any, 26);
    fill(s.output, rng, Kind::Any, 32);
    return s;
}

// Lines of real-signal size, full words and words near +-2^31 (where the
// transform wraps), at every even subband position and block type.
inline std::vector<Long4> long4Cases() {
    SplitMix64 rng{2024};
    std::vector<Long4> all;
    for (int round = 0; round < 120; ++round) all.push_back(long4(rng, kKinds[round % 3]));
    return all;
}

inline Long4 typicalLong4() {
    SplitMix64 rng{5};
    Long4 s = long4(rng, Kind::Typical);
    s.sb = 4, s.blockType = 0;
    return s;
}

// Eight long subbands: the same, at every even subband position up to 24.
inline std::vector<Long4> long8Cases() {
    SplitMix64 rng{2025};
    std::vector<Long4> all;
    for (int round = 0; round < 120; ++round) {
        Long4 s = long4(rng, kKinds[round % 3]);
        s.sb = 2 * static_cast<int32_t>(rng.next() % 13);  // 0, 2 .. 24
        all.push_back(s);
    }
    return all;
}

inline Long4 typicalLong8() {
    Long4 s = typicalLong4();
    s.sb = 0;
    return s;
}

// ---- Short transform ---------------------------------------------------------------

// One subband's three windows of six lines, and the 36 outputs (all written).
struct Short {
    std::array<int32_t, 18> lines{};
    std::array<int32_t, 36> z{};
    bool operator==(const Short &) const = default;
};

inline void callShort(IMDCTShortFn fn, Short &s) { fn(s.lines.data(), s.z.data()); }

// Lines of real-signal size, full words and words near +-2^31 (where the
// sums and the overlap of the windows wrap); outputs start as garbage.
inline std::vector<Short> shortCases() {
    SplitMix64 rng{612};
    std::vector<Short> all;
    for (int round = 0; round < 300; ++round) {
        Short s;
        fill(s.lines, rng, kKinds[round % 3], 27);
        fill(s.z, rng, Kind::Any, 32);
        all.push_back(s);
    }
    return all;
}

inline Short typicalShort() {
    SplitMix64 rng{13};
    Short s;
    fill(s.lines, rng, Kind::Typical, 26);
    return s;
}

// ---- Alias reduction ---------------------------------------------------------------

struct Alias {
    std::array<int32_t, 576> spectrum{};
    int32_t subbands = 0;
    bool operator==(const Alias &) const = default;
};

inline void callAlias(AliasReduceFn fn, Alias &s) { fn(s.spectrum.data(), s.subbands); }

// Lines of real-signal size, full words and words near +-2^31 (where the
// doubling wraps), subband counts from below 0 to above 32.
inline std::vector<Alias> aliasCases() {
    SplitMix64 rng{99};
    std::vector<Alias> all;
    for (int round = 0; round < 90; ++round) {
        Alias s;
        s.subbands = static_cast<int32_t>(rng.next() % 36) - 1;  // -1 .. 34
        fill(s.spectrum, rng, kKinds[round % 3], 29);
        all.push_back(s);
    }
    return all;
}

inline Alias typicalAlias() {
    SplitMix64 rng{8};
    Alias s;
    fill(s.spectrum, rng, Kind::Typical, 26);
    s.subbands = 32;
    return s;
}

// ---- Requantization ----------------------------------------------------------------

constexpr int32_t kUnwritten = 0x55555555;

// Values and runs into a separate array or in place; result and both arrays compared.
struct Requantize {
    std::vector<int32_t> in, out;
    std::vector<MP3_RequantizeRun> runs;
    bool inPlace = false;
    int32_t result = 0;
    bool operator==(const Requantize &o) const { return in == o.in && out == o.out && result == o.result; }
};

inline void callRequantize(RequantizeRunsFn fn, Requantize &s) {
    const int32_t n = static_cast<int32_t>(s.runs.size());
    s.result = fn(s.in.data(), s.inPlace ? s.in.data() : s.out.data(), s.runs.data(), n);
}

// Mostly the small magnitudes of real spectra, some escapes up to 8206, and
// rarely a value past 8206 or an extreme word.
inline int32_t quantized(SplitMix64 &rng) {
    const uint64_t r = rng.next();
    int32_t v;
    switch (r % 16) {
        case 0: v = static_cast<int32_t>((r >> 8) % 8207); break;
        case 1: v = static_cast<int32_t>((r >> 8) % 129); break;
        case 2: v = (r >> 8) % 64 == 0 ? 8207 + static_cast<int32_t>((r >> 16) % 4) : 8206; break;
        case 3: v = (r >> 8) % 128 == 0 ? INT32_MIN : 16; break;
        default: v = static_cast<int32_t>((r >> 8) % 16); break;
    }
    return (r >> 40) & 1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
}

inline int32_t attenuation(SplitMix64 &rng) {
    static constexpr int32_t kEdges[] = {0,   1,   2,   3,   4,   5,   7,  8,  26,   120,       127,
                                         128, 129, 131, 132, 200, 400, -1, -4, -130, INT32_MIN, INT32_MAX};
    const uint64_t r = rng.next();
    return r % 4 == 0 ? kEdges[(r >> 8) % std::size(kEdges)] : static_cast<int32_t>((r >> 8) % 401);
}

inline void addBoth(std::vector<Requantize> &all, std::vector<int32_t> in, std::vector<MP3_RequantizeRun> runs) {
    Requantize s{in, std::vector<int32_t>(in.size(), kUnwritten), runs, false, 0};
    all.push_back(s);
    s.inPlace = true;
    all.push_back(s);
}

// Random runs of random widths over a granule row (neighbours often sharing
// their code; some all zero, some all below 16 so the vector paths run);
// every magnitude 0..8206 of both signs at every code from amplification to
// full attenuation; a magnitude above 8206 in every lane and run, where the
// pass must stop.
inline std::vector<Requantize> requantizeCases() {
    std::vector<Requantize> all;
    SplitMix64 rng{42};
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<int32_t> in(576);
        std::vector<MP3_RequantizeRun> runs;
        int32_t code = attenuation(rng);
        for (int32_t start = 0; start < 576;) {
            const uint64_t r = rng.next();
            const int32_t width = std::min<int32_t>(576 - start, 1 + static_cast<int32_t>(r % 40));
            if ((r >> 8) % 3 != 0) code = attenuation(rng);
            const uint64_t kind = (r >> 16) % 4;
            for (int32_t i = start; i < start + width; ++i) {
                const int32_t v = quantized(rng);
                in[static_cast<size_t>(i)] = kind == 0 ? 0 : kind == 1 ? v % 16 : v;
            }
            runs.push_back({start, width, code});
            start += width;
        }
        addBoth(all, in, runs);
    }
    // Runs returning to a few codes in any order, empty runs among them: codes
    // 0 and 2, and codes 16 and 32 apart, from the first run on.
    static constexpr int32_t kFew[] = {0, 2, 16, 18, 32, 34, 48, 40, 42, 44, 7, 71};
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<int32_t> in(576);
        std::vector<MP3_RequantizeRun> runs;
        for (int32_t start = 0; start < 576;) {
            const uint64_t r = rng.next();
            const int32_t width = std::min<int32_t>(576 - start, static_cast<int32_t>(r % 25));
            const int32_t code = kFew[(r >> 8) % (trial < 30 ? 4 : std::size(kFew))];
            for (int32_t i = start; i < start + width; ++i) in[static_cast<size_t>(i)] = quantized(rng) % 17;
            runs.push_back({start, width, code});
            start += width;
        }
        addBoth(all, in, runs);
    }
    std::vector<int32_t> every;
    for (int32_t repeat = 0; repeat < 8; ++repeat)
        for (int32_t x = -15; x <= 15; ++x) every.push_back((x + 7 * repeat + 15) % 31 - 15);
    for (int32_t a = 16; a <= 8206; ++a) every.push_back(a), every.push_back(-a);
    std::vector<int32_t> codes = {INT32_MIN, -130, -45, -9, -8, -5, -4, -1, 400, 1000, INT32_MAX};
    for (int32_t code = 0; code <= 140; ++code) codes.push_back(code);
    const auto size = static_cast<int32_t>(every.size());
    for (const int32_t code : codes) {
        std::vector<MP3_RequantizeRun> runs;
        for (int32_t start = 0, width = 2; start < size; start += width, width = width % 12 + 2)
            runs.push_back({start, std::min<int32_t>(width, size - start), code});
        addBoth(all, every, runs);
    }
    for (int32_t bad = 0; bad < 24; ++bad)
        for (const int32_t word : {8207, -8207, INT32_MIN, INT32_MAX}) {
            std::vector<int32_t> in(24);
            for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int32_t>(i % 5) - 2;
            in[static_cast<size_t>(bad)] = word;
            addBoth(all, in, {{0, 8, 20}, {8, 12, 20}, {20, 4, 33}});
        }
    return all;
}

// A granule's long blocks: 22 bands of real widths, small values, a few escapes.
inline Requantize typicalRequantize() {
    static constexpr int32_t kWidths[22] = {4, 4, 4, 4, 4, 4, 6, 6, 8, 8, 10, 12, 16, 20, 24, 28, 34, 42, 50, 54, 76, 158};
    SplitMix64 rng{3};
    Requantize s;
    for (int32_t b = 0, start = 0; b < 22; start += kWidths[b], ++b)
        s.runs.push_back({start, kWidths[b], 40 + static_cast<int32_t>(rng.next() % 12)});
    s.in.resize(576);
    for (size_t i = 0; i < 400; ++i) s.in[i] = rng.next() % 50 == 0 ? 20 + static_cast<int32_t>(rng.next() % 200) : static_cast<int32_t>(rng.next() % 7) - 3;
    s.out.assign(576, 0);
    return s;
}

// ---- Huffman decoding -------------------------------------------------------------

inline const CodeList &codeList() {
    static const CodeList list = loadCodeList();
    return list;
}

inline bool hasCodes(int t) { return t != 0 && t != 4 && t != 14; }

// A region of big values: the bytes, where it starts, its table and length;
// the values written (with words past the region) and where the reader ends.
struct BigValues {
    Bytes bytes;
    int32_t bit = 0, table = 0, count = 0;
    std::vector<int32_t> out;
    int32_t position = 0;
    ptrdiff_t end = 0;
    bool operator==(const BigValues &o) const { return out == o.out && position == o.position && end == o.end; }
};

inline void callBigValues(DecodeBigValuesFn fn, BigValues &s) {
    MP3_BitReader reader;
    MP3_ReaderOpen(&reader, s.bytes->data(), s.bit, s.bytes->data() + s.bytes->size());
    int32_t *at = s.out.data();
    fn(&reader, s.table, &at, s.count);
    s.end = at - s.out.data();
    s.position = MP3_ReaderPosition(&reader);
}

inline BigValues bigValues(std::vector<uint8_t> bytes, int32_t bit, int32_t table, int32_t count) {
    return {bytesOf(std::move(bytes)), bit, table, count, std::vector<int32_t>(static_cast<size_t>(count) + 4, 0x5A5A5A5A), 0, 0};
}

// count values of table t encoded from bit `bit` on, then 32 bits of whatever follows.
inline std::vector<uint8_t> encodedPairs(SplitMix64 &rng, int32_t t, int32_t bit, int32_t count) {
    BitWriter w;
    w.put(0, bit);
    if (hasCodes(t)) {
        const int max = maxValueOf(codeList(), t);
        for (int32_t i = 0; i < count; i += 2)
            encodePair(w, codeList(), t, randomPairValue(rng, max), randomPairValue(rng, max));
    }
    w.put(static_cast<uint32_t>(rng.next()), 32);
    return w.bytes();
}

// Streams encoded from random values for every table; corrupt main data
// (random bytes, mostly ones, so the long codewords and escapes come up)
// ending anywhere, even before the first bit, so the readers run past the
// end; all ones (the longest codeword of every table, the largest escapes).
inline std::vector<BigValues> bigValueCases() {
    std::vector<BigValues> all;
    SplitMix64 rng{7};
    for (int32_t t = 0; t < 32; ++t)
        for (int round = 0; round < 6; ++round) {
            const int32_t count = 2 * static_cast<int32_t>(1 + rng.below(288));
            const int32_t bit = static_cast<int32_t>(rng.below(8));
            all.push_back(bigValues(encodedPairs(rng, t, bit, count), bit, t, count));
        }
    for (int round = 0; round < 400; ++round) {
        const int32_t t = static_cast<int32_t>(rng.below(32));
        const int32_t count = 2 * static_cast<int32_t>(1 + rng.below(288));
        std::vector<uint8_t> bytes(rng.below(200));
        const bool dense = rng.below(2) != 0;
        for (auto &b : bytes) b = static_cast<uint8_t>(dense ? rng.next() | rng.next() : rng.next());
        const int32_t bit = bytes.empty() ? 0 : static_cast<int32_t>(rng.below(8));
        all.push_back(bigValues(std::move(bytes), bit, t, count));
    }
    for (int32_t t = 0; t < 32; ++t) all.push_back(bigValues(std::vector<uint8_t>(1400, 0xFF), 3, t, 576));
    return all;
}

// A region of 288 values of table 24 (linbits 4), the common large table.
inline BigValues typicalBigValues() {
    SplitMix64 rng{12};
    return bigValues(encodedPairs(rng, 24, 0, 288), 0, 24, 288);
}

struct Count1 {
    Bytes bytes;
    int32_t bit = 0, table = 0, start = 0, budget = 0;
    std::vector<int32_t> out;
    int32_t bound = 0, position = 0;
    bool operator==(const Count1 &o) const { return out == o.out && bound == o.bound && position == o.position; }
};

inline void callCount1(DecodeCount1Fn fn, Count1 &s) {
    MP3_BitReader reader;
    MP3_ReaderOpen(&reader, s.bytes->data(), s.bit, s.bytes->data() + s.bytes->size());
    s.bound = fn(&reader, s.table, s.out.data(), s.start, s.budget);
    s.position = MP3_ReaderPosition(&reader);
}

inline std::vector<uint8_t> encodedQuads(SplitMix64 &rng, int32_t table, int32_t bit, int n) {
    BitWriter w;
    w.put(0, bit);
    for (int i = 0; i < n; ++i) {
        int q[4];
        for (int &v : q) v = rng.below(3) == 0 ? (rng.below(2) != 0 ? -1 : 1) : 0;
        encodeQuad(w, codeList(), table, q);
    }
    return w.bytes();
}

// Encoded quadruples and random bytes of both tables, cut anywhere, with
// budgets that end exactly, cut a codeword, or leave stuffing, and starts
// near 576.
inline std::vector<Count1> count1Cases() {
    std::vector<Count1> all;
    SplitMix64 rng{5};
    for (int round = 0; round < 600; ++round) {
        const int32_t table = static_cast<int32_t>(rng.below(2));
        const int32_t start =
            round % 5 == 0 ? static_cast<int32_t>(560 + rng.below(20)) : 2 * static_cast<int32_t>(rng.below(289));
        const int32_t bit = static_cast<int32_t>(rng.below(8));
        std::vector<uint8_t> bytes;
        if (round % 2 == 0) {
            bytes = encodedQuads(rng, table, bit, 150);
        } else {
            BitWriter w;
            w.put(0, bit);
            for (int n = 0; n < 40; ++n) w.put(static_cast<uint32_t>(rng.next()), 32);
            bytes = w.bytes();
        }
        bytes.resize(rng.below(static_cast<uint32_t>(bytes.size()) + 1));
        const int32_t budget = static_cast<int32_t>(rng.below(1400)) - 20;
        const int32_t from = bytes.empty() ? 0 : bit;
        all.push_back({bytesOf(std::move(bytes)), from, table, start, budget, std::vector<int32_t>(576, 0x5A5A5A5A), 0, 0});
    }
    return all;
}

// 60 quadruples of table A after 300 big values, the budget their bits.
inline Count1 typicalCount1() {
    SplitMix64 rng{13};
    std::vector<uint8_t> bytes = encodedQuads(rng, 0, 0, 60);
    const auto budget = static_cast<int32_t>(8 * bytes.size());
    bytes.resize(bytes.size() + 8);
    return {bytesOf(std::move(bytes)), 0, 0, 300, budget, std::vector<int32_t>(576), 0, 0};
}

// ---- Layer I/II samples ------------------------------------------------------------

// A frame's audio data read by calls of (first slot, slot count) after its
// allocation: the rows, and the reader's position and window after each call.
struct Layer12 {
    MP3_FrameHeader header{};
    int32_t kbit = 0;
    Bytes bytes;
    std::vector<std::pair<int32_t, int32_t>> calls;
    std::vector<int32_t> rows;
    std::vector<int64_t> reader;  // position and window after each call
    bool operator==(const Layer12 &o) const { return rows == o.rows && reader == o.reader; }
};

inline void callLayer12(Layer12SamplesFn fn, Layer12 &s) {
    MP3_BitReader reader;
    MP3_ReaderOpen(&reader, s.bytes->data(), 0, s.bytes->data() + s.bytes->size());
    MP3_Layer12Allocation a;
    MP3_Layer12ReadAllocation(&reader, &s.header, s.kbit, &a);
    s.reader.clear();
    for (const auto &[first, count] : s.calls) {
        fn(&reader, &a, first, count, s.rows.data());
        s.reader.push_back(MP3_ReaderPosition(&reader));
        s.reader.push_back(static_cast<int64_t>(reader.window));
    }
}

// Random data under every allocation table, mode and bound: bytes random,
// biased to ones, all ones (grouped codewords beyond levels^3 - 1) or zeros.
inline Layer12 layer12Frame(SplitMix64 &rng, int32_t layerField, int32_t kbit, size_t n,
                            std::vector<std::pair<int32_t, int32_t>> calls) {
    Layer12 s;
    s.header.layer = layerField;
    s.header.ID = rng.range(0, 1);
    s.header.sampling_frequency = rng.range(0, 2);
    s.header.mode = rng.range(0, 3);
    s.header.mode_extension = rng.range(0, 3);
    s.kbit = kbit;
    std::vector<uint8_t> bytes(n);
    const uint32_t kind = rng.below(6);
    for (uint8_t &b : bytes) b = kind == 0 ? 0xFF : kind == 1 ? 0 : kind == 2 ? (rng.byte() | rng.byte()) : rng.byte();
    s.bytes = bytesOf(std::move(bytes));
    s.calls = std::move(calls);
    s.rows.assign(2 * MP3_SLOTS * MP3_SUBBANDS, kUnwritten);
    return s;
}

// Whole frames of the largest sizes, often cut short anywhere (the end
// inside a granule, or before the samples), Layer I; calls of fewer slots or
// not in whole granules.
inline std::vector<Layer12> layer12Cases() {
    std::vector<Layer12> all;
    SplitMix64 rng{22};
    for (int k = 0; k < 1500; ++k) {
        const bool layer1 = k % 5 == 4;
        static constexpr int32_t kKbit[] = {16, 32, 48, 56, 80, 96, 192};
        const int32_t kbit = kKbit[rng.below(7)];
        const size_t n = rng.below(4) == 0 ? rng.below(200) : 200 + rng.below(1600);
        all.push_back(layer12Frame(rng, layer1 ? MP3_LAYER_FIELD_I : MP3_LAYER_FIELD_II, kbit, n,
                                   layer1 ? std::vector<std::pair<int32_t, int32_t>>{{0, 12}}
                                          : std::vector<std::pair<int32_t, int32_t>>{{0, 18}, {18, 18}}));
    }
    for (int k = 0; k < 200; ++k) {
        const int32_t count = rng.range(0, 18);
        all.push_back(layer12Frame(rng, MP3_LAYER_FIELD_II, 96, 100 + rng.below(1500), {{0, count}, {12, 18 - count}}));
    }
    return all;
}

// A stereo Layer II frame at 192 kbit/s, both halves.
inline Layer12 typicalLayer12() {
    SplitMix64 rng{30};
    Layer12 s = layer12Frame(rng, MP3_LAYER_FIELD_II, 96, 627, {{0, 18}, {18, 18}});
    s.header.ID = 1, s.header.sampling_frequency = 0, s.header.mode = 0;
    std::vector<uint8_t> bytes(627);
    for (uint8_t &b : bytes) b = rng.byte();
    s.bytes = bytesOf(std::move(bytes));
    return s;
}

// ---- Inverse DCT -----------------------------------------------------------------

struct Block {
    std::array<int16_t, 64> c{};
    bool operator==(const Block &) const = default;
};

inline void callIdct(DCTInv_8x8Fn fn, Block &b) { fn(b.c.data()); }

// Uniform over the whole range at every density; the range of MPEG
// coefficients in the low-frequency corner typical blocks fill; only the
// extremes -32768, 32767 and 0, where products and sums wrap in every pass;
// one extreme coefficient at every position, alone and over a full -32768 block.
inline std::vector<Block> idctCases() {
    std::vector<Block> all;
    SplitMix64 rng{20261210};
    for (int n = 0; n < 1500; ++n) {
        Block b;
        const int density = 1 + n % 64;
        for (auto &c : b.c)
            if (rng.range(0, 63) < density) c = static_cast<int16_t>(rng.range(-32768, 32767));
        all.push_back(b);
    }
    for (int n = 0; n < 500; ++n) {
        Block b;
        const int reach = 1 + n % 15;
        for (size_t i = 0; i < 64; ++i)
            if (static_cast<int>(i % 8 + i / 8) < reach) b.c[i] = static_cast<int16_t>(rng.range(-2048, 2047));
        all.push_back(b);
    }
    const int16_t extremes[3] = {-32768, 32767, 0};
    for (int n = 0; n < 300; ++n) {
        Block b;
        for (auto &c : b.c) c = extremes[rng.range(0, n < 100 ? 1 : 2)];
        all.push_back(b);
    }
    for (size_t i = 0; i < 64; ++i)
        for (const int16_t v : {int16_t{-32768}, int16_t{32767}, int16_t{-1}, int16_t{1}}) {
            Block alone;
            alone.c[i] = v;
            all.push_back(alone);
            Block full;
            full.c.fill(-32768);
            full.c[i] = v;
            all.push_back(full);
        }
    return all;
}

// Dense: every coefficient in -256..255.
inline Block typicalBlock() {
    SplitMix64 rng{99};
    Block b;
    for (auto &c : b.c) c = static_cast<int16_t>(rng.range(-256, 255));
    return b;
}

// ---- YUV 4:2:0 to RGB565 ---------------------------------------------------------

// One picture: planes between guards at a chosen misalignment, padded or
// negative strides, a destination between guards.
struct Picture {
    static constexpr size_t kGuard = 64;
    int width = 0, height = 0, lumaPad = 0, chromaPad = 0, destPad = 0, offset = 0;
    bool bottomUp = false;
    Bytes y, u, v;
    std::vector<uint8_t> dest;
    bool operator==(const Picture &o) const { return dest == o.dest; }
};

inline void callYuv(YUV420ToBGR565Fn fn, Picture &p) {
    const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    const int sy = p.width + p.lumaPad, su = cw + p.chromaPad, sv = cw + p.chromaPad + 3;
    const int ds = 2 * p.width + p.destPad;
    const size_t at = Picture::kGuard + static_cast<size_t>(p.offset);
    MPG_YUVPlanes planes{p.y->data() + at, p.u->data() + at, p.v->data() + at};
    MPG_YUVStrides strides{sy, su, sv};
    uint8_t *row0 = p.dest.data() + Picture::kGuard + static_cast<size_t>(p.offset & ~1);
    int32_t destStride = ds;
    if (p.bottomUp) {
        planes = {planes.y + sy * (p.height - 1), planes.u + su * (ch - 1), planes.v + sv * (ch - 1)};
        strides = {-sy, -su, -sv};
        row0 += ds * (p.height - 1);
        destStride = -ds;
    }
    fn(&planes, &strides, reinterpret_cast<uint16_t *>(row0), destStride, p.width, p.height);
}

// samples: 0 random, 1 only 0 and 255, 2 luma random and chroma at the ends.
inline Picture picture(int w, int h, int lumaPad, int chromaPad, int destPad, int offset, bool bottomUp, int samples,
                       uint64_t seed) {
    SplitMix64 rng{seed};
    Picture p{w, h, lumaPad, chromaPad, destPad, offset, bottomUp, {}, {}, {}, {}};
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    auto plane = [&](int stride, int rows, bool chroma) {
        std::vector<uint8_t> bytes(2 * Picture::kGuard + static_cast<size_t>(offset) + static_cast<size_t>(stride * rows));
        for (uint8_t &s : bytes) {
            const bool ends = samples == 1 || (samples == 2 && chroma);
            s = ends ? ((rng.next() & 1) ? 255 : 0) : static_cast<uint8_t>(rng.next());
        }
        return bytesOf(std::move(bytes));
    };
    p.y = plane(w + lumaPad, h, false);
    p.u = plane(cw + chromaPad, ch, true);
    p.v = plane(cw + chromaPad + 3, ch, true);
    p.dest.assign(2 * Picture::kGuard + static_cast<size_t>((2 * w + destPad) * h), 0xA5);
    return p;
}

// Odd and even widths and heights around the vector widths, padded and
// negative strides, every alignment of the planes, the extreme samples
// where the clamps act, and a full high-definition row pair.
inline std::vector<Picture> yuvCases() {
    std::vector<Picture> all;
    int n = 0;
    for (const int w : {1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 66, 95, 97, 130})
        for (const int h : {1, 2, 3, 4, 5}) {
            ++n;
            all.push_back(picture(w, h, n % 5, n % 3, 2 * (n % 4), n % 16, n % 2 == 1, n % 3, 1000 + static_cast<uint64_t>(n)));
        }
    for (int offset = 0; offset < 32; ++offset)
        all.push_back(picture(37, 3, offset % 7, offset % 5, 2 * (offset % 9), offset, offset % 3 == 0, 0,
                              2000 + static_cast<uint64_t>(offset)));
    all.push_back(picture(1920, 2, 0, 0, 0, 0, false, 0, 3000));
    return all;
}

inline Picture typicalPicture() { return picture(352, 16, 0, 0, 0, 0, false, 0, 4000); }

// ---- Copy and clear ----------------------------------------------------------------

// Counts 0..140 (past the 128 elements the scalar variants move inline) at
// every 2-byte alignment of source and destination, guards on both sides.
struct Copy {
    static constexpr size_t kGuard = 32, kSpan = kGuard + 16 + 2 * 140 + kGuard;
    alignas(16) std::array<uint8_t, kSpan> source{}, destination{};
    size_t from = 0, to = 0;
    int32_t count = 0;
    bool operator==(const Copy &) const = default;
};

inline void callCopy(MemCopy16Fn fn, Copy &s) {
    fn(s.source.data() + Copy::kGuard + s.from, s.destination.data() + Copy::kGuard + s.to, s.count);
}
inline void callZero(MemZero16Fn fn, Copy &s) { fn(s.destination.data() + Copy::kGuard + s.to, s.count); }

inline Copy copyCase(size_t from, size_t to, int32_t count) {
    SplitMix64 rng{from * 1000 + to * 7 + static_cast<uint64_t>(count)};
    Copy s;
    for (auto &b : s.source) b = static_cast<uint8_t>(rng.next());
    for (auto &b : s.destination) b = static_cast<uint8_t>(rng.next());
    s.from = from, s.to = to, s.count = count;
    return s;
}

inline std::vector<Copy> copyCases() {
    std::vector<Copy> all;
    for (size_t from = 0; from < 16; from += 2)
        for (size_t to = 0; to < 16; to += 2)
            for (int32_t count = 0; count <= 140; ++count) all.push_back(copyCase(from, to, count));
    return all;
}

inline std::vector<Copy> zeroCases() {
    std::vector<Copy> all;
    for (size_t to = 0; to < 16; to += 2)
        for (int32_t count = 0; count <= 140; ++count) all.push_back(copyCase(0, to, count));
    return all;
}

// An 8x8 block: 64 elements.
inline Copy typicalCopy() { return copyCase(0, 0, 64); }

}  // namespace cases

// The table: every kernel with variants, audio then video.
inline const std::vector<std::unique_ptr<KernelCheck>> &kernelChecks() {
    static const auto table = [] {
        using A = MP3_AudioKernels;
        using V = MPG_VideoKernels;
        std::vector<std::unique_ptr<KernelCheck>> k;
        k.push_back(kernel("decodeBigValues", &A::decodeBigValues, cases::bigValueCases, cases::callBigValues,
                           cases::typicalBigValues));
        k.push_back(kernel("decodeCount1", &A::decodeCount1, cases::count1Cases, cases::callCount1,
                           cases::typicalCount1));
        k.push_back(kernel("requantizeRuns", &A::requantizeRuns, cases::requantizeCases, cases::callRequantize,
                           cases::typicalRequantize));
        k.push_back(kernel("aliasReduce", &A::aliasReduce, cases::aliasCases, cases::callAlias, cases::typicalAlias));
        k.push_back(kernel("hybridLong4", &A::hybridLong4, cases::long4Cases, cases::callLong4, cases::typicalLong4));
        k.push_back(kernel("hybridLong8", &A::hybridLong8, cases::long8Cases, cases::callLong4, cases::typicalLong8));
        k.push_back(kernel("imdctShort", &A::imdctShort, cases::shortCases, cases::callShort, cases::typicalShort));
        k.push_back(kernel("synthPQMF", &A::synthPQMF, cases::slotCases, cases::callSlots, cases::typicalSlot));
        k.push_back(kernel("synthGranule", &A::synthGranule, cases::granuleCases, cases::callGranules,
                           cases::typicalGranule));
        k.push_back(kernel("layer12Samples", &A::layer12Samples, cases::layer12Cases, cases::callLayer12,
                           cases::typicalLayer12));
        k.push_back(kernel("dctInv8x8", &V::dctInv8x8, cases::idctCases, cases::callIdct, cases::typicalBlock));
        k.push_back(kernel("yuv420ToBgr565", &V::yuv420ToBgr565, cases::yuvCases, cases::callYuv,
                           cases::typicalPicture));
        k.push_back(kernel("memCopy16", &V::memCopy16, cases::copyCases, cases::callCopy, cases::typicalCopy));
        k.push_back(kernel("memZero16", &V::memZero16, cases::zeroCases, cases::callZero, cases::typicalCopy));
        return k;
    }();
    return table;
}

}  // namespace mpfix::test

#endif  // MPFIX_TESTS_SUPPORT_KERNEL_CASES_H
