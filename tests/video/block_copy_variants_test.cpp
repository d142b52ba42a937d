// Every copy and clear variant moves exactly the reference's bytes: counts
// 0..140 (past the 128 elements up to which the fast variants copy inline)
// at every 2-byte alignment of source and destination, with guard bytes on
// both sides and an untouched source.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "video/block_copy.h"
#include "support/kernel_variants.h"
#include "support/random.h"

namespace {

// Guard bytes before and after the written region; with the largest offset 14 and count 140,
// writes end at byte 326 of 360, so a stray write on either side lands in checked bytes.
constexpr size_t kGuard = 32;
constexpr int kMaxCount = 140;
constexpr size_t kSpan = kGuard + 16 + 2 * kMaxCount + kGuard;

// Sixteen-byte alignment makes the even offsets 0..14 cover every 2-byte-aligned address residue
// modulo 16.
struct alignas(16) Bytes {
    uint8_t b[kSpan];
};

// The same seed always gives the same bytes, so a refill with seed 1 reproduces the source for
// comparison later.
void fill(Bytes &x, uint64_t seed) {
    mpfix::test::SplitMix64 rng{seed};
    for (uint8_t &v : x.b) v = static_cast<uint8_t>(rng.next());
}

// The alignment tests below include the reference among the variants, so it is also compared
// against itself.
TEST(BlockCopyVariants, ListsStartWithTheReference) {
    ASSERT_FALSE(mpfix::test::variantsOf(&mpfix::MPG_VideoKernels::memCopy16).empty());
    ASSERT_FALSE(mpfix::test::variantsOf(&mpfix::MPG_VideoKernels::memZero16).empty());
    EXPECT_EQ(mpfix::test::variantsOf(&mpfix::MPG_VideoKernels::memCopy16).front().name, "ref");
    EXPECT_EQ(mpfix::test::variantsOf(&mpfix::MPG_VideoKernels::memZero16).front().name, "ref");
}

TEST(BlockCopyVariants, CopyMatchesReferenceAtEveryAlignmentAndCount) {
    for (const auto &variant : mpfix::test::variantsOf(&mpfix::MPG_VideoKernels::memCopy16))
        for (size_t from = 0; from < 16; from += 2)
            for (size_t to = 0; to < 16; to += 2)
                for (int32_t count = 0; count <= kMaxCount; ++count) {
                    // want and got start as identical random bytes, so any difference after the
                    // calls, guard bytes included, is a byte the variant wrote differently from
                    // the reference.
                    Bytes src, want, got;
                    fill(src, 1);
                    fill(want, 2);
                    got = want;
                    mpfix::MPG_MemCopy16_ref(src.b + kGuard + from, want.b + kGuard + to, count);
                    variant.fn(src.b + kGuard + from, got.b + kGuard + to, count);
                    ASSERT_EQ(std::memcmp(got.b, want.b, kSpan), 0)
                        << variant.name << " source+" << from << " destination+" << to << " count " << count;
                    // Both the reference and the variant read from src, so this check catches a
                    // write into the source by either.
                    Bytes untouched;
                    fill(untouched, 1);
                    ASSERT_EQ(std::memcmp(src.b, untouched.b, kSpan), 0) << variant.name;
                }
}

TEST(BlockCopyVariants, ClearMatchesReferenceAtEveryAlignmentAndCount) {
    for (const auto &variant : mpfix::test::variantsOf(&mpfix::MPG_VideoKernels::memZero16))
        for (size_t to = 0; to < 16; to += 2)
            for (int32_t count = 0; count <= kMaxCount; ++count) {
                Bytes want, got;
                fill(want, 3);
                got = want;
                // For count 0 the reference leaves want unchanged, so the variant must write
                // nothing at all.
                mpfix::MPG_MemZero16_ref(want.b + kGuard + to, count);
                variant.fn(got.b + kGuard + to, count);
                ASSERT_EQ(std::memcmp(got.b, want.b, kSpan), 0)
                    << variant.name << " destination+" << to << " count " << count;
            }
}

// Null pointers are refused and nothing is written.
TEST(BlockCopyVariants, ExportedFunctionsRefuseNullPointers) {
    Bytes x;
    fill(x, 4);
    const Bytes before = x;
    EXPECT_EQ(MPG_MemCopy16(nullptr, x.b, 8), MP3_ERR_PARAM);
    EXPECT_EQ(MPG_MemCopy16(x.b, nullptr, 8), MP3_ERR_PARAM);
    // A zero count does not excuse null pointers: the refusal comes first.
    EXPECT_EQ(MPG_MemCopy16(nullptr, nullptr, 0), MP3_ERR_PARAM);
    EXPECT_EQ(MPG_MemZero16(nullptr, 8), MP3_ERR_PARAM);
    EXPECT_EQ(std::memcmp(x.b, before.b, kSpan), 0);
}

}  // namespace
