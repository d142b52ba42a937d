#include "audio/band_tables.h"

namespace mpfix {

// Rows 0..2: ISO/IEC 13818-3 (22050, 24000, 16000 Hz); rows 3..5: ISO/IEC 11172-3
// Table B.8 (44100, 48000, 32000 Hz). Long band 18 at 24000 Hz begins at line 332,
// as ISO/IEC 13818-3 and the encoders that write such streams have it.
const uint16_t MP3_SfbLongTable[MP3_BAND_ROWS][MP3_LONG_BOUNDARIES] = {
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
};

const uint16_t MP3_SfbShortTable[MP3_BAND_ROWS][MP3_SHORT_BOUNDARIES] = {
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
};

// MPEG-2.5 at 8000 Hz, the one pair of rows the 0xFFE set does not share
// with the 0xFFF set (11025 and 12000 Hz use the 16000 Hz rows, and a frame
// with the 0xFFE sync and ID 1 the MPEG-1 rows).
const uint16_t MP3_SfbLong8000[MP3_LONG_BOUNDARIES] = {0,   12,  24,  36,  48,  60,  72,  88,  108, 132, 160, 192,
                                                       232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576};
const uint16_t MP3_SfbShort8000[MP3_SHORT_BOUNDARIES] = {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192};

MP3_BandRows MP3_SelectBandRows(const MP3_FrameHeader *header, int32_t syncType) {
    const int32_t id = header->ID;
    const int32_t rate = header->sampling_frequency;
    if (id < 0 || id > 1 || rate < 0 || rate > 2) return {nullptr, nullptr};
    const int32_t row = 3 * id + rate;
    if (syncType == MP3_SYNC_FFE && rate == 2 && id == 0) return {MP3_SfbLong8000, MP3_SfbShort8000};
    // The other MPEG-2.5 rates: the 16000 Hz rows.
    const int32_t shared = syncType == MP3_SYNC_FFE && id == 0 ? 2 : row;
    return {MP3_SfbLongTable[shared], MP3_SfbShortTable[shared]};
}

}  // namespace mpfix
