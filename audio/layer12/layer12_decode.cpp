#include "audio/layer12/layer12_decode.h"

#include "audio/layer12/layer12_tables.h"
#include "audio/fixed_point.h"
#include "audio/words.h"

#include <array>
#include <iterator>
#include <utility>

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

// The next eight bytes as one big-endian word (one load and a byte swap
// where the processor has them).
uint64_t loadBig64(const uint8_t *p) {
    return static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 | static_cast<uint64_t>(p[2]) << 40 |
           static_cast<uint64_t>(p[3]) << 32 | static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
           static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]);
}

// The intensity bound of joint stereo: mode_extension 0..3 gives 4, 8, 12, 16.
int32_t boundOf(const MP3_FrameHeader *header, int32_t limit) {
    if (header->mode != kJointStereo) return limit;
    const int32_t bound = 4 * ((header->mode_extension & 3) + 1);
    return bound < limit ? bound : limit;
}

// The allocated channels and subbands, as 32 channel + subband, in the order
// of their selection information and scale factors: by subband, then
// channel, both channels above the bound.
struct Allocated {
    uint8_t items[2 * MP3_SUBBANDS];
    int32_t count = 0;

    // Adds the pair when allocated, without a branch.
    void add(int32_t ch, int32_t sb, bool allocated) {
        items[count] = static_cast<uint8_t>(MP3_SUBBANDS * ch + sb);
        count += allocated ? 1 : 0;
    }
};

int32_t layer1Allocation(MP3_BitReader *reader, MP3_Layer12Allocation *a, Allocated *list) {
    const int32_t bound = a->bound, channels = a->channels;
    for (int32_t sb = 0; sb < MP3_SUBBANDS; ++sb) {
        const bool shared = sb >= bound;
        for (int32_t ch = 0; ch < (shared ? 1 : channels); ++ch) {
            const uint32_t code = MP3_ReaderRead(reader, kLayer1AllocationBits);
            if (code == kLayer1Forbidden) return MP3_ERR_PARAM;
            // Code a: samples of a + 1 bits, 2^(a+1) - 1 levels.
            const uint8_t quant =
                code == 0 ? 0 : static_cast<uint8_t>(1 + MP3_ClassOfBits(static_cast<int32_t>(code) + 1));
            a->quant[ch][sb] = quant;
            list->add(ch, sb, quant != 0);
            if (shared) {
                a->quant[1][sb] = quant;
                list->add(1, sb, quant != 0);
            }
        }
    }
    for (int32_t i = 0; i < list->count; ++i) {
        const int32_t ch = list->items[i] >> 5, sb = list->items[i] & 31;
        a->scale[ch][0][sb] = static_cast<uint8_t>(MP3_ReaderRead(reader, kScaleBits));
    }
    return 0;
}

// Layer II scale factors by scale factor selection information: how many
// are coded, and which of them each part takes (0 three; 1 two, the first
// for parts 0 and 1; 2 one; 3 two, the second for parts 1 and 2).
constexpr int32_t kScalesCoded[4] = {3, 2, 1, 2};
constexpr int32_t kScaleOfPart[4][kParts] = {{0, 1, 2}, {0, 0, 1}, {0, 0, 0}, {0, 1, 1}};
// The shift of each part's factor in a word of three (the first highest).
struct ScaleShifts {
    uint8_t of[4][kParts];
};
constexpr ScaleShifts kScaleShifts = [] {
    ScaleShifts shifts{};
    for (int32_t s = 0; s < 4; ++s) {
        for (int32_t p = 0; p < kParts; ++p) {
            shifts.of[s][p] = static_cast<uint8_t>(kScaleBits * (kParts - 1 - kScaleOfPart[s][p]));
        }
    }
    return shifts;
}();

int32_t layer2Allocation(MP3_BitReader *reader, const MP3_FrameHeader *header, int32_t kbitPerChannel,
                         MP3_Layer12Allocation *a, Allocated *list) {
    const MP3_Layer2Table &table =
        MP3_Layer2Tables[MP3_Layer2TableIndex(header->ID, header->sampling_frequency, kbitPerChannel)];
    // Locals: the byte stores below could alias the record's fields.
    const int32_t sblimit = table.sblimit, bound = boundOf(header, sblimit), channels = a->channels;
    a->sblimit = sblimit;
    a->bound = bound;
    MP3_BitReader local = *reader;
    for (int32_t sb = 0; sb < sblimit; ++sb) {
        const MP3_Layer2Row &row = MP3_Layer2Rows[table.rowOfSubband[sb]];
        const bool shared = sb >= bound;
        for (int32_t ch = 0; ch < (shared ? 1 : channels); ++ch) {
            const uint32_t code = MP3_ReaderRead(&local, row.nbal);
            const uint8_t quant = code == 0 ? 0 : static_cast<uint8_t>(1 + row.classes[code - 1]);
            a->quant[ch][sb] = quant;
            list->add(ch, sb, quant != 0);
            if (shared) {
                a->quant[1][sb] = quant;
                list->add(1, sb, quant != 0);
            }
        }
    }
    uint8_t scfsi[2 * MP3_SUBBANDS];
    for (int32_t i = 0; i < list->count; ++i) scfsi[i] = static_cast<uint8_t>(MP3_ReaderRead(&local, kScfsiBits));
    for (int32_t i = 0; i < list->count; ++i) {
        const int32_t ch = list->items[i] >> 5, sb = list->items[i] & 31;
        // Up to three 6-bit factors in one read.
        constexpr int32_t kMostBits = kParts * kScaleBits;
        const uint32_t word = MP3_ReaderPeek(&local, kMostBits);
        MP3_ReaderSkip(&local, kScaleBits * kScalesCoded[scfsi[i]]);
        const uint8_t *shifts = kScaleShifts.of[scfsi[i]];
        for (int32_t p = 0; p < kParts; ++p) a->scale[ch][p][sb] = static_cast<uint8_t>((word >> shifts[p]) & 63u);
    }
    *reader = local;
    return 0;
}

// Slot s of channel ch in the rows of MP3_Layer12ReadSamples.
constexpr int32_t kChannelRows = MP3_SUBBANDS * MP3_SLOTS;
int32_t *rowOf(int32_t *rows, int32_t ch, int32_t slot) { return rows + kChannelRows * ch + MP3_SUBBANDS * slot; }

using Lanes = MP3_Layer12Allocation::Lanes;

// D = c * 2^up + bias for a code of a coded subband.
int32_t scaledCode(uint32_t code, int32_t up, int32_t bias) {
    return wrapAdd(wrapShl(static_cast<int32_t>(code & 0xFFFFu), up), bias);
}

// The value of a code of channel and subband (the lane sb of l) in a part.
int32_t valueOf(uint32_t code, const Lanes &l, int32_t sb, int32_t part) {
    return mulHighRound(scaledCode(code, l.up[sb], l.bias[sb]), l.factor[part][sb]);
}

// The samples' bits by position (bits from start), zeros past the end.
struct SampleBits {
    const uint8_t *start;
    int32_t readable;  // bytes from start to the end
    int32_t position;

    // The next 64 - shift bits (at most 57: shift 7..63).
    uint64_t take(int32_t shift) {
        const int32_t byte = position >> 3;
        const uint64_t word = byte <= readable - 8 ? loadBig64(start + byte) : loadNearEnd(start, readable, byte);
        const uint64_t bits = word << (position & 7) >> shift;
        position += 64 - shift;
        return bits;
    }
    // The eight bytes from byte on where fewer remain.
    [[gnu::noinline]] static uint64_t loadNearEnd(const uint8_t *start, int32_t readable, int32_t byte) {
        uint64_t word = 0;
        for (int32_t k = byte; k < byte + 8; ++k) word = word << 8 | (k < readable ? start[k] : 0u);
        return word;
    }
};

// The three codes of one channel and subband in a Layer II granule, in the
// order of the slots: one grouped codeword of three digits base levels, the
// first sample in the lowest (a codeword beyond levels^3 - 1, which no
// encoder writes, keeps its third digit within the levels), or three codes of
// codeBits each, the first in the highest bits.
void granuleCodes(SampleBits *bits, const Lanes &l, int32_t sb, uint32_t codes[3]) {
    const uint64_t word = bits->take(l.shift[sb]);
    if (l.grouped[sb] != 0) {
        const auto codeword = static_cast<uint32_t>(word);
        const auto levels = static_cast<uint32_t>(l.levels[sb]), recip = static_cast<uint32_t>(l.recip[sb]);
        const uint32_t q0 = (codeword * recip) >> 16, q1 = (q0 * recip) >> 16;
        codes[0] = codeword - q0 * levels;
        codes[1] = q0 - q1 * levels;
        codes[2] = q1 < levels ? q1 : levels - 1;
        return;
    }
    const int32_t b = l.codeBits[sb];
    const auto mask = static_cast<uint32_t>(l.mask[sb]);
    codes[0] = static_cast<uint32_t>(word >> (2 * b));
    codes[1] = static_cast<uint32_t>(word >> b) & mask;
    codes[2] = static_cast<uint32_t>(word) & mask;
}

// One Layer II granule: the three codes of every set, requantized into
// three rows (row: the first of them, channel 0) with the factors of part.
void layer2Granule(SampleBits *bits, const MP3_Layer12Allocation &a, int32_t part, int32_t *row) {
    for (int32_t i = 0; i < a.codedCount; ++i) {
        const int32_t ch = a.coded[i] >> 5, sb = a.coded[i] & 31;
        const Lanes &l = a.lanes[ch];
        uint32_t codes[3];
        granuleCodes(bits, l, sb, codes);
        int32_t *out = row + kChannelRows * ch + sb;
        for (int32_t k = 0; k < 3; ++k) out[MP3_SUBBANDS * k] = valueOf(codes[k], l, sb, part);
        if (sb >= a.sharedFrom) {  // above the bound: the same codes, the other channel's factor
            out += kChannelRows;
            for (int32_t k = 0; k < 3; ++k) out[MP3_SUBBANDS * k] = valueOf(codes[k], a.lanes[1], sb, part);
        }
    }
}

// One Layer I slot: one code of every set.
void layer1Slot(SampleBits *bits, const MP3_Layer12Allocation &a, int32_t *row) {
    for (int32_t i = 0; i < a.codedCount; ++i) {
        const int32_t ch = a.coded[i] >> 5, sb = a.coded[i] & 31;
        const Lanes &l = a.lanes[ch];
        const auto code = static_cast<uint32_t>(bits->take(l.shift[sb]));
        int32_t *out = row + kChannelRows * ch + sb;
        out[0] = valueOf(code, l, sb, 0);
        if (sb >= a.sharedFrom) out[kChannelRows] = valueOf(code, a.lanes[1], sb, 0);
    }
}

// How the codes of a class are read and requantized in a Layer II lane (a
// Layer I lane reads one code of codeBits, never grouped).
struct LaneForm {
    uint8_t shift;  // 64 - the bits of a granule's codes
    uint8_t codeBits;
    uint8_t grouped;
    uint8_t up;
    uint16_t mask;
    uint16_t levels;
    uint16_t recip;  // grouped: ceil(2^16 / levels)
    int32_t bias;
};
constexpr LaneForm laneForm(const MP3_QuantClass &c) {
    const bool grouped = c.grouped != 0;
    return {static_cast<uint8_t>(64 - (grouped ? c.codewordBits : 3 * c.codeBits)),
            c.codeBits,
            c.grouped,
            static_cast<uint8_t>(28 - c.codeBits),
            static_cast<uint16_t>((1u << c.codeBits) - 1u),
            c.levels,
            static_cast<uint16_t>(grouped ? ((1u << 16) + c.levels - 1) / c.levels : 0),
            wrapShl(1 - c.levels, 27 - c.codeBits)};
}
template <size_t... k>
constexpr std::array<LaneForm, sizeof...(k)> laneForms(std::index_sequence<k...>) {
    return {laneForm(MP3_QuantClasses[k])...};
}
constexpr auto kLaneForms = laneForms(std::make_index_sequence<MP3_LAYER12_CLASSES>{});

// The factor of scale index i = 3q + r (0..63) from the multipliers of a
// class: multipliers[r] / 2^q rounded half up (the sum stays below 2^31).
int32_t factorOf(const int32_t *multipliers, uint32_t index) {
    const uint32_t q = index / 3;
    const auto g = static_cast<uint32_t>(multipliers[index - 3 * q]);
    return static_cast<int32_t>((g + ((1u << q) >> 1)) >> q);
}

// The lane of channel ch and subband sb: how its codes, offset bits into a
// granule (Layer I: slot), are read and requantized, with the factor of every part.
void setLane(MP3_Layer12Allocation *a, int32_t quantClass, int32_t ch, int32_t sb, int32_t offset) {
    const bool layer1 = a->layerField == MP3_LAYER_FIELD_I;
    const LaneForm &f = kLaneForms[static_cast<size_t>(quantClass)];
    Lanes &l = a->lanes[ch];
    l.offset[sb] = offset;
    l.shift[sb] = layer1 ? 64 - f.codeBits : f.shift;
    l.codeBits[sb] = f.codeBits;
    l.mask[sb] = f.mask;
    const bool grouped = !layer1 && f.grouped != 0;
    l.grouped[sb] = grouped ? -1 : 0;
    l.levels[sb] = f.levels;
    l.recip[sb] = f.recip;
    l.up[sb] = f.up;
    l.bias[sb] = f.bias;
    l.kinds[sb / 4] = static_cast<uint8_t>(l.kinds[sb / 4] | (grouped ? MP3_LAYER12_GROUPED : MP3_LAYER12_UNGROUPED));
    const int32_t *multipliers = MP3_Layer12Multipliers[quantClass];
    const int32_t parts = layer1 ? 1 : kParts;
    for (int32_t p = 0; p < parts; ++p) l.factor[p][sb] = factorOf(multipliers, a->scale[ch][p][sb] & 63u);
}

// The sets of codes in bitstream order and the lanes of every channel and
// subband, from the allocated pairs (the sets' order, both channels of a
// shared subband in a row).
void listCoded(MP3_Layer12Allocation *a, const Allocated &list) {
    for (Lanes &l : a->lanes) l = Lanes{};
    for (Lanes &l : a->lanes) {
        for (int32_t &shift : l.shift) shift = 64;
    }
    a->sharedFrom = a->channels == 2 ? a->bound : MP3_SUBBANDS;
    int32_t count = 0, offset = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        const int32_t ch = list.items[i] >> 5, sb = list.items[i] & 31;
        setLane(a, a->quant[ch][sb] - 1, ch, sb, offset);
        // A shared subband is one set of codes, listed and counted once.
        const int32_t shared = sb >= a->sharedFrom ? 1 : 0;
        a->coded[count] = list.items[i];
        count += 1 - (shared & ch);
        offset += (1 - (shared & (1 - ch))) * (64 - a->lanes[ch].shift[sb]);
    }
    a->codedCount = count;
    a->granuleBits = offset;
}

}  // namespace

int32_t MP3_Layer12Factor(int32_t quantClass, int32_t scaleIndex) {
    return factorOf(MP3_Layer12Multipliers[quantClass], static_cast<uint32_t>(scaleIndex) & 63u);
}

int32_t MP3_Layer12Requantize(uint32_t code, int32_t quantClass, int32_t scaleIndex) {
    const MP3_QuantClass &c = MP3_QuantClasses[quantClass];
    const int32_t d = scaledCode(code, 28 - c.codeBits, wrapShl(1 - c.levels, 27 - c.codeBits));
    return mulHighRound(d, MP3_Layer12Factor(quantClass, scaleIndex));
}

int32_t MP3_Layer12ReadAllocation(MP3_BitReader *reader, const MP3_FrameHeader *header, int32_t kbitPerChannel,
                                  MP3_Layer12Allocation *allocation) {
    MP3_Layer12Allocation &a = *allocation;
    // The allocations start cleared (the scale factors of allocated subbands
    // are all read, the lists are written whole).
    for (auto &channel : a.quant) {
        for (uint8_t &q : channel) q = 0;
    }
    a.layerField = header->layer;
    a.channels = header->mode == kSingleChannel ? 1 : 2;
    a.sblimit = MP3_SUBBANDS;
    a.bound = boundOf(header, MP3_SUBBANDS);
    int32_t result = 0;
    Allocated list;
    if (header->layer == MP3_LAYER_FIELD_I) {
        result = layer1Allocation(reader, &a, &list);
    } else if (header->layer != MP3_LAYER_FIELD_II || (header->ID != kMpeg1 && header->ID != 0)) {
        result = MP3_ERR_PARAM;
    } else {
        layer2Allocation(reader, header, kbitPerChannel, &a, &list);
    }
    if (result != 0) {  // unusable: nothing allocated, the frame is silence
        for (auto &channel : a.quant) {
            for (uint8_t &q : channel) q = 0;
        }
        list.count = 0;
    }
    listCoded(&a, list);
    return result;
}

void MP3_Layer12ReadSamples_ref(MP3_BitReader *reader, const MP3_Layer12Allocation *allocation, int32_t firstSlot,
                                int32_t slotCount, int32_t *rows) {
    const MP3_Layer12Allocation &a = *allocation;
    // Subbands without samples stay 0.
    MP3_FillWords(0, rows, MP3_SUBBANDS * MP3_SLOTS * a.channels);
    SampleBits bits{reader->start, reader->readable, MP3_ReaderPosition(reader)};
    if (a.layerField == MP3_LAYER_FIELD_I) {
        for (int32_t s = 0; s < slotCount; ++s) layer1Slot(&bits, a, rowOf(rows, 0, s));
    } else {
        for (int32_t s = 0; s + 3 <= slotCount; s += 3) {
            layer2Granule(&bits, a, (firstSlot + s) / MP3_LAYER2_PART_SLOTS, rowOf(rows, 0, s));
        }
    }
    MP3_ReaderSeek(reader, bits.position);
}

void MP3_Layer12ReadSamples(MP3_BitReader *reader, const MP3_Layer12Allocation *allocation, int32_t firstSlot,
                            int32_t slotCount, int32_t *rows) {
    MP3_Kernels().layer12Samples(reader, allocation, firstSlot, slotCount, rows);
}

}  // namespace mpfix
