// MPG_MemCopy16 and MPG_MemZero16 as a host calls them: through the shared
// library (its exported entry, the PLT), against the C library's memcpy and
// memset called the same way, at 64 elements (an 8x8 block, the common call),
// 8192 and 1 M. Rounds interleave the entries; medians and ratios from this
// one run (the machine may be shared: compare ratios, not times).
// Run: build/release/bench/host_copy_bench [rounds]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mpfix.h"
#include "timing.h"

namespace {

// The C library's functions as a host calls them (through the PLT, with a
// size the compiler does not know, so that the call is not inlined).
[[gnu::noinline]] void libcCopy(void *d, const void *s, size_t n) { std::memcpy(d, s, n); }
[[gnu::noinline]] void libcSet(void *d, size_t n) { std::memset(d, 0, n); }

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    static std::vector<int16_t> from(1 << 20, 7), to(1 << 20);
    struct Entry {
        std::string name;
        double bytes;
        std::function<void()> run;
        std::vector<double> samples;
    };
    std::vector<Entry> entries;
    for (const int32_t n : {64, 8192, 1 << 20}) {
        const int repeat = n < 8192 ? 256 : (n < (1 << 20) ? 4 : 1);  // short calls in bursts
        const double bytes = 2.0 * n * repeat;
        volatile size_t unknown = static_cast<size_t>(2 * n);
        const size_t size = unknown;
        char label[4][32];
        const char *names[4] = {"MPG_MemCopy16", "memcpy", "MPG_MemZero16", "memset"};
        for (int k = 0; k < 4; ++k) std::snprintf(label[k], sizeof label[k], "%s %d", names[k], n);
        entries.push_back({label[0], bytes, [n, repeat] {
                               for (int i = 0; i < repeat; ++i) MPG_MemCopy16(from.data(), to.data(), n);
                           }, {}});
        entries.push_back({label[1], bytes, [size, repeat] {
                               for (int i = 0; i < repeat; ++i) libcCopy(to.data(), from.data(), size);
                           }, {}});
        entries.push_back({label[2], bytes, [n, repeat] {
                               for (int i = 0; i < repeat; ++i) MPG_MemZero16(to.data(), n);
                           }, {}});
        entries.push_back({label[3], bytes, [size, repeat] {
                               for (int i = 0; i < repeat; ++i) libcSet(to.data(), size);
                           }, {}});
    }
    for (int r = 0; r < rounds; ++r)
        for (Entry &e : entries) e.samples.push_back(mpfix_bench::nsPerUnit(e.run, e.bytes));
    std::printf("| call | mpfix ns/byte | C library ns/byte | ratio |\n|---|---|---|---|\n");
    for (size_t i = 0; i < entries.size(); i += 2) {
        const double ours = mpfix_bench::median(entries[i].samples), theirs = mpfix_bench::median(entries[i + 1].samples);
        std::printf("| %s | %.4f | %.4f | %.2f |\n", entries[i].name.c_str(), ours, theirs, ours / theirs);
    }
    std::printf("\n(medians of %d interleaved rounds; both called as a host calls them, through the PLT)\n",
                rounds);
    return 0;
}
