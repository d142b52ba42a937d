// The Layer I/II tables, derived from their rules and from the standard's
// allocation tables as text (data/layer2_allocation.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/layer12/layer12_tables.h"

using namespace mpfix;

namespace {

// Levels 3, 5, 7, 9, then 2^k - 1 for k = 4..16.
std::vector<int> classLevels() {
    // The position in this list is the class number, so the order must match MP3_QuantClasses: 4
    // odd counts plus 13 from the loop give 17 classes, which QuantClassesFromRule checks against
    // MP3_LAYER12_CLASSES.
    std::vector<int> levels = {3, 5, 7, 9};
    for (int k = 4; k <= 16; ++k) levels.push_back((1 << k) - 1);
    return levels;
}

// Counts up until 2^bits reaches values: values 27 gives 5 (32 >= 27), 8 gives 3, and 1 gives 0.
int bitsFor(long long values) {  // ceil(log2(values))
    int bits = 0;
    while ((1LL << bits) < values) ++bits;
    return bits;
}

TEST(Layer12Tables, QuantClassesFromRule) {
    const std::vector<int> levels = classLevels();
    ASSERT_EQ(static_cast<int>(levels.size()), MP3_LAYER12_CLASSES);
    for (int k = 0; k < MP3_LAYER12_CLASSES; ++k) {
        const int n = levels[static_cast<size_t>(k)];
        const bool grouped = n == 3 || n == 5 || n == 9;  // three samples share one codeword
        const MP3_QuantClass &c = MP3_QuantClasses[k];
        EXPECT_EQ(c.levels, n);
        EXPECT_EQ(c.grouped, grouped ? 1 : 0) << n;
        // One code per sample holds n + 1 values: n = 7 gives 3 bits, n = 3 gives 2, and n = 2^k -
        // 1 gives k.
        EXPECT_EQ(c.codeBits, bitsFor(n + 1)) << n;
        // A grouped codeword holds all n^3 triples: 3 levels give 27 and 5 bits, 5 give 125 and 7
        // bits, 9 give 729 and 10 bits.
        EXPECT_EQ(c.codewordBits, grouped ? bitsFor(static_cast<long long>(n) * n * n) : bitsFor(n + 1)) << n;
    }
    // For bits 2..16, the class MP3_ClassOfBits picks must have 2^bits - 1 levels, e.g. bits 3
    // gives 7 levels.
    for (int bits = 2; bits <= 16; ++bits) EXPECT_EQ(MP3_QuantClasses[MP3_ClassOfBits(bits)].levels, (1 << bits) - 1);
}

TEST(Layer12Tables, MultipliersFromRule) {
    for (int k = 0; k < MP3_LAYER12_CLASSES; ++k) {
        const MP3_QuantClass &c = MP3_QuantClasses[k];
        for (int r = 0; r < 3; ++r) {
            // Expected multiplier is 2^(30 + codeBits - r/3) / levels, rounded half up; for 3
            // levels, codeBits 2 and r 0 that is 2^32 / 3 = 1431655765.33, so 1431655765.
            const long double exact = std::exp2l(30.0L + c.codeBits - r / 3.0L) / c.levels;
            EXPECT_EQ(MP3_Layer12Multipliers[k][r], static_cast<int32_t>(std::floor(exact + 0.5L))) << k << " " << r;
        }
    }
}

TEST(Layer12Tables, AllocationTablesFromStandardText) {
    std::ifstream in(std::string(MPFIX_SOURCE_DIR) + "/data/layer2_allocation.txt");
    ASSERT_TRUE(in) << "data/layer2_allocation.txt";
    // Letters name the tables in the text file; 'L' is the low-sampling-frequency table, the rest
    // map A..D to 0..3.
    const std::map<char, int> tableOf = {{'A', 0}, {'B', 1}, {'C', 2}, {'D', 3}, {'L', MP3_LAYER2_TABLE_LSF}};
    int subbands[MP3_LAYER2_TABLES] = {};
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        char name = 0;
        int sb = -1, nbal = 0;
        // Each data line reads: table letter, subband, nbal, then the level count for allocation
        // codes 1, 2, ... in order.
        fields >> name >> sb >> nbal;
        const int t = tableOf.at(name);
        ASSERT_EQ(sb, subbands[t]) << line;  // subbands listed in order
        ++subbands[t];
        // The subband's row is reached through rowOfSubband, so subbands that share a row are each
        // checked against it.
        const MP3_Layer2Row &row = MP3_Layer2Rows[MP3_Layer2Tables[t].rowOfSubband[sb]];
        EXPECT_EQ(row.nbal, nbal) << line;
        int code = 0, levels = 0;
        // code counts from 0, but the listed levels belong to allocation code code + 1, as the
        // message shows; more than 15 entries fails at once.
        while (fields >> levels) {
            ASSERT_LT(code, 15) << line;
            EXPECT_EQ(MP3_QuantClasses[row.classes[code]].levels, levels) << line << " code " << code + 1;
            ++code;
        }
        // A row with nbal allocation bits lists 2^nbal - 1 codes, e.g. nbal 4 gives 15.
        EXPECT_EQ(code, (1 << nbal) - 1) << line;
    }
    // sblimit must equal the number of subbands the file lists for that table.
    for (int t = 0; t < MP3_LAYER2_TABLES; ++t) EXPECT_EQ(MP3_Layer2Tables[t].sblimit, subbands[t]) << t;
}

TEST(Layer12Tables, TableChoice) {
    struct Case {
        int id, samplingFrequency, kbitPerChannel;
        char table;
    };
    const Case cases[] = {
        {1, 0, 32, 'C'}, {1, 1, 48, 'C'}, {1, 2, 32, 'D'}, {1, 2, 48, 'D'}, {1, 0, 56, 'A'},  {1, 2, 80, 'A'},
        {1, 0, 96, 'B'}, {1, 2, 192, 'B'}, {1, 1, 56, 'A'}, {1, 1, 384, 'A'}, {0, 0, 8, 'L'}, {0, 2, 160, 'L'},
    };
    for (const Case &c : cases) {
        const int index = MP3_Layer2TableIndex(c.id, c.samplingFrequency, c.kbitPerChannel);
        // 'L' expects MP3_LAYER2_TABLE_LSF; other letters expect their offset from 'A'.
        EXPECT_EQ(index, c.table == 'L' ? MP3_LAYER2_TABLE_LSF : c.table - 'A')
            << c.id << " " << c.samplingFrequency << " " << c.kbitPerChannel;
    }
}

}  // namespace
