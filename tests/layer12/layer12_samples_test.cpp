// Every Layer I/II sample variant this machine runs: against the reference on
// frames that end where an unreadable page begins (no read past the data),
// and every grouped codeword against its digits found by division. (The
// check harness, tests/kernels/, compares every variant with the reference on
// random, cut-short and partial frames.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/layer12/layer12_decode.h"
#include "audio/layer12/layer12_tables.h"
#include "support/bit_writer.h"
#include "support/kernel_variants.h"
#include "support/random.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#elif defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

using namespace mpfix;
using mpfix::test::BitWriter;
using mpfix::test::SplitMix64;

namespace {

constexpr int32_t kUnwritten = 0x55555555;
constexpr int32_t kRows = 2 * MP3_SLOTS * MP3_SUBBANDS;

[[maybe_unused]] MP3_FrameHeader randomHeader(SplitMix64 &rng, int32_t layerField) {
    MP3_FrameHeader h{};
    h.layer = layerField;
    h.ID = rng.range(0, 1);
    h.sampling_frequency = rng.range(0, 2);
    h.mode = rng.range(0, 3);
    h.mode_extension = rng.range(0, 3);
    return h;
}

// Bytes of one of several kinds: random, biased to ones, all ones, all zeros.
[[maybe_unused]] std::vector<uint8_t> randomBytes(SplitMix64 &rng, size_t n) {
    std::vector<uint8_t> bytes(n);
    const uint32_t kind = rng.below(6);
    for (uint8_t &b : bytes) {
        if (kind == 0) b = 0xFF;
        else if (kind == 1) b = 0;
        else if (kind == 2) b = static_cast<uint8_t>(rng.byte() | rng.byte());
        else b = rng.byte();
    }
    return bytes;
}

// Reads the allocation from the n bytes at data, then the samples by calls of
// (first slot, slot count), the variant and the reference each from the
// same reader state, and compares the rows and positions after every call.
using Variant = mpfix::test::Variant<Layer12SamplesFn>;

std::vector<Variant> variants() { return mpfix::test::variantsOf(&MP3_AudioKernels::layer12Samples); }

[[maybe_unused]] void expectSameAsReference(const Variant &variant, const MP3_FrameHeader &header, int32_t kbit,
                           const uint8_t *data, size_t n, const std::vector<std::pair<int32_t, int32_t>> &calls,
                           const std::string &where) {
    const Variant reference = variants()[0];
    MP3_BitReader reader;
    MP3_ReaderOpen(&reader, data, 0, data + n);
    MP3_Layer12Allocation a;
    MP3_Layer12ReadAllocation(&reader, &header, kbit, &a);
    MP3_BitReader refReader = reader, fastReader = reader;
    std::vector<int32_t> refRows(kRows, kUnwritten), fastRows(kRows, kUnwritten);
    for (const auto &[first, count] : calls) {
        reference.fn(&refReader, &a, first, count, refRows.data());
        variant.fn(&fastReader, &a, first, count, fastRows.data());
        ASSERT_EQ(refRows, fastRows) << where << " slots " << first << "+" << count;
        ASSERT_EQ(MP3_ReaderPosition(&refReader), MP3_ReaderPosition(&fastReader)) << where;
        ASSERT_EQ(refReader.window, fastReader.window) << where;
    }
}

#if defined(__linux__) || defined(_WIN32)
// The data end where an unreadable page begins: a read past the end faults.
TEST(Layer12SamplesVariants, ReadsStayInsideTheData) {
#if defined(_WIN32)
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    void *map = VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(map, nullptr);
    auto *base = static_cast<uint8_t *>(map);
    DWORD was;
    ASSERT_NE(VirtualProtect(base + page, page, PAGE_NOACCESS, &was), 0);
#else
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto *base = static_cast<uint8_t *>(map);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
#endif
    SplitMix64 rng{24};
    for (const Variant &variant : variants()) {
        for (int k = 0; k < 300; ++k) {
            const MP3_FrameHeader h = randomHeader(rng, k % 5 == 4 ? MP3_LAYER_FIELD_I : MP3_LAYER_FIELD_II);
            const std::vector<uint8_t> bytes = randomBytes(rng, std::min<size_t>(page, 1800));
            // The end at every byte of the frame's last part.
            const size_t longest = 1 + rng.below(static_cast<uint32_t>(bytes.size()));
            for (size_t n = longest; n > 0 && n + 48 > longest; --n) {
                uint8_t *data = base + page - n;
                std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), data);
                const auto calls = h.layer == MP3_LAYER_FIELD_I
                                       ? std::vector<std::pair<int32_t, int32_t>>{{0, 12}}
                                       : std::vector<std::pair<int32_t, int32_t>>{{0, 18}, {18, 18}};
                expectSameAsReference(variant, h, 192, data, n, calls,
                                      variant.name + " frame " + std::to_string(k));
            }
        }
    }
#if defined(_WIN32)
    VirtualFree(map, 0, MEM_RELEASE);
#else
    munmap(map, 2 * page);
#endif
}
#endif

// Subbands 0-3 of a mono frame of the low-sampling-frequency table (4-bit
// allocations) hold every codeword of a grouped class in turn; each sample
// is the requantized digit, found here by division.
TEST(Layer12SamplesVariants, EveryGroupedCodewordIsItsDigits) {
    struct Grouped {
        uint32_t allocation;  // code of the class in the table's first row
        int32_t quantClass;
    };
    const Grouped kGrouped[] = {{1, 0}, {2, 1}, {4, 3}};  // 3, 5 and 9 levels
    MP3_FrameHeader h{};
    h.ID = 0;
    h.layer = MP3_LAYER_FIELD_II;
    h.mode = 3;
    for (const Variant &variant : variants()) {
        for (const Grouped &g : kGrouped) {
            const MP3_QuantClass &c = MP3_QuantClasses[g.quantClass];
            const uint32_t codewords = 1u << c.codewordBits;
            for (uint32_t first = 0; first < codewords; first += 48) {
                BitWriter w;
                for (int sb = 0; sb < 30; ++sb) w.put(sb < 4 ? g.allocation : 0, sb < 4 ? 4 : (sb < 11 ? 3 : 2));
                for (int sb = 0; sb < 4; ++sb) w.put(2, 2);                             // one scale factor
                for (int sb = 0; sb < 4; ++sb) w.put(static_cast<uint32_t>(7 * sb + 1), 6);
                for (uint32_t i = 0; i < 48; ++i) w.put((first + i) % codewords, c.codewordBits);
                const std::vector<uint8_t> &bytes = w.bytes();
                MP3_BitReader reader;
                MP3_ReaderOpen(&reader, bytes.data(), 0, bytes.data() + bytes.size());
                MP3_Layer12Allocation a;
                ASSERT_EQ(MP3_Layer12ReadAllocation(&reader, &h, 0, &a), 0);
                std::vector<int32_t> rows(kRows);
                for (int half = 0; half < 2; ++half) {
                    variant.fn(&reader, &a, 18 * half, 18, rows.data());
                    for (int gr = 0; gr < 6; ++gr) {
                        for (int sb = 0; sb < 4; ++sb) {
                            const uint32_t codeword = (first + static_cast<uint32_t>(4 * (6 * half + gr) + sb)) %
                                                      codewords;
                            const uint32_t digits[3] = {codeword % c.levels, codeword / c.levels % c.levels,
                                                        std::min<uint32_t>(codeword / c.levels / c.levels,
                                                                           c.levels - 1u)};
                            for (int j = 0; j < 3; ++j) {
                                EXPECT_EQ(rows[static_cast<size_t>(32 * (3 * gr + j) + sb)],
                                          MP3_Layer12Requantize(digits[j], g.quantClass, 7 * sb + 1))
                                    << variant.name << " levels " << c.levels << " codeword " << codeword;
                            }
                        }
                    }
                }
                EXPECT_EQ(MP3_ReaderPosition(&reader), static_cast<int32_t>(w.bitCount()));
            }
        }
    }
}

}  // namespace
