#!/usr/bin/env bash
# Every variant of every kernel, on the typical workloads of the check harness
# (tests/support/kernel_cases.h). Runs the check harness first (every variant against its
# reference, a line each), then prints
#   1. the x86-64 table: ns per call and the ratio to the reference (bench/kernels_bench:
#      medians of interleaved rounds, ratios from this one run);
#   2. 32-bit ARM instructions per call of every variant, for the plain (arm) and NEON
#      builds, counted under qemu-arm with armcount.c from ../shared/tools (or tools/)
#      (bench/kernel_count; the copies of the inputs are counted apart and taken off).
# Usage: scripts/bench_kernels.sh [ROUNDS [CALLS]]   (defaults 7 and 100)
# Installs what it needs with deps.sh. Work files go to build/bench*/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${1:-7}
calls=${2:-100}
"$root/scripts/deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)

# ---- x86-64 ----
build="$root/build/bench-kernels"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMPFIX_BUILD_TESTS=ON -DMPFIX_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target kernel_check_test kernels_bench >/dev/null
echo "== the check harness"
"$build/tests/kernel_check_test" | grep -E '^\[(kernels|decoder)\]|PASSED|FAILED'
echo
echo "== x86-64 ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), ns per call"
echo
"$build/bench/kernels_bench" "$rounds"

# ---- 32-bit ARM instruction counts ----
. "$root/scripts/arm_count.sh"
arm_count_setup || exit 0

declare -A perCall
declare -a rows=()
for config in neon arm; do  # the NEON build first: its variants are a superset, in table order
  arm_core_build "$config"
  dir=$arm_dir
  arm-linux-gnueabihf-g++ -std=c++20 -O2 "${arm_flags[@]}" -static -DMPFIX_STATIC -DMPFIX_SOURCE_DIR="\"$root\"" \
    -I"$root/include" -I"$root" -I"$root/tests" "$root/bench/kernel_count.cpp" "$dir/libmpfix_core.a" \
    -o "$dir/kernel_count"
  prog="$dir/kernel_count"
  declare -A none=()
  while read -r kernel variant; do
    [ -n "${none[$kernel]:-}" ] || none[$kernel]=$(count "$prog" "$kernel" none "$calls")
    n=$(count "$prog" "$kernel" "$variant" "$calls")
    perCall[$config,$kernel,$variant]=$(awk -v a="$n" -v b="${none[$kernel]}" -v k="$calls" 'BEGIN {printf "%.0f", (a - b) / k}')
    case " ${rows[*]} " in *" $kernel/$variant "*) ;; *) rows+=("$kernel/$variant") ;; esac
  done < <(qemu-arm "$prog" --list)
  unset none
done

echo
echo "== 32-bit ARM, instructions per call (qemu-arm; plain = arm build, NEON = neon build; - = not in that build)"
echo
echo "| kernel | variant | plain | NEON |"
echo "|---|---|---|---|"
for row in "${rows[@]}"; do
  kernel=${row%/*} variant=${row#*/}
  echo "| $kernel | $variant | ${perCall[arm,$kernel,$variant]:--} | ${perCall[neon,$kernel,$variant]:--} |"
done
