// One Layer I or Layer II frame from its audio data to PCM: no bit reservoir,
// no hybrid filterbank; the samples go straight to the polyphase synthesis.
#ifndef MPFIX_AUDIO_FRAME_LAYER12_FRAME_H
#define MPFIX_AUDIO_FRAME_LAYER12_FRAME_H

#include <cstdint>

#include "audio/kernels.h"
#include "mpfix.h"

namespace mpfix {

// Bitrate in kbit/s of a Layer I or II header's bitrate_index (1..14, by ID
// and layer, ISO/IEC 11172-3 and 13818-3); 0 for free format or an index
// outside the tables.
int32_t MP3_Layer12Kbit(const MP3_FrameHeader *header);

// Bytes of a Layer I or II frame without padding: Layer I 4 x floor(12000 x
// kbit / rate), Layer II floor(144000 x kbit / rate), at the frame's own rate;
// 0 for free format. Padding adds 4 bytes in Layer I and 1 in Layer II.
int32_t MP3_Layer12FrameBytes(const MP3_FrameHeader *header);
int32_t MP3_Layer12PaddingBytes(const MP3_FrameHeader *header);

// Samples per channel of a frame of the header's layer: 384, or 1152.
int32_t MP3_Layer12FrameSamples(const MP3_FrameHeader *header);

// Decodes the frame whose header is decoder->header and whose audio data
// (everything after the header and the CRC word) are the first `bytes` bytes
// of decoder->reservoir, into frameSamples interleaved samples at pcm;
// frameBytes is the whole frame's length, padding included (it chooses the
// MPEG-1 Layer II allocation table in free format). A frame whose allocation
// is forbidden decodes as silence; the filterbank runs on. The synthesis runs
// the kernels of the table.
void MP3_DecodeLayer12Frame(MP3_Decoder *decoder, int16_t *pcm, int32_t bytes, int32_t frameBytes,
                            const MP3_AudioKernels &kernels = MP3_Kernels());

}  // namespace mpfix

#endif  // MPFIX_AUDIO_FRAME_LAYER12_FRAME_H
