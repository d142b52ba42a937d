/*
 * Fills the kernel table for a flags word: it starts from the plain references, then each block
 * whose build macro is defined and whose flag is set overwrites some entries. A later block
 * therefore wins over an earlier one. The scalar64 step runs last, so its bit decoders replace any
 * earlier choice.
 */
#include "audio/kernels.h"

namespace mpfix {

MP3_AudioKernels MP3_AudioKernelsFor(uint32_t flags) noexcept {
    // The plain references: every build, every processor.
    MP3_AudioKernels k = {MP3_DecodeBigValues_ref, MP3_DecodeCount1_ref, MP3_RequantizeRuns_ref,
                          MP3_AliasReduce_ref,     MP3_HybridLong4_ref,  MP3_SynthPQMF_ref,
                          MP3_SynthGranule_ref};
#if defined(MPFIX_KERNELS_SCALAR)
    if (flags & MPG_CPU_SCALAR) {
        k.decodeBigValues = MP3_DecodeBigValues_scalar;
        k.decodeCount1 = MP3_DecodeCount1_scalar;
        k.requantizeRuns = MP3_RequantizeRuns_scalar;
        k.synthPQMF = MP3_SynthPQMF_scalar;
        k.synthGranule = MP3_SynthGranule_scalar;
    }
#endif
#if defined(MPFIX_KERNELS_X86)
    if (flags & MPG_CPU_SSE41) {
        k.synthPQMF = MP3_SynthPQMF_sse41;
        k.synthGranule = MP3_SynthGranule_sse41;
    }
    // AVX2 comes after SSE4.1, so on a processor with both, its synthesis kernels replace the
    // SSE4.1 ones.
    if (flags & MPG_CPU_AVX2) {
        k.requantizeRuns = MP3_RequantizeRuns_avx2;
        k.aliasReduce = MP3_AliasReduce_avx2;
        k.hybridLong4 = MP3_HybridLong4_avx2;
        k.synthPQMF = MP3_SynthPQMF_avx2;
        k.synthGranule = MP3_SynthGranule_avx2;
    }
#endif
#if defined(MPFIX_KERNELS_NEON)
    if (flags & MPG_CPU_NEON) {
        k.requantizeRuns = MP3_RequantizeRuns_neon;
        k.aliasReduce = MP3_AliasReduce_neon;
        k.hybridLong4 = MP3_HybridLong4_neon;
        k.synthPQMF = MP3_SynthPQMF_neon;
        k.synthGranule = MP3_SynthGranule_neon;
    }
#endif
#if defined(MPFIX_KERNELS_SCALAR)
    // The bit window as wide as a register.
    if (flags & MPG_CPU_SCALAR64) {
        k.decodeBigValues = MP3_DecodeBigValues_scalar64;
        k.decodeCount1 = MP3_DecodeCount1_scalar64;
    }
#endif
    // Where no kernel macro is defined, flags goes unread; the cast keeps the unused-parameter
    // warning away.
    static_cast<void>(flags);  // plain builds read no flag
    return k;
}

}  // namespace mpfix
