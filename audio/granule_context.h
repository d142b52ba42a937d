// What the stages of one granule share: where its main data continues, the
// frame's header, the band table rows of the frame and the kernel table the
// stages call. The frame driver sets it up once per frame; the main-data
// parsers advance its cursor, the other stages only read it.
#ifndef MPFIX_AUDIO_GRANULE_CONTEXT_H
#define MPFIX_AUDIO_GRANULE_CONTEXT_H

#include <cstdint>

#include "audio/band_tables.h"
#include "audio/bit_reader.h"
#include "audio/kernels.h"
#include "mpfix.h"

namespace mpfix {

struct MP3_GranuleContext {
    MP3_BitCursor cursor;           // main-data position; reads past cursor.end yield 0
    const MP3_FrameHeader *header;  // the frame's header
    MP3_BandRows bands;             // the frame's band rows (MP3_SelectBandRows)
    int32_t gr;                     // granule index: 0, or 1 in the second granule of MPEG-1
    const MP3_AudioKernels *kernels;  // the kernels the stages run (MP3_Kernels() but in tests)
};

// The context of granule 0 of a frame whose main data runs from mainData up
// to end, with the band rows the header and syncType select.
inline MP3_GranuleContext MP3_OpenGranuleContext(const MP3_FrameHeader *header, int32_t syncType,
                                                 const uint8_t *mainData, const uint8_t *end,
                                                 const MP3_AudioKernels &kernels = MP3_Kernels()) {
    return {{mainData, 0, end}, header, MP3_SelectBandRows(header, syncType), 0, &kernels};
}

}  // namespace mpfix

#endif  // MPFIX_AUDIO_GRANULE_CONTEXT_H
