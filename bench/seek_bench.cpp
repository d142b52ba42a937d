// What a seek costs against decoding a whole file, through the stream layer
// from a file as a player would use it: open, seek into the middle, read one
// frame's worth; and a second seek on the same handle, its index kept.
// Rounds interleave the three measurements; the table gives medians.
// Usage: seek_bench FILE [ROUNDS]   (scripts/bench_seek.sh makes the file)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mpfix_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

MPS_Stream *open(const char *path) {
    MPS_Stream *s = nullptr;
    const int32_t r = MPS_OpenFile(&s, path, 0);
    if (r != MPS_OK) {
        std::fprintf(stderr, "seek_bench: %s: %s\n", path, MPS_ResultName(r));
        std::exit(1);
    }
    return s;
}

int64_t readSamples(MPS_Stream *s, int64_t count, std::vector<int16_t> &pcm) {
    int64_t total = 0;
    while (total < count) {
        int32_t got = 0;
        const auto want = static_cast<int32_t>(std::min<int64_t>(4608, count - total));
        const int32_t r = MPS_Read(s, pcm.data(), want, &got);
        total += got;
        if (r != MPS_OK && r != MPS_FORMAT_CHANGED) break;
    }
    return total;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: seek_bench FILE [ROUNDS]\n");
        return 2;
    }
    const char *path = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    std::vector<int16_t> pcm(2 * 4608);
    MPS_Stream *probe = open(path);
    MPS_Info info{};
    MPS_GetInfo(probe, &info);
    MPS_Close(probe);
    if (info.samples <= 0) {
        std::fprintf(stderr, "seek_bench: %s: no length without a scan\n", path);
        return 1;
    }
    const int64_t middle = info.samples / 2;
    std::vector<double> whole, seek, again;
    for (int round = 0; round < rounds; ++round) {
        auto t = Clock::now();
        MPS_Stream *s = open(path);
        const int64_t decoded = readSamples(s, INT64_MAX, pcm);
        MPS_Close(s);
        whole.push_back(seconds(t));
        if (decoded != info.samples) {
            std::fprintf(stderr, "seek_bench: read %lld of %lld samples\n", static_cast<long long>(decoded),
                         static_cast<long long>(info.samples));
            return 1;
        }

        t = Clock::now();
        s = open(path);
        if (MPS_Seek(s, middle) != MPS_OK || readSamples(s, 1152, pcm) != 1152) return 1;
        seek.push_back(seconds(t));

        // The index now reaches the middle: a seek a little before it.
        t = Clock::now();
        if (MPS_Seek(s, middle - 44100 * (round + 1)) != MPS_OK || readSamples(s, 1152, pcm) != 1152) return 1;
        again.push_back(seconds(t));
        MPS_Close(s);
    }
    const double w = median(whole), f = median(seek), a = median(again);
    const double audio = static_cast<double>(info.samples) / info.sampleRate;
    const char *name = std::strrchr(path, '/') != nullptr ? std::strrchr(path, '/') + 1 : path;
    std::printf("| %s, %.0f s, %d kbit/s %s | median of %d rounds | / whole decode |\n", name, audio, info.bitrate,
                info.tag == MPS_TAG_XING ? "VBR (Xing)" : "", rounds);
    std::printf("|---|---|---|\n");
    std::printf("| decode the whole file | %.1f ms | 100 %% |\n", 1e3 * w);
    std::printf("| open, seek to the middle, read 1152 samples | %.2f ms | %.2f %% |\n", 1e3 * f, 100 * f / w);
    std::printf("| then a seek before it on the same handle, read 1152 | %.3f ms | %.3f %% |\n", 1e3 * a, 100 * a / w);
    return 0;
}
