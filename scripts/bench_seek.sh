#!/usr/bin/env bash
# What a seek through the stream layer costs: a seek into the middle of a VBR
# file with a Xing table (lame -V2, 300 s of the music-like test signal by
# default) against decoding the whole file, from the file, as a table of
# medians over interleaved rounds (wall time: compare the ratios of one run).
# Usage: scripts/bench_seek.sh [SECONDS [ROUNDS]]   (defaults 300 and 7)
# Installs lame when missing. Work files go to build/bench/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
rounds=${2:-7}
work="$root/build/bench"
mkdir -p "$work"

if ! command -v lame >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends lame
fi

cmake -S "$root" -B "$work/seek" -DCMAKE_BUILD_TYPE=Release -DMPFIX_BUILD_TESTS=OFF -DMPFIX_BUILD_TOOLS=OFF >/dev/null
cmake --build "$work/seek" -j 2 --target seek_bench >/dev/null

# 30 s of the signal, repeated to the length asked for (the synthesis is slow in Python).
stream="$work/seek_${seconds}s.mp3"
if [ ! -s "$stream" ]; then
  python3 "$root/bench/make_test_signal.py" "$work/seek_30s.wav" 30
  python3 - "$work/seek_30s.wav" "$work/seek.wav" "$seconds" <<'PY'
import sys, wave
src, dst, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
with wave.open(src) as w:
    params, frames = w.getparams(), w.readframes(w.getnframes())
need = int(seconds * params.framerate) * params.sampwidth * params.nchannels
data = (frames * (need // len(frames) + 1))[:need]
with wave.open(dst, "wb") as w:
    w.setparams(params)
    w.writeframes(data)
PY
  lame --quiet -V2 "$work/seek.wav" "$stream"
  rm -f "$work/seek_30s.wav" "$work/seek.wav"
fi
echo
echo "## Seeking through the stream layer"
echo
"$work/seek/bench/seek_bench" "$stream" "$rounds"
