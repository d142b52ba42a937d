// Every variant of a kernel that this processor runs, found the way a
// smaller processor would see the tables: the masks add the flags this
// processor runs (its own and the portable ones) one by one in table order,
// none first (the references), and each kernel pointer a mask brings in for
// the first time is a variant, named after the flag that brought it ("ref"
// for none). One of the masks is this processor's own flags word.
#ifndef MPFIX_TESTS_SUPPORT_KERNEL_VARIANTS_H
#define MPFIX_TESTS_SUPPORT_KERNEL_VARIANTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "audio/kernels.h"
#include "cpu/cpu.h"
#include "video/kernels.h"

namespace mpfix::test {

// A flags word and the name of the flag it added last.
struct Mask {
    uint32_t flags;
    const char *name;
};

// None, then the flags this processor runs added one at a time, in table order.
inline std::vector<Mask> maskChain() {
    std::vector<Mask> masks = {{0, "ref"}};
    const uint32_t machine = MPG_CpuFlags() | MPG_CPU_PORTABLE;
    uint32_t flags = 0;
    for (const MPG_CpuFlagName &f : MPG_CPU_FLAG_NAMES) {
        if ((machine & f.flag) == 0) continue;
        flags |= f.flag;
        masks.push_back({flags, f.name});
    }
    return masks;
}

template <typename Fn>
struct Variant {
    std::string name;
    Fn fn;
    uint32_t flags;  // the first mask whose table holds it
};

template <typename Table, typename Fn>
std::vector<Variant<Fn>> variantsIn(Table (*build)(uint32_t) noexcept, Fn Table::*kernel) {
    std::vector<Variant<Fn>> variants;
    for (const Mask &mask : maskChain()) {
        const Fn fn = build(mask.flags).*kernel;
        bool seen = false;
        for (const auto &v : variants) seen = seen || v.fn == fn;
        if (!seen) variants.push_back({mask.name, fn, mask.flags});
    }
    return variants;
}

// Every variant of one kernel of a table, the reference first.
template <typename Fn>
std::vector<Variant<Fn>> variantsOf(Fn MP3_AudioKernels::*kernel) {
    return variantsIn(MP3_AudioKernelsFor, kernel);
}
template <typename Fn>
std::vector<Variant<Fn>> variantsOf(Fn MPG_VideoKernels::*kernel) {
    return variantsIn(MPG_VideoKernelsFor, kernel);
}

}  // namespace mpfix::test

#endif  // MPFIX_TESTS_SUPPORT_KERNEL_VARIANTS_H
