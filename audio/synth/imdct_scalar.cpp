// Scalar variant of the alias reduction, for 32-bit cores without a vector
// unit: butterfly by butterfly over all boundaries, each sum one 32 x 32 ->
// 64 multiply and one multiply-accumulate (ARM smull, smlal; the subtracted
// product added with the negated factor, which is never -2^31). A sum of two
// such products stays inside the signed 64-bit range, so it needs no
// wrapping; the doubling of its high word wraps as the reference's does.
#include "audio/synth/imdct.h"

#if defined(MPFIX_KERNELS_SCALAR)

#include "audio/fixed_point.h"
#include "mpfix.h"

namespace mpfix {

void MP3_AliasReduce_scalar(int32_t *spectrum, int32_t subbands) {
    if (subbands > MP3_SUBBANDS) subbands = MP3_SUBBANDS;
    // Butterfly i of every boundary in turn (the boundaries touch disjoint
    // lines, so the order is free): its three factors stay in registers.
    for (int i = 0; i < 8; ++i) {
        const int32_t cs = aliasCoef[i][0], ca = aliasCoef[i][1], negCa = wrapNeg(ca);
        int32_t *lower = spectrum + MP3_SLOTS + i;      // line 18k + i
        int32_t *upper = spectrum + MP3_SLOTS - 1 - i;  // line 18k - 1 - i
        for (int32_t k = 1; k < subbands; ++k) {
            const int32_t lo = *lower, up = *upper;
            *lower = wrapShl(static_cast<int32_t>((mul64(cs, lo) + mul64(ca, up)) >> 32), 1);
            *upper = wrapShl(static_cast<int32_t>((mul64(cs, up) + mul64(negCa, lo)) >> 32), 1);
            lower += MP3_SLOTS;
            upper += MP3_SLOTS;
        }
    }
}

}  // namespace mpfix

#endif  // MPFIX_KERNELS_SCALAR
