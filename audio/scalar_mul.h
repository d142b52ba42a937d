// Helpers of the scalar kernel variants (the *_scalar.cpp files), written for
// 32-bit cores without a vector unit.
#ifndef MPFIX_AUDIO_SCALAR_MUL_H
#define MPFIX_AUDIO_SCALAR_MUL_H

#include <cstdint>

#include "audio/fixed_point.h"

namespace mpfix::scalar {

// mulHigh in one instruction and one result register on 32-bit ARM (smmul);
// compilers form the high product with smull, which needs two.
inline int32_t highProduct(int32_t a, int32_t b) {
#if defined(__arm__) && defined(__thumb2__)
    int32_t r;
    asm("smmul %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
    return r;
#else
    return mulHigh(a, b);
#endif
}

// Keeps the compiler from moving loads and stores across it (it emits
// nothing): placed between the steps of a kernel, it stops the steps'
// values from being hoisted and kept alive together, which only spills them.
inline void stepBarrier() { asm("" ::: "memory"); }

// The same for a local array, which the compiler would otherwise keep in
// registers (the barrier orders memory only): it stays in memory, and every
// access before the barrier is done before every access after it.
template <typename T>
inline void stepBarrier(T *local) {
    asm("" : : "r"(local) : "memory");
}

}  // namespace mpfix::scalar

#endif  // MPFIX_AUDIO_SCALAR_MUL_H
