#include "audio/layer12/layer12_decode.h"

#include "audio/layer12/layer12_tables.h"

namespace mpfix {

namespace {

constexpr int32_t kScaleBits = 6;
constexpr int32_t kScfsiBits = 2;
constexpr int32_t kLayer1AllocationBits = 4;
constexpr uint32_t kLayer1Forbidden = 15;
constexpr int32_t kMpeg1 = 1;
constexpr int32_t kJointStereo = 1;
constexpr int32_t kSingleChannel = 3;
constexpr int32_t kParts = 3;

uint32_t read(MP3_BitReader *reader, int32_t bits) { return MP3_ReaderRead(reader, bits); }

// The intensity bound of joint stereo: mode_extension 0..3 gives 4, 8, 12, 16.
int32_t boundOf(const MP3_FrameHeader *header, int32_t limit) {
    if (header->mode != kJointStereo) return limit;
    const int32_t bound = 4 * ((header->mode_extension & 3) + 1);
    return bound < limit ? bound : limit;
}

// Stores one allocation for a channel, or for both above the bound.
void setQuant(MP3_Layer12Allocation *a, int32_t ch, int32_t sb, uint8_t quant) {
    if (ch >= 0) {
        a->quant[ch][sb] = quant;
        return;
    }
    a->quant[0][sb] = quant;
    a->quant[1][sb] = quant;
}

int32_t layer1Allocation(MP3_BitReader *reader, MP3_Layer12Allocation *a) {
    for (int32_t sb = 0; sb < MP3_SUBBANDS; ++sb) {
        const int32_t shared = sb >= a->bound ? 1 : 0;
        for (int32_t ch = 0; ch < (shared != 0 ? 1 : a->channels); ++ch) {
            const uint32_t code = read(reader, kLayer1AllocationBits);
            if (code == kLayer1Forbidden) return MP3_ERR_PARAM;
            // Code a: samples of a + 1 bits, 2^(a+1) - 1 levels.
            const uint8_t quant =
                code == 0 ? 0 : static_cast<uint8_t>(1 + MP3_ClassOfBits(static_cast<int32_t>(code) + 1));
            setQuant(a, shared != 0 ? -1 : ch, sb, quant);
        }
    }
    for (int32_t sb = 0; sb < MP3_SUBBANDS; ++sb) {
        for (int32_t ch = 0; ch < a->channels; ++ch) {
            if (a->quant[ch][sb] != 0) a->scale[ch][0][sb] = static_cast<uint8_t>(read(reader, kScaleBits));
        }
    }
    return 0;
}

// The three scale factors of a Layer II subband from its selection information:
// 0 three, 1 two (the first for parts 0 and 1), 2 one, 3 two (the second for parts 1 and 2).
void layer2Scales(MP3_BitReader *reader, uint32_t scfsi, uint8_t scale[kParts][MP3_SUBBANDS], int32_t sb) {
    uint8_t s[kParts];
    s[0] = static_cast<uint8_t>(read(reader, kScaleBits));
    switch (scfsi) {
    case 0:
        s[1] = static_cast<uint8_t>(read(reader, kScaleBits));
        s[2] = static_cast<uint8_t>(read(reader, kScaleBits));
        break;
    case 1:
        s[1] = s[0];
        s[2] = static_cast<uint8_t>(read(reader, kScaleBits));
        break;
    case 2:
        s[1] = s[2] = s[0];
        break;
    default:
        s[1] = static_cast<uint8_t>(read(reader, kScaleBits));
        s[2] = s[1];
        break;
    }
    for (int32_t p = 0; p < kParts; ++p) scale[p][sb] = s[p];
}

int32_t layer2Allocation(MP3_BitReader *reader, const MP3_FrameHeader *header, int32_t kbitPerChannel,
                         MP3_Layer12Allocation *a) {
    const MP3_Layer2Table &table =
        MP3_Layer2Tables[MP3_Layer2TableIndex(header->ID, header->sampling_frequency, kbitPerChannel)];
    a->sblimit = table.sblimit;
    a->bound = boundOf(header, a->sblimit);
    for (int32_t sb = 0; sb < a->sblimit; ++sb) {
        const MP3_Layer2Row &row = MP3_Layer2Rows[table.rowOfSubband[sb]];
        const int32_t shared = sb >= a->bound ? 1 : 0;
        for (int32_t ch = 0; ch < (shared != 0 ? 1 : a->channels); ++ch) {
            const uint32_t code = read(reader, row.nbal);
            const uint8_t quant = code == 0 ? 0 : static_cast<uint8_t>(1 + row.classes[code - 1]);
            setQuant(a, shared != 0 ? -1 : ch, sb, quant);
        }
    }
    uint8_t scfsi[2][MP3_SUBBANDS] = {};
    for (int32_t sb = 0; sb < a->sblimit; ++sb) {
        for (int32_t ch = 0; ch < a->channels; ++ch) {
            if (a->quant[ch][sb] != 0) scfsi[ch][sb] = static_cast<uint8_t>(read(reader, kScfsiBits));
        }
    }
    for (int32_t sb = 0; sb < a->sblimit; ++sb) {
        for (int32_t ch = 0; ch < a->channels; ++ch) {
            if (a->quant[ch][sb] != 0) layer2Scales(reader, scfsi[ch][sb], a->scale[ch], sb);
        }
    }
    return 0;
}

// The three codes of one grouped Layer II codeword: the first sample in the
// lowest digit, base levels. A codeword beyond levels^3 - 1 (not produced by
// an encoder) keeps its third digit within the levels.
void ungroup(uint32_t codeword, uint32_t levels, uint32_t codes[3]) {
    codes[0] = codeword % levels;
    codeword /= levels;
    codes[1] = codeword % levels;
    codeword /= levels;
    codes[2] = codeword < levels ? codeword : levels - 1;
}

// Slot s of channel ch in the rows of MP3_Layer12ReadSamples.
int32_t *rowOf(int32_t *rows, int32_t ch, int32_t slot) { return rows + MP3_SUBBANDS * (MP3_SLOTS * ch + slot); }

// The codes of one subband in `count` consecutive slots (1 for Layer I, 3 for
// a Layer II granule), for one channel or, above the bound, both.
void subbandCodes(MP3_BitReader *reader, const MP3_Layer12Allocation *a, int32_t sb, int32_t part, int32_t slot,
                  int32_t count, int32_t *rows) {
    const int32_t shared = sb >= a->bound ? 1 : 0;
    for (int32_t ch = 0; ch < (shared != 0 ? 1 : a->channels); ++ch) {
        const int32_t quant = a->quant[ch][sb];
        if (quant == 0) continue;
        const MP3_QuantClass &c = MP3_QuantClasses[quant - 1];
        uint32_t codes[3];
        if (count == 3 && c.grouped != 0) {
            ungroup(read(reader, c.codewordBits), c.levels, codes);
        } else {
            for (int32_t k = 0; k < count; ++k) codes[k] = read(reader, c.codeBits);
        }
        const int32_t last = shared != 0 ? a->channels - 1 : ch;
        for (int32_t out = ch; out <= last; ++out) {
            const int32_t scale = a->scale[out][part][sb];
            for (int32_t k = 0; k < count; ++k) {
                rowOf(rows, out, slot + k)[sb] = MP3_Layer12Requantize(codes[k], quant - 1, scale);
            }
        }
    }
}

}  // namespace

int32_t MP3_Layer12Requantize(uint32_t code, int32_t quantClass, int32_t scaleIndex) {
    const MP3_QuantClass &c = MP3_QuantClasses[quantClass];
    // Codes have at most 16 bits, so d fits 32 bits and the product is one 32x32-bit multiply.
    const int32_t d = static_cast<int32_t>(2 * (code & 0xFFFFu)) + 1 - c.levels;
    const int32_t q = scaleIndex / 3;
    const int32_t shift = 5 + c.codeBits + q;
    const int64_t product = static_cast<int64_t>(d) * MP3_Layer12Multipliers[quantClass][scaleIndex - 3 * q];
    return static_cast<int32_t>((product + (int64_t{1} << (shift - 1))) >> shift);
}

int32_t MP3_Layer12ReadAllocation(MP3_BitReader *reader, const MP3_FrameHeader *header, int32_t kbitPerChannel,
                                  MP3_Layer12Allocation *allocation) {
    MP3_Layer12Allocation &a = *allocation;
    a = MP3_Layer12Allocation{};
    a.layerField = header->layer;
    a.channels = header->mode == kSingleChannel ? 1 : 2;
    if (header->layer == MP3_LAYER_FIELD_I) {
        a.sblimit = MP3_SUBBANDS;
        a.bound = boundOf(header, MP3_SUBBANDS);
        return layer1Allocation(reader, &a);
    }
    if (header->layer != MP3_LAYER_FIELD_II || (header->ID != kMpeg1 && header->ID != 0)) return MP3_ERR_PARAM;
    return layer2Allocation(reader, header, kbitPerChannel, &a);
}

void MP3_Layer12ReadSamples(MP3_BitReader *reader, const MP3_Layer12Allocation *allocation, int32_t firstSlot,
                            int32_t slotCount, int32_t *rows) {
    const MP3_Layer12Allocation &a = *allocation;
    const int32_t step = a.layerField == MP3_LAYER_FIELD_I ? 1 : 3;
    for (int32_t ch = 0; ch < a.channels; ++ch) {
        for (int32_t s = 0; s < slotCount; ++s) {
            int32_t *row = rowOf(rows, ch, s);
            for (int32_t sb = 0; sb < MP3_SUBBANDS; ++sb) row[sb] = 0;
        }
    }
    for (int32_t s = 0; s + step <= slotCount; s += step) {
        const int32_t part = a.layerField == MP3_LAYER_FIELD_I ? 0 : (firstSlot + s) / MP3_LAYER2_PART_SLOTS;
        for (int32_t sb = 0; sb < a.sblimit; ++sb) subbandCodes(reader, &a, sb, part, s, step, rows);
    }
}

}  // namespace mpfix
