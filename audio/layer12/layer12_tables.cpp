#include "audio/layer12/layer12_tables.h"

namespace mpfix {

int32_t MP3_ClassOfBits(int32_t bits) {
    // 2^bits - 1 levels: 3 is class 0, 7 class 2, 15 and up from class 4 on.
    if (bits <= 2) return 0;
    if (bits == 3) return 2;
    return bits > 16 ? MP3_LAYER12_CLASSES - 1 : bits;
}

// The subband rows of Tables B.2a-d of ISO/IEC 11172-3 and Table B.1 of
// ISO/IEC 13818-3 as class indexes (data/layer2_allocation.txt lists them as
// levels; a test derives these rows and tables from it).
const MP3_Layer2Row MP3_Layer2Rows[MP3_LAYER2_ROWS] = {
    {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}},
    {3, {0, 1, 2, 3, 4, 5, 16}},
    {2, {0, 1, 16}},
    {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {3, {0, 1, 3, 4, 5, 6, 7}},
    {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    {2, {0, 1, 3}},
};

const MP3_Layer2Table MP3_Layer2Tables[MP3_LAYER2_TABLES] = {
    {27, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3}},  // A
    {30, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3}},  // B
    {8, {4, 4, 5, 5, 5, 5, 5, 5}},  // C
    {12, {4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},  // D
    {30, {6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},  // L
};

int32_t MP3_Layer2TableIndex(int32_t id, int32_t samplingFrequency, int32_t kbitPerChannel) {
    constexpr int32_t kTableA = 0, kTableB = 1, kTableC = 2, kTableD = 3;
    constexpr int32_t k48kHz = 1, k32kHz = 2;
    if (id == 0) return MP3_LAYER2_TABLE_LSF;
    if (kbitPerChannel <= 48) return samplingFrequency == k32kHz ? kTableD : kTableC;
    if (kbitPerChannel <= 80 || samplingFrequency == k48kHz) return kTableA;
    return kTableB;
}

// round(2^(30 + codeBits - r/3) / levels) for r = 0, 1, 2.
const int32_t MP3_Layer12Multipliers[MP3_LAYER12_CLASSES][3] = {
    {0x55555555, 0x43BAA70E, 0x35C1B299},  // 3
    {0x66666666, 0x51466211, 0x40820985},  // 5
    {0x49249249, 0x3A0DB3C3, 0x2E13BDA8},  // 7
    {0x71C71C72, 0x5A4E3413, 0x47ACEE22},  // 9
    {0x44444444, 0x362EEC0B, 0x2B015BAE},  // 15
    {0x42108421, 0x346F7913, 0x299E37B1},  // 31
    {0x41041041, 0x339A66E6, 0x28F51A5D},  // 63
    {0x40810204, 0x3332620F, 0x28A28B09},  // 127
    {0x40404040, 0x32FEFC47, 0x2879BFB3},  // 255
    {0x40201008, 0x32E57002, 0x286578AF},  // 511
    {0x40100401, 0x32D8B377, 0x285B5CCA},  // 1023
    {0x40080100, 0x32D25795, 0x285650BD},  // 2047
    {0x40040040, 0x32CF2A3D, 0x2853CB30},  // 4095
    {0x40020010, 0x32CD93B7, 0x28528887},  // 8191
    {0x40010004, 0x32CCC87E, 0x2851E73B},  // 16383
    {0x40008001, 0x32CC62E3, 0x28519696},  // 32767
    {0x40004000, 0x32CC3017, 0x28516E45},  // 65535
};

}  // namespace mpfix
