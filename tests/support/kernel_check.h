// The check harness of the kernels, in the manner of a checkasm: each kernel
// of the tables is described once (its cases: random inputs of the sizes real
// streams give, words near +-2^31 where the arithmetic wraps by definition,
// and the edges of its arguments; a typical workload for timing), and one
// generic runner calls every variant this processor runs on every case,
// starting from the same state as the reference, and compares everything
// the two leave behind (outputs, guards, scratch, results). The benchmarks
// time and count the same table.
#ifndef MPFIX_TESTS_SUPPORT_KERNEL_CHECK_H
#define MPFIX_TESTS_SUPPORT_KERNEL_CHECK_H

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "support/kernel_variants.h"
#include "support/random.h"

namespace mpfix::test {

// ---- Inputs ----------------------------------------------------------------

// Kinds of 32-bit inputs: the range real streams give (scaled per kernel),
// any word, and the words where sums, shifts and products wrap.
enum class Kind { Typical, Any, Extreme };
constexpr Kind kKinds[] = {Kind::Typical, Kind::Any, Kind::Extreme};

// A value of the kind; Typical draws from -2^(bits-1) .. 2^(bits-1) - 1.
inline int32_t draw(SplitMix64 &rng, Kind kind, int typicalBits) {
    switch (kind) {
        case Kind::Typical:
            return static_cast<int32_t>(static_cast<int64_t>(rng.next() % (uint64_t{1} << typicalBits)) -
                                        (int64_t{1} << (typicalBits - 1)));
        case Kind::Any:
            return rng.word();
        case Kind::Extreme: {
            static constexpr int32_t kEdges[] = {INT32_MIN,     INT32_MIN + 1, INT32_MIN + 2, INT32_MIN + 3,
                                                 INT32_MAX,     INT32_MAX - 1, INT32_MAX - 2, INT32_MAX - 3,
                                                 0,             -1,            1,             1 << 30,
                                                 -(1 << 30),    1 << 24,       -(1 << 24)};
            return kEdges[rng.next() % std::size(kEdges)];
        }
    }
    return 0;
}

template <typename Container>
void fill(Container &c, SplitMix64 &rng, Kind kind, int typicalBits) {
    for (auto &v : c) v = static_cast<std::remove_reference_t<decltype(v)>>(draw(rng, kind, typicalBits));
}

// ---- The runner ------------------------------------------------------------

// One kernel as the harness and the benchmarks see it.
class KernelCheck {
public:
    virtual ~KernelCheck() = default;
    virtual const char *name() const = 0;
    virtual size_t variantCount() const = 0;
    virtual const std::string &variantName(size_t v) const = 0;
    virtual size_t caseCount() const = 0;
    // Every case through variant v and the reference; empty when all match,
    // else which case differs first.
    virtual std::string check(size_t v) const = 0;
    // The typical workload: variant v called `calls` times, each on a fresh
    // copy of the inputs (v = variantCount(): the copies alone).
    virtual void run(size_t v, long calls) const = 0;
};

// A kernel of a table: State holds everything a call reads and writes (and
// compares with ==); call runs one variant on it (one or several calls).
template <typename Table, typename Fn, typename State>
class Kernel final : public KernelCheck {
public:
    using Call = void (*)(Fn fn, State &state);
    Kernel(const char *kernelName, Fn Table::*member, std::vector<State> (*makeCases)(), Call call,
           State (*typicalCase)())
        : name_(kernelName), variants_(variantsIn(tableBuilder(), member)), cases_(makeCases), call_(call),
          typical_(typicalCase) {}

    const char *name() const override { return name_; }
    size_t variantCount() const override { return variants_.size(); }
    const std::string &variantName(size_t v) const override { return variants_[v].name; }
    size_t caseCount() const override { return cases().size(); }

    std::string check(size_t v) const override {
        const std::vector<State> &all = cases();
        for (size_t i = 0; i < all.size(); ++i) {
            State want = all[i], got = all[i];
            call_(variants_[0].fn, want);
            call_(variants_[v].fn, got);
            if (!(want == got)) return "case " + std::to_string(i) + " of " + std::to_string(all.size());
        }
        return {};
    }

    void run(size_t v, long calls) const override {
        if (!typical_input_) typical_input_ = std::make_unique<State>(typical_());
        const State &input = *typical_input_;
        State work = input;
        for (long i = 0; i < calls; ++i) {
            work = input;
            if (v < variants_.size()) call_(variants_[v].fn, work);
            asm volatile("" : : "r"(&work) : "memory");  // the work is used
        }
    }

private:
    static constexpr auto tableBuilder() {
        if constexpr (std::is_same_v<Table, MP3_AudioKernels>) {
            return MP3_AudioKernelsFor;
        } else {
            return MPG_VideoKernelsFor;
        }
    }
    // Built once, on first use.
    const std::vector<State> &cases() const {
        if (!built_) built_ = std::make_unique<std::vector<State>>(cases_());
        return *built_;
    }

    const char *name_;
    std::vector<Variant<Fn>> variants_;
    std::vector<State> (*cases_)();
    Call call_;
    State (*typical_)();
    mutable std::unique_ptr<std::vector<State>> built_;
    mutable std::unique_ptr<State> typical_input_;
};

template <typename Table, typename Fn, typename State>
std::unique_ptr<KernelCheck> kernel(const char *name, Fn Table::*member, std::vector<State> (*cases)(),
                                    void (*call)(Fn, State &), State (*typical)()) {
    return std::make_unique<Kernel<Table, Fn, State>>(name, member, cases, call, typical);
}

}  // namespace mpfix::test

#endif  // MPFIX_TESTS_SUPPORT_KERNEL_CHECK_H
