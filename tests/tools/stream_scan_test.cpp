// The tool's header scan and information-frame reader on their own: frame
// counts equal the independent frame walker's (tests/data/fixtures.txt) however
// the stream is cut into pieces, junk and a cut-off end are handled, and the
// LAME tag gives the delay and padding recorded in tests/data/gapless.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/pcm_compare.h"
#include "tools/stream_scan.cpp"

namespace {

using mpfix::test::fixtureDir;
using mpfix::test::loadBytes;
using mpfix::tool::FrameHeader;
using mpfix::tool::FrameScanner;
using mpfix::tool::InfoFrame;
using mpfix::tool::MpegVersion;

// Feeds the stream in pieces of `piece` bytes, the last one shorter (1000 bytes in pieces of 417
// go in as 417, 417 and 166), then calls finish once so the counts and the truncation state are
// final. A piece of zero never advances `at` and loops forever on a non-empty stream; an empty
// stream reaches finish without any feed.
FrameScanner scan(const std::vector<uint8_t> &bytes, size_t piece) {
    FrameScanner scanner;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        scanner.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    scanner.finish();
    return scanner;
}

TEST(StreamScan, HeadersGiveTheFrameSizes) {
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
        {{0xFF, 0xFF, 0x90, 0x64}, MpegVersion::Mpeg1, 44100, 2, 288, 312, 384, 0, 1},   // Layer I: 4-byte slots
        {{0xFF, 0xFF, 0x92, 0x64}, MpegVersion::Mpeg1, 44100, 2, 288, 316, 384, 0, 1},
    };
    for (const Case &c : cases) {
        FrameHeader h;
        // The streamed bytes name the failing row by its second and third header bytes.
        ASSERT_TRUE(mpfix::tool::parseHeader(c.header, h)) << int{c.header[1]} << " " << int{c.header[2]};
        EXPECT_TRUE(h.version == c.version);
        EXPECT_EQ(h.sampleRate, c.rate);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.bitrateKbps, c.kbps);
        EXPECT_EQ(h.frameBytes, c.bytes);
        EXPECT_EQ(h.samples, c.samples);
        EXPECT_EQ(h.sideInfoBytes, c.sideInfo);
        EXPECT_EQ(h.layer, c.layer);
        // The CRC flag is the inverse of the lowest bit of the second byte: 0xFA gives a CRC word,
        // 0xFB none.
        EXPECT_EQ(h.crc, (c.header[1] & 1) == 0);
    }
    // Each row must only make parseHeader return false; nothing in h is checked afterwards.
    const uint8_t rejected[][4] = {
        {0xFF, 0xFB, 0x00, 0x64},  // free format: no size to follow
        {0xFF, 0xFB, 0xF0, 0x64},  // bitrate index 15
        {0xFF, 0xFB, 0x9C, 0x64},  // reserved sample rate
        {0xFF, 0xE5, 0x90, 0x64},  // Layer II with the MPEG-2.5 sync
        {0xFF, 0xF9, 0x90, 0x64},  // reserved layer
        {0xFF, 0xEB, 0x90, 0x64},  // reserved version
        {0xFE, 0xFB, 0x90, 0x64},  // no sync
    };
    for (const auto &header : rejected) {
        FrameHeader h;
        EXPECT_FALSE(mpfix::tool::parseHeader(header, h)) << int{header[1]} << " " << int{header[2]};
    }
}

// Every listed fixture is scanned whole and then in pieces of 1, 3, 417 and 4096 bytes. Pieces of
// 1 and 3 split headers across feed calls, 417 is one such frame's size, and 4096 hands over
// several frames at once. The pieces must give the whole scan's counts.
TEST(StreamScan, CountsTheWalkersFramesInAnyPieces) {
    const auto fixtures = mpfix::test::loadFixtureList();
    ASSERT_FALSE(fixtures.empty());
    for (const auto &f : fixtures) {
        const auto bytes = loadBytes(fixtureDir() + "/" + f.file);
        ASSERT_FALSE(bytes.empty()) << f.file;
        const FrameScanner whole = scan(bytes, bytes.size());
        EXPECT_EQ(whole.frames(), f.frames) << f.file;
        // Equal to the file size only because these fixtures hold nothing but frames, with no tags
        // or junk.
        EXPECT_EQ(whole.frameBytes(), bytes.size()) << f.file << ": the frames fill the file";
        EXPECT_EQ(whole.first().sampleRate, f.sampleRate) << f.file;
        EXPECT_EQ(whole.first().channels, f.channels) << f.file;
        EXPECT_FALSE(whole.truncated()) << f.file;
        for (const size_t piece : {size_t{1}, size_t{3}, size_t{417}, size_t{4096}}) {
            const FrameScanner pieces = scan(bytes, piece);
            EXPECT_EQ(pieces.frames(), whole.frames()) << f.file << " in pieces of " << piece;
            EXPECT_EQ(pieces.frameBytes(), whole.frameBytes()) << f.file << " in pieces of " << piece;
            EXPECT_EQ(pieces.minKbps(), whole.minKbps()) << f.file;
            EXPECT_EQ(pieces.maxKbps(), whole.maxKbps()) << f.file;
        }
    }
}

TEST(StreamScan, JunkAndACutOffEnd) {
    const auto bytes = loadBytes(fixtureDir() + "/mpeg1_44k_joint_cbr128.mp3");  // 34 frames
    ASSERT_FALSE(bytes.empty());
    // Frames are numbered from 0: the loop adds the sizes of frames 0 to 9, read straight from the
    // headers, which needs the fixture to begin with a frame.
    size_t frame10 = 0;  // where frame 10 starts
    for (int i = 0; i < 10; ++i) {
        FrameHeader h;
        ASSERT_TRUE(mpfix::tool::parseHeader(bytes.data() + frame10, h));
        frame10 += static_cast<size_t>(h.frameBytes);
    }

    // Junk with a false sync pattern in front and between two frames: every real frame counts.
    std::vector<uint8_t> junk(300, 0x55);
    // The 0x55 filler can never begin a sync, so the only candidate inside each junk block is the
    // header planted at offset 100.
    junk[100] = 0xFF, junk[101] = 0xFB, junk[102] = 0x50, junk[103] = 0x64;
    const auto split = bytes.begin() + static_cast<std::ptrdiff_t>(frame10);
    // Layout: 300 junk bytes, frames 0 to 9, another 300 junk bytes, then the remaining frames;
    // the vector is sized exactly for the four copies.
    std::vector<uint8_t> mixed(2 * junk.size() + bytes.size());
    auto at = std::copy(junk.begin(), junk.end(), mixed.begin());
    at = std::copy(bytes.begin(), split, at);
    at = std::copy(junk.begin(), junk.end(), at);
    std::copy(split, bytes.end(), at);
    for (const size_t piece : {size_t{1}, mixed.size()}) {
        const FrameScanner s = scan(mixed, piece);
        EXPECT_EQ(s.frames(), 34) << piece;
        EXPECT_EQ(s.frameBytes(), bytes.size()) << piece;
        // The first frame is the one at offset 300, right after the leading junk; the planted
        // header at 100 is not taken.
        EXPECT_EQ(s.firstOffset(), junk.size()) << piece;
        EXPECT_EQ(s.minKbps(), 128) << "the false header's 64 kbit/s is not taken";
    }

    // Dropping 100 bytes cuts into the last of the 34 frames, so 33 are counted and the shortfall
    // is reported: a 418-byte last frame would leave 318 bytes had against 418 needed.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 100);
    const FrameScanner s = scan(cut, 1000);
    EXPECT_EQ(s.frames(), 33);
    ASSERT_TRUE(s.truncated());
    EXPECT_EQ(s.truncatedHave() + 100, static_cast<uint64_t>(s.truncatedNeed()));
}

TEST(StreamScan, OneFrameAndATag) {
    // A file of one frame (a click) and its tag: the tag confirms the frame.
    const auto bytes = loadBytes(fixtureDir() + "/mpeg1_44k_joint_cbr128.mp3");
    FrameHeader h;
    ASSERT_TRUE(mpfix::tool::parseHeader(bytes.data(), h));
    const std::vector<uint8_t> one(bytes.begin(), bytes.begin() + h.frameBytes);
    // Builds `size` bytes of spaces with the magic copied over the start, without a terminating
    // zero.
    auto tag = [](const char *magic, size_t size) {
        std::vector<uint8_t> t(size, 0x20);
        std::copy(magic, magic + std::char_traits<char>::length(magic), t.begin());
        return t;
    };
    std::vector<uint8_t> id3v2 = tag("ID3", 300);
    // Bytes 6 to 9 are a syncsafe size of seven bits each: 2 x 128 + 34 = 290 body bytes, which
    // with the 10-byte header fill the 300-byte vector.
    id3v2[3] = 4, id3v2[4] = 0, id3v2[5] = 0, id3v2[6] = 0, id3v2[7] = 0, id3v2[8] = 2, id3v2[9] = 34;  // 290 bytes
    struct Case {
        const char *name;
        std::vector<uint8_t> tail;
        long frames;
    };
    // A tag confirms the frame only where it fits. An ID3v1 tag must be exactly the last 128
    // bytes, so 129 bytes starting with "TAG" leave the frame unconfirmed, and text that is no tag
    // confirms nothing.
    const Case cases[] = {{"ID3v1", tag("TAG", 128), 1},
                          {"APE", tag("APETAGEX", 200), 1},
                          {"ID3v2", id3v2, 1},
                          {"TAG with bytes behind it", tag("TAG", 129), 0},
                          {"text", tag("HELLO", 128), 0}};
    for (const Case &c : cases) {
        std::vector<uint8_t> file = one;
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        // Pieces of 1 and 100 split the tag across feed calls.
        for (const size_t piece : {size_t{1}, size_t{100}, file.size()}) {
            EXPECT_EQ(scan(file, piece).frames(), c.frames) << c.name << ", pieces of " << piece;
        }
        // Starting at 99 shows that findFirstFrame writes the offset; on success the frame is at
        // 0.
        size_t offset = 99;
        FrameHeader first;
        EXPECT_EQ(mpfix::tool::findFirstFrame(file.data(), file.size(), true, offset, first), c.frames == 1) << c.name;
        if (c.frames == 1) {
            EXPECT_EQ(offset, 0u) << c.name;
        }
    }
}

TEST(StreamScan, LameTagGivesDelayAndPadding) {
    struct Case {
        const char *file;
        bool vbr;
        uint32_t frames, bytes;
        int delay, padding;
    };
    const Case cases[] = {
        {"gapless_mpeg1_44k_stereo_vbr.mp3", true, 50, 8798, 576, 1295},
        {"gapless_mpeg2_22k_mono_cbr64.mp3", false, 37, 7940, 576, 668},
    };
    for (const Case &c : cases) {
        auto bytes = loadBytes(fixtureDir() + "/" + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        size_t offset = 1;
        FrameHeader h;
        ASSERT_TRUE(mpfix::tool::findFirstFrame(bytes.data(), bytes.size(), true, offset, h)) << c.file;
        EXPECT_EQ(offset, 0u);
        const auto size = static_cast<size_t>(h.frameBytes);
        InfoFrame info;
        ASSERT_TRUE(mpfix::tool::parseInfoFrame(bytes.data(), size, h, info)) << c.file;
        EXPECT_EQ(info.vbr, c.vbr);
        EXPECT_TRUE(info.hasFrames && info.hasBytes);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.bytes, c.bytes);
        // The byte count in the information frame covers the whole file, that frame included.
        EXPECT_EQ(info.bytes, bytes.size());
        ASSERT_TRUE(info.hasLameTag);
        EXPECT_EQ(info.encoder, "LAME3.100");
        EXPECT_EQ(info.delay, c.delay);
        EXPECT_EQ(info.padding, c.padding);
        // The scan sees the information frame as one more frame.
        EXPECT_EQ(scan(bytes, 4096).frames(), static_cast<long>(c.frames) + 1) << c.file;

        // An unknown encoder name fails the tag's CRC: no delay or padding is taken from it.
        const size_t name = std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)).find("LAME");
        ASSERT_NE(name, std::string::npos);
        bytes[name] = 'X';
        InfoFrame damaged;
        ASSERT_TRUE(mpfix::tool::parseInfoFrame(bytes.data(), size, h, damaged));
        EXPECT_FALSE(damaged.hasLameTag) << c.file;
        EXPECT_EQ(damaged.frames, c.frames) << "the Xing fields stay";

        // An ordinary audio frame is no information frame.
        const size_t second = size;
        FrameHeader next;
        ASSERT_TRUE(mpfix::tool::parseHeader(bytes.data() + second, next));
        InfoFrame none;
        EXPECT_FALSE(mpfix::tool::parseInfoFrame(bytes.data() + second, static_cast<size_t>(next.frameBytes), next, none));
    }
}

}  // namespace
