// Every variant of every kernel this processor runs, timed on the typical
// workload of the check harness (tests/support/kernel_cases.h): ns per call
// and the ratio to the reference. Each call works on a fresh copy of the
// workload's inputs; the copies alone are timed alongside and taken off.
// Rounds interleave the entries; the table shows medians from this one run
// (the machine may be shared: compare ratios, not times).
// Run: build/release/bench/kernels_bench [rounds [kernel]]   (default 7 rounds, every kernel)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/kernel_cases.h"
#include "timing.h"

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string only = argc > 2 ? argv[2] : "";
    constexpr long kCalls = 64;  // calls per timed batch

    struct Entry {
        const mpfix::test::KernelCheck *kernel;
        size_t variant;  // variantCount(): the copies alone
        std::vector<double> samples;
    };
    std::vector<Entry> entries;
    for (const auto &k : mpfix::test::kernelChecks()) {
        if (!only.empty() && only != k->name()) continue;
        for (size_t v = 0; v <= k->variantCount(); ++v) entries.push_back({k.get(), v, {}});
    }
    for (int r = 0; r < rounds; ++r)
        for (Entry &e : entries)
            e.samples.push_back(mpfix_bench::nsPerUnit([&e] { e.kernel->run(e.variant, kCalls); }, kCalls, 0.005));

    std::printf("| kernel | variant | ns per call | / ref |\n|---|---|---|---|\n");
    for (size_t i = 0; i < entries.size();) {
        const auto *kernel = entries[i].kernel;
        const size_t n = kernel->variantCount();
        const double copies = mpfix_bench::median(entries[i + n].samples);
        const double ref = mpfix_bench::median(entries[i].samples) - copies;
        for (size_t v = 0; v < n; ++v) {
            const double t = mpfix_bench::median(entries[i + v].samples) - copies;
            std::printf("| %s | %s | %.1f | %.2f |\n", kernel->name(), kernel->variantName(v).c_str(), t, t / ref);
        }
        i += n + 1;
    }
    std::printf("\n(medians of %d interleaved rounds; the copy of each call's inputs is measured apart and taken off)\n",
                rounds);
    return 0;
}
