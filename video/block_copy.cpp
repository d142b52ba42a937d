#include "video/block_copy.h"

#include <cstddef>
#include <cstring>

namespace mpfix {

// Every access of the references goes through memcpy of 2 or 4 bytes: the
// host's arrays may be of any 16-bit type, and this keeps word moves free of
// aliasing and alignment faults while compiling to plain loads and stores.
namespace {

bool wordAligned(const void *address) { return (reinterpret_cast<uintptr_t>(address) & 3u) == 0; }

void copyElement(const uint8_t *source, uint8_t *destination) {
    uint16_t e;
    std::memcpy(&e, source, 2);
    std::memcpy(destination, &e, 2);
}

void clearElement(uint8_t *destination) {
    const uint16_t zero = 0;
    std::memcpy(destination, &zero, 2);
}

// Eight elements as four words: all four loaded, then all four stored.
void copyBlockWords(const uint8_t *source, uint8_t *destination) {
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) std::memcpy(&w[i], source + 4 * i, 4);
    for (int i = 0; i < 4; ++i) std::memcpy(destination + 4 * i, &w[i], 4);
}

// Eight elements as 16-bit transfers: four loads then four stores, twice.
void copyBlockElements(const uint8_t *source, uint8_t *destination) {
    for (int half = 0; half < 2; ++half, source += 8, destination += 8) {
        uint16_t e[4];
        for (int i = 0; i < 4; ++i) std::memcpy(&e[i], source + 2 * i, 2);
        for (int i = 0; i < 4; ++i) std::memcpy(destination + 2 * i, &e[i], 2);
    }
}

}  // namespace

int32_t MPG_MemCopy16_ref(const void *source, void *destination, int32_t count) {
    if (count <= 0) return 0;
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);

    if (!wordAligned(s)) {
        copyElement(s, d);
        s += 2;
        d += 2;
        if (--count == 0) return 0;
    }
    // The addresses keep their alignment from block to block: choose once.
    const int32_t blocks = count / MPG_BLOCK_ELEMENTS;
    if (wordAligned(s) && wordAligned(d)) {
        for (int32_t b = 0; b < blocks; ++b, s += 16, d += 16) copyBlockWords(s, d);
    } else {
        for (int32_t b = 0; b < blocks; ++b, s += 16, d += 16) copyBlockElements(s, d);
    }
    for (int32_t i = count % MPG_BLOCK_ELEMENTS; i > 0; --i, s += 2, d += 2) copyElement(s, d);
    return 0;
}

int32_t MPG_MemZero16_ref(void *destination, int32_t count) {
    if (count <= 0) return 0;
    uint8_t *d = static_cast<uint8_t *>(destination);

    if (!wordAligned(d)) {
        clearElement(d);
        d += 2;
        if (--count == 0) return 0;
    }
    // Four 32-bit zero stores per block.
    const uint32_t zero = 0;
    for (int32_t b = count / MPG_BLOCK_ELEMENTS; b > 0; --b, d += 16)
        for (int i = 0; i < 4; ++i) std::memcpy(d + 4 * i, &zero, 4);
    for (int32_t i = count % MPG_BLOCK_ELEMENTS; i > 0; --i, d += 2) clearElement(d);
    return 0;
}



}  // namespace mpfix

namespace {

// The table's kernels, taken when the library is loaded, so that a short call
// costs a load and a test rather than the guard of the table's first use and
// the registers it saves. A call made before the library's initialization
// (from another one's) finds them empty and goes through the table.
const mpfix::MemCopy16Fn loadedCopy16 = mpfix::MPG_Kernels().memCopy16;
const mpfix::MemZero16Fn loadedZero16 = mpfix::MPG_Kernels().memZero16;

[[gnu::noinline]] int32_t copyByTable(const void *source, void *destination, int32_t count) {
    return mpfix::MPG_Kernels().memCopy16(source, destination, count);
}
[[gnu::noinline]] int32_t zeroByTable(void *destination, int32_t count) {
    return mpfix::MPG_Kernels().memZero16(destination, count);
}

}  // namespace

MPFIX_API int32_t MPG_MemCopy16(const void *source, void *destination, int32_t count) {
    if (source == nullptr || destination == nullptr) return MP3_ERR_PARAM;
    // A negative count is not a valid call: it touches nothing.
    return (loadedCopy16 != nullptr ? loadedCopy16 : copyByTable)(source, destination, count);
}

MPFIX_API int32_t MPG_MemZero16(void *destination, int32_t count) {
    if (destination == nullptr) return MP3_ERR_PARAM;
    return (loadedZero16 != nullptr ? loadedZero16 : zeroByTable)(destination, count);
}
