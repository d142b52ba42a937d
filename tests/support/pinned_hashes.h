// The pinned output of the decoder: a 64-bit hash of the PCM of every
// fixture. Speed work must not change one bit; a change of the arithmetic on
// purpose updates these (tests/regression/ pins them, tests/kernels/ decodes
// some of them with the tables of smaller processors).
#ifndef MPFIX_TESTS_SUPPORT_PINNED_HASHES_H
#define MPFIX_TESTS_SUPPORT_PINNED_HASHES_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace mpfix::test {

// FNV-1a, 64 bits, over the little-endian bytes of the values.
class Hash64 {
public:
    void add(const void *data, size_t bytes) {
        const auto *p = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < bytes; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void addValues(const T *values, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const auto u = static_cast<std::make_unsigned_t<T>>(values[i]);
            for (size_t b = 0; b < sizeof(T); ++b) {
                const uint8_t byte = static_cast<uint8_t>(u >> (8 * b));
                add(&byte, 1);
            }
        }
    }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

inline uint64_t hashPcm(const std::vector<int16_t> &pcm) {
    Hash64 h;
    h.addValues(pcm.data(), pcm.size());
    return h.value();
}

struct Pinned {
    const char *name;
    uint64_t hash;
};

// Layer III fixtures in tests/data (NAME.mp3; "sample" is samples/sample.mp3).
inline constexpr Pinned kPinnedFixtures[] = {
    {"mpeg1_44k_joint_cbr128", 0x32CCF16FB5763780ull},   {"mpeg1_48k_stereo_vbr", 0x339BB91AF2ABE99Dull},  {"mpeg1_32k_mono_crc", 0xF0EABC5CA74E63D7ull},
    {"mpeg2_22k_joint_cbr64", 0x7CD283E8641473DEull},    {"mpeg2_24k_mono_vbr", 0x15ABFA908B7D47ACull},    {"mpeg2_16k_stereo_crc", 0x73ABDE7297D16850ull},
    {"mpeg25_8k_mono_transients", 0xDD6AB5A05DD1C215ull}, {"mpeg25_11k_stereo_cbr64", 0x8152F103BB9EBF11ull}, {"mpeg25_12k_joint_vbr", 0x8EF39E684903BE88ull},
    {"mpeg1_44k_stereo_free200", 0x9F0F8D9A9BDBC186ull}, {"mpeg2_22k_mono_free50", 0x336DFDB754763CC7ull},
    {"sample", 0x78168894CA7E9DA4ull},
};

// Layer II fixtures in tests/data (NAME.mp2).
inline constexpr Pinned kPinnedLayer2Fixtures[] = {
    {"l2_mpeg1_44k_joint_twolame", 0xA759A7DE209DF6B3ull},      {"l2_mpeg1_44k_stereo_crc_twolame", 0xED0E7A9E7CFA04B3ull}, {"l2_mpeg1_48k_dual_crc_twolame", 0xE7FE9DAFEA6530A0ull},
    {"l2_mpeg1_32k_mono_twolame", 0x8AB8471539DAE381ull},       {"l2_mpeg1_32k_joint_crc_twolame", 0xF88AA66B18BF729Eull},  {"l2_mpeg1_44k_mono_free112_twolame", 0x8787C0906B8976E6ull},
    {"l2_mpeg2_24k_joint_crc_twolame", 0x2402ED29699147D3ull},  {"l2_mpeg2_16k_mono_twolame", 0x13FE54AC0425AC0Eull},       {"l2_mpeg1_44k_stereo_ffmpeg", 0x12C9B0549C18582Bull},
    {"l2_mpeg1_32k_stereo_ffmpegfixed", 0x1247806E4FD38B96ull}, {"l2_mpeg2_22k_mono_ffmpeg", 0xE2B90A5DADA5D4E4ull},        {"l2_mpeg2_16k_stereo_ffmpegfixed", 0xFA4688366FAA98FFull},
};

// The MPEG conformance vectors in ../shared/vectors (NAME.bit), when present.
inline constexpr Pinned kPinnedVectors[] = {
    {"l3-compl", 0x725214A29B10EE47ull},    {"l3-he_32khz", 0x57B3410E4FB86C4Eull}, {"l3-he_44khz", 0x2B8F94F57351B44Eull},         {"l3-he_free", 0x0AE70383A1C12F5Bull},
    {"l3-he_mode", 0x779074324A1AE49Cull},  {"l3-hecommon", 0xCBE5D4BB6C3630F3ull}, {"l3-si", 0x6E55E19EA1F0C0FEull},               {"l3-si_block", 0x9DD5A54C5AC67240ull},
    {"l3-si_huff", 0x1FF0E3AAE52C3439ull},  {"l3-sin1k0db", 0xDBC195BF48C8E67Cull}, {"M2L3_bitrate_22_all", 0x493BF5CFA4CF6492ull}, {"M2L3_bitrate_24_all", 0x62ACA1A37AE6ABA4ull},
    {"M2L3_compl24", 0x34158B0E7BEFC51Cull},  {"l3-test45", 0xBA399BD87773A814ull},
    {"l1-fl1", 0x3946B00E2D82B1E0ull}, {"l1-fl2", 0x019EDE2033F79A07ull}, {"l1-fl3", 0x658FD53DBCF6C2AFull}, {"l1-fl4", 0xC969CFF4101B1A70ull}, {"l1-fl5", 0x4539DFA1A785A5F8ull}, {"l1-fl6", 0x781F4AB0A391898Bull},
    {"l2-fl10", 0x9C9DCCB580EAC1EAull}, {"l2-fl11", 0x050C6C16F67F40C8ull}, {"l2-fl12", 0xAEEA8D4EECABE2D7ull}, {"l2-fl13", 0xD959332A0490942Aull}, {"l2-fl14", 0xC18FED6F4C8FD906ull},
};

}  // namespace mpfix::test

#endif  // MPFIX_TESTS_SUPPORT_PINNED_HASHES_H
