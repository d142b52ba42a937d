// The stream layer's header and information-frame readers on their own:
// frame sizes of every layer and version (ISO/IEC 11172-3 2.4.2.3, ISO/IEC
// 13818-3), main_data_begin as the frame walker reads it, and the LAME tag's
// delay and padding as tests/data/gapless.txt records them.
#include "stream/mpeg_header.cpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/pcm_compare.h"

namespace {

using mpfix::stream::FrameHeader;
using mpfix::stream::InfoFrame;
using mpfix::stream::MpegVersion;
using mpfix::test::fixtureDir;
using mpfix::test::loadBytes;

TEST(MpegHeader, HeadersGiveTheFrameSizes) {
    struct Case {
        uint8_t header[4];
        MpegVersion version;
        int rate, channels, kbps, bytes, samples, sideInfo;
        int layer = 3;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, MpegVersion::Mpeg1, 44100, 2, 128, 417, 1152, 32},
        {{0xFF, 0xFB, 0x92, 0x64}, MpegVersion::Mpeg1, 44100, 2, 128, 418, 1152, 32},  // padded
        {{0xFF, 0xFA, 0x58, 0xC4}, MpegVersion::Mpeg1, 32000, 1, 64, 288, 1152, 17},   // CRC word
        {{0xFF, 0xF3, 0x14, 0xC4}, MpegVersion::Mpeg2, 24000, 1, 8, 24, 576, 9},
        {{0xFF, 0xE3, 0x80, 0x00}, MpegVersion::Mpeg25, 11025, 2, 64, 417, 576, 17},  // 72 x 64000 / 11025
        {{0xFF, 0xE3, 0x88, 0x00}, MpegVersion::Mpeg25, 8000, 2, 64, 576, 576, 17},
        {{0xFF, 0xFD, 0x90, 0x64}, MpegVersion::Mpeg1, 44100, 2, 160, 522, 1152, 0, 2},  // Layer II
        {{0xFF, 0xF5, 0x80, 0xC4}, MpegVersion::Mpeg2, 22050, 1, 64, 417, 1152, 0, 2},
        {{0xFF, 0xFF, 0x90, 0x64}, MpegVersion::Mpeg1, 44100, 2, 288, 312, 384, 0, 1},  // Layer I: 4-byte slots
        {{0xFF, 0xFF, 0x92, 0x64}, MpegVersion::Mpeg1, 44100, 2, 288, 316, 384, 0, 1},
    };
    for (const Case &c : cases) {
        FrameHeader h;
        ASSERT_TRUE(mpfix::stream::parseHeader(c.header, h, false)) << int{c.header[1]} << " " << int{c.header[2]};
        EXPECT_TRUE(h.version == c.version);
        EXPECT_EQ(h.sampleRate, c.rate);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.bitrateKbps, c.kbps);
        EXPECT_EQ(h.frameBytes, c.bytes);
        EXPECT_EQ(h.samples, c.samples);
        EXPECT_EQ(h.sideInfoBytes, c.sideInfo);
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.crc, (c.header[1] & 1) == 0);
    }
    const uint8_t rejected[][4] = {
        {0xFF, 0xFB, 0xF0, 0x64},  // bitrate index 15
        {0xFF, 0xFB, 0x9C, 0x64},  // reserved sample rate
        {0xFF, 0xE5, 0x90, 0x64},  // Layer II with the MPEG-2.5 sync
        {0xFF, 0xF9, 0x90, 0x64},  // reserved layer
        {0xFF, 0xEB, 0x90, 0x64},  // reserved version
        {0xFE, 0xFB, 0x90, 0x64},  // no sync
    };
    for (const auto &header : rejected) {
        FrameHeader h;
        EXPECT_FALSE(mpfix::stream::parseHeader(header, h, true)) << int{header[1]} << " " << int{header[2]};
    }
    // Free format passes only when asked for, its size learnt later.
    const uint8_t free[4] = {0xFF, 0xFB, 0x02, 0x64};
    FrameHeader h;
    EXPECT_FALSE(mpfix::stream::parseHeader(free, h, false));
    ASSERT_TRUE(mpfix::stream::parseHeader(free, h, true));
    EXPECT_TRUE(h.freeFormat);
    mpfix::stream::setFreeSize(h, 653);
    EXPECT_EQ(h.frameBytes, 654);  // padded
    EXPECT_EQ(h.bitrateKbps, 200);
}

// main_data_begin of the walker's listing (python3 tests/data/mp3_walk.py
// tests/data/mpeg2_24k_mono_vbr.mp3): 0, 221, 238, 247 for frames 0..3.
TEST(MpegHeader, MainDataBeginAndLength) {
    const auto bytes = loadBytes(fixtureDir() + "/mpeg2_24k_mono_vbr.mp3");
    ASSERT_FALSE(bytes.empty());
    const int expected[4] = {0, 221, 238, 247};
    size_t at = 0;
    for (const int begin : expected) {
        FrameHeader h;
        ASSERT_TRUE(mpfix::stream::parseHeader(bytes.data() + at, h, false));
        int mainBegin = -1, mainBytes = -1;
        mpfix::stream::mainData(bytes.data() + at, h, mainBegin, mainBytes);
        EXPECT_EQ(mainBegin, begin);
        EXPECT_EQ(mainBytes, h.frameBytes - 4 - 9);  // header, 9 bytes of side information
        at += static_cast<size_t>(h.frameBytes);
    }
}

TEST(MpegHeader, LameTagGivesDelayAndPadding) {
    struct Case {
        const char *file;
        int kind;
        uint32_t frames, bytes;
        int delay, padding;
    };
    const Case cases[] = {
        {"gapless_mpeg1_44k_stereo_vbr.mp3", MPS_TAG_XING, 50, 8798, 576, 1295},
        {"gapless_mpeg2_22k_mono_cbr64.mp3", MPS_TAG_INFO, 37, 7940, 576, 668},
    };
    for (const Case &c : cases) {
        auto bytes = loadBytes(fixtureDir() + "/" + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        FrameHeader h;
        ASSERT_TRUE(mpfix::stream::parseHeader(bytes.data(), h, false)) << c.file;
        const auto size = static_cast<size_t>(h.frameBytes);
        InfoFrame info;
        ASSERT_TRUE(mpfix::stream::parseInfoFrame(bytes.data(), size, h, info)) << c.file;
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_TRUE(info.hasFrames && info.hasBytes);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.bytes, c.bytes);
        EXPECT_EQ(info.bytes, bytes.size());
        ASSERT_TRUE(info.hasLameTag);
        EXPECT_STREQ(info.encoder, "LAME3.100");
        EXPECT_EQ(info.delay, c.delay);
        EXPECT_EQ(info.padding, c.padding);

        // An unknown encoder name fails the tag's CRC: no delay or padding is taken from it.
        const size_t name = std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)).find("LAME");
        ASSERT_NE(name, std::string::npos);
        bytes[name] = 'X';
        InfoFrame damaged;
        ASSERT_TRUE(mpfix::stream::parseInfoFrame(bytes.data(), size, h, damaged));
        EXPECT_FALSE(damaged.hasLameTag) << c.file;
        EXPECT_EQ(damaged.frames, c.frames) << "the Xing fields stay";

        // An ordinary audio frame is no information frame.
        FrameHeader next;
        ASSERT_TRUE(mpfix::stream::parseHeader(bytes.data() + size, next, false));
        InfoFrame none;
        EXPECT_FALSE(
            mpfix::stream::parseInfoFrame(bytes.data() + size, static_cast<size_t>(next.frameBytes), next, none));
    }
    // A VBRI frame: 32 bytes after the header, its byte and frame counts.
    std::vector<uint8_t> vbri(417, 0);
    const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
    std::copy(header, header + 4, vbri.begin());
    const uint8_t fields[18] = {'V', 'B', 'R', 'I', 0, 1, 0x04, 0x60, 0, 75, 0, 1, 0x86, 0xA0, 0, 0, 0x01, 0x2C};
    std::copy(fields, fields + 18, vbri.begin() + 36);
    FrameHeader h;
    ASSERT_TRUE(mpfix::stream::parseHeader(vbri.data(), h, false));
    InfoFrame info;
    ASSERT_TRUE(mpfix::stream::parseInfoFrame(vbri.data(), vbri.size(), h, info));
    EXPECT_EQ(info.kind, MPS_TAG_VBRI);
    EXPECT_EQ(info.bytes, 100000u);
    EXPECT_EQ(info.frames, 300u);
}

}  // namespace
