// Layer I and Layer II audio data (ISO/IEC 11172-3, and the low sampling
// frequencies of ISO/IEC 13818-3): bit allocation, scale factor selection
// information, scale factors, and the samples, requantized into the rows that
// the polyphase synthesis reads (32 subband samples per slot, 24 fraction bits).
#ifndef MPFIX_AUDIO_LAYER12_LAYER12_DECODE_H
#define MPFIX_AUDIO_LAYER12_LAYER12_DECODE_H

#include <cstdint>

#include "audio/bit_reader.h"
#include "audio/kernels.h"
#include "mpfix.h"

namespace mpfix {

constexpr int32_t MP3_LAYER1_SLOTS = 12;  // slots of a Layer I frame: 384 samples per channel
constexpr int32_t MP3_LAYER2_SLOTS = 36;  // 12 granules of 3 slots: 1152 samples per channel
constexpr int32_t MP3_LAYER2_PART_SLOTS = 12;  // slots that share one of the three scale factors

// The header's layer field: 3 Layer I, 2 Layer II, 1 Layer III.
constexpr int32_t MP3_LAYER_FIELD_I = 3;
constexpr int32_t MP3_LAYER_FIELD_II = 2;

constexpr int32_t MP3_LAYER12_UNGROUPED = 1;
constexpr int32_t MP3_LAYER12_GROUPED = 2;

// What the allocation pass of one frame leaves for the sample pass.
struct MP3_Layer12Allocation {
    int32_t layerField;  // 3 Layer I, 2 Layer II
    int32_t channels;    // 1 or 2
    int32_t bound;       // subbands from here on share one allocation and one set of codes
    int32_t sblimit;     // subbands from here on carry no samples
    uint8_t quant[2][MP3_SUBBANDS];     // 1 + quantization class, 0 for no samples
    uint8_t scale[2][3][MP3_SUBBANDS];  // scalefactor index 0..63 per part (Layer I: part 0)
    // The sets of codes in bitstream order, as 32 channel + subband: one per
    // channel, or one for both above the bound (then channel 0).
    int32_t codedCount;
    uint8_t coded[2 * MP3_SUBBANDS];
    int32_t sharedFrom;   // subbands from here on are coded for both channels at once (32: none)
    int32_t granuleBits;  // bits of one Layer II granule's codes, or of one Layer I slot's
    // How the codes of each channel and subband are read and requantized: a
    // code c becomes D = c * 2^up + bias, that is
    // D = (2c + 1 - levels) * 2^(27 - codeBits), and the value
    // mulHighRound(D, factor) with the factor of its part (Layer I: 0).
    // A subband without samples reads no bits (shift 64) and has factor 0.
    struct Lanes {
        alignas(32) int32_t offset[MP3_SUBBANDS];  // bit offset of the codes in a granule (Layer I: slot)
        alignas(32) int32_t shift[MP3_SUBBANDS];   // 64 - bits read per granule (Layer I: per slot)
        alignas(32) int32_t codeBits[MP3_SUBBANDS];  // bits of one ungrouped code
        alignas(32) int32_t mask[MP3_SUBBANDS];      // 2^codeBits - 1
        alignas(32) int32_t grouped[MP3_SUBBANDS];   // -1: one codeword of three digits base levels, else 0
        // Grouped: the levels, and recip = ceil(2^16 / levels), so that
        // floor(x * recip / 2^16) = floor(x / levels) for the x < 2^10 of a
        // codeword (the error stays below x / 2^16 / 3 < 1 / levels).
        alignas(32) int32_t levels[MP3_SUBBANDS];
        alignas(32) int32_t recip[MP3_SUBBANDS];
        alignas(32) int32_t up[MP3_SUBBANDS];    // 28 - codeBits
        alignas(32) int32_t bias[MP3_SUBBANDS];  // (1 - levels) * 2^(27 - codeBits)
        alignas(32) int32_t factor[3][MP3_SUBBANDS];  // MP3_Layer12Factor by part
        // The codes of subbands 4q .. 4q + 3: MP3_LAYER12_UNGROUPED and/or
        // MP3_LAYER12_GROUPED, 0 for none.
        uint8_t kinds[MP3_SUBBANDS / 4];
    };
    Lanes lanes[2];
};

// Reads the bit allocation, the scale factor selection information (Layer II)
// and the scale factors of a frame whose header has passed the checks
// (layer field 2 or 3). kbitPerChannel chooses the MPEG-1 Layer II table.
// Returns 0, or MP3_ERR_PARAM for the forbidden Layer I allocation code 15
// or a header the tables do not cover; the allocation then has nothing
// allocated (the frame's samples are all 0).
int32_t MP3_Layer12ReadAllocation(MP3_BitReader *reader, const MP3_FrameHeader *header, int32_t kbitPerChannel,
                                  MP3_Layer12Allocation *allocation);

// Reads the codes of slots firstSlot .. firstSlot + slotCount - 1 (at most 18;
// Layer II in whole granules of 3) and writes their requantized values to
// rows: slot s of channel ch at rows + 32 (18 ch + s - firstSlot). Subbands
// without samples are 0. The table's kernel (MP3_Kernels().layer12Samples).
void MP3_Layer12ReadSamples(MP3_BitReader *reader, const MP3_Layer12Allocation *allocation, int32_t firstSlot,
                            int32_t slotCount, int32_t *rows);

// MP3_Layer12ReadSamples has the plain reference and variants beside it
// (audio/kernels.h) that leave the same rows and reader position, bit for
// bit, whatever the input.

// Requantization. A code c of n levels with scalefactor index i = 3q + r
// stands for (2c + 1 - n) / n * 2^(1 - i/3). With its class's multiplier
// G = MP3_Layer12Multipliers[class][r] the factor of the pair is
// F = round(G / 2^q) (G itself for q = 0), and the value with 24 fraction bits
// is the rounded high product of D = (2c + 1 - n) * 2^(27 - codeBits) and F:
// floor((D * F + 2^31) / 2^32) = (2c + 1 - n) * F / 2^(5 + codeBits) rounded
// half up. D takes at most 27 bits, so the codes of a whole row are scaled
// first and their factors applied after, one multiply per sample. F is
// within 1 of the exact 2^(30 + codeBits - i/3) / n, so the value is within
// 1/32 of a step of 2^-24 of its rounded exact value.
int32_t MP3_Layer12Factor(int32_t quantClass, int32_t scaleIndex);
// The value of code c of a class with scalefactor index i (0..63), 24 fraction bits.
int32_t MP3_Layer12Requantize(uint32_t code, int32_t quantClass, int32_t scaleIndex);

}  // namespace mpfix

#endif  // MPFIX_AUDIO_LAYER12_LAYER12_DECODE_H
