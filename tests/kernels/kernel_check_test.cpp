// The check harness: every variant of every kernel this processor runs
// (found through the tables of every mask, tests/support/kernel_variants.h)
// against its reference, bit for bit, on the cases of tests/support/
// kernel_cases.h; then the whole decoder once per mask, through that mask's
// table, on fixtures of every layer against their pinned hashes. Prints a
// line per kernel and variant, and per mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame/decoder_api.h"
#include "audio/kernels.h"
#include "support/kernel_cases.h"
#include "support/memory_source.h"
#include "support/pcm_compare.h"
#include "support/pinned_hashes.h"

namespace {

using mpfix::test::kernelChecks;

// What a host does (MP3_InitDecoder, the source from its start, 25 frames a
// call until the input is exhausted), the frames decoded through the kernels
// of a table by the decoder's inner entry.
std::vector<int16_t> decodeWith(const std::vector<uint8_t> &bytes, const mpfix::MP3_AudioKernels &kernels) {
    auto host = std::make_unique<mpfix::test::Host>(bytes);
    int32_t bufferBytes = 0, sampleRate = 0, channels = 0;
    MP3_InitDecoder(&host->stream, &host->decoder, &bufferBytes, &sampleRate, &channels);
    host->source.position = 0;
    std::vector<int16_t> pcm, buffer(25 * 2304);
    for (;;) {
        int32_t samples = 0;
        const int32_t status =
            mpfix::MP3_DecodeFrames(&host->stream, buffer.data(), &samples, 25, &host->decoder, kernels);
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + samples);
        if (status == MP3_INPUT_EXHAUSTED) return pcm;
    }
}

class KernelCheck : public testing::TestWithParam<size_t> {};

TEST_P(KernelCheck, EveryVariantMatchesTheReference) {
    const auto &kernel = *kernelChecks()[GetParam()];
    ASSERT_GE(kernel.variantCount(), 1u);
    ASSERT_EQ(kernel.variantName(0), "ref");
    for (size_t v = 0; v < kernel.variantCount(); ++v) {
        const std::string failure = kernel.check(v);
        std::printf("[kernels] %-16s %-9s %6zu cases  %s\n", kernel.name(), kernel.variantName(v).c_str(),
                    kernel.caseCount(), failure.empty() ? (v == 0 ? "reference" : "same") : "DIFFERENT");
        EXPECT_TRUE(failure.empty()) << kernel.name() << " " << kernel.variantName(v) << ": " << failure;
    }
#if MPFIX_PLAIN_KERNELS
    EXPECT_EQ(kernel.variantCount(), 1u) << "a plain build has the references alone";
#endif
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelCheck, testing::Range(size_t{0}, kernelChecks().size()),
                         [](const testing::TestParamInfo<size_t> &param) {
                             return std::string(kernelChecks()[param.param]->name());
                         });

// Every mask gives every kernel a variant the processor runs: the masks'
// tables differ only where a flag brings a faster one.
TEST(KernelTables, MasksBuildUpFromTheReferences) {
    const auto masks = mpfix::test::maskChain();
    ASSERT_EQ(masks.front().flags, 0u);
    const mpfix::MP3_AudioKernels ref = mpfix::MP3_AudioKernelsFor(0);
    EXPECT_EQ(ref.synthPQMF, &mpfix::MP3_SynthPQMF_ref);
    EXPECT_EQ(ref.decodeBigValues, &mpfix::MP3_DecodeBigValues_ref);
    EXPECT_EQ(mpfix::MPG_VideoKernelsFor(0).dctInv8x8, &mpfix::MPG_DCTInv_8x8_ref);
    // The processor's own table is the one a mask of its flags builds, and
    // the exported functions run it.
    const uint32_t machine = mpfix::MPG_CpuFlags();
    const mpfix::MP3_AudioKernels audio = mpfix::MP3_AudioKernelsFor(machine);
    const mpfix::MPG_VideoKernels video = mpfix::MPG_VideoKernelsFor(machine);
    EXPECT_EQ(std::memcmp(&mpfix::MP3_Kernels(), &audio, sizeof audio), 0);
    EXPECT_EQ(std::memcmp(&mpfix::MPG_Kernels(), &video, sizeof video), 0);
    bool machineMask = false;
    for (const auto &m : masks) machineMask = machineMask || m.flags == machine;
    EXPECT_TRUE(machineMask) << "the chain of masks passes through this processor's flags";
    EXPECT_NE(machine & mpfix::MPG_CPU_SCALAR, 0u);
}

// The whole decoder through the table of each mask: Layer III fixtures of
// every version, mono and stereo, long, short and mixed blocks; Layer II;
// Layer I and more when the conformance vectors are there.
TEST(KernelTables, EveryMaskDecodesThePinnedOutput) {
    struct Stream {
        std::string path;
        const char *name;
        uint64_t hash;
    };
    std::vector<Stream> streams;
    auto pinned = [](const auto &table, const char *name) {
        for (const mpfix::test::Pinned &p : table)
            if (std::strcmp(p.name, name) == 0) return p.hash;
        return uint64_t{0};
    };
    const std::string data = mpfix::test::fixtureDir() + "/";
    for (const char *name : {"mpeg1_44k_joint_cbr128", "mpeg2_22k_joint_cbr64", "mpeg25_8k_mono_transients",
                             "mpeg25_12k_joint_vbr"})
        streams.push_back({data + name + ".mp3", name, pinned(mpfix::test::kPinnedFixtures, name)});
    for (const char *name : {"l2_mpeg1_44k_joint_twolame", "l2_mpeg2_16k_mono_twolame"})
        streams.push_back({data + name + ".mp2", name, pinned(mpfix::test::kPinnedLayer2Fixtures, name)});
    const std::filesystem::path vectors = MPFIX_VECTORS_DIR;
    for (const char *name : {"l1-fl1", "l3-si_block"}) {
        const std::filesystem::path file = vectors / (std::string(name) + ".bit");
        if (std::filesystem::exists(file)) streams.push_back({file.string(), name, pinned(mpfix::test::kPinnedVectors, name)});
    }

    std::vector<mpfix::MP3_AudioKernels> decoded;
    for (const auto &mask : mpfix::test::maskChain()) {
        const mpfix::MP3_AudioKernels table = mpfix::MP3_AudioKernelsFor(mask.flags);
        bool same = false;  // a table decoded already decodes alike
        for (const auto &t : decoded) same = same || std::memcmp(&t, &table, sizeof table) == 0;
        if (same) {
            std::printf("[decoder] mask %-9s (0x%02X)  the table of an earlier mask\n", mask.name, mask.flags);
            continue;
        }
        decoded.push_back(table);
        for (const Stream &s : streams) {
            const auto bytes = mpfix::test::loadBytes(s.path);
            ASSERT_FALSE(bytes.empty()) << s.path;
            const uint64_t hash = mpfix::test::hashPcm(decodeWith(bytes, table));
            EXPECT_EQ(hash, s.hash) << s.name << " with mask " << mask.name;
        }
        std::printf("[decoder] mask %-9s (0x%02X)  %zu streams decoded\n", mask.name, mask.flags, streams.size());
    }
}

}  // namespace
