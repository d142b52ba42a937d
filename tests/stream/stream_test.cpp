// The stream layer through its C interface: reading equals what the core
// decodes, lengths equal what reading gives, every seek lands on exactly the
// samples that reading from the start gives there (from a file, from memory
// and, forward, from a pipe), formats change where the frames do, and errors
// have names.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mpfix_stream.h"
#include "support/memory_source.h"
#include "support/pcm_compare.h"
#include "support/random.h"

namespace {

namespace fs = std::filesystem;
using mpfix::test::decodeStream;
using mpfix::test::fixtureDir;
using mpfix::test::loadBytes;

// The LAME fixtures' information frames (tests/data/gapless.txt).
constexpr size_t kXingFrameBytes = 417;  // gapless_mpeg1_44k_stereo_vbr: 44.1 kHz, 128 kbit/s

struct Handle {
    MPS_Stream *s = nullptr;
    ~Handle() { MPS_Close(s); }
};

// Reads to the end; `formats` receives the sample count at each format change.
std::vector<int16_t> readAll(MPS_Stream *s, int32_t chunk = 1000, std::vector<size_t> *changes = nullptr) {
    std::vector<int16_t> pcm;
    std::vector<int16_t> buffer(static_cast<size_t>(chunk) * 2);
    for (int calls = 0; calls < 100000; ++calls) {
        MPS_Info info{};
        EXPECT_EQ(MPS_GetInfo(s, &info), MPS_OK);
        int32_t got = 0;
        const int32_t r = MPS_Read(s, buffer.data(), chunk, &got);
        EXPECT_GE(r, 0) << MPS_ResultName(r);
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + got * info.channels);
        if (r == MPS_FORMAT_CHANGED && changes != nullptr) changes->push_back(pcm.size());
        if (r == MPS_END || r < 0) break;
        if (r == MPS_OK) {
            EXPECT_EQ(got, chunk);
        }
    }
    return pcm;
}

std::vector<int16_t> readSome(MPS_Stream *s, int32_t samples, int32_t channels, int32_t &result) {
    std::vector<int16_t> pcm(static_cast<size_t>(samples) * static_cast<size_t>(channels));
    int32_t got = 0;
    result = MPS_Read(s, pcm.data(), samples, &got);
    pcm.resize(static_cast<size_t>(got) * static_cast<size_t>(channels));
    return pcm;
}

// Bytes handed out in pieces of at most `piece`: a pipe through kPipeCallbacks
// (no seek), a seekable source without a size through kSeekingCallbacks.
struct PipeSource {
    const std::vector<uint8_t> *bytes;
    size_t position = 0;
    int32_t piece = 0;

    static int32_t read(void *user, uint8_t *destination, int32_t maxBytes) {
        auto *p = static_cast<PipeSource *>(user);
        size_t n = std::min(static_cast<size_t>(maxBytes), p->bytes->size() - p->position);
        if (p->piece > 0) n = std::min(n, static_cast<size_t>(p->piece));
        std::copy_n(p->bytes->begin() + static_cast<std::ptrdiff_t>(p->position), n, destination);
        p->position += n;
        return static_cast<int32_t>(n);
    }
    static int32_t seek(void *user, int64_t offset) {
        auto *p = static_cast<PipeSource *>(user);
        if (offset < 0 || static_cast<uint64_t>(offset) > p->bytes->size()) return 1;
        p->position = static_cast<size_t>(offset);
        return 0;
    }
};

constexpr MPS_Callbacks kPipeCallbacks = {PipeSource::read, nullptr, nullptr};
constexpr MPS_Callbacks kSeekingCallbacks = {PipeSource::read, PipeSource::seek, nullptr};

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("mpfix_stream_test_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> fixture(const std::string &name) {
    auto bytes = loadBytes(fixtureDir() + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Every stream of tests/data, and streams made from them.
struct Stream {
    std::string name;
    std::vector<uint8_t> bytes;
    bool hasInfoFrame = false;  // the first frame is a Xing/Info frame
};

std::vector<Stream> allStreams() {
    std::vector<Stream> streams;
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(fixtureDir())) {
        const auto ext = entry.path().extension();
        if (ext == ".mp3" || ext == ".mp2") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
        const std::string name = file.filename().string();
        streams.push_back({name, loadBytes(file.string()), name.rfind("gapless_", 0) == 0});
    }
    // A VBR file whose Xing frame was cut off.
    const auto vbr = fixture("gapless_mpeg1_44k_stereo_vbr.mp3");
    streams.push_back({"xing frame cut off", std::vector<uint8_t>(vbr.begin() + kXingFrameBytes, vbr.end()), false});
    // Tags around a stream: ID3v2 in front (sync patterns inside), ID3v1 at the end.
    std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0};  // 128-byte body
    for (int i = 0; i < 128; ++i) tagged.push_back(i % 2 ? 0xFB : 0xFF);
    tagged = concat(tagged, fixture("mpeg1_48k_stereo_vbr.mp3"));
    std::vector<uint8_t> id3v1(128, ' ');
    id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G';
    streams.push_back({"tagged", concat(tagged, id3v1), false});
    // An ID3v2 tag longer than a search step whose body holds frames of another stream: skipped whole.
    const auto inner = fixture("mpeg2_22k_joint_cbr64.mp3");
    const size_t body = 70000;
    std::vector<uint8_t> big = {'I',
                                'D',
                                '3',
                                3,
                                0,
                                0,
                                static_cast<uint8_t>(body >> 21 & 0x7F),
                                static_cast<uint8_t>(body >> 14 & 0x7F),
                                static_cast<uint8_t>(body >> 7 & 0x7F),
                                static_cast<uint8_t>(body & 0x7F)};
    while (big.size() < 10 + body) {
        const size_t n = std::min(inner.size(), 10 + body - big.size());
        big.insert(big.end(), inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(n));
    }
    streams.push_back({"large ID3v2 with frames inside", concat(big, fixture("mpeg25_12k_joint_vbr.mp3")), false});
    // A CBR stream with an APE tag (header, one item, footer) and ID3v1 at its end.
    std::vector<uint8_t> item = {10, 0, 0, 0, 0, 0, 0, 0, 'T', 'i', 't', 'l', 'e', 0};
    item.resize(item.size() + 10, 'x');
    auto apeBlock = [&](uint8_t flags) {
        std::vector<uint8_t> b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0};
        const auto size = static_cast<uint8_t>(item.size() + 32);
        const std::vector<uint8_t> rest = {size, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, flags, 0, 0, 0, 0, 0, 0, 0, 0};
        return concat(b, rest);
    };
    const auto ape = concat(concat(apeBlock(0xA0), item), apeBlock(0x80));
    streams.push_back(
        {"cbr with APE and ID3v1", concat(concat(fixture("mpeg1_44k_joint_cbr128.mp3"), ape), id3v1), false});
    return streams;
}

// Reading from the start gives what the core decodes from the first audio
// frame on; without a LAME tag nothing is trimmed.
TEST_F(StreamTest, ReadingEqualsTheCoresDecode) {
    for (const Stream &st : allStreams()) {
        Handle h;
        ASSERT_EQ(MPS_OpenMemory(&h.s, st.bytes.data(), st.bytes.size(), MPS_EVERY_SAMPLE), MPS_OK) << st.name;
        MPS_Info info{};
        MPS_GetInfo(h.s, &info);
        const auto got = readAll(h.s);
        std::vector<uint8_t> audio = st.bytes;
        if (st.hasInfoFrame) {
            // The information frame is left out: the core is given the frames after it.
            EXPECT_NE(info.tag, MPS_TAG_NONE) << st.name;
            const size_t infoBytes = st.name.find("mpeg2") != std::string::npos ? 208 : kXingFrameBytes;
            const size_t skip = infoBytes + static_cast<size_t>(info.audioStart);
            audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(skip));
        }
        EXPECT_EQ(got, decodeStream(audio).pcm) << st.name;
    }
}

// The length of every stream, from the information frame or the size at
// open, and from a scan, equals what reading gives; gapless reading is the
// every-sample reading less the delay and padding.
TEST_F(StreamTest, LengthEqualsWhatReadingGives) {
    for (const Stream &st : allStreams()) {
        for (const uint32_t options : {0u, unsigned{MPS_EVERY_SAMPLE}}) {
            Handle h;
            ASSERT_EQ(MPS_OpenMemory(&h.s, st.bytes.data(), st.bytes.size(), options), MPS_OK) << st.name;
            MPS_Info atOpen{};
            ASSERT_EQ(MPS_GetInfo(h.s, &atOpen), MPS_OK);
            const auto all = readAll(h.s);
            const auto length = static_cast<int64_t>(all.size() / static_cast<size_t>(atOpen.channels));
            if (atOpen.lengthSource == MPS_LENGTH_TAG || atOpen.lengthSource == MPS_LENGTH_CBR) {
                EXPECT_EQ(atOpen.samples, length) << st.name << " options " << options;
            }
            if (st.name.find("cbr") != std::string::npos && !st.hasInfoFrame) {
                EXPECT_EQ(atOpen.lengthSource, MPS_LENGTH_CBR) << st.name;
            }
            ASSERT_EQ(MPS_Scan(h.s), MPS_OK);
            MPS_Info scanned{};
            ASSERT_EQ(MPS_GetInfo(h.s, &scanned), MPS_OK);
            EXPECT_EQ(scanned.lengthSource, MPS_LENGTH_SCAN);
            EXPECT_EQ(scanned.samples, length) << st.name << " options " << options;
            if (st.hasInfoFrame) {
                EXPECT_EQ(atOpen.lengthSource, MPS_LENGTH_TAG) << st.name;
                EXPECT_TRUE(atOpen.hasLameTag);
            }
        }
    }
    // The LAME files (tests/data/gapless.txt): the source's length, the delay and padding trimmed.
    struct Case {
        const char *file;
        int64_t frames, samplesPerFrame, delay, padding, source;
    };
    for (const Case &c : {Case{"gapless_mpeg1_44k_stereo_vbr.mp3", 50, 1152, 576, 1295, 55729},
                          Case{"gapless_mpeg2_22k_mono_cbr64.mp3", 37, 576, 576, 668, 20068}}) {
        const auto bytes = fixture(c.file);
        Handle gapless, every;
        ASSERT_EQ(MPS_OpenMemory(&gapless.s, bytes.data(), bytes.size(), 0), MPS_OK);
        ASSERT_EQ(MPS_OpenMemory(&every.s, bytes.data(), bytes.size(), MPS_EVERY_SAMPLE), MPS_OK);
        MPS_Info info{};
        MPS_GetInfo(gapless.s, &info);
        EXPECT_EQ(info.samples, c.source) << c.file;
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.encoderDelay, c.delay);
        EXPECT_EQ(info.encoderPadding, c.padding);
        EXPECT_STREQ(info.encoder, "LAME3.100");
        const auto trimmed = readAll(gapless.s), all = readAll(every.s);
        const auto ch = static_cast<size_t>(info.channels);
        ASSERT_EQ(all.size(), static_cast<size_t>(c.frames * c.samplesPerFrame) * ch);
        ASSERT_EQ(trimmed.size(), static_cast<size_t>(c.source) * ch);
        EXPECT_TRUE(std::equal(trimmed.begin(), trimmed.end(),
                               all.begin() + static_cast<std::ptrdiff_t>((c.delay + 529) * static_cast<int64_t>(ch))));
    }
}

// seek(N) then read(M) gives samples N..N+M of reading from the start, for
// positions at random, the first and last samples, the end, and (reading
// every sample) the encoder delay; the index a seek builds is kept, so seeks
// go back and forth on one handle.
TEST_F(StreamTest, SeeksAreExact) {
    mpfix::test::SplitMix64 random{2323};
    for (const Stream &st : allStreams()) {
        const std::string path = write("stream.bin", st.bytes);
        for (const uint32_t options : {0u, unsigned{MPS_EVERY_SAMPLE}}) {
            Handle whole;
            ASSERT_EQ(MPS_OpenMemory(&whole.s, st.bytes.data(), st.bytes.size(), options), MPS_OK);
            MPS_Info info{};
            MPS_GetInfo(whole.s, &info);
            const auto ch = static_cast<size_t>(info.channels);
            const auto all = readAll(whole.s);
            const auto length = static_cast<int32_t>(all.size() / ch);
            ASSERT_GT(length, 0) << st.name;
            std::vector<int32_t> positions = {0, 1, length - 1, length, length / 2};
            for (int i = 0; i < 24; ++i) positions.push_back(random.range(0, length));
            for (int32_t p = 1; p < std::min(length, 1200); p += 97) positions.push_back(p);  // in the delay
            // A file, memory, and host callbacks that seek but tell no size and
            // deliver short pieces.
            for (int source = 0; source < 3; ++source) {
                PipeSource pieces{&st.bytes, 0, random.range(1, 700)};
                Handle h;
                const int32_t opened = source == 0   ? MPS_OpenFile(&h.s, path.c_str(), options)
                                       : source == 1 ? MPS_OpenMemory(&h.s, st.bytes.data(), st.bytes.size(), options)
                                                     : MPS_OpenCallbacks(&h.s, &kSeekingCallbacks, &pieces, options);
                ASSERT_EQ(opened, MPS_OK);
                for (const int32_t n : positions) {
                    ASSERT_EQ(MPS_Seek(h.s, n), MPS_OK) << st.name << " at " << n;
                    EXPECT_EQ(MPS_Tell(h.s), n);
                    const int32_t m = random.range(1, 3000);
                    int32_t r = 0;
                    const auto got = readSome(h.s, m, info.channels, r);
                    const size_t from = static_cast<size_t>(n) * ch;
                    const size_t to = std::min(all.size(), from + static_cast<size_t>(m) * ch);
                    EXPECT_EQ(r, to == all.size() && got.size() < static_cast<size_t>(m) * ch ? MPS_END : MPS_OK);
                    ASSERT_EQ(got.size(), to - from) << st.name << " at " << n;
                    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + static_cast<std::ptrdiff_t>(from)))
                        << st.name << " options " << options << " source " << source << ": seek to " << n << ", " << m
                        << " samples";
                }
                EXPECT_EQ(MPS_Seek(h.s, int64_t{length} + 1), MPS_ERR_PAST_END) << st.name;
            }
        }
    }
}

// A source that cannot seek: forward seeks decode and drop, backward seeks
// are refused and leave the position; a FIFO opened by path is such a source.
TEST_F(StreamTest, PipesSeekForward) {
    mpfix::test::SplitMix64 random{77};
    for (const Stream &st : allStreams()) {
        Handle whole;
        ASSERT_EQ(MPS_OpenMemory(&whole.s, st.bytes.data(), st.bytes.size(), 0), MPS_OK);
        MPS_Info info{};
        MPS_GetInfo(whole.s, &info);
        const auto ch = static_cast<size_t>(info.channels);
        const auto all = readAll(whole.s);
        const auto length = static_cast<int32_t>(all.size() / ch);

        PipeSource pipe{&st.bytes, 0, random.range(1, 5000)};
        Handle h;
        ASSERT_EQ(MPS_OpenCallbacks(&h.s, &kPipeCallbacks, &pipe, 0), MPS_OK) << st.name;
        MPS_Info pipeInfo{};
        MPS_GetInfo(h.s, &pipeInfo);
        EXPECT_EQ(pipeInfo.seekable, 0);
        std::vector<int32_t> positions;
        for (int i = 0; i < 6; ++i) positions.push_back(random.range(0, length));
        std::sort(positions.begin(), positions.end());
        int64_t at = 0;
        for (const int32_t n : positions) {
            if (n < at) continue;
            ASSERT_EQ(MPS_Seek(h.s, n), MPS_OK) << st.name << " at " << n;
            const int32_t m = random.range(1, 2000);
            int32_t r = 0;
            const auto got = readSome(h.s, m, info.channels, r);
            const size_t from = static_cast<size_t>(n) * ch;
            const size_t to = std::min(all.size(), from + static_cast<size_t>(m) * ch);
            ASSERT_EQ(got.size(), to - from) << st.name << " at " << n;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + static_cast<std::ptrdiff_t>(from)))
                << st.name << ": seek to " << n << " through a pipe";
            at = MPS_Tell(h.s);
            if (at > 0) {
                EXPECT_EQ(MPS_Seek(h.s, at - 1), MPS_ERR_CANNOT_SEEK);
                EXPECT_EQ(MPS_Tell(h.s), at);
            }
        }
    }

#if !defined(_WIN32)
    // A FIFO by path, written by a shell in the background (no threads: they
    // do not run under qemu-arm here).
    const auto bytes = fixture("mpeg2_24k_mono_vbr.mp3");
    const auto all = decodeStream(bytes).pcm;
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string writer = "cat '" + fixtureDir() + "/mpeg2_24k_mono_vbr.mp3' >'" + fifo + "' &";
    ASSERT_EQ(std::system(writer.c_str()), 0);
    Handle h;
    ASSERT_EQ(MPS_OpenFile(&h.s, fifo.c_str(), MPS_EVERY_SAMPLE), MPS_OK);
    MPS_Info info{};
    MPS_GetInfo(h.s, &info);
    EXPECT_EQ(info.seekable, 0);
    EXPECT_EQ(info.streamBytes, -1);
    ASSERT_EQ(MPS_Seek(h.s, 5000), MPS_OK);
    int32_t r = 0;
    const auto got = readSome(h.s, 3000, 1, r);
    EXPECT_EQ(got, std::vector<int16_t>(all.begin() + 5000, all.begin() + 8000));
    EXPECT_EQ(MPS_Seek(h.s, 100), MPS_ERR_CANNOT_SEEK);
    readAll(h.s);
#endif
}

// Two streams of different rates joined, and two of one rate but different
// channel counts: reading stops before the first frame of the second with
// MPS_FORMAT_CHANGED, MPS_GetInfo then describes it, and reading goes on
// with what decoding it alone gives; seeks into it say so too.
TEST_F(StreamTest, FormatChangesStopReading) {
    struct Case {
        const char *first, *second;
        int32_t rate, channels;  // of the second
    };
    for (const Case &c : {Case{"mpeg1_44k_joint_cbr128.mp3", "mpeg2_22k_joint_cbr64.mp3", 22050, 2},
                          Case{"mpeg2_16k_stereo_crc.mp3", "l2_mpeg2_16k_mono_twolame.mp2", 16000, 1},
                          Case{"gapless_mpeg2_22k_mono_cbr64.mp3", "gapless_mpeg1_44k_stereo_vbr.mp3", 44100, 2}}) {
        const auto a = fixture(c.first), b = fixture(c.second);
        const auto joined = concat(a, b);
        Handle ha, hb, h;
        ASSERT_EQ(MPS_OpenMemory(&ha.s, a.data(), a.size(), 0), MPS_OK);
        ASSERT_EQ(MPS_OpenMemory(&hb.s, b.data(), b.size(), 0), MPS_OK);
        const auto pcmA = readAll(ha.s), pcmB = readAll(hb.s);
        MPS_Info infoA{};
        MPS_GetInfo(ha.s, &infoA);

        ASSERT_EQ(MPS_OpenMemory(&h.s, joined.data(), joined.size(), 0), MPS_OK);
        std::vector<int16_t> got;
        std::vector<int16_t> buffer(2 * 700);
        int32_t r = MPS_OK, n = 0;
        while (r == MPS_OK) {
            r = MPS_Read(h.s, buffer.data(), 700, &n);
            got.insert(got.end(), buffer.begin(), buffer.begin() + n * infoA.channels);
        }
        ASSERT_EQ(r, MPS_FORMAT_CHANGED) << c.first;
        EXPECT_EQ(got, pcmA) << c.first;
        MPS_Info info{};
        ASSERT_EQ(MPS_GetInfo(h.s, &info), MPS_OK);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.formats, 2);
        const int64_t lengthA = static_cast<int64_t>(pcmA.size()) / infoA.channels;
        EXPECT_EQ(MPS_Tell(h.s), lengthA);
        EXPECT_EQ(readAll(h.s), pcmB) << c.second;

        // Seeks across the change: into the second, back into the first.
        ASSERT_EQ(MPS_Seek(h.s, lengthA + 1000), MPS_OK) << "the format reported last is the second's";
        int32_t rr = 0;
        EXPECT_EQ(readSome(h.s, 500, c.channels, rr),
                  std::vector<int16_t>(pcmB.begin() + 1000 * c.channels, pcmB.begin() + 1500 * c.channels));
        ASSERT_EQ(MPS_Seek(h.s, lengthA - 300), MPS_FORMAT_CHANGED);
        ASSERT_EQ(MPS_GetInfo(h.s, &info), MPS_OK);
        EXPECT_EQ(info.sampleRate, infoA.sampleRate);
        const auto tail = readSome(h.s, 1000, infoA.channels, rr);
        EXPECT_EQ(rr, MPS_FORMAT_CHANGED);
        EXPECT_EQ(tail, std::vector<int16_t>(pcmA.end() - 300 * infoA.channels, pcmA.end()));
        ASSERT_EQ(MPS_Scan(h.s), MPS_OK);
        MPS_GetInfo(h.s, &info);
        EXPECT_EQ(info.samples, lengthA + static_cast<int64_t>(pcmB.size()) / c.channels);
    }
}

// Many formats in a row (more than the index first has room for): each
// reads as its frames alone decode, and seeks land in each.
TEST_F(StreamTest, ManyFormatChanges) {
    const auto a = fixture("mpeg1_32k_mono_crc.mp3"), b = fixture("mpeg2_16k_stereo_crc.mp3");
    const std::vector<uint8_t> pieces[2] = {std::vector<uint8_t>(a.begin(), a.begin() + 3 * 288),   // 3 frames
                                            std::vector<uint8_t>(b.begin(), b.begin() + 3 * 144)};  // 3 frames
    const std::vector<int16_t> alone[2] = {decodeStream(pieces[0]).pcm, decodeStream(pieces[1]).pcm};
    constexpr int kFormats = 70;
    std::vector<uint8_t> joined;
    for (int i = 0; i < kFormats; ++i) joined = concat(joined, pieces[i % 2]);
    Handle h;
    ASSERT_EQ(MPS_OpenMemory(&h.s, joined.data(), joined.size(), 0), MPS_OK);
    std::vector<int16_t> buffer(2 * 10000);
    int64_t position = 0;
    std::vector<int64_t> starts;
    for (int i = 0; i < kFormats; ++i) {
        MPS_Info info{};
        ASSERT_EQ(MPS_GetInfo(h.s, &info), MPS_OK);
        ASSERT_EQ(info.channels, i % 2 == 0 ? 1 : 2) << i;
        starts.push_back(position);
        int32_t got = 0;
        const int32_t r = MPS_Read(h.s, buffer.data(), 10000, &got);
        ASSERT_EQ(r, i + 1 < kFormats ? MPS_FORMAT_CHANGED : MPS_END) << i;
        EXPECT_EQ(std::vector<int16_t>(buffer.begin(), buffer.begin() + got * info.channels), alone[i % 2]) << i;
        position += got;
        EXPECT_EQ(MPS_Tell(h.s), position);
    }
    for (int i = kFormats - 1; i >= 0; i -= 7) {
        const int32_t r = MPS_Seek(h.s, starts[static_cast<size_t>(i)] + 100);
        ASSERT_GE(r, 0) << i;
        MPS_Info info{};
        MPS_GetInfo(h.s, &info);
        int32_t got = 0;
        MPS_Read(h.s, buffer.data(), 50, &got);
        const auto &expected = alone[i % 2];
        EXPECT_EQ(std::vector<int16_t>(buffer.begin(), buffer.begin() + got * info.channels),
                  std::vector<int16_t>(expected.begin() + 100 * info.channels, expected.begin() + 150 * info.channels))
            << i;
    }
    ASSERT_EQ(MPS_Scan(h.s), MPS_OK);
    MPS_Info info{};
    MPS_GetInfo(h.s, &info);
    EXPECT_EQ(info.formats, kFormats);
    EXPECT_EQ(info.samples, position);
}

// The frame counts of the independent walker (tests/data/fixtures.txt)
// however the input is cut into pieces; junk with false sync patterns in
// front and between frames; a last frame cut short; a file of one frame
// that only a tag (or the end) confirms.
TEST_F(StreamTest, ScanCountsConfirmedFrames) {
    const auto fixtures = mpfix::test::loadFixtureList();
    ASSERT_FALSE(fixtures.empty());
    auto scanned = [](const std::vector<uint8_t> &bytes, int32_t piece, MPS_Info &info) {
        PipeSource pipe{&bytes, 0, piece};
        Handle h;
        const int32_t r = MPS_OpenCallbacks(&h.s, &kPipeCallbacks, &pipe, MPS_SCAN);
        if (r == MPS_OK) MPS_GetInfo(h.s, &info);
        return r;
    };
    for (const auto &f : fixtures) {
        const auto bytes = fixture(f.file);
        for (const int32_t piece : {1, 3, 417, 0}) {
            MPS_Info info{};
            ASSERT_EQ(scanned(bytes, piece, info), MPS_OK) << f.file;
            EXPECT_EQ(info.frames, f.frames) << f.file << " in pieces of " << piece;
            EXPECT_EQ(info.sampleRate, f.sampleRate);
            EXPECT_EQ(info.channels, f.channels);
            EXPECT_EQ(info.truncatedNeed, 0);
            EXPECT_EQ(info.audioStart, 0);
        }
    }

    const auto bytes = fixture("mpeg1_44k_joint_cbr128.mp3");  // 34 frames of 128 kbit/s
    std::vector<uint8_t> junk(300, 0x55);
    junk[100] = 0xFF, junk[101] = 0xFB, junk[102] = 0x50, junk[103] = 0x64;  // a 64 kbit/s header
    const size_t frame10 = 10 * 417 + 4;                                     // padded frames: the walker's offsets
    std::vector<uint8_t> mixed = concat(junk, std::vector<uint8_t>(bytes.begin(), bytes.begin() + frame10));
    mixed = concat(concat(mixed, junk), std::vector<uint8_t>(bytes.begin() + frame10, bytes.end()));
    for (const int32_t piece : {1, 0}) {
        MPS_Info info{};
        ASSERT_EQ(scanned(mixed, piece, info), MPS_OK);
        EXPECT_EQ(info.frames, 34) << piece;
        EXPECT_EQ(info.audioStart, 300);
        EXPECT_EQ(info.minBitrate, 128) << "the false header's 64 kbit/s is not taken";
    }
    MPS_Info cut{};
    ASSERT_EQ(scanned(std::vector<uint8_t>(bytes.begin(), bytes.end() - 100), 1000, cut), MPS_OK);
    EXPECT_EQ(cut.frames, 33);
    EXPECT_GT(cut.truncatedNeed, 0);
    EXPECT_EQ(cut.truncatedHave + 100, cut.truncatedNeed);

    // One frame and a tag: the tag confirms the frame.
    const std::vector<uint8_t> one(bytes.begin(), bytes.begin() + 417);
    auto tag = [](const char *magic, size_t size) {
        std::vector<uint8_t> t(size, 0x20);
        std::copy(magic, magic + std::char_traits<char>::length(magic), t.begin());
        return t;
    };
    std::vector<uint8_t> id3v2 = tag("ID3", 300);
    id3v2[3] = 4, id3v2[4] = 0, id3v2[5] = 0, id3v2[6] = 0, id3v2[7] = 0, id3v2[8] = 2, id3v2[9] = 34;  // 290 bytes
    struct Case {
        const char *name;
        std::vector<uint8_t> tail;
        int64_t frames;
    };
    for (const Case &c : {Case{"ID3v1", tag("TAG", 128), 1}, Case{"APE", tag("APETAGEX", 200), 1},
                          Case{"ID3v2", id3v2, 1}, Case{"nothing", {}, 1},
                          Case{"TAG with bytes behind it", tag("TAG", 129), 0}, Case{"text", tag("HELLO", 128), 0}}) {
        for (const int32_t piece : {1, 100, 0}) {
            MPS_Info info{};
            const int32_t r = scanned(concat(one, c.tail), piece, info);
            if (c.frames == 0) {
                EXPECT_EQ(r, MPS_ERR_NO_AUDIO) << c.name;
            } else {
                ASSERT_EQ(r, MPS_OK) << c.name;
                EXPECT_EQ(info.frames, 1) << c.name << ", pieces of " << piece;
            }
        }
    }
}

TEST_F(StreamTest, ResultsAndArguments) {
    const std::pair<int32_t, const char *> names[] = {
        {MPS_OK, "MPS_OK"},
        {MPS_END, "MPS_END"},
        {MPS_FORMAT_CHANGED, "MPS_FORMAT_CHANGED"},
        {MPS_ERR_ARGUMENT, "MPS_ERR_ARGUMENT"},
        {MPS_ERR_OPEN, "MPS_ERR_OPEN"},
        {MPS_ERR_READ, "MPS_ERR_READ"},
        {MPS_ERR_NO_AUDIO, "MPS_ERR_NO_AUDIO"},
        {MPS_ERR_MEMORY, "MPS_ERR_MEMORY"},
        {MPS_ERR_CANNOT_SEEK, "MPS_ERR_CANNOT_SEEK"},
        {MPS_ERR_PAST_END, "MPS_ERR_PAST_END"},
        {MPS_ERR_SEEK, "MPS_ERR_SEEK"},
    };
    for (const auto &[code, name] : names) EXPECT_STREQ(MPS_ResultName(code), name);
    EXPECT_STREQ(MPS_ResultName(12345), "unknown result");

    MPS_Stream *s = reinterpret_cast<MPS_Stream *>(&s);
    EXPECT_EQ(MPS_OpenFile(&s, (dir_ / "missing.mp3").string().c_str(), 0), MPS_ERR_OPEN);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(MPS_OpenFile(nullptr, "x", 0), MPS_ERR_ARGUMENT);
    EXPECT_EQ(MPS_OpenMemory(&s, nullptr, 10, 0), MPS_ERR_ARGUMENT);
    const std::vector<uint8_t> text(5000, 'a');
    EXPECT_EQ(MPS_OpenMemory(&s, text.data(), text.size(), 0), MPS_ERR_NO_AUDIO);
    EXPECT_EQ(MPS_OpenMemory(&s, text.data(), 0, 0), MPS_ERR_NO_AUDIO);
    const MPS_Callbacks noRead = {nullptr, nullptr, nullptr};
    EXPECT_EQ(MPS_OpenCallbacks(&s, &noRead, nullptr, 0), MPS_ERR_ARGUMENT);
    const MPS_Callbacks failing = {[](void *, uint8_t *, int32_t) -> int32_t { return -1; }, nullptr, nullptr};
    EXPECT_EQ(MPS_OpenCallbacks(&s, &failing, nullptr, 0), MPS_ERR_READ);
    MPS_Close(nullptr);

    const auto bytes = fixture("mpeg1_32k_mono_crc.mp3");
    Handle h;
    ASSERT_EQ(MPS_OpenMemory(&h.s, bytes.data(), bytes.size(), 0), MPS_OK);
    int32_t got = 7;
    int16_t pcm[4];
    EXPECT_EQ(MPS_Read(h.s, nullptr, 4, &got), MPS_ERR_ARGUMENT);
    EXPECT_EQ(MPS_Read(h.s, pcm, -1, &got), MPS_ERR_ARGUMENT);
    EXPECT_EQ(MPS_Read(h.s, pcm, 0, &got), MPS_OK);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(MPS_Seek(h.s, -1), MPS_ERR_ARGUMENT);
    EXPECT_EQ(MPS_GetInfo(h.s, nullptr), MPS_ERR_ARGUMENT);
    EXPECT_EQ(MPS_Tell(nullptr), -1);

    // A pipe scanned to its end cannot be read any more.
    PipeSource pipe{&bytes, 0, 0};
    Handle p;
    ASSERT_EQ(MPS_OpenCallbacks(&p.s, &kPipeCallbacks, &pipe, 0), MPS_OK);
    ASSERT_EQ(MPS_Scan(p.s), MPS_OK);
    EXPECT_EQ(MPS_Read(p.s, pcm, 1, &got), MPS_ERR_CANNOT_SEEK);
}

}  // namespace
