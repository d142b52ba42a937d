// examples/stream.c, the stream layer's example that README.md shows,
// compiled as C++ (the C build is its own test) and run in-process: the slice
// it writes is the slice of the whole gapless read, as little-endian bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pcm_compare.h"

// Renames the example's main so it can be called in-process, then runs it on three fixtures. It
// checks that its printed line starts with the stream's rate and channel count, and that its
// output file holds the same samples as one whole read of that stream, cut to the requested slice.
// Every case writes to the same temporary path, which is removed after the loop.
#define main exampleStreamMain
#include "examples/stream.c"
#undef main

namespace {

namespace fs = std::filesystem;

TEST(ExampleStream, WritesTheSliceOfTheWholeRead) {
    const std::string out =
        (fs::temp_directory_path() /
         ("mpfix_example_stream_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
            .string();
    struct Case {
        const char *file;
        long long start, count;
    };
    for (const Case &c :
         {Case{"gapless_mpeg1_44k_stereo_vbr.mp3", 12345, 20000}, Case{"mpeg2_24k_mono_vbr.mp3", 0, 700},
          Case{"l2_mpeg1_44k_joint_twolame.mp2", 44000, 100000}}) {
        const std::string input = mpfix::test::fixtureDir() + "/" + c.file;
        MPS_Stream *s = nullptr;
        ASSERT_EQ(MPS_OpenFile(&s, input.c_str(), MPS_SCAN), MPS_OK);
        MPS_Info info{};
        MPS_GetInfo(s, &info);
        // The buffer holds every interleaved sample of the whole stream, so the single read below
        // asks for info.samples at once.
        std::vector<int16_t> all(static_cast<size_t>(info.samples * info.channels));
        int32_t got = 0;
        ASSERT_EQ(MPS_Read(s, all.data(), static_cast<int32_t>(info.samples), &got), MPS_OK);
        MPS_Close(s);
        // Sample positions become interleaved element indices: stereo start 12345 gives element
        // 24690.
        const auto from = static_cast<size_t>(c.start * info.channels);
        // Clamped to the buffer's end, so a slice that runs past the end of a stream compares only
        // what exists.
        const size_t to = std::min(all.size(), static_cast<size_t>((c.start + c.count) * info.channels));

        std::vector<std::string> args = {"stream", input, std::to_string(c.start), std::to_string(c.count), out};
        std::vector<char *> argv;
        // argv points into the strings of args, which must stay alive through the call below.
        for (auto &a : args) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        EXPECT_EQ(exampleStreamMain(5, argv.data()), 0) << c.file;
        const std::string printed = testing::internal::GetCapturedStdout();
        // rfind at position 0 only matches a prefix, so this checks how the printed line begins.
        EXPECT_EQ(
            printed.rfind(std::to_string(info.sampleRate) + " Hz, " + std::to_string(info.channels) + " channels, ", 0),
            0u)
            << printed;
        EXPECT_EQ(mpfix::test::pcmFromBytes(mpfix::test::loadBytes(out)),
                  std::vector<int16_t>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                       all.begin() + static_cast<std::ptrdiff_t>(to)))
            << c.file;
    }
    fs::remove(out);
}

}  // namespace
