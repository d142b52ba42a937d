// Timing for the benchmark tables: CPU time of the calling thread (time spent
// waiting while other processes run on a shared machine is not counted),
// batches repeated for a few milliseconds, medians of interleaved rounds.
#ifndef MPFIX_BENCH_TIMING_H
#define MPFIX_BENCH_TIMING_H

#include <algorithm>
#include <vector>

#include <time.h>

namespace mpfix_bench {

inline double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Repeats a batch for at least `seconds` of CPU time; returns ns per unit,
// `units` being what one batch does (blocks, pixels, bytes, calls).
template <typename Batch>
double nsPerUnit(Batch &&batch, double units, double seconds = 0.010) {
    long reps = 0;
    const double start = threadSeconds();
    double now = start;
    do {
        batch();
        ++reps;
        now = threadSeconds();
    } while (now - start < seconds);
    return 1e9 * (now - start) / (static_cast<double>(reps) * units);
}

}  // namespace mpfix_bench

#endif  // MPFIX_BENCH_TIMING_H
