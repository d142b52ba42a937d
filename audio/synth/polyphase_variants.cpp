/*
 * Lists the slot and granule synthesis variants under short names and trims each list at run time
 * to the entries this processor can run. The trimmed lists are returned as spans over the static
 * tables; the full table is returned when MPFIX_PLAIN_KERNELS is set or the target is not x86.
 */
#include "audio/synth/polyphase.h"

#include <iterator>

namespace mpfix {

// Runs a granule slot by slot through the global MP3_SynthPQMF by way of granuleBySlots.
int32_t MP3_SynthGranule_slots(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position, int32_t nch) {
    return synth::granuleBySlots<::MP3_SynthPQMF>(slots, pcm, history, position, nch);
}

namespace {

constexpr SynthPQMFVariant kAll[] = {
    {"ref", MP3_SynthPQMF_ref},
#if !MPFIX_PLAIN_KERNELS
    {"scalar", MP3_SynthPQMF_scalar},
#if defined(__x86_64__) || defined(__i386__)
    {"sse41", MP3_SynthPQMF_sse41},
    {"avx2", MP3_SynthPQMF_avx2},
#endif
#if defined(__ARM_NEON) && defined(__arm__)
    {"neon", MP3_SynthPQMF_neon},
#endif
#endif
};

// The variants after the reference need ever more of the processor, so the
// runnable ones are a prefix of the list.
size_t runnableCount() noexcept {
    size_t n = std::size(kAll);
#if !MPFIX_PLAIN_KERNELS && (defined(__x86_64__) || defined(__i386__))
    if (!__builtin_cpu_supports("avx2")) n = 3;
    // Checked after the avx2 test so that a processor without SSE4.1 drops both x86 entries: n = 2
    // keeps only ref and scalar.
    if (!__builtin_cpu_supports("sse4.1")) n = 2;
#endif
    return n;
}

constexpr SynthGranuleVariant kGranule[] = {
    {"ref", MP3_SynthGranule_ref},
#if !MPFIX_PLAIN_KERNELS
    {"slots", MP3_SynthGranule_slots},
#if defined(__x86_64__) || defined(__i386__)
    {"avx2", MP3_SynthGranule_avx2},
#endif
#endif
};

size_t runnableGranuleCount() noexcept {
    size_t n = std::size(kGranule);
#if !MPFIX_PLAIN_KERNELS && (defined(__x86_64__) || defined(__i386__))
    // Without AVX2, n = 2 keeps only ref and slots.
    if (!__builtin_cpu_supports("avx2")) n = 2;
#endif
    return n;
}

}  // namespace

std::span<const SynthPQMFVariant> SynthPQMFVariants() noexcept { return {kAll, runnableCount()}; }
std::span<const SynthGranuleVariant> SynthGranuleVariants() noexcept { return {kGranule, runnableGranuleCount()}; }

}  // namespace mpfix
