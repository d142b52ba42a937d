// The seam between the audio stages and their fast kernels: every kernel that
// has variants, its plain reference and each variant, and the one table that
// the stages call them through. MP3_AudioKernelsFor fills the table from the
// references up through every instruction set a flags word allows (that
// order states the preference, once); MP3_Kernels is the table of this
// processor. Every variant gives its reference's results bit for bit
// (tests/kernels/ checks each one the machine runs).
#ifndef MPFIX_AUDIO_KERNELS_H
#define MPFIX_AUDIO_KERNELS_H

#include <cstdint>

#include "audio/bit_reader.h"
#include "cpu/cpu.h"

namespace mpfix {

struct MP3_Layer12Allocation;  // audio/layer12/layer12_decode.h

// One band of a requantization pass: count values from index start, one code.
struct MP3_RequantizeRun {
    int32_t start;
    int32_t count;
    int32_t attenuation;
};

// Big-value pairs of one region (audio/parse/huffman_decode.h).
using DecodeBigValuesFn = void (*)(MP3_BitReader *reader, int32_t table, int32_t **out, int32_t count);
// Count1 quadruples and the zero tail (audio/parse/huffman_decode.h).
using DecodeCount1Fn = int32_t (*)(MP3_BitReader *reader, int32_t count1TableSelect, int32_t *out, int32_t start,
                                   int32_t budget);
// Runs of bands requantized (audio/dequant/requantize.h).
using RequantizeRunsFn = int32_t (*)(const int32_t *input, int32_t *output, const MP3_RequantizeRun *runs,
                                     int32_t runCount);
// Alias reduction of one granule (audio/synth/imdct.h).
using AliasReduceFn = void (*)(int32_t *spectrum, int32_t subbands);
// Four long-block subbands through IMDCT and overlap-add (audio/synth/hybrid.h).
using HybridLong4Fn = void (*)(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType);
// The short transform of one subband's three windows (audio/synth/imdct.h).
using IMDCTShortFn = void (*)(const int32_t *x, int32_t *z);
// One slot of polyphase synthesis (audio/synth/polyphase.h), the exported MP3_SynthPQMF.
using SynthPQMFFn = int32_t (*)(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position,
                                int32_t stride);
// The 18 slots of a granule, all channels (audio/synth/polyphase.h).
using SynthGranuleFn = int32_t (*)(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position,
                                   int32_t nch);
// Layer I/II samples of some slots into the synthesis rows (audio/layer12/layer12_decode.h).
using Layer12SamplesFn = void (*)(MP3_BitReader *reader, const MP3_Layer12Allocation *allocation, int32_t firstSlot,
                                  int32_t slotCount, int32_t *rows);

struct MP3_AudioKernels {
    DecodeBigValuesFn decodeBigValues;
    DecodeCount1Fn decodeCount1;
    RequantizeRunsFn requantizeRuns;
    AliasReduceFn aliasReduce;
    HybridLong4Fn hybridLong4;
    HybridLong4Fn hybridLong8;  // eight subbands sb .. sb + 7 (sb even, at most 24), as two runs of four
    IMDCTShortFn imdctShort;
    SynthPQMFFn synthPQMF;
    SynthGranuleFn synthGranule;
    Layer12SamplesFn layer12Samples;
};

// The table for a flags word (MPG_CPU_...): the references, replaced by each
// faster variant whose flags are all set. Tests and benchmarks build it for a
// subset of MPG_CpuFlags() to run what a smaller processor would get; a flag
// this processor lacks gives kernels it cannot run.
constexpr MP3_AudioKernels MP3_AudioKernelsFor(uint32_t flags) noexcept;  // defined below

// ---- The kernels, reference first (_ref), then their variants -------------
// Defined beside their stage; declared here so that the table sees them all.

void MP3_DecodeBigValues_ref(MP3_BitReader *reader, int32_t table, int32_t **out, int32_t count);
void MP3_DecodeBigValues_scalar(MP3_BitReader *reader, int32_t table, int32_t **out, int32_t count);
void MP3_DecodeBigValues_scalar64(MP3_BitReader *reader, int32_t table, int32_t **out, int32_t count);

int32_t MP3_DecodeCount1_ref(MP3_BitReader *reader, int32_t count1TableSelect, int32_t *out, int32_t start,
                             int32_t budget);
int32_t MP3_DecodeCount1_scalar(MP3_BitReader *reader, int32_t count1TableSelect, int32_t *out, int32_t start,
                                int32_t budget);
int32_t MP3_DecodeCount1_scalar64(MP3_BitReader *reader, int32_t count1TableSelect, int32_t *out, int32_t start,
                                  int32_t budget);

int32_t MP3_RequantizeRuns_ref(const int32_t *input, int32_t *output, const MP3_RequantizeRun *runs,
                               int32_t runCount);
int32_t MP3_RequantizeRuns_scalar(const int32_t *input, int32_t *output, const MP3_RequantizeRun *runs,
                                  int32_t runCount);
int32_t MP3_RequantizeRuns_avx2(const int32_t *input, int32_t *output, const MP3_RequantizeRun *runs,
                                int32_t runCount);
int32_t MP3_RequantizeRuns_neon(const int32_t *input, int32_t *output, const MP3_RequantizeRun *runs,
                                int32_t runCount);

void MP3_AliasReduce_ref(int32_t *spectrum, int32_t subbands);
void MP3_AliasReduce_scalar(int32_t *spectrum, int32_t subbands);
void MP3_AliasReduce_avx2(int32_t *spectrum, int32_t subbands);
void MP3_AliasReduce_neon(int32_t *spectrum, int32_t subbands);

void MP3_HybridLong4_ref(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType);
void MP3_HybridLong4_scalar(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType);
void MP3_HybridLong4_avx2(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType);
void MP3_HybridLong4_neon(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType);

// Eight long subbands: the reference, and the variant of an instruction set
// without one of its own, run a four-subband kernel twice.
template <HybridLong4Fn kFour>
void MP3_HybridLong8By4(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType) {
    kFour(lines, output, overlap, sb, blockType);
    kFour(lines + 4 * 18, output, overlap + 4 * 18, sb + 4, blockType);
}
void MP3_HybridLong8_avx2(int32_t *lines, int32_t *output, int32_t *overlap, int32_t sb, int32_t blockType);

void MP3_IMDCTShort(const int32_t *x, int32_t *z);  // the reference
void MP3_IMDCTShort_avx2(const int32_t *x, int32_t *z);

int32_t MP3_SynthPQMF_ref(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position, int32_t stride);
int32_t MP3_SynthPQMF_scalar(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position, int32_t stride);
int32_t MP3_SynthPQMF_sse41(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position, int32_t stride);
int32_t MP3_SynthPQMF_avx2(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position, int32_t stride);
int32_t MP3_SynthPQMF_neon(int32_t *samples, int16_t *pcm, int32_t *history, int32_t *position, int32_t stride);

// The granule variants without one of their own run their slot kernel 18 nch times.
int32_t MP3_SynthGranule_ref(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position, int32_t nch);
int32_t MP3_SynthGranule_scalar(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position, int32_t nch);
int32_t MP3_SynthGranule_sse41(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position, int32_t nch);
int32_t MP3_SynthGranule_avx2(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position, int32_t nch);
int32_t MP3_SynthGranule_neon(int32_t *slots, int16_t *pcm, int32_t *history, int32_t *position, int32_t nch);

// Layer II granules four subbands at a time (AVX2); Layer I through the reference.
void MP3_Layer12ReadSamples_ref(MP3_BitReader *reader, const MP3_Layer12Allocation *allocation, int32_t firstSlot,
                                int32_t slotCount, int32_t *rows);
void MP3_Layer12ReadSamples_avx2(MP3_BitReader *reader, const MP3_Layer12Allocation *allocation, int32_t firstSlot,
                                 int32_t slotCount, int32_t *rows);

// The one function that fills the table: the order of its steps is the
// preference. A constant expression, so that where the flags word is known
// at build time the table is a constant and refers to the kernels it chose
// alone (the linker drops the others from the shared library).
constexpr MP3_AudioKernels MP3_AudioKernelsFor(uint32_t flags) noexcept {
    // The plain references: every build, every processor.
    MP3_AudioKernels k = {MP3_DecodeBigValues_ref,
                          MP3_DecodeCount1_ref,
                          MP3_RequantizeRuns_ref,
                          MP3_AliasReduce_ref,
                          MP3_HybridLong4_ref,
                          MP3_HybridLong8By4<MP3_HybridLong4_ref>,
                          MP3_IMDCTShort,
                          MP3_SynthPQMF_ref,
                          MP3_SynthGranule_ref,
                          MP3_Layer12ReadSamples_ref};
#if defined(MPFIX_KERNELS_SCALAR)
    if (flags & MPG_CPU_SCALAR) {
        k.decodeBigValues = MP3_DecodeBigValues_scalar;
        k.decodeCount1 = MP3_DecodeCount1_scalar;
        k.requantizeRuns = MP3_RequantizeRuns_scalar;
        k.aliasReduce = MP3_AliasReduce_scalar;
        k.hybridLong4 = MP3_HybridLong4_scalar;
        k.hybridLong8 = MP3_HybridLong8By4<MP3_HybridLong4_scalar>;
        k.synthPQMF = MP3_SynthPQMF_scalar;
        k.synthGranule = MP3_SynthGranule_scalar;
    }
#endif
#if defined(MPFIX_KERNELS_X86)
    if (flags & MPG_CPU_SSE41) {
        k.synthPQMF = MP3_SynthPQMF_sse41;
        k.synthGranule = MP3_SynthGranule_sse41;
    }
    if (flags & MPG_CPU_AVX2) {
        k.requantizeRuns = MP3_RequantizeRuns_avx2;
        k.aliasReduce = MP3_AliasReduce_avx2;
        k.hybridLong4 = MP3_HybridLong4_avx2;
        k.hybridLong8 = MP3_HybridLong8_avx2;
        k.imdctShort = MP3_IMDCTShort_avx2;
        k.synthPQMF = MP3_SynthPQMF_avx2;
        k.synthGranule = MP3_SynthGranule_avx2;
        k.layer12Samples = MP3_Layer12ReadSamples_avx2;
    }
#endif
#if defined(MPFIX_KERNELS_NEON)
    if (flags & MPG_CPU_NEON) {
        k.requantizeRuns = MP3_RequantizeRuns_neon;
        k.aliasReduce = MP3_AliasReduce_neon;
        k.hybridLong4 = MP3_HybridLong4_neon;
        k.hybridLong8 = MP3_HybridLong8By4<MP3_HybridLong4_neon>;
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
    static_cast<void>(flags);  // plain builds read no flag
    return k;
}

// The table of this processor, MP3_AudioKernelsFor(MPG_CpuFlags()): a
// constant where the build knows the flags, else built at the first call
// (a function-local static: every thread sees the one table).
inline const MP3_AudioKernels &MP3_Kernels() noexcept {
    static const MP3_AudioKernels kernels = MP3_AudioKernelsFor(MPG_CpuFlags());
    return kernels;
}

}  // namespace mpfix

#endif  // MPFIX_AUDIO_KERNELS_H
