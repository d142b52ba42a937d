#include "audio/layer12/layer12_decode.h"

#include "audio/layer12/layer12_tables.h"
#include "audio/fixed_point.h"
#include "audio/words.h"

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
// lowest digit, base levels (a constant, so the divisions become
// multiplications). A codeword beyond levels^3 - 1 (no encoder writes one)
// keeps its third digit within the levels.
template <uint32_t kLevels>
void ungroup(uint32_t codeword, uint32_t codes[3]) {
    codes[0] = codeword % kLevels;
    codeword /= kLevels;
    codes[1] = codeword % kLevels;
    codeword /= kLevels;
    codes[2] = codeword < kLevels ? codeword : kLevels - 1;
}

void ungroup(uint32_t codeword, uint32_t levels, uint32_t codes[3]) {
    if (levels == 3) {
        ungroup<3>(codeword, codes);
    } else if (levels == 5) {
        ungroup<5>(codeword, codes);
    } else {
        ungroup<9>(codeword, codes);
    }
}


// Slot s of channel ch in the rows of MP3_Layer12ReadSamples.
int32_t *rowOf(int32_t *rows, int32_t ch, int32_t slot) { return rows + MP3_SUBBANDS * (MP3_SLOTS * ch + slot); }

// Takes n bits (at most what the window holds) without a refill check.
uint32_t take(MP3_BitReader *reader, int32_t n) {
    const auto value = static_cast<uint32_t>(reader->window >> (64 - n));
    reader->window <<= n;
    reader->held -= n;
    return value;
}

// The three codes of one coded subband in a Layer II granule: one grouped
// codeword, or three codes of codeBits each (one read when they fit 32 bits).
void granuleCodes(MP3_BitReader *reader, const MP3_QuantClass &c, uint32_t codes[3]) {
    constexpr int32_t kMostBits = 48;  // three 16-bit codes; a refill leaves more than 56
    if (reader->held < kMostBits) MP3_ReaderRefill(reader);
    if (c.grouped != 0) {
        ungroup(take(reader, c.codewordBits), c.levels, codes);
        return;
    }
    const int32_t bits = c.codeBits;
    if (3 * bits <= 32) {
        const uint32_t word = take(reader, 3 * bits);
        const uint32_t mask = (1u << bits) - 1u;
        codes[0] = word >> (2 * bits);
        codes[1] = (word >> bits) & mask;
        codes[2] = word & mask;
        return;
    }
    for (int32_t k = 0; k < 3; ++k) codes[k] = take(reader, bits);
}

// D = c * 2^up + bias for a code of a coded subband.
int32_t scaledCode(uint32_t code, const MP3_Layer12Allocation::Coded &coded) {
    return wrapAdd(wrapShl(static_cast<int32_t>(code & 0xFFFFu), coded.up), coded.bias);
}

// One Layer II granule: the three codes of every coded subband, requantized
// into three rows (row: the first of them, channel 0).
void layer2Granule(MP3_BitReader *reader, const MP3_Layer12Allocation &a, const int32_t (*factors)[2],
                   int32_t *row) {
    const int32_t count = a.codedCount;
    for (int32_t i = 0; i < count; ++i) {
        const MP3_Layer12Allocation::Coded &coded = a.coded[i];
        uint32_t codes[3];
        granuleCodes(reader, MP3_QuantClasses[coded.quantClass], codes);
        const int32_t d0 = scaledCode(codes[0], coded), d1 = scaledCode(codes[1], coded),
                      d2 = scaledCode(codes[2], coded);
        int32_t *out = row + MP3_SUBBANDS * MP3_SLOTS * coded.firstChannel + coded.sb;
        const int32_t f0 = factors[i][0];
        out[0] = mulHighRound(d0, f0);
        out[MP3_SUBBANDS] = mulHighRound(d1, f0);
        out[2 * MP3_SUBBANDS] = mulHighRound(d2, f0);
        if (coded.channels == 2) {  // above the bound: the same codes, the other channel's factor
            const int32_t f1 = factors[i][1];
            out += MP3_SUBBANDS * MP3_SLOTS;
            out[0] = mulHighRound(d0, f1);
            out[MP3_SUBBANDS] = mulHighRound(d1, f1);
            out[2 * MP3_SUBBANDS] = mulHighRound(d2, f1);
        }
    }
}

// The factors of the coded subbands in one part of a Layer II frame, in the
// order of the list (the second for the other channel above the bound).
void partFactors(const MP3_Layer12Allocation &a, int32_t part, int32_t factors[][2]) {
    for (int32_t i = 0; i < a.codedCount; ++i) {
        const MP3_Layer12Allocation::Coded &coded = a.coded[i];
        factors[i][0] = a.factor[coded.firstChannel][part][coded.sb];
        factors[i][1] = a.factor[1][part][coded.sb];
    }
}

// One Layer I slot: one code of every coded subband.
void layer1Slot(MP3_BitReader *reader, const MP3_Layer12Allocation &a, int32_t *row) {
    const int32_t count = a.codedCount;
    for (int32_t i = 0; i < count; ++i) {
        const MP3_Layer12Allocation::Coded &coded = a.coded[i];
        const int32_t d = scaledCode(read(reader, MP3_QuantClasses[coded.quantClass].codeBits), coded);
        int32_t ch = coded.firstChannel;
        for (int32_t n = coded.channels; n > 0; --n, ++ch) {
            row[MP3_SUBBANDS * MP3_SLOTS * ch + coded.sb] = mulHighRound(d, a.factor[ch][0][coded.sb]);
        }
    }
}

// The coded subbands in bitstream order.
void listCoded(MP3_Layer12Allocation *a) {
    a->codedCount = 0;
    for (int32_t sb = 0; sb < a->sblimit; ++sb) {
        const bool shared = sb >= a->bound && a->channels == 2;
        for (int32_t ch = 0; ch < (shared ? 1 : a->channels); ++ch) {
            if (a->quant[ch][sb] == 0) continue;
            const int32_t quantClass = a->quant[ch][sb] - 1;
            const MP3_QuantClass &c = MP3_QuantClasses[quantClass];
            MP3_Layer12Allocation::Coded &coded = a->coded[a->codedCount++];
            coded.sb = static_cast<uint8_t>(sb);
            coded.firstChannel = static_cast<uint8_t>(ch);
            coded.channels = shared ? 2 : 1;
            coded.quantClass = static_cast<uint8_t>(quantClass);
            coded.up = 28 - c.codeBits;
            coded.bias = wrapShl(1 - c.levels, 27 - c.codeBits);
        }
    }
}

// The factor of every allocated subband, channel and part.
void prepareFactors(MP3_Layer12Allocation *a) {
    const int32_t parts = a->layerField == MP3_LAYER_FIELD_I ? 1 : kParts;
    for (int32_t ch = 0; ch < a->channels; ++ch) {
        for (int32_t sb = 0; sb < a->sblimit; ++sb) {
            if (a->quant[ch][sb] == 0) continue;
            for (int32_t p = 0; p < parts; ++p) a->factor[ch][p][sb] = MP3_Layer12Factor(a->quant[ch][sb] - 1, a->scale[ch][p][sb]);
        }
    }
}

}  // namespace

int32_t MP3_Layer12Factor(int32_t quantClass, int32_t scaleIndex) {
    const int32_t index = scaleIndex & 63;
    const int32_t q = index / 3;
    const int32_t g = MP3_Layer12Multipliers[quantClass][index - 3 * q];
    return q == 0 ? g : static_cast<int32_t>((g + (int32_t{1} << (q - 1))) >> q);
}

int32_t MP3_Layer12Requantize(uint32_t code, int32_t quantClass, int32_t scaleIndex) {
    const MP3_QuantClass &c = MP3_QuantClasses[quantClass];
    MP3_Layer12Allocation::Coded coded{};
    coded.up = 28 - c.codeBits;
    coded.bias = wrapShl(1 - c.levels, 27 - c.codeBits);
    return mulHighRound(scaledCode(code, coded), MP3_Layer12Factor(quantClass, scaleIndex));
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
        if (layer1Allocation(reader, &a) != 0) return MP3_ERR_PARAM;
    } else {
        if (header->layer != MP3_LAYER_FIELD_II || (header->ID != kMpeg1 && header->ID != 0)) return MP3_ERR_PARAM;
        layer2Allocation(reader, header, kbitPerChannel, &a);
    }
    prepareFactors(&a);
    listCoded(&a);
    return 0;
}

void MP3_Layer12ReadSamples(MP3_BitReader *reader, const MP3_Layer12Allocation *allocation, int32_t firstSlot,
                            int32_t slotCount, int32_t *rows) {
    const MP3_Layer12Allocation &a = *allocation;
    // Subbands without samples stay 0.
    MP3_FillWords(0, rows, MP3_SUBBANDS * MP3_SLOTS * a.channels);
    // A local reader: the row stores cannot alias it, so it stays in registers.
    MP3_BitReader local = *reader;
    if (a.layerField == MP3_LAYER_FIELD_I) {
        for (int32_t s = 0; s < slotCount; ++s) layer1Slot(&local, a, rowOf(rows, 0, s));
    } else {
        int32_t factors[2 * MP3_SUBBANDS][2];
        int32_t part = -1;
        for (int32_t s = 0; s + 3 <= slotCount; s += 3) {
            if ((firstSlot + s) / MP3_LAYER2_PART_SLOTS != part) {
                part = (firstSlot + s) / MP3_LAYER2_PART_SLOTS;
                partFactors(a, part, factors);
            }
            layer2Granule(&local, a, factors, rowOf(rows, 0, s));
        }
    }
    *reader = local;
}

}  // namespace mpfix
