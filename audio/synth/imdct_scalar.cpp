// Scalar variant of the alias reduction, for 32-bit cores without a vector
// unit: the eight butterflies of a boundary unrolled, each sum one 32 x 32 ->
// 64 multiply and one multiply-accumulate (ARM smull, smlal). A sum of two
// such products stays inside the signed 64-bit range, so it needs no
// wrapping; the doubling of its high word wraps as the reference's does.
#include "audio/synth/imdct.h"

#if defined(MPFIX_KERNELS_SCALAR)

#include "audio/fixed_point.h"
#include "mpfix.h"

namespace mpfix {

void MP3_AliasReduce_scalar(int32_t *spectrum, int32_t subbands) {
    if (subbands > MP3_SUBBANDS) subbands = MP3_SUBBANDS;
    for (int32_t k = 1; k < subbands; ++k) {
        int32_t *lower = spectrum + MP3_SLOTS * k;  // lines 18k, 18k + 1, ...
        int32_t *upper = lower - 1;                 // lines 18k - 1, 18k - 2, ...
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const int32_t cs = aliasCoef[i][0], ca = aliasCoef[i][1];
            const int32_t lo = lower[i], up = upper[-i];
            lower[i] = wrapShl(static_cast<int32_t>((mul64(cs, lo) + mul64(ca, up)) >> 32), 1);
            upper[-i] = wrapShl(static_cast<int32_t>((mul64(cs, up) - mul64(ca, lo)) >> 32), 1);
        }
    }
}

}  // namespace mpfix

#endif  // MPFIX_KERNELS_SCALAR
