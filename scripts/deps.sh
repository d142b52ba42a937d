#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, when missing.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

have_cmd cmake || need+=(cmake)
have_cmd g++ || need+=(g++)
have_cmd make || need+=(make)
have_cmd pkg-config || need+=(pkg-config)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_pkg googletest || need+=(googletest)
have_pkg libbenchmark-dev || need+=(libbenchmark-dev)
# The peer libraries the benchmarks link when present (x86-64 packages only), so
# the release configuration compiles those paths with the library's warnings.
if [ "${MPFIX_SKIP_PEERS:-0}" != 1 ] && [ "$(uname -m)" = x86_64 ]; then
  for p in libavcodec-dev libavutil-dev libyuv-dev libmpg123-dev libmad0-dev; do
    have_pkg "$p" || need+=("$p")
  done
fi
if [ "${MPFIX_SKIP_ARM:-0}" != 1 ]; then
  have_cmd arm-linux-gnueabihf-g++ || need+=(g++-arm-linux-gnueabihf)
  have_cmd qemu-arm || need+=(qemu-user)
fi
# Other compilers and platforms, for the configurations of scripts/test.sh that name them.
for platform in ${MPFIX_PLATFORMS:-}; do
  case "$platform" in
    clang) have_cmd clang++ || need+=(clang) ;;
    big-endian)
      have_cmd powerpc-linux-gnu-g++ || need+=(g++-powerpc-linux-gnu)
      have_cmd qemu-ppc || need+=(qemu-user)
      have_cmd python3 || need+=(python3)  # prepares libm for qemu-ppc (cmake/qemu_ppc_libm.py)
      ;;
    aarch64)
      have_cmd aarch64-linux-gnu-g++ || need+=(g++-aarch64-linux-gnu)
      have_cmd qemu-aarch64 || need+=(qemu-user)
      ;;
    windows)
      have_cmd x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix)
      [ -x /usr/lib/wine/wine64 ] || need+=(wine64)  # its loader is run directly
      ;;
  esac
done

if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
