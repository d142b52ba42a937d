// Hybrid filterbank stage of one granule and channel: alias reduction, long or
// short IMDCT per subband, overlap-add with the previous granule and frequency
// inversion of the odd subbands, giving 18 time slots of 32 subband samples.
#ifndef MPFIX_AUDIO_SYNTH_HYBRID_H
#define MPFIX_AUDIO_SYNTH_HYBRID_H

#include <cstdint>

#include "audio/kernels.h"

namespace mpfix {

// spectrum: 576 requantized lines (26 fraction bits), used as scratch.
// output: 18 x 32 samples, slot-major (index 32 * slot + subband), 24 fraction bits.
// overlap: 576 values, subband-major, second halves of the previous transforms.
// nonzeroBound: 0..576, lines from here on that the stage reads are zero.
// prevSubbands: subbands transformed last granule (0..32); replaced by this one's.
// blockType 0..3, mixedBlockFlag 0..1. The alias reduction and the runs of
// four long subbands go through the kernels of the table.
// Returns 0, or MP3_ERR_PARAM with nothing written when an argument is out of
// range or a pointer is null.
int32_t MP3_HybridSynthesis(int32_t *spectrum, int32_t *output, int32_t *overlap, int32_t nonzeroBound,
                            int32_t *prevSubbands, int32_t blockType, int32_t mixedBlockFlag,
                            const MP3_AudioKernels &kernels = MP3_Kernels());

// MP3_HybridLong4 (the kernel, audio/kernels.h): four long-block subbands sb
// .. sb + 3 (sb even, at most 28) at once: the long IMDCT of lines[18 i ..]
// with the window of blockType (as MP3_IMDCTLong), overlap-add with
// overlap[18 i ..] (which receives the second halves) and frequency
// inversion, into output[32 k + sb + i] (the whole slot-major output). The 72
// lines are scratch afterwards.

}  // namespace mpfix

#endif  // MPFIX_AUDIO_SYNTH_HYBRID_H
