#!/usr/bin/env bash
# Size of the shared library as device builders weigh it: 32-bit ARM, -Os, Thumb, each function and
# table in its own section and the unused ones collected by the linker. Prints text + data of
# libmpfix.so for the plain-kernels build (the references alone), the fast build (the scalar
# variants) and the fast build with NEON, and the part the wide Huffman lookups take.
# Usage: scripts/code_size.sh      (work files in build/size-*)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
flags="-Os -mthumb -ffunction-sections -fdata-sections"
declare -A bytes
for build in plain fast neon; do
  dir="$root/build/size-$build"
  toolchain="$root/cmake/arm-linux-gnueabihf.cmake"
  extra=()
  case $build in
    plain) extra=(-DMPFIX_PLAIN_KERNELS=ON) ;;
    neon) toolchain="$root/cmake/arm-linux-gnueabihf-neon.cmake" ;;
  esac
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_CXX_FLAGS_MINSIZEREL="$flags" -DCMAKE_C_FLAGS_MINSIZEREL="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="-Wl,--gc-sections" -DMPFIX_BUILD_TESTS=OFF -DMPFIX_BUILD_BENCH=OFF \
    -DMPFIX_BUILD_TOOLS=OFF "${extra[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" --target mpfix >/dev/null
  lib=$(ls "$dir"/libmpfix.so.*.*.* | head -1)
  bytes[$build]=$(arm-linux-gnueabihf-size "$lib" | awk 'NR == 2 {print $1 + $2}')
  if [ "$build" = fast ]; then
    bytes[lookups]=$(arm-linux-gnueabihf-nm -S --radix=d "$lib" | awk '$4 ~ /kLookup|HuffLookup|Count1Lookup|Count1Quads/ {n += $2} END {print n + 0}')
  fi
done
kb() { awk -v b="$1" 'BEGIN {printf "%.1f KB", b / 1024}'; }
echo "| 32-bit ARM shared library, -Os Thumb, sections collected | text + data |"
echo "|---|---|"
echo "| plain kernels (-DMPFIX_PLAIN_KERNELS=ON) | $(kb "${bytes[plain]}") |"
echo "| fast build (scalar variants; $(kb "${bytes[lookups]}") of it the wide Huffman lookups) | $(kb "${bytes[fast]}") |"
echo "| fast build with NEON | $(kb "${bytes[neon]}") |"
