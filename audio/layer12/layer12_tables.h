// Constant tables of MPEG audio Layers I and II (ISO/IEC 11172-3, ISO/IEC
// 13818-3): the quantization classes, the Layer II bit allocation tables and
// the multipliers that requantize a sample code in one integer product.
#ifndef MPFIX_AUDIO_LAYER12_LAYER12_TABLES_H
#define MPFIX_AUDIO_LAYER12_LAYER12_TABLES_H

#include <cstdint>

#include "mpfix.h"

namespace mpfix {

constexpr int32_t MP3_LAYER12_CLASSES = 17;
constexpr int32_t MP3_LAYER2_TABLES = 5;      // B.2a-d of MPEG-1, then the low-sampling-frequency table
constexpr int32_t MP3_LAYER2_TABLE_LSF = 4;
constexpr int32_t MP3_LAYER2_ROWS = 8;        // distinct subband rows of the five tables
constexpr int32_t MP3_LAYER12_SCALE_INDEXES = 64;

// A quantization class: levels n (steps of a sample), the bits of one codeword
// (three samples when grouped), and codeBits = ceil(log2(n + 1)), the width of
// one ungrouped sample of that many levels. Classes are ordered by levels:
// 3, 5, 7, 9, 15, 31, 63, ..., 65535 (Table B.4 of ISO/IEC 11172-3).
struct MP3_QuantClass {
    uint16_t levels;
    uint8_t codewordBits;
    uint8_t grouped;
    uint8_t codeBits;
};
inline constexpr MP3_QuantClass MP3_QuantClasses[MP3_LAYER12_CLASSES] = {
    {3, 5, 1, 2},
    {5, 7, 1, 3},
    {7, 3, 0, 3},
    {9, 10, 1, 4},
    {15, 4, 0, 4},
    {31, 5, 0, 5},
    {63, 6, 0, 6},
    {127, 7, 0, 7},
    {255, 8, 0, 8},
    {511, 9, 0, 9},
    {1023, 10, 0, 10},
    {2047, 11, 0, 11},
    {4095, 12, 0, 12},
    {8191, 13, 0, 13},
    {16383, 14, 0, 14},
    {32767, 15, 0, 15},
    {65535, 16, 0, 16},
};

// The class of 2^bits - 1 levels (a Layer I sample of `bits` bits, 2..16).
int32_t MP3_ClassOfBits(int32_t bits);

// Layer II allocation: row r lists, for allocation codes 1 .. 2^nbal - 1, the
// class of each code; a table names the row of each subband below its sblimit.
struct MP3_Layer2Row {
    uint8_t nbal;
    uint8_t classes[15];
};
struct MP3_Layer2Table {
    uint8_t sblimit;
    uint8_t rowOfSubband[MP3_SUBBANDS];
};
extern const MP3_Layer2Row MP3_Layer2Rows[MP3_LAYER2_ROWS];
extern const MP3_Layer2Table MP3_Layer2Tables[MP3_LAYER2_TABLES];

// The allocation table of a Layer II frame: for ID 0 the low-sampling-frequency
// table; for ID 1 by sampling_frequency (0 44.1, 1 48, 2 32 kHz) and the
// bitrate per channel in kbit/s: up to 48 Table C (D at 32 kHz), up to 80
// Table A, above that A at 48 kHz and B otherwise.
int32_t MP3_Layer2TableIndex(int32_t id, int32_t samplingFrequency, int32_t kbitPerChannel);

// Requantization multipliers, [class][r]: round(2^(30 + codeBits - r/3) / levels).
// A code c of n levels with scalefactor index i = 3q + r stands for
// (2c + 1 - n) / n * 2^(1 - i/3); with d = 2c + 1 - n the value with 24
// fraction bits is d * multiplier / 2^(5 + codeBits + q), rounded half up.
// Every multiplier lies in [2^29, 2^31), so the product is exact in 64 bits
// and the value is within half a step of 2^-24 of the exact one.
extern const int32_t MP3_Layer12Multipliers[MP3_LAYER12_CLASSES][3];

}  // namespace mpfix

#endif  // MPFIX_AUDIO_LAYER12_LAYER12_TABLES_H
