// A fixed workload for counting the instructions each kernel variant executes
// (run under qemu-arm by scripts/bench_kernels.sh): CALLS calls of one
// variant on the typical workload of the check harness, each on a fresh copy
// of the inputs. The variant "none" makes the same copies without calling
// anything, so the difference of two counts is the kernel's own work.
// Usage: kernel_count --list                 kernels and variants, one pair a line
//        kernel_count KERNEL VARIANT CALLS   (VARIANT may be "none")
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/kernel_cases.h"

int main(int argc, char **argv) {
    const auto &kernels = mpfix::test::kernelChecks();
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto &k : kernels)
            for (size_t v = 0; v < k->variantCount(); ++v) std::printf("%s %s\n", k->name(), k->variantName(v).c_str());
        return 0;
    }
    if (argc != 4) return 2;
    const std::string name = argv[1], variant = argv[2];
    const long calls = std::atol(argv[3]);
    for (const auto &k : kernels) {
        if (name != k->name()) continue;
        for (size_t v = 0; v <= k->variantCount(); ++v) {
            if (v < k->variantCount() ? variant == k->variantName(v) : variant == "none") {
                k->run(v, calls);
                return 0;
            }
        }
    }
    std::fprintf(stderr, "no kernel %s with variant %s\n", name.c_str(), variant.c_str());
    return 2;
}
