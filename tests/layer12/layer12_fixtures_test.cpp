// Layer II streams of two encoders (tests/data/fixtures_layer12.txt) through
// the public API: against mpg123's output, in pieces, and as real files have
// them (tags, junk, damage, a join with a Layer III stream).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_source.h"
#include "support/pcm_compare.h"

namespace {

using mpfix::test::comparePcm;
using mpfix::test::decodeStream;
using mpfix::test::DecodeResult;
using mpfix::test::fixtureDir;
using mpfix::test::loadBytes;
using mpfix::test::loadPcm16;

struct Layer12Fixture {
    std::string file;
    int layer = 0, sampleRate = 0, channels = 0, frames = 0;
    std::string version;
    size_t values = 0;  // frames x samples per frame x channels
    std::string stem() const { return file.substr(0, file.rfind('.')); }
};

std::vector<Layer12Fixture> loadList() {
    std::vector<Layer12Fixture> list;
    std::ifstream in(fixtureDir() + "/fixtures_layer12.txt");
    std::string line, mode;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Layer12Fixture f;
        fields >> f.file >> f.layer >> f.version >> f.sampleRate >> f.channels >> mode >> f.frames >> f.values;
        if (fields) list.push_back(f);
    }
    return list;
}

std::vector<uint8_t> bytesOf(const Layer12Fixture &f) { return loadBytes(fixtureDir() + "/" + f.file); }

// PSNR floors against mpg123, just under the figures measured.
double psnrFloor(const std::string &stem) {
    static const std::pair<const char *, double> kFloors[] = {
        {"l2_mpeg1_44k_joint_twolame", 108.7}, {"l2_mpeg1_44k_stereo_crc_twolame", 108.9}, {"l2_mpeg1_48k_dual_crc_twolame", 108.0},
        {"l2_mpeg1_32k_mono_twolame", 108.6}, {"l2_mpeg1_32k_joint_crc_twolame", 108.5}, {"l2_mpeg1_44k_mono_free112_twolame", 108.8},
        {"l2_mpeg2_24k_joint_crc_twolame", 108.5}, {"l2_mpeg2_16k_mono_twolame", 109.6}, {"l2_mpeg1_44k_stereo_ffmpeg", 108.5},
        {"l2_mpeg1_32k_stereo_ffmpegfixed", 109.0}, {"l2_mpeg2_22k_mono_ffmpeg", 108.6}, {"l2_mpeg2_16k_stereo_ffmpegfixed", 108.7},
    };
    for (const auto &[name, floor] : kFloors)
        if (stem == name) return floor;
    return 1e9;  // a fixture without a floor fails
}

TEST(Layer12Fixtures, DecodeLikeTheReference) {
    const auto fixtures = loadList();
    ASSERT_EQ(fixtures.size(), 12u);
    std::printf("%-36s %8s %9s %8s\n", "fixture", "PSNR dB", "max diff", "samples");
    for (const Layer12Fixture &f : fixtures) {
        const auto bytes = bytesOf(f);
        ASSERT_FALSE(bytes.empty()) << f.file;
        const DecodeResult r = decodeStream(bytes);
        const auto reference = loadPcm16(fixtureDir() + "/" + f.stem() + ".pcm");
        EXPECT_EQ(r.sampleRate, f.sampleRate) << f.file;
        EXPECT_EQ(r.channels, f.channels) << f.file;
        EXPECT_EQ(r.bufferBytes, 25 * (f.layer == 1 ? 384 : 1152) * 2 * f.channels) << f.file;
        EXPECT_EQ(r.pcm.size(), f.values) << f.file;
        const auto cmp = comparePcm(r.pcm, reference);
        std::printf("%-36s %8.2f %9d %8zu\n", f.stem().c_str(), cmp.psnr, cmp.maxAbsDiff, r.pcm.size());
        EXPECT_GE(cmp.psnr, psnrFloor(f.stem())) << f.file;
    }
}

Layer12Fixture fixtureNamed(const std::string &stem) {
    for (const Layer12Fixture &f : loadList())
        if (f.stem() == stem) return f;
    return {};
}

TEST(Layer12Fixtures, SameOutputWhateverThePieceSize) {
    for (const char *stem : {"l2_mpeg1_44k_joint_twolame", "l2_mpeg1_44k_mono_free112_twolame"}) {
        const Layer12Fixture f = fixtureNamed(stem);
        const auto bytes = bytesOf(f);
        const DecodeResult whole = decodeStream(bytes);
        ASSERT_EQ(whole.pcm.size(), f.values) << stem;
        for (int32_t piece : {1, 7, 626, 4096}) {
            EXPECT_EQ(decodeStream(bytes, piece).pcm, whole.pcm) << stem << " in pieces of " << piece;
        }
        EXPECT_EQ(decodeStream(bytes, 0, 1).pcm, whole.pcm) << stem << " one frame a call";
    }
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An ID3v2.3 tag of `size` bytes after its header, all padding.
std::vector<uint8_t> id3v2(uint32_t size) {
    std::vector<uint8_t> tag(10 + size, 0);
    const uint8_t head[10] = {'I', 'D', '3', 3, 0, 0, static_cast<uint8_t>((size >> 21) & 0x7F),
                              static_cast<uint8_t>((size >> 14) & 0x7F), static_cast<uint8_t>((size >> 7) & 0x7F),
                              static_cast<uint8_t>(size & 0x7F)};
    std::copy(head, head + 10, tag.begin());
    return tag;
}

std::vector<uint8_t> id3v1() {
    std::vector<uint8_t> tag(128, ' ');
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    return tag;
}

// An APE tag footer (version 2000, no items): 32 bytes.
std::vector<uint8_t> apeTag() {
    std::vector<uint8_t> tag(32, 0);
    const uint8_t head[16] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0, 32, 0, 0, 0};
    std::copy(head, head + 16, tag.begin());
    return tag;
}

// Junk that holds false sync patterns (0xFF 0xF? pairs) of every layer.
std::vector<uint8_t> junk(size_t bytes) {
    std::vector<uint8_t> j(bytes);
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        j[i] = static_cast<uint8_t>(i % 97 == 0 ? 0xFF : x >> 24);
    }
    return j;
}

TEST(Layer12Fixtures, TagsAndJunkAroundTheStream) {
    const Layer12Fixture f = fixtureNamed("l2_mpeg1_44k_stereo_crc_twolame");
    const auto bytes = bytesOf(f);
    const auto clean = decodeStream(bytes).pcm;
    ASSERT_EQ(clean.size(), f.values);
    const std::pair<const char *, std::vector<uint8_t>> cases[] = {
        {"ID3v2 in front", concat(id3v2(3000), bytes)},
        {"junk in front", concat(junk(5000), bytes)},
        {"ID3v1 behind", concat(bytes, id3v1())},
        {"APE and ID3v1 behind", concat(concat(bytes, apeTag()), id3v1())},
        {"ID3v2 in front, ID3v1 behind", concat(concat(id3v2(100), bytes), id3v1())},
    };
    for (const auto &[name, input] : cases) EXPECT_EQ(decodeStream(input).pcm, clean) << name;
}

// Layer II has no bit reservoir: a damaged frame spoils itself and, through
// the filterbank, at most the first 512 samples of the next one.
TEST(Layer12Fixtures, DamageStaysLocal) {
    const Layer12Fixture f = fixtureNamed("l2_mpeg1_44k_joint_twolame");
    const auto bytes = bytesOf(f);
    const auto clean = decodeStream(bytes).pcm;
    const size_t frameValues = 1152 * 2;
    for (const size_t at : {size_t{9}, size_t{626 * 5 + 40}, size_t{626 * 20 + 300}}) {
        auto damaged = bytes;
        for (size_t i = at; i < at + 16; ++i) damaged[i] = static_cast<uint8_t>(damaged[i] ^ 0xA5);
        const auto pcm = decodeStream(damaged).pcm;
        ASSERT_EQ(pcm.size(), clean.size()) << at;
        const size_t frame = at / 626;  // the frames are 626 or 627 bytes
        size_t firstDiff = pcm.size(), lastDiff = 0;
        for (size_t i = 0; i < pcm.size(); ++i) {
            if (pcm[i] == clean[i]) continue;
            firstDiff = std::min(firstDiff, i);
            lastDiff = i;
        }
        ASSERT_LT(firstDiff, pcm.size()) << "the damage at " << at << " changes nothing";
        EXPECT_GE(firstDiff, frame * frameValues) << at;
        EXPECT_LT(lastDiff, (frame + 1) * frameValues + 1024) << at;
    }
}

// A Layer II stream joined to a Layer III stream of another rate: both decode
// whole, the second as alone once the filterbank has taken in its own samples.
TEST(Layer12Fixtures, JoinedToLayer3) {
    const Layer12Fixture f = fixtureNamed("l2_mpeg1_44k_stereo_crc_twolame");
    const auto layer2 = bytesOf(f);
    const auto layer3 = loadBytes(fixtureDir() + "/mpeg2_22k_joint_cbr64.mp3");
    const auto a = decodeStream(layer2).pcm, b = decodeStream(layer3).pcm;
    for (const bool layer2First : {true, false}) {
        const DecodeResult joined = decodeStream(layer2First ? concat(layer2, layer3) : concat(layer3, layer2));
        const auto &first = layer2First ? a : b;
        const auto &second = layer2First ? b : a;
        EXPECT_EQ(joined.sampleRate, layer2First ? 44100 : 22050);
        ASSERT_EQ(joined.pcm.size(), first.size() + second.size()) << layer2First;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), joined.pcm.begin())) << layer2First;
        const size_t settled = 1024;  // 512 samples per channel of filterbank memory
        EXPECT_TRUE(std::equal(second.begin() + settled, second.end(), joined.pcm.begin() + static_cast<long>(first.size() + settled)))
            << layer2First;
    }
}

// Layer I in free format, made from an ISO stream with 4-byte padding slots
// (l1-fl2, 44.1 kHz) by clearing every header's bitrate_index: the frame
// length is learnt, padding and all, and the output stays the same.
TEST(Layer12Fixtures, FreeFormatLayer1) {
    const std::string path = std::string(MPFIX_VECTORS_DIR) + "/l1-fl2.bit";
    const auto bytes = loadBytes(path);
    if (bytes.empty()) GTEST_SKIP() << "no conformance vectors at " << MPFIX_VECTORS_DIR;
    auto free = bytes;
    size_t frames = 0, padded = 0;
    for (size_t at = 0; at + 4 <= free.size(); ++frames) {
        ASSERT_EQ(free[at], 0xFF) << at;
        const int pad = (free[at + 2] >> 1) & 1;
        padded += static_cast<size_t>(pad);
        free[at + 2] = static_cast<uint8_t>(free[at + 2] & 0x0F);  // bitrate_index 0
        at += 4 * (12 * 384000 / 44100 + static_cast<size_t>(pad));
    }
    ASSERT_GT(padded, 0u);
    const auto clean = decodeStream(bytes).pcm;
    EXPECT_EQ(clean.size(), frames * 384 * 2);
    EXPECT_EQ(decodeStream(free).pcm, clean);
}

}  // namespace
