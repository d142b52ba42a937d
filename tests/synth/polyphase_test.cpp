// Polyphase synthesis: the constant tables derived from their rules and from
// the standard's window data, the matrixing against exact sums, and whole
// slots against a double-precision model of the ISO/IEC 11172-3 synthesis
// filter (1024-entry V shift, U from V, window D[i]).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio/synth/polyphase.h"
#include "mpfix.h"

using namespace mpfix;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Full-scale subband sample: ±kOne are the ±1.0 inputs used by the full-scale tests, and 2^20
// (0x00100000) is one sixteenth of it.
constexpr int32_t kOne = 0x01000000;  // 1.0 with 24 fraction bits

// ---- Window data of Table B.3 ------------------------------------------------

struct WindowEntry {
    int64_t nano;  // D[i] in units of 1e-9, exactly as printed
    // The same decimal parsed as a double; the floating model and the 2^-16 multiple check use it,
    // while nano feeds the exact integer rounding.
    double value;
};

// Reads data/synthesis_window_b3.txt: "i D[i]" for i = 0..511.
std::vector<WindowEntry> readWindowData() {
    // If the file cannot be opened, getline fails at once, no index is seen, and the check below
    // reports D[0] as missing.
    std::ifstream in(std::string(MPFIX_SOURCE_DIR) + "/data/synthesis_window_b3.txt");
    // Entries default to zero; an index listed twice keeps its last line, and seen only records
    // that some valid line supplied it.
    std::vector<WindowEntry> d(512, WindowEntry{0, 0.0});
    std::vector<bool> seen(512, false);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int index = -1;
        std::string text;
        fields >> index >> text;
        // A line whose index is unreadable, out of 0..511, or has no value is skipped silently;
        // only the missing-index check below reports the gap.
        if (index < 0 || index >= 512 || text.empty()) continue;
        // Exact decimal parse: sign, whole part, exactly nine decimals.
        const bool negative = text[0] == '-';
        // The sign is split off before stoll because a value between -1 and 0 has whole part "-0",
        // which stoll would turn into plain 0 and so lose the sign.
        const std::string digits = negative ? text.substr(1) : text;
        const size_t dot = digits.find('.');
        // Values not printed with exactly nine decimals are skipped; for example "-0.000123456"
        // gives digits "0.000123456", dot 1, nine decimals, and nano 123456, negated on the next
        // line.
        if (dot == std::string::npos || digits.size() - dot - 1 != 9) continue;
        const int64_t nano = std::stoll(digits.substr(0, dot)) * 1000000000 + std::stoll(digits.substr(dot + 1));
        d[static_cast<size_t>(index)] = {negative ? -nano : nano, std::stod(text)};
        seen[static_cast<size_t>(index)] = true;
    }
    // Only the first missing index is reported, so a missing file gives one failure rather than
    // 512.
    for (int i = 0; i < 512; ++i) {
        if (!seen[static_cast<size_t>(i)]) {
            ADD_FAILURE() << "window data misses D[" << i << "]";
            break;
        }
    }
    return d;
}

const std::vector<WindowEntry> &windowData() {
    // Function-local static: the file is read once per test binary and shared by every test that
    // needs D.
    static const std::vector<WindowEntry> d = readWindowData();
    return d;
}

// Index into D of each synthWindow entry, in the order the windowing reads them.
std::array<int, 256> windowReadOrder() {
    std::array<int, 256> order{};
    // The first eight entries read D[32], D[64] .. D[256], and the next eight read D[496], D[432]
    // .. D[48], stepping down by 64.
    for (int t = 0; t < 8; ++t) order[static_cast<size_t>(t)] = 32 * (t + 1);
    for (int j = 0; j < 8; ++j) order[static_cast<size_t>(8 + j)] = 496 - 64 * j;
    // Each of the 15 rows r holds eight pairs (D[32t + 15 - r], D[32t + 17 + r]); for example k =
    // 204 gives r = 11, t = 6 and the even slot, so D[192 + 15 - 11] = D[196].
    for (int r = 0; r < 15; ++r) {
        for (int t = 0; t < 8; ++t) {
            order[static_cast<size_t>(16 + 16 * r + 2 * t)] = 32 * t + 15 - r;
            order[static_cast<size_t>(17 + 16 * r + 2 * t)] = 32 * t + 17 + r;
        }
    }
    return order;
}

// round(2^30 * nano / 1e9), halves away from zero, in exact integers.
int64_t roundScaled30(int64_t nano) {
    // The product fits in int64 while |D| stays below about 8.5 (2^63 / 2^30 nano units), which
    // covers window values.
    const int64_t magnitude = (nano < 0 ? -nano : nano) * (int64_t{1} << 30);
    // Adding half the divisor rounds the magnitude half up, and restoring the sign afterwards
    // makes the rounding go away from zero; for example nano = 1 gives (1073741824 + 5e8) / 1e9 =
    // 1.
    const int64_t q = (magnitude + 500000000) / 1000000000;
    return nano < 0 ? -q : q;
}

TEST(SynthTables, WindowDerivedFromStandardData) {
    const auto &d = windowData();
    const auto order = windowReadOrder();
    for (int k = 0; k < 256; ++k) {
        int64_t expected = roundScaled30(d[static_cast<size_t>(order[static_cast<size_t>(k)])].nano);
        // Entry 204 reads D[196]; the first expectation pins the rule's own result, so the
        // exception breaks loudly if the data file changes.
        if (k == 204) {
            // The one stored value off the rule by one unit (rule: 61865985).
            EXPECT_EQ(expected, 61865985);
            expected = 61865983;
        }
        EXPECT_EQ(synthWindow[k], expected) << "entry " << k << " = D[" << order[static_cast<size_t>(k)] << "]";
    }
}

TEST(SynthTables, WindowListedEntries) {
    // Entries 0..31 as listed, independent of the data file.
    const int32_t listed[32] = {
        -475136,  3489792,  -7520256,   33374208,   -84426752,  107708416,  -614219776,  1229422592,
        81920,    -2392064, 737281,     163430400,  -1048887296, -159367168, -25673728,  -1703936,
        -81920,   -98304,   -1589248,   -1818624,   2670592,    2080768,    -24543232,   -26771456,
        3031040,  -4718592, -157040640, -161185792, -139919360, -187678720, -1027014656, -1069711360,
    };
    for (int k = 0; k < 32; ++k) EXPECT_EQ(synthWindow[k], listed[k]) << "entry " << k;

    // Every D is a multiple of 2^-16 (N = 65536 D); entries equal 16384 N
    // except where the nine-decimal print moved them by one unit.
    const int exceptions[20] = {10, 33, 49, 53, 63, 72, 93, 107, 115, 124,
                                137, 138, 154, 155, 178, 197, 201, 204, 241, 246};
    const auto &d = windowData();
    const auto order = windowReadOrder();
    int exceptional = 0;
    for (int k = 0; k < 256; ++k) {
        // N = round(65536 D); when D is an exact multiple of 2^-16, 16384 N = 2^14 N equals D *
        // 2^30, the table's scale.
        const double n = std::round(d[static_cast<size_t>(order[static_cast<size_t>(k)])].value * 65536.0);
        const int64_t multiple = 16384 * static_cast<int64_t>(n);
        // Each entry must differ from 16384 N exactly when it is listed, and never by more than
        // one unit; the count below also catches a duplicate in the list.
        const bool listedException = std::find(std::begin(exceptions), std::end(exceptions), k) != std::end(exceptions);
        if (synthWindow[k] != multiple) ++exceptional;
        EXPECT_EQ(synthWindow[k] != multiple, listedException) << "entry " << k;
        EXPECT_LE(std::llabs(synthWindow[k] - multiple), 1) << "entry " << k;
    }
    EXPECT_EQ(exceptional, 20);
}

// m is the real factor, s the shift that keeps it in range, and listed the stored integer round(m
// * 2^(32 - s)).
struct CoefRule {
    double m;
    int s;
    int32_t listed;
};

// round(2^(32-s) * m) for each factor, checked against the listed value and the table.
void checkCoefficients(const char *name, const int32_t *table, const std::vector<CoefRule> &rules) {
    for (size_t k = 0; k < rules.size(); ++k) {
        // For example halfSec(pi/64) is about 0.5006 and s = 1, so scaled is about 0.5006 * 2^31,
        // which rounds to the listed 1075036753.
        const double scaled = std::ldexp(rules[k].m, 32 - rules[k].s);
        const long long derived = std::llround(scaled);
        EXPECT_EQ(derived, rules[k].listed) << name << "[" << k << "]";
        EXPECT_EQ(table[k], rules[k].listed) << name << "[" << k << "]";
        // The shift is what keeps each factor inside a signed 32-bit word.
        EXPECT_LT(std::fabs(scaled), 2147483648.0) << name << "[" << k << "]";
    }
}

// Half secant, 1 / (2 cos x); it grows without bound as x nears pi/2, which is why the angles near
// it carry larger shifts.
double halfSec(double angle) { return 1.0 / (2.0 * std::cos(angle)); }

TEST(SynthTables, WindowRowsFollowTheirRule) {
    // Row r, age g: the factor of u(g) in accA and accB of the windowing
    // step, accA = sum_t (D0 u(t) - D1 u(15 - t)) and
    // accB = sum_t (-1)^(t+1) (D1 u(t) + D0 u(15 - t)), repeated every 16.
    for (int r = 0; r < 15; ++r) {
        for (int i = 0; i < 36; ++i) {
            // Ages 8..15 mirror onto t = 15 - g; for example r = 0, i = 9 gives g = 9, t = 6, so a
            // = -synthWindow[29] and b = -synthWindow[28], since even t takes the minus sign.
            const int g = i % 16;
            const int t = g < 8 ? g : 15 - g;
            const int64_t d0 = synthWindow[16 + 16 * r + 2 * t];
            const int64_t d1 = synthWindow[17 + 16 * r + 2 * t];
            const int64_t sign = (t % 2) ? 1 : -1;
            EXPECT_EQ(synthWindowRows.a(r)[i], g < 8 ? d0 : -d1) << r << " " << i;
            EXPECT_EQ(synthWindowRows.b(r)[i], sign * (g < 8 ? d1 : d0)) << r << " " << i;
        }
    }
}

TEST(SynthTables, Sample16CoefficientsFollowTheirRule) {
    // Entries 8..15 of synthWindow reversed and used twice: i = 0 and i = 8 both read
    // synthWindow[15], and i = 7 reads synthWindow[8].
    for (int i = 0; i < 16; ++i) EXPECT_EQ(synthSample16Coef[i], synthWindow[8 + (7 - i % 8)]) << i;
}

TEST(SynthTables, DctCoefficientsFollowTheirRule) {
    const double a = kPi / 64;
    // For 31a, cos(31 pi / 64) is about 0.049, so the half secant is about 10.19; with s = 1 it
    // would pass 2^31, but s = 5 gives about 10.19 * 2^27, or 1367679739.
    checkCoefficients("synthDctCoef1", synthDctCoef1,
                      {{halfSec(1 * a), 1, 1075036753}, {halfSec(31 * a), 5, 1367679739},
                       {halfSec(15 * a), 1, 1449139879}, {halfSec(17 * a), 1, 1598879467},
                       {halfSec(3 * a), 1, 1085490621}, {halfSec(29 * a), 3, 1829445839},
                       {halfSec(13 * a), 1, 1336817425}, {halfSec(19 * a), 1, 1802489638},
                       {halfSec(5 * a), 1, 1106914669}, {halfSec(27 * a), 3, 1104762768},
                       {halfSec(11 * a), 1, 1251843312}, {halfSec(21 * a), 1, 2088574387},
                       {halfSec(7 * a), 1, 1140405281}, {halfSec(25 * a), 3, 796804811},
                       {halfSec(9 * a), 1, 1187781572}, {halfSec(23 * a), 3, 627838284}});
    const double b = kPi / 32;
    checkCoefficients("synthDctCoef2", synthDctCoef2,
                      {{halfSec(1 * b), 1, 1078937202}, {halfSec(15 * b), 4, 1369329156},
                       {halfSec(3 * b), 1, 1122057232}, {halfSec(13 * b), 4, 462365872},
                       {halfSec(5 * b), 1, 1217503044}, {halfSec(11 * b), 4, 284723498},
                       {halfSec(7 * b), 1, 1389039203}, {halfSec(9 * b), 1, 1692549166}});
    const double c = kPi / 16;
    // The last four factors are not half secants: two plain cosines, one negated half secant and
    // one half secant with shift 2.
    checkCoefficients("synthDctCoef3", synthDctCoef3,
                      {{halfSec(1 * c), 1, 1094777670}, {halfSec(7 * c), 3, 1375954754},
                       {halfSec(3 * c), 1, 1291378312}, {halfSec(5 * c), 1, 1932684223},
                       {std::cos(kPi / 4), 1, 1518500250}, {std::cos(kPi / 8), 1, 1984016189},
                       {-halfSec(kPi / 8), 1, -1162209775}, {halfSec(3 * kPi / 8), 2, 1402911301}});
    // The same word as the listed -1162209775, viewed as unsigned two's complement.
    EXPECT_EQ(static_cast<uint32_t>(synthDctCoef3[6]), 0xBABA1611u);
}

// ---- Matrixing --------------------------------------------------------------

// Exact V_i = sum S_k cos((16 + i)(2k + 1) pi / 64), in units of the input.
double exactV(const int32_t *s, int i) {
    // The sum is taken in long double so that the model's own error stays far below the 32-unit
    // bound it is compared with.
    long double sum = 0;
    for (int k = 0; k < 32; ++k) {
        sum += static_cast<long double>(s[k]) * std::cos(static_cast<long double>((16 + i) * (2 * k + 1)) *
                                                          static_cast<long double>(kPi) / 64.0L);
    }
    return static_cast<double>(sum);
}

struct StoredValue {
    int v;      // index i of V_i
    int entry;  // history entry that holds it
};

// Where the slot stored at position p keeps each of its 32 matrixing values.
std::vector<StoredValue> storedLayout(int p) {
    // For p = 2 the layout holds V_0 at 2, V_48 at 17, V_{15-r} at 274 + 16r and V_{47-r} at 26 +
    // 16r. Over p = 0..15 the layouts together cover all 512 entries exactly once.
    std::vector<StoredValue> out;
    out.push_back({0, p});
    // Even positions keep V_48 in entries 16..23 and odd ones in 264..271; for example p = 3 gives
    // 265.
    out.push_back({48, (p % 2 == 0) ? 16 + p / 2 : 264 + (p - 1) / 2});
    // The parity of p swaps which region, starting at 24 or at 272, holds the low and the high
    // half of the values.
    const int lowBase = (p % 2 == 0) ? 272 : 24;   // V_{15-r}
    const int highBase = (p % 2 == 0) ? 24 : 272;  // V_{47-r}
    for (int r = 0; r < 15; ++r) {
        out.push_back({15 - r, lowBase + 16 * r + p});
        out.push_back({47 - r, highBase + 16 * r + p});
    }
    return out;
}

// Runs the matrixing on a zeroed history and returns the largest distance of
// a stored value from the exact V_i; every other history entry must stay 0.
double matrixingError(const std::array<int32_t, 32> &input, int p) {
    // The call receives a copy, so exactV still sees the original input even if the samples are
    // used as scratch.
    std::array<int32_t, 32> scratch = input;
    // The history is zeroed so that a write outside the layout shows up as a non-zero entry in the
    // check below.
    std::array<int32_t, 512> history{};
    MP3_SynthDCT32(scratch.data(), history.data(), p);
    std::array<bool, 512> used{};
    double worst = 0;
    for (const StoredValue &sv : storedLayout(p)) {
        used[static_cast<size_t>(sv.entry)] = true;
        worst = std::max(worst, std::fabs(history[static_cast<size_t>(sv.entry)] - exactV(input.data(), sv.v)));
    }
    for (int e = 0; e < 512; ++e) {
        if (!used[static_cast<size_t>(e)]) {
            EXPECT_EQ(history[static_cast<size_t>(e)], 0) << "entry " << e;
        }
    }
    return worst;
}

TEST(SynthMatrixing, StoredValuesWithin32UnitsOfExact) {
    std::vector<std::array<int32_t, 32>> inputs;
    // The sign pattern that maximises |V_i| at full scale, for every stored i.
    const int storedV[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                           33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};
    for (int i : storedV) {
        std::array<int32_t, 32> s{};
        // Choosing each sign as the sign of its cosine makes every term positive, so |V_i| reaches
        // kOne times the sum of |cos|, the largest value the matrixing can reach for that i.
        for (int k = 0; k < 32; ++k) s[static_cast<size_t>(k)] = std::cos((16 + i) * (2 * k + 1) * kPi / 64) >= 0 ? kOne : -kOne;
        inputs.push_back(s);
    }
    std::array<int32_t, 32> flat{}, alternating{};
    for (int k = 0; k < 32; ++k) {
        flat[static_cast<size_t>(k)] = -kOne;
        alternating[static_cast<size_t>(k)] = (k & 1) ? -kOne : kOne;
    }
    inputs.push_back(flat);
    inputs.push_back(alternating);
    // Random values and random full-scale signs.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int32_t> any(-kOne, kOne);
    for (int n = 0; n < 200; ++n) {
        std::array<int32_t, 32> s{};
        // Even n draw uniform values in ±kOne; odd n draw only full-scale values with random
        // signs.
        for (auto &v : s) v = (n % 2 == 0) ? any(rng) : ((rng() & 1) ? kOne : -kOne);
        inputs.push_back(s);
    }
    double worst = 0;
    // n % 16 cycles the position, so each storage layout is exercised with many inputs.
    for (size_t n = 0; n < inputs.size(); ++n) worst = std::max(worst, matrixingError(inputs[n], static_cast<int>(n % 16)));
    // The bound is in units of 2^-24, the input scale, because history holds V at the samples'
    // scale.
    EXPECT_LE(worst, 32.0);
    std::printf("largest matrixing error: %.2f units of 2^-24\n", worst);
}

// ---- Whole slots against the standard's filter --------------------------------

// The synthesis filter of ISO/IEC 11172-3 in double precision.
class ReferenceSynth {
public:
    explicit ReferenceSynth(const std::vector<WindowEntry> &d) {
        for (int i = 0; i < 512; ++i) window_[static_cast<size_t>(i)] = d[static_cast<size_t>(i)].value;
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 32; ++k) cosine_[static_cast<size_t>(i)][static_cast<size_t>(k)] = std::cos((16 + i) * (2 * k + 1) * kPi / 64);
    }

    // One slot of 24-fraction-bit subband samples to 32 outputs scaled by 2^15.
    void slot(const int32_t *s, double *out) {
        // The regions overlap, so memmove: V[0..959] move to V[64..1023], the oldest 64 values
        // drop out, and slots 0..63 receive the new values.
        std::memmove(v_.data() + 64, v_.data(), 960 * sizeof(double));
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            // Dividing by 2^24 turns the fixed-point samples into real values.
            for (int k = 0; k < 32; ++k) sum += cosine_[static_cast<size_t>(i)][static_cast<size_t>(k)] * (s[k] / 16777216.0);
            v_[static_cast<size_t>(i)] = sum;
        }
        for (int j = 0; j < 32; ++j) {
            double sum = 0;
            for (int i = 0; i < 8; ++i) {
                // U is built from V on the fly: U[64i + j] = V[128i + j] and U[64i + 32 + j] =
                // V[128i + 96 + j], each weighted by the matching D.
                sum += v_[static_cast<size_t>(128 * i + j)] * window_[static_cast<size_t>(64 * i + j)];
                sum += v_[static_cast<size_t>(128 * i + 96 + j)] * window_[static_cast<size_t>(64 * i + 32 + j)];
            }
            // Scaled by 2^15 so that ±1.0 maps to the 16-bit PCM range before rounding.
            out[j] = sum * 32768.0;
        }
    }

private:
    std::array<double, 1024> v_{};
    std::array<double, 512> window_{};
    std::array<std::array<double, 32>, 64> cosine_{};
};

// lround rounds halves away from zero; the clamp then models saturation to int16.
int expectedPcm(double scaled) { return static_cast<int>(std::clamp(std::lround(scaled), -32768L, 32767L)); }

// Random slots with a level that changes from slot to slot, 2^-14 .. 1.0.
std::array<int32_t, 32> randomSlot(std::mt19937 &rng) {
    // The shift ranges over 10..24, so the level runs from 2^10 / 2^24 = 2^-14 up to 1.0 in input
    // units.
    const int32_t level = int32_t{1} << (10 + static_cast<int>(rng() % 15));
    std::uniform_int_distribution<int32_t> value(-level, level);
    std::array<int32_t, 32> s{};
    for (auto &v : s) v = value(rng);
    return s;
}

struct Agreement {
    int largest = 0;
    long off = 0;
    long total = 0;
    void add(int got, double model) {
        const int diff = std::abs(got - expectedPcm(model));
        largest = std::max(largest, diff);
        // Counts samples whose PCM value differs from the rounded model at all; largest records
        // how far.
        off += diff != 0;
        ++total;
    }
};

TEST(SynthAgainstModel, MonoSlots) {
    ReferenceSynth model(windowData());
    std::array<int32_t, 512> history{};
    int32_t position = 0;
    std::mt19937 rng(7);
    Agreement agreement;
    for (int n = 0; n < 400; ++n) {
        std::array<int32_t, 32> s = randomSlot(rng);
        double expected[32];
        model.slot(s.data(), expected);
        int16_t pcm[32];
        ASSERT_EQ(MP3_SynthPQMF(s.data(), pcm, history.data(), &position, 1), 0);
        // Each call steps the position back by one modulo 16, so after n + 1 calls from 0 it is
        // 15(n + 1) mod 16; the first call leaves 15.
        ASSERT_EQ(position, (15 * (n + 1)) % 16);
        for (int j = 0; j < 32; ++j) agreement.add(pcm[j], expected[j]);
    }
    std::printf("mono: largest difference %d, %ld of %ld samples differ\n", agreement.largest, agreement.off,
                agreement.total);
    EXPECT_LE(agreement.largest, 1);
    // Off-by-one results are allowed for rounding at the edge, but only in under 2% of samples.
    EXPECT_LE(agreement.off * 100, agreement.total * 2);  // under 2% of samples off by one
}

TEST(SynthAgainstModel, InterleavedStereoSlots) {
    // Each channel needs its own model and its own history, because the filters keep separate
    // state.
    ReferenceSynth model[2] = {ReferenceSynth(windowData()), ReferenceSynth(windowData())};
    std::array<int32_t, 512> history[2] = {};
    int32_t position[2] = {0, 9};  // independent rings need not be in step
    std::mt19937 rng(11);
    Agreement agreement;
    for (int n = 0; n < 300; ++n) {
        int16_t pcm[64];
        double expected[2][32];
        for (int ch = 0; ch < 2; ++ch) {
            std::array<int32_t, 32> s = randomSlot(rng);
            model[ch].slot(s.data(), expected[ch]);
            // pcm + ch with stride 2 writes channel 0 to even and channel 1 to odd elements, so
            // both channels share one interleaved buffer.
            ASSERT_EQ(MP3_SynthPQMF(s.data(), pcm + ch, history[ch].data(), &position[ch], 2), 0);
        }
        for (int j = 0; j < 32; ++j)
            for (int ch = 0; ch < 2; ++ch) agreement.add(pcm[2 * j + ch], expected[ch][j]);
    }
    std::printf("stereo: largest difference %d, %ld of %ld samples differ\n", agreement.largest, agreement.off,
                agreement.total);
    EXPECT_LE(agreement.largest, 1);
    EXPECT_LE(agreement.off * 100, agreement.total * 2);
}

// Bit-exact windowing: the standard's U/D sum over a 1024-entry V rebuilt
// from the 32 values each call stores (V_16 = 0, V_{32-i} = -V_i,
// V_{48+j} = V_{48-j}), with D[i] = round(2^30 D) from the data file, summed
// exactly in 64 bits. The one stored window value off its rule (D[196])
// also serves its mirror D[316].
TEST(SynthAgainstModel, WindowingIsExactOverStoredValues) {
    const auto &d = windowData();
    std::array<int64_t, 512> window{};
    // D scaled exactly as the table is; the one stored exception is copied to D[196] and to its
    // mirror D[316] with the opposite sign.
    for (size_t i = 0; i < 512; ++i) window[i] = roundScaled30(d[i].nano);
    window[196] = 61865983;
    window[316] = -61865983;

    std::vector<int64_t> v(1024, 0);
    std::array<int32_t, 512> history{};
    int32_t position = 6;
    std::mt19937 rng(5);
    long compared = 0;
    for (int n = 0; n < 200; ++n) {
        std::array<int32_t, 32> s = randomSlot(rng);
        int16_t pcm[32];
        ASSERT_EQ(MP3_SynthPQMF(s.data(), pcm, history.data(), &position, 1), 0);

        std::array<int64_t, 64> slot{};
        // The layout is read at the position after the call, because the call steps the ring first
        // and then stores at the new position (FirstSlotFillsOneColumn shows 3 becoming 2, with
        // values at 2).
        for (const StoredValue &sv : storedLayout(position)) slot[static_cast<size_t>(sv.v)] = history[static_cast<size_t>(sv.entry)];
        // Symmetries rebuild the other 32 values: V_{32-i} = -V_i fills 17..31 and V_{48+i} =
        // V_{48-i} fills 49..63; then V_16 = 0 and V_32 = -V_0 (the i = 0 case).
        for (int i = 1; i <= 15; ++i) {
            slot[static_cast<size_t>(32 - i)] = -slot[static_cast<size_t>(i)];
            slot[static_cast<size_t>(48 + i)] = slot[static_cast<size_t>(48 - i)];
        }
        slot[16] = 0;
        slot[32] = -slot[0];
        // The same shift as the double model: the oldest 64 values drop out and the new slot goes
        // to the front.
        std::copy_backward(v.begin(), v.end() - 64, v.end());
        std::copy(slot.begin(), slot.end(), v.begin());

        for (int j = 0; j < 32; ++j) {
            int64_t acc = 0;
            for (int i = 0; i < 8; ++i) {
                acc += v[static_cast<size_t>(128 * i + j)] * window[static_cast<size_t>(64 * i + j)];
                acc += v[static_cast<size_t>(128 * i + 96 + j)] * window[static_cast<size_t>(64 * i + 32 + j)];
            }
            // V is in units of 2^-24 and D in 2^-30, so acc is in 2^-54; PCM is value * 2^15, or
            // acc >> 39. The first 32 bits are dropped, then +64 >> 7 rounds the last 7, then the
            // result saturates.
            const int64_t sample = std::clamp<int64_t>(((acc >> 32) + 64) >> 7, -32768, 32767);
            ASSERT_EQ(pcm[j], sample) << "slot " << n << " sample " << j;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 200 * 32);
}

// ---- Listed behaviour -----------------------------------------------------------

TEST(SynthPositions, OutOfRangeChangesNothing) {
    // Every value outside 0..15, including both ends of the int32 range, must be rejected.
    for (int32_t bad : {16, -1, 17, 100, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        std::array<int32_t, 32> samples{};
        std::array<int32_t, 512> history{};
        std::array<int16_t, 64> pcm{};
        for (int i = 0; i < 32; ++i) samples[static_cast<size_t>(i)] = 1000 * i + 7;
        for (int i = 0; i < 512; ++i) history[static_cast<size_t>(i)] = 3 * i - 500;
        // Sentinel values show whether the rejected call wrote any PCM.
        pcm.fill(0x5A5A);
        const auto samplesBefore = samples;
        const auto historyBefore = history;
        int32_t position = bad;
        EXPECT_EQ(MP3_SynthPQMF(samples.data(), pcm.data(), history.data(), &position, 1), MP3_ERR_PARAM) << bad;
        EXPECT_EQ(position, bad);
        EXPECT_EQ(samples, samplesBefore) << bad;
        EXPECT_EQ(history, historyBefore) << bad;
        for (int16_t v : pcm) EXPECT_EQ(v, 0x5A5A) << bad;
    }
}

TEST(SynthPositions, EachCallStepsTheRingBack) {
    for (int32_t start = 0; start < 16; ++start) {
        std::array<int32_t, 32> samples{};
        std::array<int32_t, 512> history{};
        int16_t pcm[32];
        int32_t position = start;
        EXPECT_EQ(MP3_SynthPQMF(samples.data(), pcm, history.data(), &position, 1), 0);
        // (start + 15) % 16 is start - 1 wrapped, so 0 steps to 15.
        EXPECT_EQ(position, (start + 15) % 16) << start;
    }
}

TEST(SynthExamples, SilenceGivesZeros) {
    std::array<int32_t, 32> samples{};
    std::array<int32_t, 512> history{};
    int16_t pcm[32];
    std::fill(std::begin(pcm), std::end(pcm), int16_t{0x1234});
    int32_t position = 5;
    ASSERT_EQ(MP3_SynthPQMF(samples.data(), pcm, history.data(), &position, 1), 0);
    for (int16_t v : pcm) EXPECT_EQ(v, 0);
    // Zero input into a zero history stores only zeros, so a stored value left non-zero would show
    // here.
    for (int32_t v : history) EXPECT_EQ(v, 0);
}

// Constant input in subband 0 from a zeroed history at position 0; stride
// other than 1 writes every second element and leaves the others alone.
TEST(SynthExamples, ConstantSixteenthSettlesAt2048) {
    for (int32_t stride : {1, 2, 0, 3, -1}) {
        // Stride 1 writes 32 contiguous samples; any other value, including 0 and negatives,
        // writes at step 2.
        const int step = stride == 1 ? 1 : 2;
        std::array<int32_t, 512> history{};
        int32_t position = 0;
        for (int call = 1; call <= 40; ++call) {
            std::array<int32_t, 32> samples{};
            // 2^20 is 1/16 of full scale, so the settled output is 32768 / 16 = 2048.
            samples[0] = 0x00100000;
            int16_t pcm[64];
            std::fill(std::begin(pcm), std::end(pcm), int16_t{-7777});
            ASSERT_EQ(MP3_SynthPQMF(samples.data(), pcm, history.data(), &position, stride), 0);
            for (int j = 0; j < 32; ++j) {
                if (call == 1) {
                    // On the first call only the last sample of the slot is non-zero, at 1.
                    EXPECT_EQ(pcm[j * step], j == 31 ? 1 : 0) << "stride " << stride << " sample " << j;
                }
                // From the 16th call on, the whole 16-slot ring holds the same constant, so every
                // sample sits at the steady value.
                if (call >= 16) {
                    EXPECT_EQ(pcm[j * step], 2048) << "stride " << stride << " call " << call << " sample " << j;
                }
            }
            // The elements the call must not write still hold the -7777 sentinel: the odd ones at
            // step 2, the upper half at stride 1.
            if (step == 2) {
                for (int j = 0; j < 32; ++j) EXPECT_EQ(pcm[2 * j + 1], -7777) << "stride " << stride;
            } else {
                for (int j = 32; j < 64; ++j) EXPECT_EQ(pcm[j], -7777);
            }
        }
    }
}

TEST(SynthExamples, FullScaleSaturatesFromCall15) {
    for (int32_t level : {kOne, -kOne}) {
        std::array<int32_t, 512> history{};
        int32_t position = 0;
        for (int call = 1; call <= 40; ++call) {
            std::array<int32_t, 32> samples{};
            samples[0] = level;
            int16_t pcm[32];
            ASSERT_EQ(MP3_SynthPQMF(samples.data(), pcm, history.data(), &position, 1), 0);
            // The first 14 calls are skipped; from call 15 on, the windowed sum exceeds the int16
            // range and every sample saturates.
            if (call < 15) continue;
            for (int j = 0; j < 32; ++j) EXPECT_EQ(pcm[j], level > 0 ? 32767 : -32768) << "call " << call << " sample " << j;
        }
    }
}

TEST(SynthExamples, FirstSlotFillsOneColumn) {
    std::array<int32_t, 32> samples{};
    samples[0] = 0x00100000;
    const auto input = samples;
    std::array<int32_t, 512> history{};
    int32_t position = 3;
    int16_t pcm[32];
    ASSERT_EQ(MP3_SynthPQMF(samples.data(), pcm, history.data(), &position, 1), 0);
    ASSERT_EQ(position, 2);
    // Subband 0 alone gives V_i = 2^20 cos((16 + i) pi / 64): V_0 = 2^20 cos(pi/4), about
    // 741455.2, and V_48 = 2^20 cos(pi) = -2^20.
    EXPECT_EQ(history[2], 741455);     // V_0 = 2^20 cos(pi/4)
    EXPECT_EQ(history[17], -1048576);  // V_48
    std::array<bool, 512> column{};
    column[2] = column[17] = true;
    for (int r = 0; r < 15; ++r) {
        // At even position 2, region A starting at 24 holds V_{47-r} and region B starting at 272
        // holds V_{15-r}, matching storedLayout.
        const size_t a = static_cast<size_t>(24 + 16 * r + 2), b = static_cast<size_t>(272 + 16 * r + 2);
        column[a] = column[b] = true;
        EXPECT_NEAR(history[b], exactV(input.data(), 15 - r), 8.0) << "region B row " << r;
        EXPECT_NEAR(history[a], exactV(input.data(), 47 - r), 8.0) << "region A row " << r;
    }
    for (int e = 0; e < 512; ++e) {
        if (!column[static_cast<size_t>(e)]) {
            EXPECT_EQ(history[static_cast<size_t>(e)], 0) << "entry " << e;
        }
    }
}

// Corrupt streams: inputs and history far beyond +-1.0 wrap inside the
// matrixing but must stay defined (the sanitizer build checks) and in bounds.
TEST(SynthRobustness, HugeValuesStayDefined) {
    std::mt19937 rng(3);
    std::array<int32_t, 512> history{};
    // A random history far outside ±1.0 models state left behind by a corrupt stream.
    for (auto &v : history) v = static_cast<int32_t>(rng());
    int32_t position = 15;
    const int32_t extremes[] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -1, 0};
    // One guard element at each end: PCM is written from pcm + 1, so index 0 and index 65 lie
    // outside both the stride 1 and the stride 2 output.
    std::array<int16_t, 66> pcm{};
    for (int call = 0; call < 64; ++call) {
        std::array<int32_t, 32> samples{};
        for (size_t k = 0; k < 32; ++k)
            samples[k] = (call % 3 == 0) ? extremes[(k + static_cast<size_t>(call)) % 4] : static_cast<int32_t>(rng());
        pcm.front() = pcm.back() = 0x2B2B;
        ASSERT_EQ(MP3_SynthPQMF(samples.data(), pcm.data() + 1, history.data(), &position, call % 2 + 1), 0);
        EXPECT_EQ(pcm.front(), 0x2B2B);
        EXPECT_EQ(pcm.back(), 0x2B2B);
    }
}

}  // namespace
