# Sourced by the benchmark scripts that count 32-bit ARM instructions under
# qemu-arm: the counter, and the library built for the plain (arm) or NEON
# (neon) configuration. Expects $root and $jobs.

# Builds armcount.c (tools/, else ../shared/tools/) into build/; fails when neither is there.
arm_count_setup() {
  local src="$root/tools/armcount.c"
  [ -f "$src" ] || src="$root/../shared/tools/armcount.c"
  if [ ! -f "$src" ]; then
    echo; echo "ARM counts skipped: armcount.c not found"
    return 1
  fi
  mkdir -p "$root/build"
  cc -O2 -o "$root/build/armcount" "$src"
}

# Instructions executed by one run of a program under qemu-arm: count PROGRAM ARGS...
count() {
  qemu-arm -d in_asm,exec,nochain -D /dev/fd/3 "$@" 3>&1 1>/dev/null 2>/dev/null | "$root/build/armcount" 0 |
    awk '/^total/ {print $2}'
}

# Builds mpfix_core for CONFIG (arm or neon) in build/bench-CONFIG; sets $arm_dir
# and $arm_flags (the compiler flags of a program linked against it).
arm_core_build() {
  local toolchain="$root/cmake/arm-linux-gnueabihf.cmake"
  arm_flags=()
  if [ "$1" = neon ]; then
    toolchain="$root/cmake/arm-linux-gnueabihf-neon.cmake"
    arm_flags=(-mfpu=neon)
  fi
  arm_dir="$root/build/bench-$1"
  cmake -S "$root" -B "$arm_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DMPFIX_BUILD_TESTS=OFF -DMPFIX_BUILD_BENCH=OFF -DMPFIX_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$arm_dir" -j "$jobs" --target mpfix_core >/dev/null
}
