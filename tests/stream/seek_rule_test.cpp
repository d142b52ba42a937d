// The seek rule, checked with the core alone: a Layer III frame decodes as
// from the start when decoding begins far enough back that the two granules
// before it and the frame itself have the main data their main_data_begin
// reaches back to. Starting there gives exactly the whole decode from that
// frame on, for every frame of every Layer III test stream; starting one frame
// later breaks it for some frames, and so does any fixed number of frames
// back that is smaller than the deepest reservoir: the distance is the
// frames' own, not a constant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stream/mpeg_header.cpp"
#include "support/memory_source.h"
#include "support/pcm_compare.h"

namespace {

using mpfix::stream::FrameHeader;

struct Frame {
    size_t offset;
    int mainDataBegin, mainDataBytes, granules;
};

std::vector<Frame> framesOf(const std::vector<uint8_t> &bytes) {
    std::vector<Frame> frames;
    int freeBytes = 0;
    for (size_t at = 0; at + 4 <= bytes.size();) {
        FrameHeader h;
        if (!mpfix::stream::parseHeader(bytes.data() + at, h, true)) break;
        if (h.freeFormat) {
            for (size_t q = at + 24; freeBytes == 0 && q + 4 <= bytes.size(); ++q) {
                FrameHeader next;
                if (mpfix::stream::parseHeader(bytes.data() + q, next, true) && next.freeFormat &&
                    mpfix::stream::sameStream(h, next)) {
                    freeBytes = static_cast<int>(q - at) - h.padding;
                }
            }
            mpfix::stream::setFreeSize(h, freeBytes);
        }
        Frame f{at, 0, 0, h.version == mpfix::stream::MpegVersion::Mpeg1 ? 2 : 1};
        mpfix::stream::mainData(bytes.data() + at, h, f.mainDataBegin, f.mainDataBytes);
        frames.push_back(f);
        at += static_cast<size_t>(h.frameBytes);
    }
    return frames;
}

// The earliest frame whose main data frame j's main_data_begin reaches.
size_t reach(const std::vector<Frame> &frames, size_t j) {
    int bytes = 0;
    size_t k = j;
    while (bytes < frames[j].mainDataBegin && k > 0) bytes += frames[--k].mainDataBytes;
    return k;
}

// Where the rule starts decoding for frame t.
size_t ruleStart(const std::vector<Frame> &frames, size_t t) {
    const size_t before = static_cast<size_t>(2 / frames[t].granules);  // the two granules before t
    size_t start = t >= before ? t - before : 0;
    for (size_t j = start; j <= t; ++j) start = std::min(start, reach(frames, j));
    return start;
}

// Whether decoding from frame `start` gives the whole decode's samples from frame t on.
bool exactFrom(const std::vector<uint8_t> &bytes, const std::vector<Frame> &frames, size_t start, size_t t,
               const std::vector<int16_t> &whole) {
    const auto from =
        std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(frames[start].offset), bytes.end());
    const auto pcm = mpfix::test::decodeStream(from).pcm;
    const size_t tail = whole.size() / frames.size() * (frames.size() - t);
    return pcm.size() >= tail && std::equal(pcm.end() - static_cast<std::ptrdiff_t>(tail), pcm.end(),
                                            whole.end() - static_cast<std::ptrdiff_t>(tail));
}

TEST(SeekRule, MainDataBeginDecidesHowFarBack) {
    size_t tight = 0, deepest = 0;
    bool constantsFail[16] = {};
    for (const auto &f : mpfix::test::loadFixtureList()) {
        const auto bytes = mpfix::test::loadBytes(mpfix::test::fixtureDir() + "/" + f.file);
        const auto frames = framesOf(bytes);
        ASSERT_EQ(frames.size(), static_cast<size_t>(f.frames)) << f.file;
        const auto whole = mpfix::test::decodeStream(bytes).pcm;
        for (size_t t = 1; t < frames.size(); ++t) {
            const size_t start = ruleStart(frames, t);
            deepest = std::max(deepest, t - start);
            EXPECT_TRUE(exactFrom(bytes, frames, start, t, whole)) << f.file << " frame " << t << " from " << start;
            if (start < t && !exactFrom(bytes, frames, start + 1, t, whole)) ++tight;
            for (size_t back = 1; back < 16 && back < t; ++back) {
                if (!constantsFail[back] && !exactFrom(bytes, frames, t - back, t, whole)) constantsFail[back] = true;
            }
        }
    }
    EXPECT_GT(tight, 0u) << "one frame less than the rule is not enough for some frames";
    EXPECT_GE(deepest, 10u) << "the deep reservoir at 8 kbit/s";
    for (size_t back = 1; back < deepest; ++back) {
        EXPECT_TRUE(constantsFail[back]) << "a fixed " << back << " frames back fails somewhere";
    }
}

}  // namespace
