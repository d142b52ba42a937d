#include "audio/frame/layer12_frame.h"

#include "audio/bit_reader.h"
#include "audio/layer12/layer12_decode.h"
#include "audio/stream_constants.h"
#include "audio/synth/polyphase.h"
#include "audio/words.h"

namespace mpfix {

namespace {

// Bitrates in kbit/s by bitrate_index 0..14 (0: free format).
constexpr int16_t kKbitLayer1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr int16_t kKbitLayer2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
// The low sampling frequencies of ISO/IEC 13818-3: one list for Layer I, one for Layer II.
constexpr int16_t kKbitLsfLayer1[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr int16_t kKbitLsfLayer2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Sampling rates by sampling_frequency: MPEG-1, and the halved rates of ID 0.
constexpr int32_t kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

bool isLayer1(const MP3_FrameHeader *header) { return header->layer == MP3_LAYER_FIELD_I; }

int32_t rateOf(const MP3_FrameHeader *header) {
    if (header->sampling_frequency < 0 || header->sampling_frequency > 2) return 0;
    return kRates[header->ID == 1 ? 1 : 0][header->sampling_frequency];
}

// The bitrate per channel that chooses the MPEG-1 Layer II allocation table;
// in free format the one the frame length implies.
int32_t kbitPerChannel(const MP3_FrameHeader *header, int32_t frameBytes) {
    int32_t kbit = MP3_Layer12Kbit(header);
    if (kbit == 0) {
        const int64_t bits = static_cast<int64_t>(frameBytes) * 8 * rateOf(header);
        kbit = static_cast<int32_t>(bits / (1000 * MP3_LAYER2_SLOTS * MP3_SUBBANDS));
    }
    return channelsOfMode(header->mode) == 1 ? kbit : kbit / 2;
}

}  // namespace

int32_t MP3_Layer12Kbit(const MP3_FrameHeader *header) {
    const int32_t index = header->bitrate_index;
    if (index < 0 || index > 14) return 0;
    const auto i = static_cast<uint32_t>(index);
    if (header->ID == 1) return isLayer1(header) ? kKbitLayer1[i] : kKbitLayer2[i];
    return isLayer1(header) ? kKbitLsfLayer1[i] : kKbitLsfLayer2[i];
}

int32_t MP3_Layer12FrameBytes(const MP3_FrameHeader *header) {
    const int32_t rate = rateOf(header);
    if (rate == 0) return 0;
    const int32_t kbit = MP3_Layer12Kbit(header);
    if (isLayer1(header)) return 4 * (12000 * kbit / rate);
    return 144000 * kbit / rate;
}

int32_t MP3_Layer12PaddingBytes(const MP3_FrameHeader *header) {
    return header->padding_bit == 0 ? 0 : (isLayer1(header) ? 4 : 1);
}

int32_t MP3_Layer12FrameSamples(const MP3_FrameHeader *header) {
    return MP3_SUBBANDS * (isLayer1(header) ? MP3_LAYER1_SLOTS : MP3_LAYER2_SLOTS);
}

void MP3_DecodeLayer12Frame(MP3_Decoder *decoder, int16_t *pcm, int32_t bytes, int32_t frameBytes,
                            const MP3_AudioKernels &kernels) {
    const MP3_FrameHeader *header = &decoder->header;
    const int32_t nch = channelsOfMode(header->mode);
    MP3_BitReader reader;
    MP3_ReaderOpen(&reader, decoder->reservoir, 0, decoder->reservoir + bytes);
    // A forbidden allocation leaves nothing allocated: the frame is silence.
    MP3_Layer12Allocation allocation;
    MP3_Layer12ReadAllocation(&reader, header, kbitPerChannel(header, frameBytes), &allocation);
    int32_t *rows = &decoder->hybridOut[0][0][0];
    if (isLayer1(header)) {
        kernels.layer12Samples(&reader, &allocation, 0, MP3_LAYER1_SLOTS, rows);
        for (int32_t s = 0; s < MP3_LAYER1_SLOTS; ++s) {
            for (int32_t ch = 0; ch < nch; ++ch) {
                kernels.synthPQMF(decoder->hybridOut[ch][s], pcm + MP3_SUBBANDS * nch * s + ch, decoder->synthV[ch],
                                  &decoder->synthIndex[ch], nch);
            }
        }
        return;
    }
    // Two halves of 18 slots, each through the rows that a Layer III granule uses.
    for (int32_t first = 0; first < MP3_LAYER2_SLOTS; first += MP3_SLOTS) {
        kernels.layer12Samples(&reader, &allocation, first, MP3_SLOTS, rows);
        kernels.synthGranule(rows, pcm + MP3_SUBBANDS * nch * first, &decoder->synthV[0][0], decoder->synthIndex, nch);
    }
}

}  // namespace mpfix
