// Layer I/II allocation, scale factors and samples, against an exact model of
// requantization and frames written field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/layer12/layer12_decode.h"
#include "audio/layer12/layer12_tables.h"
#include "support/bit_writer.h"
#include "support/random.h"

using namespace mpfix;
using mpfix::test::BitWriter;

namespace {

// (2c + 1 - n) / n * 2^(1 - i/3) with 24 fraction bits, exactly (long double).
long double exactValue(uint32_t code, int quantClass, int scaleIndex) {
    const long double n = MP3_QuantClasses[quantClass].levels;
    return (2.0L * code + 1.0L - n) / n * std::exp2l(1.0L - scaleIndex / 3.0L + 24.0L);
}

TEST(Layer12Requantize, WithinRoundingOfExactValue) {
    mpfix::test::SplitMix64 random{12};
    for (int k = 0; k < MP3_LAYER12_CLASSES; ++k) {
        const uint32_t levels = MP3_QuantClasses[k].levels;
        for (int i = 0; i < 64; ++i) {
            std::vector<uint32_t> codes = {0, levels / 2, levels - 1, levels};  // levels: the all-ones code
            for (int j = 0; j < 16; ++j) codes.push_back(static_cast<uint32_t>(random.next() % levels));
            for (const uint32_t code : codes) {
                const long double exact = exactValue(code, k, i);
                const int32_t value = MP3_Layer12Requantize(code, k, i);
                EXPECT_LE(std::fabs(value - exact), 0.5L + 1.0L / 64) << levels << " " << code << " " << i;
            }
        }
    }
    // The largest magnitude, 2.0 * 65534/65535 with 24 fraction bits; the middle code is exactly 0.
    EXPECT_EQ(MP3_Layer12Requantize(0, 16, 0), -33553920);  // -(2^25 - 2^25 / 65535), rounded
    EXPECT_EQ(MP3_Layer12Requantize(1, 0, 0), 0);
}

// A Layer II joint-stereo frame of the low-sampling-frequency table (sblimit
// 30: subbands 0-3 with 4 allocation bits, 4-10 with 3, 11-29 with 2), bound 4.
TEST(Layer12Decode, Layer2JointStereoFrame) {
    MP3_FrameHeader header{};
    header.ID = 0;
    header.layer = MP3_LAYER_FIELD_II;
    header.mode = 1;
    header.mode_extension = 0;  // bound 4
    BitWriter w;
    // Allocation: subband 0 left code 3 (7 levels), right 0; subband 4 (shared) code 1 (3 levels, grouped);
    // subband 29 (shared) code 3 (9 levels, grouped); every other subband 0.
    for (int sb = 0; sb < 30; ++sb) {
        const int nbal = sb < 4 ? 4 : (sb < 11 ? 3 : 2);
        if (sb < 4) {
            w.put(sb == 0 ? 3 : 0, nbal);
            w.put(0, nbal);
        } else {
            w.put(sb == 4 ? 1 : (sb == 29 ? 3 : 0), nbal);
        }
    }
    // Selection information: subband 0 left 1; subband 4 left 2, right 3; subband 29 both 0.
    w.put(1, 2);
    w.put(2, 2);
    w.put(3, 2);
    w.put(0, 2);
    w.put(0, 2);
    // Scale factors: sb 0 left (scfsi 1): 5, 9; sb 4 left (2): 20; right (3): 30, 31; sb 29: 1 2 3 and 4 5 6.
    for (const int s : {5, 9, 20, 30, 31, 1, 2, 3, 4, 5, 6}) w.put(static_cast<uint32_t>(s), 6);
    // Samples, granule by granule: sb 0 left three 3-bit codes, sb 4 one 5-bit codeword, sb 29 one 10-bit codeword.
    for (int g = 0; g < 12; ++g) {
        for (int j = 0; j < 3; ++j) w.put(static_cast<uint32_t>((g + j) % 7), 3);
        w.put(static_cast<uint32_t>(g % 27), 5);                         // codes g%3, (g/3)%3, g/9
        w.put(static_cast<uint32_t>(g * 60), 10);                        // base 9 digits
    }
    const std::vector<uint8_t> &bytes = w.bytes();
    MP3_BitReader reader;
    MP3_ReaderOpen(&reader, bytes.data(), 0, bytes.data() + bytes.size());
    MP3_Layer12Allocation a;
    ASSERT_EQ(MP3_Layer12ReadAllocation(&reader, &header, 0, &a), 0);
    EXPECT_EQ(a.bound, 4);
    EXPECT_EQ(a.sblimit, 30);
    const uint8_t leftScales[3] = {5, 5, 9}, rightScales4[3] = {30, 31, 31};
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(a.scale[0][p][0], leftScales[p]);
        EXPECT_EQ(a.scale[0][p][4], 20);
        EXPECT_EQ(a.scale[1][p][4], rightScales4[p]);
        EXPECT_EQ(a.scale[0][p][29], 1 + p);
        EXPECT_EQ(a.scale[1][p][29], 4 + p);
    }
    std::vector<int32_t> rows(2 * 18 * 32, 77);
    for (int half = 0; half < 2; ++half) {
        MP3_Layer12ReadSamples(&reader, &a, 18 * half, 18, rows.data());
        for (int s = 0; s < 18; ++s) {
            const int slot = 18 * half + s, g = slot / 3, j = slot % 3, part = slot / 12;
            const int32_t *left = &rows[static_cast<size_t>(32 * s)];
            const int32_t *right = &rows[static_cast<size_t>(32 * (18 + s))];
            const uint32_t code4 = static_cast<uint32_t>(j == 0 ? g % 3 : (j == 1 ? (g / 3) % 3 : g / 9));
            uint32_t c29 = static_cast<uint32_t>(g * 60);
            for (int k = 0; k < j; ++k) c29 /= 9;
            c29 = j == 2 ? std::min(c29, 8u) : c29 % 9;
            EXPECT_EQ(left[0], MP3_Layer12Requantize(static_cast<uint32_t>((g + j) % 7), 2, leftScales[part]));
            EXPECT_EQ(right[0], 0);
            EXPECT_EQ(left[4], MP3_Layer12Requantize(code4, 0, 20)) << slot;
            EXPECT_EQ(right[4], MP3_Layer12Requantize(code4, 0, rightScales4[part])) << slot;
            EXPECT_EQ(left[29], MP3_Layer12Requantize(c29, 3, 1 + part)) << slot;
            EXPECT_EQ(right[29], MP3_Layer12Requantize(c29, 3, 4 + part)) << slot;
            for (const int sb : {1, 5, 28, 30, 31}) EXPECT_EQ(left[sb] | right[sb], 0) << sb;
        }
    }
    EXPECT_EQ(MP3_ReaderPosition(&reader), static_cast<int32_t>(w.bitCount()));
}

TEST(Layer12Decode, Layer1MonoFrameAndForbiddenCode) {
    MP3_FrameHeader header{};
    header.ID = 1;
    header.layer = MP3_LAYER_FIELD_I;
    header.mode = 3;
    BitWriter w;
    for (int sb = 0; sb < 32; ++sb) w.put(sb == 2 ? 14 : (sb == 31 ? 1 : 0), 4);  // 15-bit and 2-bit samples
    w.put(7, 6);
    w.put(62, 6);
    for (int s = 0; s < 12; ++s) {
        w.put(static_cast<uint32_t>(1000 * s), 15);
        w.put(static_cast<uint32_t>(s % 3), 2);
    }
    const std::vector<uint8_t> &bytes = w.bytes();
    MP3_BitReader reader;
    MP3_ReaderOpen(&reader, bytes.data(), 0, bytes.data() + bytes.size());
    MP3_Layer12Allocation a;
    ASSERT_EQ(MP3_Layer12ReadAllocation(&reader, &header, 0, &a), 0);
    std::vector<int32_t> rows(2 * 18 * 32, 77);
    MP3_Layer12ReadSamples(&reader, &a, 0, 12, rows.data());
    for (int s = 0; s < 12; ++s) {
        EXPECT_EQ(rows[static_cast<size_t>(32 * s + 2)], MP3_Layer12Requantize(static_cast<uint32_t>(1000 * s), 15, 7));
        EXPECT_EQ(rows[static_cast<size_t>(32 * s + 31)], MP3_Layer12Requantize(static_cast<uint32_t>(s % 3), 0, 62));
        EXPECT_EQ(rows[static_cast<size_t>(32 * s + 3)], 0);
    }
    EXPECT_EQ(MP3_ReaderPosition(&reader), static_cast<int32_t>(w.bitCount()));

    BitWriter forbidden;
    forbidden.put(15, 4);
    MP3_ReaderOpen(&reader, forbidden.bytes().data(), 0, forbidden.bytes().data() + forbidden.bytes().size());
    EXPECT_EQ(MP3_Layer12ReadAllocation(&reader, &header, 0, &a), MP3_ERR_PARAM);
}

}  // namespace
